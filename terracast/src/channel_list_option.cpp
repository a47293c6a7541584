/*
 * Registers the channel list as a television option, with its text identifiers, on construction.
 */
#include "terracast/channel_list_option.h"

ChannelListOption::ChannelListOption() {
  init(OPTION_TYPE_CHANNEL_LIST, OPTION_CATEGORY_TELEVISION, "BC_PLUGIN_OPTIONS", "vimbal.option.channel_list.id",
       "vimbal.option.channel_list.description", false);
}

ChannelListOption::~ChannelListOption() = default;
