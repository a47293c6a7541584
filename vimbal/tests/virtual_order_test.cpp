// The plug-ins and the GUI call these classes through their virtual tables,
// so each operation must keep its place. Under the Itanium C++ ABI a
// pointer to a virtual member holds 1 + its byte offset in the table; a
// virtual destructor takes two entries.
#include "vimbal/account_manager.h"
#include "vimbal/audience_monitor.h"
#include "vimbal/av_content.h"
#include "vimbal/parental_control_option.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/input_plugin.h"
#include "vimbal/social_media_plugin.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/clip.h"
#include "vimbal/content.h"
#include "vimbal/playlist.h"
#include "vimbal/plugin.h"
#include "vimbal/program.h"
#include "vimbal/provider.h"
#include "vimbal/search.h"
#include "vimbal/service.h"
#include "vimbal/show.h"
#include "vimbal/tag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Turns a member pointer into its table entry. With 8-byte pointers, Content::getHash in slot 1 is
// entry 2 at byte offset 16, so its word is 17 and (17 - 1) / 8 gives 2 again.
template <typename Member>
long tableIndex(Member member) {
  // Such a pointer is two words, the function part and an adjustment of this. Another size means
  // another encoding, which the arithmetic below would misread, so the build stops.
  static_assert(sizeof(Member) == 2 * sizeof(void *), "Itanium member pointer");
  uintptr_t word;
  // C++ has no cast from a member pointer to an integer, so the bytes are copied, and only those
  // of the first word.
  std::memcpy(&word, &member, sizeof word);
  // For a non-virtual member the word is the function's address, whose low bit is clear. As -1
  // matches no expected entry, a member that stops being virtual fails its check.
  if ((word & 1) == 0) return -1;  // not virtual
  return static_cast<long>((word - 1) / sizeof(void *));
}

// With the destructor first (one slot, two table entries), slot n > 0 is
// table entry n + 1.
long afterDestructor(int slot) { return slot + 1; }

// Prints the member's text on failure, since the two numbers alone would not name it. Commas in a
// cast's parameter list sit inside parentheses, so the cast still passes as one macro argument.
#define EXPECT_SLOT(member, slot) EXPECT_EQ(tableIndex(member), afterDestructor(slot)) << #member

// The members listed are samples along the table. A virtual function added or dropped ahead of one
// moves it and those after it: one more before getResource would put it in slot 4 and getShow in
// slot 7.
TEST(VirtualOrder, Content) {
  EXPECT_SLOT(&Content::getHash, 1);
  EXPECT_SLOT(&Content::getResource, 3);
  EXPECT_SLOT(&Content::getShow, 6);
  EXPECT_SLOT(&Content::setShow, 9);
  EXPECT_SLOT(&Content::propertyAdd, 12);
  EXPECT_SLOT(&Content::propertyGet, 13);
  EXPECT_SLOT(&Content::getTitle, 17);
  EXPECT_SLOT(&Content::hasData, 20);
  EXPECT_SLOT(&Content::loadData, 22);
  EXPECT_SLOT(&Content::notifyListeners, 25);
}

TEST(VirtualOrder, AvContent) {
  // New virtual functions of a derived class follow those of its base, so this slot comes right
  // after Content's 25.
  EXPECT_SLOT(&AvContent::getUrl, 26);
  EXPECT_SLOT(&AvContent::isPlayable, 31);
  EXPECT_SLOT(&AvContent::getName, 40);
  EXPECT_SLOT(&AvContent::setFavorite, 45);
  EXPECT_SLOT(&AvContent::getRecommendationsCount, 51);
  EXPECT_SLOT(&AvContent::addTag, 52);
  // The name is overloaded, so the cast picks which function is meant; each overload has a slot of
  // its own.
  EXPECT_SLOT(static_cast<bool (AvContent::*)(Tag *)>(&AvContent::hasTag), 55);
  EXPECT_SLOT(static_cast<bool (AvContent::*)(std::string)>(&AvContent::hasTag), 56);
  EXPECT_SLOT(&AvContent::getProvider, 61);
}

