// The version record, the calls kept for outside libraries, and the
// requests to the player library and the purchase task.
#include <gtest/gtest.h>

#include <cstring>

#include "client_test_support.h"
#include "zemta/pemu_task.h"

namespace {

using client_test::ClientTest;

// The record is handed out by pointer and the test frees nothing. A null output pointer is refused
// with status 2, the same status zemta_service_select gives below for a null object.
TEST(VersionTest, RecordCarriesProductAndBuild) {
  const zemta_version_info *info = nullptr;
  ASSERT_EQ(0, zemta_version_info_get(&info));
  ASSERT_NE(nullptr, info);
  EXPECT_STREQ("VK406", info->product_code);
  EXPECT_STREQ("2013-03-07 10:29 +0200 (640edeeb1631)", info->build);
  EXPECT_EQ(0u, info->reserved0);
  EXPECT_EQ(0u, info->reserved1);
  EXPECT_EQ(0u, info->reserved4);
  EXPECT_EQ(2, zemta_version_info_get(nullptr));
}

// The calls are expected to return 0 even for null handles. The outputs start at known values so
// that any write would show: time must still be 123 and text must still be null afterwards.
TEST(VersionTest, KeptCallsDoNothing) {
  uint32_t time = 123;
  char *text = nullptr;
  EXPECT_EQ(0, zemta_reload_esg(nullptr));
  EXPECT_EQ(0, zemta_stream_time_get(nullptr, &time));
  EXPECT_EQ(123u, time);
  EXPECT_EQ(0, zemta_textual_event_description_get(nullptr, &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(0, pemu_power_backlight_always_on(1));
  EXPECT_EQ(0, pemu_power_saving_allowed(0));
}

// Takes the next message of a queue the test created.
pemu_message *next_message(uint32_t queue, uint32_t wait_ms = 1000) {
  pemu_message *message = nullptr;
  // A failed receive, such as a wait that runs out, becomes null. A returned message belongs to
  // the caller, which releases it with pemu_mem_free.
  return pemu_msg_queue_recv(queue, &message, wait_ms) == 0 ? message : nullptr;
}

TEST(PlayerRequestTest, RequestsReachThePlayerQueueWhenItExists) {
  EXPECT_EQ(1, zemta_player_stop_service());  // no player library
  ASSERT_EQ(0, pemu_msg_queue_create(PEMU_QUEUE_PLAYER));
  const struct {
    int (*call)(void);
    uint32_t number;
  } cases[] = {{zemta_player_stop_service, PEMU_PLAYER_REQUEST_STOP},
               {zemta_player_set_fullscreen_on, PEMU_PLAYER_REQUEST_FULLSCREEN_ON},
               {zemta_player_set_fullscreen_off, PEMU_PLAYER_REQUEST_FULLSCREEN_OFF}};
  for (const auto &c : cases) {
    ASSERT_EQ(0, c.call());
    pemu_message *message = next_message(PEMU_QUEUE_PLAYER);
    ASSERT_NE(nullptr, message);
    EXPECT_EQ(PEMU_MSG_GENERIC_REQUEST, message->message_id);
    EXPECT_EQ(PEMU_QUEUE_MANAGER, message->sender_task);
    EXPECT_EQ(c.number, message->request_number);
    // A request without arguments is still sent at the full size of pemu_player_request, so a
    // receiver may view any of the three as that type.
    EXPECT_EQ(sizeof(pemu_player_request), message->node.size);
    pemu_mem_free(message);
  }
  pemu_msg_queue_remove(PEMU_QUEUE_PLAYER);
}

TEST(PurchaseTest, PurchaseRequestIsPostedAsACopyAndNeverLeaks) {
  EXPECT_EQ(1, zemta_purchase_do());  // no purchase task: nothing is left behind
  ASSERT_EQ(0, pemu_msg_queue_create(PEMU_QUEUE_PURCHASE));
  ASSERT_EQ(0, zemta_purchase_do());
  pemu_message *message = next_message(PEMU_QUEUE_PURCHASE);
  ASSERT_NE(nullptr, message);
  EXPECT_EQ(PEMU_PURCHASE_REQUEST, message->message_id);
  pemu_mem_free(message);
  pemu_msg_queue_remove(PEMU_QUEUE_PURCHASE);
}

// Each test starts with a running manager, one bound provider and an empty player queue. The guide
// is installed before start(), and the provider is stored before bind() so that the bound list
// holds exactly one record.
class ServiceSelectTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    install_guide();
    ASSERT_EQ(0, start());
    add_provider("One");
    auto providers = bind();
    ASSERT_EQ(1u, providers.size());
    provider_ = providers[0];
    ASSERT_EQ(0, pemu_msg_queue_create(PEMU_QUEUE_PLAYER));
  }

  void TearDown() override {
    pemu_msg_queue_remove(PEMU_QUEUE_PLAYER);
    ClientTest::TearDown();
  }

  // Points into the array owned by ClientTest, so it is valid until the base TearDown or another
  // bind() call, both of which free that array.
  zemta_provider *provider_ = nullptr;
};

// Status 4 means the provider is not active, 1 that the platform or the locator is missing, and 2
// a null object. Status 0 covers both a posted request and a service without a playable type, so
// only the queue shows whether anything was sent.
TEST_F(ServiceSelectTest, ActiveProviderWithPlatformSelectsPlayableServices) {
  zemta_esg_object tv{ZEMTA_OBJECT_SERVICE, 1, provider_->slot};
  EXPECT_EQ(4, zemta_service_select(&tv, 3));  // not active
  // The short wait keeps the check for an absent message at 50 ms instead of the default second.
  EXPECT_EQ(nullptr, next_message(PEMU_QUEUE_PLAYER, 50));
  ASSERT_EQ(0, zemta_provider_activate(provider_));
  EXPECT_EQ(1, zemta_service_select(&tv, 3));  // no "PLATFORM" attribute
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(provider_->provider_id, "PLATFORM", "dvb-t", 12));
  ASSERT_EQ(0, zemta_service_select(&tv, 3));
  pemu_message *message = next_message(PEMU_QUEUE_PLAYER);
  ASSERT_NE(nullptr, message);
  // The cast needs the generic message to sit at the start of the player request. Both names refer
  // to one block, which is freed once through message.
  auto *request = reinterpret_cast<pemu_player_request *>(message);
  EXPECT_EQ(PEMU_PLAYER_REQUEST_SELECT_SERVICE, message->request_number);
  EXPECT_EQ(3u, request->selector);
  EXPECT_EQ(12u, request->platform);
  EXPECT_STREQ("dvb://1.1.1", request->text);
  pemu_mem_free(message);

  zemta_esg_object radio{ZEMTA_OBJECT_SERVICE, 2, provider_->slot};  // types 2 and 5
  EXPECT_EQ(0, zemta_service_select(&radio, 4));
  message = next_message(PEMU_QUEUE_PLAYER);
  ASSERT_NE(nullptr, message);
  pemu_mem_free(message);

  // The type is changed directly in the provider's own database, and the next select must already
  // follow the stored row. The earlier request for the same service was posted, so only the new
  // type accounts for the silence.
  ASSERT_TRUE(run(database_of(provider_), "UPDATE service SET types = '3' WHERE service.id = '1';"));
  EXPECT_EQ(0, zemta_service_select(&tv, 3));  // no playable type: nothing asked
  EXPECT_EQ(nullptr, next_message(PEMU_QUEUE_PLAYER, 50));
  zemta_esg_object missing{ZEMTA_OBJECT_SERVICE, 99, provider_->slot};
  EXPECT_EQ(1, zemta_service_select(&missing, 3));  // no locator
  EXPECT_EQ(2, zemta_service_select(nullptr, 3));
  ASSERT_EQ(0, zemta_provider_deactivate(provider_));
}

}  // namespace
