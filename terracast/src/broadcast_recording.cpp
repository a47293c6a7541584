/*
 * Turns recorder-layer objects into catalogue items for recordings and schedulings. Each
 * constructor copies the layer object and reads no attributes; fillMetadata later reads them from
 * that copy through the helpers shared by both item types. The helpers set the name and times
 * first, because the friendly URI is then built from those values. Feeds are not kept: getFeeds
 * asks the layer on each call and returns its own copies.
 */
#include "broadcast_recording.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "broadcast_plugin_impl.h"
#include "terracast/zemta_recorder.h"
#include "vimbal/parental_rating.h"
#include "zemta/pemu_runtime.h"

namespace {

// Attribute reads outside a broadcast plug-in still go one at a time.
std::mutex fallbackAttributeLock;

// The layer's timers and recordings name their service in attribute 18.
constexpr uint32_t kAttributeServiceName = 18;

// A null plugin also takes the locked path, since dynamic_cast of null gives null. A failed read
// and a missing text both come back as an empty string.
std::string readString(Plugin *plugin, const zemta_esg_object *object, uint32_t attribute) {
  if (auto *broadcast = dynamic_cast<BroadcastPluginImpl *>(plugin))
    return broadcast->getAttributeString(object, attribute);
  std::lock_guard<std::mutex> hold(fallbackAttributeLock);
  char *text = nullptr;
  if (zemta_attribute_get_str(object, attribute, &text) != 0 || text == nullptr) return "";
  std::string value = text;
  // The text belongs to the caller and is freed with the runtime's own function, after its content
  // has been copied.
  pemu_mem_free(text);
  return value;
}

// A failed read gives 0, which callers cannot tell from a stored 0.
int32_t readInt(const zemta_esg_object *object, uint32_t attribute) {
  int32_t value = 0;
  if (zemta_attribute_get_int(object, attribute, &value) != 0) return 0;
  return value;
}

// Always returns an object, value-initialised when the source is null, so an item's handle is
// never null after construction. The caller owns it.
zemta_esg_object *copyOf(const zemta_esg_object *object) {
  auto *copy = new zemta_esg_object();
  if (object != nullptr) *copy = *object;
  return copy;
}

// The steps both items share.
template <typename Item>
void fillCommon(Item *item, Plugin *plugin, const zemta_esg_object *object) {
  item->setName(readString(plugin, object, ZEMTA_ATTRIBUTE_NAME));
  item->setDescription(readString(plugin, object, ZEMTA_ATTRIBUTE_DESCRIPTION));
  // Going through uint32_t keeps times from 2038 on positive when they are widened: a stored
  // -2147483648 becomes 2147483648, not a negative time.
  const uint32_t start = static_cast<uint32_t>(readInt(object, ZEMTA_ATTRIBUTE_START_TIME));
  const uint32_t end = static_cast<uint32_t>(readInt(object, ZEMTA_ATTRIBUTE_END_TIME));
  item->setStartTimeT(static_cast<int64_t>(start));
  item->setEndTimeT(static_cast<int64_t>(end));
  // The "Z" is added even when the attribute could not be read, so a missing time string becomes
  // just "Z".
  item->setStartTime(readString(plugin, object, ZEMTA_ATTRIBUTE_START_TIME_STRING) + "Z");
  item->setEndTime(readString(plugin, object, ZEMTA_ATTRIBUTE_END_TIME_STRING) + "Z");
  item->setIntProperty("duration", static_cast<int32_t>(end - start));
  item->setTargetServiceName(readString(plugin, object, kAttributeServiceName));
  item->setTargetServiceNetworkId(static_cast<unsigned int>(readInt(object, ZEMTA_ATTRIBUTE_NETWORK)));
}

// Needs the name and times already set on the item, so it runs after fillCommon. A recording
// "News" from 1000 to 4600 gets "::bcastrecording::News::1000::4600".
template <typename Item>
void addFriendlyUri(Item *item, const char *prefix) {
  item->propertyAdd("uri:friendly", std::string(prefix) + item->getName() + "::" +
                                        std::to_string(static_cast<int32_t>(item->getStartTimeT())) + "::" +
                                        std::to_string(static_cast<int32_t>(item->getEndTimeT())));
}

}  // namespace

namespace recorder_items {

std::string limitName(const std::string &name) {
  if (name.size() <= ZEMTA_RECORDER_MAX_NAME) return name;
  // Since the name is longer than the limit, name[cut] exists and is the first byte left out. If a
  // two-byte character fills bytes 253 and 254, name[254] is a continuation byte, so cut drops to
  // 253 and the whole character goes.
  size_t cut = ZEMTA_RECORDER_MAX_NAME;
  // Back off over continuation bytes to the start of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// Reads digits up to the first other character: "12+" gives 12, while "", "PG" and "0" all give
// -1.
int ratingValue(const std::string &text) {
  size_t at = 0;
  int value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (value > 1000000) break;  // no rating is that large; keep clear of overflow
    // The check above admits at most 1000000 here, so the result never exceeds 10000009.
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  // Unrated reads as a live programme without a rating does.
  return value > 0 ? value : -1;
}

}  // namespace recorder_items

// ---- Recording ------------------------------------------------------------------

BroadcastRecording::BroadcastRecording(const zemta_esg_object *object, Plugin *plugin)
    : Recording(plugin, object != nullptr ? object->id : 0, AvContent::AV_TYPE_RECORDING),
      handle(copyOf(object)),
      scheduled(object != nullptr && object->type == ZEMTA_OBJECT_SCHEDULED_RECORDING) {}

BroadcastRecording::~BroadcastRecording() { delete handle; }

bool BroadcastRecording::isScheduled() { return scheduled; }
// Changes only the flag; the type in the copied object stays as it was.
void BroadcastRecording::setScheduled(bool value) { scheduled = value; }
zemta_esg_object *BroadcastRecording::getHandle() { return handle; }

void BroadcastRecording::fillMetadata() {
  Plugin *owner = getPlugin();
  fillCommon(this, owner, handle);
  // Recordings carry the programme's rating, so parental control reaches
  // them as it reaches live services.
  getParentalRating()->setValue(recorder_items::ratingValue(readString(owner, handle, ZEMTA_ATTRIBUTE_PARENTAL_RATING)));
  addFriendlyUri(this, "::bcastrecording::");
}

std::vector<zemta_esg_object> BroadcastRecording::getFeeds() {
  zemta_esg_object *array = nullptr;
  uint32_t count = 0;
  std::vector<zemta_esg_object> feeds;
  if (zemta_esg_object_feeds_get(handle, &array, &count) != 0) {
    pemu_mem_free(array);
    return feeds;
  }
  // Copies the feeds out before the layer's array is freed. The null check keeps a nonzero count
  // from being applied to no array.
  if (array != nullptr) feeds.assign(array, array + count);
  pemu_mem_free(array);
  return feeds;
}

// ---- Scheduling -----------------------------------------------------------------

BroadcastScheduling::BroadcastScheduling(const zemta_esg_object *object, Plugin *plugin)
    : Scheduling(plugin, object != nullptr ? object->id : 0, AvContent::AV_TYPE_SCHEDULING), handle(copyOf(object)) {}

BroadcastScheduling::~BroadcastScheduling() { delete handle; }

zemta_esg_object *BroadcastScheduling::getHandle() { return handle; }

// Timers answer no rating; a scheduling has none of its own.
void BroadcastScheduling::fillMetadata() {
  fillCommon(this, getPlugin(), handle);
  addFriendlyUri(this, "::bcastscheduling::");
}
