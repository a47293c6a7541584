// Attribute reads: the permission table of every kind, the mapping of the
// getters' results, external slots and what a failed array read leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"
#include "zemta/zemta.h"

namespace {

// The values index the tables in expected(), so both must keep the same order. kKinds is the
// count, not a kind.
enum Kind { kText, kInteger, kBoolean, kTextArray, kIntegerArray, kBooleanArray, kKinds };

// Attribute -> object types that may read it, per kind.
using Permissions = std::map<uint32_t, std::set<uint32_t>>;

// Written out independently of the library, so a change to its permissions has to be repeated
// here. The tables are built once, on first use.
const Permissions &expected(Kind kind) {
  static const Permissions tables[kKinds] = {
      // text
      {{3, {2, 6, 3, 8, 9}}, {4, {2, 6, 3, 8, 9}}, {7, {1, 2}}, {8, {1, 2}}, {9, {1, 2}}, {10, {7, 1, 2, 6, 3}},
       {11, {1}}, {12, {7}}, {13, {7}}, {14, {7}}, {16, {2, 6, 3, 4, 5, 9, 8}}, {17, {1, 2}},
       {18, {1, 2, 6, 3, 4, 5, 8, 9}}, {22, {1, 2, 6, 3, 5, 8, 9}}, {23, {1, 2, 6, 3, 4, 9}}, {28, {2, 9}},
       {31, {4}}, {32, {4}}, {35, {7, 8, 9}}, {42, {4}}, {45, {8, 9}}, {47, {1}}},
      // integer
      {{0, {1}}, {1, {2, 6, 3, 8, 9, 7}}, {2, {2, 6, 3, 8, 9, 7}}, {26, {7}}, {33, {1, 6, 3, 4}},
       {34, {1, 6, 3, 4}}, {36, {1}}, {38, {6}}, {39, {7, 8}}, {40, {7}}, {41, {1, 9, 7}}, {43, {1}}, {44, {8}},
       {48, {1, 8, 9}}, {49, {7}}},
      // boolean
      {{19, {1}}, {20, {1, 2, 9}}, {21, {1, 2, 9}}, {46, {8, 9}}},
      // text array
      {{11, {1, 2, 6, 7}}, {30, {2}}},
      // integer array
      {{5, {6}}, {6, {6}}, {25, {1}}},
      // boolean array
      {{0, {1}}},
  };
  return tables[kind];
}

// An attribute with no row may be read by no type.
bool permitted(Kind kind, uint32_t attribute, uint32_t type) {
  const Permissions &table = expected(kind);
  auto row = table.find(attribute);
  return row != table.end() && row->second.count(type) > 0;
}

// Globals, because the getters are plain functions with no place for test state. The tests set the
// call count and the answer before they rely on them.
int g_calls = 0;
int g_answer = 0;
void *g_last_context = nullptr;

// Writes nothing to its output, so reads that succeed through it still leave empty values.
int counting_getter(pemu_db *, uint32_t, void *) {
  ++g_calls;
  return g_answer;
}

int external_getter(void *context, uint32_t, void *) {
  ++g_calls;
  g_last_context = context;
  return g_answer;
}

// Calls the client function for the kind, frees whatever it handed out and keeps only the status,
// so one loop can cover all kinds.
int read(Kind kind, const zemta_esg_object &object, uint32_t attribute) {
  switch (kind) {
    case kText: {
      char *text = nullptr;
      int status = zemta_attribute_get_str(&object, attribute, &text);
      pemu_mem_free(text);
      return status;
    }
    case kInteger: {
      int32_t value = 0;
      return zemta_attribute_get_int(&object, attribute, &value);
    }
    case kBoolean: {
      uint32_t value = 0;
      return zemta_attribute_get_bool(&object, attribute, &value);
    }
    case kTextArray: {
      char **array = nullptr;
      uint32_t count = 0;
      int status = zemta_attribute_get_array_str(&object, attribute, &array, &count);
      zemta_attribute_free_array_str(array, count);
      return status;
    }
    case kIntegerArray: {
      int32_t *array = nullptr;
      uint32_t count = 0;
      int status = zemta_attribute_get_array_int(&object, attribute, &array, &count);
      zemta_attribute_free_array_int(array);
      return status;
    }
    case kBooleanArray: {
      uint32_t *array = nullptr;
      uint32_t count = 0;
      int status = zemta_attribute_get_array_bool(&object, attribute, &array, &count);
      pemu_mem_free(array);
      return status;
    }
    // No table expects -1, so a bad kind cannot pass as a result.
    default:
      return -1;
  }
}

// A provider slot whose interface has a counting getter everywhere.
class AttributeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_answer = 0;
    // With every cell filled, a refused read in the permission test cannot be blamed on a missing
    // getter.
    for (auto &type : esg_.getters) {
      for (auto &getter : type) getter = counting_getter;
    }
    slot_.kind = ZEMTA_SLOT_KIND_PROVIDER;
    slot_.provider_id = 1;
    slot_.esg = &esg_;
    // Only has to be a non-null address; the getters in these tests do not look behind it.
    slot_.database = reinterpret_cast<pemu_db *>(&database_stand_in_);
  }

  // The object points at the fixture's slot, so changes made to slot_ later apply to objects
  // already created.
  zemta_esg_object object(uint32_t type, uint32_t id = 7) { return zemta_esg_object{type, id, &slot_}; }

  pemu_esg_interface esg_{};
  zemta_provider_slot slot_{};
  int database_stand_in_ = 0;
};

