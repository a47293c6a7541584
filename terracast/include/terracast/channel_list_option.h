// The settings entry that opens the channel-list editor. It carries no
// value: the editor works on the services through the plug-in.
#ifndef TERRACAST_CHANNEL_LIST_OPTION_H
#define TERRACAST_CHANNEL_LIST_OPTION_H

#include "terracast/terracast_export.h"
#include "vimbal/option.h"

class TERRACAST_API ChannelListOption : public Option {
 public:
  ChannelListOption();
  virtual ~ChannelListOption();
};

#endif
