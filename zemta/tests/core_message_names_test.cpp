/*
 * Checks the core's table of message names both as plain data and through the debug name lookup.
 * The suite registers the table under the core category once, before its first test, because the
 * lookups depend on that registration. One test then walks the array itself for prefixes,
 * duplicates and totals, while the other asks for names by number and expects a numeric text such
 * as "request=4" where no record matches.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zemta/pemu_msg.h"

namespace {

std::string name_of(uint32_t message_id, uint32_t request, uint32_t response, uint32_t event,
                    uint32_t *category = nullptr) {
  char name[PEMU_DEBUG_NAME_SIZE];
  EXPECT_EQ(0, pemu_debug_message_name(message_id, request, response, event, name, category));
  // The return converts the local buffer to a std::string, so the name outlives this call.
  return name;
}

class CoreMessageNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    uint32_t count = 0;
    pemu_message_name *names = zemta_core_message_names(&count);
    ASSERT_EQ(0, pemu_debug_register_messages(names, count, PEMU_DEBUG_CATEGORY_CORE));
  }
};

TEST_F(CoreMessageNames, TableCoversTheCoreRangesOnce) {
  uint32_t count = 0;
  const pemu_message_name *names = zemta_core_message_names(&count);
  std::set<uint32_t> ids, events;
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_NE(nullptr, names[i].name);
    EXPECT_EQ(0, std::string(names[i].name).rfind("PEMU_", 0)) << names[i].name;
    // PEMU_MESSAGE_NAME_NONE marks a number the record does not use. Such fields are left out of
    // the sets, otherwise the second unused one would count as a duplicate.
    if (names[i].message_id != PEMU_MESSAGE_NAME_NONE) {
      EXPECT_TRUE(ids.insert(names[i].message_id).second);
    }
    if (names[i].event != PEMU_MESSAGE_NAME_NONE) {
      EXPECT_TRUE(events.insert(names[i].event).second);
    }
  }
  // 256-265, 512-538 without 525, sockets, FLUTE requests, statistics,
  // manager, HTTP and TCP server messages; three FLUTE events.
  EXPECT_EQ(10u + 26 + 3 + 4 + 3 + 15 + 5 + 6, ids.size());
  EXPECT_EQ(3u, events.size());
  EXPECT_EQ(0u, ids.count(525));
  EXPECT_EQ(0u, ids.count(PEMU_MPEG2_DMX_EVENT));  // the dvb plug-in names its own
}

TEST_F(CoreMessageNames, NamesMessagesRequestsAndEvents) {
  struct Case {
    uint32_t message_id, request, response, event;
    const char *expected;
  };
  // For generic messages the name comes from the request or event number rather than the message
  // id. A response adds its status to the request's name, so response 2 gives "(BUSY)".
  const Case cases[] = {
      {PEMU_SOCKET_DATA_AVAILABLE_EVENT, 0, 0, 0, "PEMU_SOCKET_DATA_AVAILABLE_EVENT"},
      {PEMU_ESG_PROGRAM_EVENTS_CHANGED_EVENT, 0, 0, 0, "PEMU_ESG_PROGRAM_EVENTS_CHANGED_EVENT"},
      {PEMU_MANAGER_ALLOW_DISPATCH_EVENT, 0, 0, 0, "PEMU_MANAGER_ALLOW_DISPATCH_EVENT"},
      {PEMU_HTTP_SESSION_TIMEOUT_EVENT, 0, 0, 0, "PEMU_HTTP_SESSION_TIMEOUT_EVENT"},
      {PEMU_MSG_GENERIC_REQUEST, PEMU_FLUTE_REQUEST_SESSION_STOP, 0, 0, "PEMU_FLUTE_REQUEST_SESSION_STOP"},
      {PEMU_MSG_GENERIC_RESPONSE, PEMU_FLUTE_REQUEST_OBJECT_DOWNLOAD, 2, 0,
       "PEMU_FLUTE_REQUEST_OBJECT_DOWNLOAD(BUSY)"},
      {PEMU_MSG_GENERIC_EVENT, 0, 0, PEMU_FLUTE_EVENT_SESSION_FAILED, "PEMU_FLUTE_EVENT_SESSION_FAILED"},
      // Unused numbers of the records match nothing.
      {PEMU_MSG_GENERIC_EVENT, 0, 0, 0, "event=0"},
      {PEMU_MSG_GENERIC_REQUEST, PEMU_GENERIC_REQUEST_STOP, 0, 0, "request=4"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, name_of(c.message_id, c.request, c.response, c.event));
  }
  uint32_t category = 0;
  name_of(PEMU_SOCKET_CONNECT_EVENT, 0, 0, 0, &category);
  EXPECT_EQ(PEMU_DEBUG_CATEGORY_CORE, category);
}

}  // namespace