TEST(VirtualOrder, ItemsAppendAfterAvContent) {
  // Slots 27 and 49 lie below 62, in the part of the table laid out by AvContent; Clip's additions
  // start at 62.
  EXPECT_SLOT(&Clip::getStringId, 27);
  EXPECT_SLOT(&Clip::getDownloadedTime, 49);
  EXPECT_SLOT(&Clip::getRating, 62);
  EXPECT_SLOT(&Clip::getViewCount, 69);
  EXPECT_SLOT(&Clip::getReferenceCount, 74);
  // Counting starts at 62 again: Program, Service, Playlist and Show each extend AvContent
  // separately, so their numbers overlap without conflict.
  EXPECT_SLOT(&Program::getStartTime, 62);
  EXPECT_SLOT(&Program::getEndTimeUtc, 67);
  EXPECT_SLOT(&Program::isScheduledForRecording, 69);
  EXPECT_SLOT(static_cast<std::vector<Program *> (Service::*)(int, int)>(&Service::getPrograms), 62);
  EXPECT_SLOT(static_cast<std::vector<Program *> (Service::*)(bool)>(&Service::getPrograms), 63);
  EXPECT_SLOT(&Service::getServiceId, 67);
  EXPECT_SLOT(&Service::getCurrentProgram, 69);
  EXPECT_SLOT(&Playlist::addClip, 62);
  EXPECT_SLOT(&Playlist::removeClip, 71);
  EXPECT_SLOT(&Playlist::getClips2, 74);
  EXPECT_SLOT(&Playlist::sortClips, 81);
  EXPECT_SLOT(&Playlist::cancelAll, 85);
  EXPECT_SLOT(&Show::addSeason, 62);
  EXPECT_SLOT(&Show::getSeasons, 63);
  // The same slot as Content::loadData. An override reuses its base's entry; if its parameters
  // came to differ, it would be a new function with an entry further down.
  EXPECT_SLOT(&Show::loadData, 22);
}

TEST(VirtualOrder, Search) {
  // Search extends Content directly and not AvContent, so its additions start at 26 as well.
  EXPECT_SLOT(&Search::execute, 26);
  EXPECT_SLOT(&Search::notifySearch, 32);
  EXPECT_SLOT(&Search::getResultType, 39);
  EXPECT_SLOT(static_cast<void (Search::*)(Show *)>(&Search::addResult), 40);
  EXPECT_SLOT(static_cast<void (Search::*)(Movie *)>(&Search::addResult), 43);
  EXPECT_SLOT(&Search::setSearching, 46);
}

TEST(VirtualOrder, PluginAndListener) {
  EXPECT_SLOT(&Plugin::configure, 1);
  EXPECT_SLOT(&Plugin::getState, 8);
  EXPECT_SLOT(static_cast<bool (Plugin::*)(const char *, const char *)>(&Plugin::init), 11);
  EXPECT_SLOT(static_cast<bool (Plugin::*)()>(&Plugin::init), 12);
  EXPECT_SLOT(&Plugin::getPlayerType, 18);
  EXPECT_SLOT(static_cast<void (Plugin::*)(std::string)>(&Plugin::load), 23);
  EXPECT_SLOT(static_cast<void (Plugin::*)()>(&Plugin::load), 24);
  EXPECT_SLOT(&Plugin::flush, 28);
  // The last slot of Plugin: one more virtual function here would move the first addition of each
  // plug-in kind, which sits at 35.
  EXPECT_SLOT(&Plugin::loadData, 34);
  EXPECT_SLOT(&PluginListener::notifyDiscover, 1);
  EXPECT_SLOT(&PluginListener::pluginStateChanged, 4);
  EXPECT_SLOT(&PluginListener::notifyCurrentProgram, 11);
  EXPECT_SLOT(&Provider::getTag, 1);
  EXPECT_SLOT(&Provider::search, 8);
}

TEST(VirtualOrder, TagAndAccountManagerKeepTheirDestructorsLast) {
  // Raw entries, without the shift for a leading destructor. The first function is entry 0, so its
  // word is 0 + 1 = 1.
  EXPECT_EQ(tableIndex(&AccountManager::getSupportedFeatures), 0);
  EXPECT_EQ(tableIndex(&AccountManager::getCurrentSession), 5);
  EXPECT_EQ(tableIndex(&AccountManager::changePassword), 12);
  EXPECT_EQ(tableIndex(&Tag::getId), 0);
  EXPECT_EQ(tableIndex(&Tag::getName), 2);
  EXPECT_EQ(tableIndex(&Tag::setLogoUri), 5);
}