TEST_F(AttributeTest, EveryKindReachesTheGetterExactlyWhenItsTableListsTheType) {
  for (int kind = 0; kind < kKinds; ++kind) {
    // Goes past the highest attribute in the tables, 49, to check that unknown numbers are refused
    // too.
    for (uint32_t attribute = 0; attribute < 55; ++attribute) {
      // The tables also list types 8 and 9, which this loop does not reach.
      for (uint32_t type = 1; type <= 7; ++type) {
        g_calls = 0;
        int status = read(static_cast<Kind>(kind), object(type), attribute);
        bool allowed = permitted(static_cast<Kind>(kind), attribute, type);
        SCOPED_TRACE("kind " + std::to_string(kind) + " attribute " + std::to_string(attribute) + " type " +
                     std::to_string(type));
        EXPECT_EQ(allowed ? 0 : 1, status);
        // The call count matters as much as the status: a refused read must be turned away before
        // the getter runs.
        EXPECT_EQ(allowed ? 1 : 0, g_calls);
      }
    }
  }
}

TEST_F(AttributeTest, NamedCasesOfTheTable) {
  uint32_t flag = 5;
  zemta_esg_object service = object(ZEMTA_OBJECT_SERVICE);
  zemta_esg_object feed = object(ZEMTA_OBJECT_FEED);
  char *text = nullptr;
  EXPECT_EQ(1, zemta_attribute_get_str(&feed, ZEMTA_ATTRIBUTE_NAME, &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(0, g_calls);
  EXPECT_EQ(0, zemta_attribute_get_bool(&service, ZEMTA_ATTRIBUTE_IS_FREE, &flag));
  EXPECT_EQ(1, g_calls);
  EXPECT_EQ(1, zemta_attribute_get_bool(&feed, ZEMTA_ATTRIBUTE_IS_FREE, &flag));
  // Still 1 from the service read, so the refused read of the feed reached no getter.
  EXPECT_EQ(1, g_calls);
}

TEST_F(AttributeTest, GetterResultsMapToClientResults) {
  // Only 0 and 4 have a meaning of their own for clients; 4 becomes 2 and each other result listed
  // becomes 1.
  const struct {
    int getter;
    int client;
  } cases[] = {{0, 0}, {4, 2}, {1, 1}, {2, 1}, {5, 1}, {-1, 1}};
  zemta_esg_object service = object(ZEMTA_OBJECT_SERVICE);
  for (const auto &c : cases) {
    g_answer = c.getter;
    int32_t value = 0;
    EXPECT_EQ(c.client, zemta_attribute_get_int(&service, ZEMTA_ATTRIBUTE_NUMBER, &value)) << c.getter;
  }
}

TEST_F(AttributeTest, MissingGetterInterfaceOrDatabaseIsAFailure) {
  zemta_esg_object purchase = object(ZEMTA_OBJECT_PURCHASE);
  // Rows are indexed by type - 1, columns by the attribute number.
  esg_.getters[ZEMTA_OBJECT_PURCHASE - 1][ZEMTA_ATTRIBUTE_NAME] = nullptr;
  EXPECT_EQ(1, read(kText, purchase, ZEMTA_ATTRIBUTE_NAME));
  zemta_esg_object service = object(ZEMTA_OBJECT_SERVICE);
  // One part is taken away at a time, and the service may read this attribute, so the failure
  // comes from the missing part and not from the permission check.
  slot_.database = nullptr;
  EXPECT_EQ(1, read(kText, service, ZEMTA_ATTRIBUTE_NAME));
  slot_.database = reinterpret_cast<pemu_db *>(&database_stand_in_);
  slot_.esg = nullptr;
  EXPECT_EQ(1, read(kText, service, ZEMTA_ATTRIBUTE_NAME));
  EXPECT_EQ(0, g_calls);
}

TEST_F(AttributeTest, NullArgumentsAreRefusedAndOutputsCleared) {
  zemta_esg_object service = object(ZEMTA_OBJECT_SERVICE);
  // An object without a slot counts as a bad argument (2), unlike a slot with parts missing, which
  // gives 1.
  zemta_esg_object unbound{ZEMTA_OBJECT_SERVICE, 1, nullptr};
  // A non-null marker that must not be followed; it only shows that the output is cleared even
  // when the call is refused.
  char *text = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(2, zemta_attribute_get_str(&unbound, ZEMTA_ATTRIBUTE_NAME, &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ(2, zemta_attribute_get_str(nullptr, ZEMTA_ATTRIBUTE_NAME, &text));
  EXPECT_EQ(2, zemta_attribute_get_str(&service, ZEMTA_ATTRIBUTE_NAME, nullptr));
  EXPECT_EQ(2, zemta_attribute_get_int(&service, ZEMTA_ATTRIBUTE_NUMBER, nullptr));
  int32_t *array = reinterpret_cast<int32_t *>(0x1);
  uint32_t count = 9;
  EXPECT_EQ(2, zemta_attribute_get_array_int(&unbound, ZEMTA_ATTRIBUTE_SERVICE_TYPE, &array, &count));
  EXPECT_EQ(nullptr, array);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0, g_calls);
}

// An array getter that stores its array and still fails.
int failing_text_array(pemu_db *, uint32_t, void *out) {
  // Array getters receive a pair of pointers through out, one to the caller's array and one to its
  // count, and fill both.
  auto *pair = static_cast<zemta_attribute_array_out *>(out);
  // The array and its texts come from the pemu allocator, because the library or its free function
  // releases them.
  auto *array = static_cast<char **>(pemu_mem_calloc(2 * sizeof(char *)));
  pemu_string_duplicate(&array[0], "one");
  pemu_string_duplicate(&array[1], "two");
  *static_cast<char ***>(pair->array) = array;
  *pair->count = 2;
  return 1;
}

int two_locators(pemu_db *, uint32_t id, void *out) {
  auto *pair = static_cast<zemta_attribute_array_out *>(out);
  auto *array = static_cast<char **>(pemu_mem_calloc(2 * sizeof(char *)));
  // Puts the object id in the text, so "a3" in the test proves that id 3 reached the getter.
  pemu_string_duplicate(&array[0], ("a" + std::to_string(id)).c_str());
  pemu_string_duplicate(&array[1], "b");
  *static_cast<char ***>(pair->array) = array;
  *pair->count = 2;
  return 0;
}

TEST_F(AttributeTest, ArraysArriveWholeAndAFailedReadLeavesNothing) {
  zemta_esg_object service = object(ZEMTA_OBJECT_SERVICE, 3);
  // Row 0 is type 1, and attribute 11 is one that type 1 may read as a text array.
  esg_.getters[0][11] = two_locators;
  char **array = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_attribute_get_array_str(&service, 11, &array, &count));
  ASSERT_EQ(2u, count);
  EXPECT_STREQ("a3", array[0]);
  EXPECT_STREQ("b", array[1]);
  zemta_attribute_free_array_str(array, count);

  // The array variable still holds the pointer freed above, so the null check after the failed
  // read proves that it was overwritten.
  esg_.getters[0][11] = failing_text_array;
  EXPECT_EQ(1, zemta_attribute_get_array_str(&service, 11, &array, &count));
  EXPECT_EQ(nullptr, array);  // the texts were freed too (the leak check sees it)
  EXPECT_EQ(0u, count);
  // Freeing null succeeds even with a count of 3, so the count must not be used without an array.
  EXPECT_EQ(0, zemta_attribute_free_array_str(nullptr, 3));
  EXPECT_EQ(0, zemta_attribute_free_array_int(nullptr));
}

int external_feeds(void *context, uint32_t type, uint32_t id, uint32_t **ids, uint32_t *count) {
  g_last_context = context;
  // Answers for recording 4 alone, so the test also proves that type and id are passed on
  // unchanged.
  if (type != ZEMTA_OBJECT_RECORDING || id != 4) return 1;
  *ids = static_cast<uint32_t *>(pemu_mem_calloc(2 * sizeof(uint32_t)));
  (*ids)[0] = 40;
  (*ids)[1] = 41;
  *count = 2;
  return 0;
}

TEST(ExternalSlotTest, GettersComeFromTheTableByTypeWithTheContext) {
  g_calls = 0;
  g_answer = 0;
  // Starts with no getters at all; just the two set below can be reached.
  zemta_external_getter_table table{};
  table.scheduled_recording[ZEMTA_ATTRIBUTE_NETWORK] = external_getter;
  table.feed[ZEMTA_ATTRIBUTE_PID] = external_getter;
  table.feeds_get = external_feeds;
  int context = 0;
  zemta_external_slot slot{ZEMTA_SLOT_KIND_EXTERNAL, &table, &context};
  // Objects carry a provider slot pointer, so an external slot travels as one, and its kind tells
  // the two apart.
  auto *as_slot = reinterpret_cast<zemta_provider_slot *>(&slot);
  int32_t value = 0;

  zemta_esg_object scheduled{ZEMTA_OBJECT_SCHEDULED_RECORDING, 1, as_slot};
  EXPECT_EQ(0, zemta_attribute_get_int(&scheduled, ZEMTA_ATTRIBUTE_NETWORK, &value));
  EXPECT_EQ(&context, g_last_context);
  zemta_esg_object recording{ZEMTA_OBJECT_RECORDING, 4, as_slot};
  EXPECT_EQ(1, zemta_attribute_get_int(&recording, ZEMTA_ATTRIBUTE_NETWORK, &value));  // no getter there
  zemta_esg_object feed{ZEMTA_OBJECT_FEED, 2, as_slot};
  EXPECT_EQ(0, zemta_attribute_get_int(&feed, ZEMTA_ATTRIBUTE_PID, &value));
  zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 2, as_slot};
  EXPECT_EQ(1, zemta_attribute_get_int(&service, ZEMTA_ATTRIBUTE_NUMBER, &value));
  // The scheduled recording and the feed made one call each; the recording and the service had no
  // getter to reach.
  EXPECT_EQ(2, g_calls);

  zemta_esg_object *feeds = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_esg_object_feeds_get(&recording, &feeds, &count));
  ASSERT_EQ(2u, count);
  // The provider returns bare ids. The library turns each into a feed object bound to the slot of
  // the object that was asked.
  EXPECT_EQ(ZEMTA_OBJECT_FEED, feeds[0].type);
  EXPECT_EQ(41u, feeds[1].id);
  EXPECT_EQ(as_slot, feeds[1].slot);
  pemu_mem_free(feeds);
  // A scheduled recording gets a result of its own, 5, and the stale pointer from the freed list
  // must be cleared.
  EXPECT_EQ(5, zemta_esg_object_feeds_get(&scheduled, &feeds, &count));
  EXPECT_EQ(nullptr, feeds);

  // Without a table the two calls differ: the attribute read fails with 1, the feed list with 2.
  slot.getters = nullptr;
  EXPECT_EQ(1, zemta_attribute_get_int(&feed, ZEMTA_ATTRIBUTE_PID, &value));
  EXPECT_EQ(2, zemta_esg_object_feeds_get(&recording, &feeds, &count));
}

}  // namespace
