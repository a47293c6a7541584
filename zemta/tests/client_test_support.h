// Support for the client API's tests: the manager started with the fake
// guide plug-in (and optionally the fake device), providers added straight
// into "system.dat", and bound provider records.
#ifndef ZEMTA_TESTS_CLIENT_TEST_SUPPORT_H
#define ZEMTA_TESTS_CLIENT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "manager_test_support.h"
#include "zemta/pemu_runtime.h"

namespace client_test {

using manager_test::kObserverQueue;

constexpr uint32_t kGuideTask = 31;
constexpr uint32_t kGuideProtocol = 3;

class ClientTest : public manager_test::ManagerTest {
 protected:
  void TearDown() override {
    pemu_mem_free(providers_);
    providers_ = nullptr;
    ManagerTest::TearDown();
  }

  // The fake guide with sample rows (sample 0: empty tables).
  void install_guide(uint32_t sample = 1, const std::string &extra = "") {
    install("fake_esg", "fake_esg.so",
            "task_id=" + std::to_string(kGuideTask) + "\nprotocol=" + std::to_string(kGuideProtocol) +
                "\nobserver=" + std::to_string(kObserverQueue) + "\nsample=" + std::to_string(sample) + "\n" + extra);
  }

  void install_device() { install("fake_device", "fake_device.so"); }

  // Adds a stored provider of the guide's protocol; its id.
  uint32_t add_provider(const std::string &name) {
    uint32_t id = 0;
    EXPECT_EQ(0, pemu_manager_add_provider(kGuideProtocol, name.c_str(), &id, 1, nullptr));
    return id;
  }

  // Binds the stored providers; the records stay valid until TearDown.
  std::vector<zemta_provider *> bind() {
    pemu_mem_free(providers_);
    providers_ = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(0, zemta_providers_get(handle_, &providers_, &count));
    std::vector<zemta_provider *> bound;
    for (uint32_t i = 0; i < count; ++i) bound.push_back(&providers_[i]);
    return bound;
  }

  static pemu_db *database_of(const zemta_provider *provider) { return provider->slot->database; }

  zemta_provider *providers_ = nullptr;
};

// Takes ownership of an object array.
struct Objects {
  zemta_esg_object *items = nullptr;
  uint32_t count = 0;
  ~Objects() { pemu_mem_free(items); }
  std::vector<uint32_t> ids() const {
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < count; ++i) found.push_back(items[i].id);
    return found;
  }
};

inline std::string text_attribute(const zemta_esg_object &object, uint32_t attribute) {
  char *text = nullptr;
  std::string value = zemta_attribute_get_str(&object, attribute, &text) == 0 && text ? text : "<none>";
  pemu_mem_free(text);
  return value;
}

}  // namespace client_test

#endif