TEST(VirtualOrder, PluginKindsAppendAfterPlugin) {
  EXPECT_SLOT(&BroadcastPlugin::discoverFrequencies, 35);
  EXPECT_SLOT(&BroadcastPlugin::discover, 38);
  EXPECT_SLOT(&BroadcastPlugin::getServices, 39);
  EXPECT_SLOT(static_cast<void (BroadcastPlugin::*)(Tag *)>(&BroadcastPlugin::search), 42);
  EXPECT_SLOT(&BroadcastPlugin::getRecorder, 44);
  EXPECT_SLOT(&BroadcastPlugin::updatePlayableServices, 46);
  EXPECT_SLOT(&BroadcastPlugin::getLocationIcons, 49);
  EXPECT_SLOT(&BroadcastPlugin::getDevices, 53);
  EXPECT_SLOT(&BroadcastPlugin::setServiceOrder, 57);
  EXPECT_SLOT(&StreamingPlugin::getPlaylists, 35);
  EXPECT_SLOT(&StreamingPlugin::createLiveStream, 37);
  EXPECT_SLOT(static_cast<Playlist *(StreamingPlugin::*)(std::string)>(&StreamingPlugin::createPlaylist), 44);
  EXPECT_SLOT(&StreamingPlugin::createFriendlyUri, 48);
  EXPECT_SLOT(&StreamingPlugin::createShow, 54);
  EXPECT_SLOT(&StreamingPlugin::release, 56);
  EXPECT_SLOT(&SocialMediaPlugin::sendRecommendation, 35);
  EXPECT_SLOT(&SocialMediaPlugin::getUserId, 38);
  EXPECT_SLOT(&SocialMediaPlugin::receiveMessages, 41);
  EXPECT_SLOT(&SocialMediaPlugin::isAvailable, 42);
  EXPECT_SLOT(&SocialMediaPlugin::startLogin, 43);
  EXPECT_SLOT(&SocialMediaPlugin::finalizeLogin, 44);
  EXPECT_SLOT(&SocialMediaPlugin::countRecommendations, 47);
  EXPECT_SLOT(&SocialMediaPlugin::fetchMessages, 50);
  // The listeners of the plug-in kinds continue PluginListener, whose last slot is 11.
  EXPECT_SLOT(&InputPluginListener::notifyInputEventReceived, 12);
  EXPECT_SLOT(&StreamingPluginListener::notifyClipCreated, 18);
  EXPECT_SLOT(&SocialMediaPluginListener::notifyMessagesReceived, 12);
  EXPECT_SLOT(&SocialMediaPluginListener::obtainUserAuthorization, 18);
  EXPECT_SLOT(&SocialMediaPluginListener::getAvType, 20);
}

TEST(VirtualOrder, OptionsStartWithInitThenTheDestructor) {
  // Checked as a raw entry because it stands before the destructor, which then takes entries 1 and
  // 2. From slot 2 on the usual shift holds again: addOptionListener is entry 3.
  EXPECT_EQ(tableIndex(static_cast<void (Option::*)(OptionType, OptionCategory, std::string, std::string,
                                                    std::string, bool)>(&Option::init)),
            0);
  EXPECT_SLOT(&Option::addOptionListener, 2);
  EXPECT_SLOT(&Option::getOwnerId, 6);
  EXPECT_SLOT(&Option::getStringValue, 14);
  EXPECT_SLOT(static_cast<void (Option::*)(int *)>(&Option::getValue), 15);
  EXPECT_SLOT(static_cast<void (Option::*)(std::string)>(&Option::setValue), 20);
  EXPECT_SLOT(&Option::getPossibleIntValuesList, 26);
  EXPECT_SLOT(&Option::isOptionGroup, 27);
  // This init takes other parameters than Option's, so it does not override entry 0 but gets a new
  // slot after isOptionGroup. The one-string init of ParentalControlOption does the same after
  // getOption.
  EXPECT_SLOT(static_cast<void (OptionGroup::*)(std::string, std::string, std::string)>(&OptionGroup::init), 28);
  EXPECT_SLOT(&OptionGroup::getOption, 32);
  EXPECT_SLOT(static_cast<void (ParentalControlOption::*)(std::string)>(&ParentalControlOption::init), 33);
}

TEST(VirtualOrder, AudienceMonitorHasNoVirtualDestructor) {
  // With no destructor in the table, slots and entries are the same number. Giving the class a
  // virtual destructor ahead of these functions would move each of them by two.
  EXPECT_EQ(tableIndex(static_cast<void (AudienceMonitor::*)(AmEvent *)>(&AudienceMonitor::notifyAmEvent)), 0);
  EXPECT_EQ(tableIndex(&AudienceMonitor::registerAmListener), 2);
  EXPECT_EQ(tableIndex(&AudienceMonitor::getParameter), 5);
  EXPECT_EQ(tableIndex(static_cast<void (AudienceMonitorListener::*)(AvContent *, AmEvent *)>(
                &AudienceMonitorListener::notifyAmEvent)),
            1);
}

}  // namespace
