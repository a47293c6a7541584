// Attribute reads: a fixed permission table per kind of value, then the
// getter of the object's slot (an ESG interface or an external table).
#include "client/attributes.h"

#include "client/esg_access.h"
#include "zemta/pemu_runtime.h"

namespace zemta::client {

namespace {

// Unlisted places in types are zero-filled by the aggregate initialisation, which is why a short
// row needs no explicit end mark. The zero ends only the type list; attribute 0 is an ordinary
// attribute number and has rows of its own.
struct PermissionRow {
  uint32_t attribute;
  uint32_t types[10];  // 0 ends the list
};

// Rows stand in their lookup order; only an attribute's first row counts.
const PermissionRow kTextRows[] = {
    {3, {2, 6, 3, 8, 9}},       {4, {2, 6, 3, 8, 9}},       {7, {1, 2}},
    {8, {1, 2}},                {9, {1, 2}},                {10, {7, 1, 2, 6, 3}},
    {11, {1}},                  {12, {7}},                  {13, {7}},
    {14, {7}},                  {16, {2, 6, 3, 4, 5, 9, 8}}, {17, {1, 2}},
    {18, {1, 2, 6, 3, 4, 5, 8, 9}}, {22, {1, 2, 6, 3, 5, 8, 9}}, {23, {1, 2, 6, 3, 4, 9}},
    {28, {2, 9}},               {31, {4}},                  {32, {4}},
    {35, {7, 8, 9}},            {42, {4}},                  {45, {8, 9}},
    {47, {1}},
};

const PermissionRow kIntegerRows[] = {
    {0, {1}},          {1, {2, 6, 3, 8, 9, 7}}, {2, {2, 6, 3, 8, 9, 7}}, {26, {7}},  {33, {1, 6, 3, 4}},
    {34, {1, 6, 3, 4}}, {36, {1}},              {38, {6}},              {39, {7, 8}}, {40, {7}},
    {41, {1, 9, 7}},   {43, {1}},              {44, {8}},              {48, {1, 8, 9}}, {49, {7}},
};

const PermissionRow kBooleanRows[] = {{19, {1}}, {20, {1, 2, 9}}, {21, {1, 2, 9}}, {46, {8, 9}}};
const PermissionRow kTextArrayRows[] = {{11, {1, 2, 6, 7}}, {30, {2}}};
const PermissionRow kIntegerArrayRows[] = {{5, {6}}, {6, {6}}, {25, {1}}};
const PermissionRow kBooleanArrayRows[] = {{0, {1}}};

// The first row with the attribute decides alone: once its types are exhausted the answer is
// false, without looking at later rows. With kTextRows, attribute 7 and type 2 give true, while
// attribute 7 and type 3 give false. The array reference lets N follow the table, so adding a row
// needs no change here.
template <size_t N>
bool permitted_in(const PermissionRow (&rows)[N], uint32_t attribute, uint32_t object_type) {
  for (const PermissionRow &row : rows) {
    if (row.attribute != attribute) continue;
    for (uint32_t type : row.types) {
      // A row that used all ten places would have no zero, and the loop then ends with the array
      // itself.
      if (type == 0) break;
      if (type == object_type) return true;
    }
    return false;
  }
  return false;
}

// Where a getter's results go: 0 ok, 4 no value (2 to the client), other
// failures 1.
int client_result(int getter_result) {
  // A getter's codes are not passed on as they are: 4 becomes 2, while a 3 or a 5 both become 1.
  if (getter_result == 0) return 0;
  return getter_result == PEMU_ERR_BAD_ARGS ? PEMU_ERR_ARGUMENT : PEMU_ERR_FAIL;
}

int read_from_provider(const zemta_esg_object &object, uint32_t attribute, void *out) {
  const zemta_provider_slot *slot = object.slot;
  // A missing interface or database is reported as a plain failure here.
  if (!slot->esg || !slot->database) return PEMU_ERR_FAIL;
  // Object types count from 1 but the getter table from 0. Type 0 must be refused before the
  // subtraction below, since the unsigned value would wrap to a huge index. The permission check
  // does not replace these bounds, because its tables are kept apart from the getter table's
  // dimensions.
  if (object.type < 1 || object.type > PEMU_ESG_OBJECT_TYPES || attribute >= PEMU_ESG_ATTRIBUTES) {
    return PEMU_ERR_FAIL;
  }
  pemu_esg_attribute_getter getter = slot->esg->getters[object.type - 1][attribute];
  if (!getter) return PEMU_ERR_FAIL;
  return client_result(getter(slot->database, object.id, out));
}

// The slot is reinterpreted as the external layout, so this may only be called once is_external
// has confirmed the kind. Each supported object type has its own getter array, indexed directly by
// attribute; other types fail even if the permission table admits them.
int read_from_external(const zemta_esg_object &object, uint32_t attribute, void *out) {
  const zemta_external_slot *slot = external_slot(object.slot);
  const zemta_external_getter_table *table = slot->getters;
  if (!table || attribute >= ZEMTA_ATTRIBUTES_PER_TYPE) return PEMU_ERR_FAIL;
  zemta_external_getter getter = nullptr;
  switch (object.type) {
    case ZEMTA_OBJECT_SCHEDULED_RECORDING:
      getter = table->scheduled_recording[attribute];
      break;
    case ZEMTA_OBJECT_RECORDING:
      getter = table->recording[attribute];
      break;
    case ZEMTA_OBJECT_FEED:
      getter = table->feed[attribute];
      break;
    default:
      return PEMU_ERR_FAIL;
  }
  // An empty entry means the table's owner does not answer this attribute, which is reported like
  // a forbidden one.
  if (!getter) return PEMU_ERR_FAIL;
  return client_result(getter(slot->context, object.id, out));
}

// Common path of all reads. What out points to must fit the kind: a char pointer for text, a
// number for integer and boolean, a zemta_attribute_array_out for the array kinds. Nothing checks
// this later, as the getter receives a bare void pointer.
int read_attribute(AttributeKind kind, const zemta_esg_object *object, uint32_t attribute, void *out) {
  if (!object || !object->slot || !out) return PEMU_ERR_ARGUMENT;
  // Permission is checked before the slot is looked at, so provider and external objects obey the
  // same tables.
  if (!attribute_permitted(kind, attribute, object->type)) return PEMU_ERR_FAIL;
  if (is_external(object->slot)) return read_from_external(*object, attribute, out);
  if (slot_kind(object->slot) != ZEMTA_SLOT_KIND_PROVIDER) return PEMU_ERR_FAIL;
  return read_from_provider(*object, attribute, out);
}

// Frees what a failed array getter may have left.
void free_plain_array(void *array, uint32_t) { pemu_mem_free(array); }
// The strings are separate allocations, so a text array needs its count to be released, unlike the
// plain arrays.
void free_text_array(void *array, uint32_t count) {
  zemta_attribute_free_array_str(static_cast<char **>(array), count);
}

// Both outputs are cleared one by one before the argument check, so a caller who passes only one
// of them still gets it reset. On success an array that stayed null is reported with count 0,
// whatever count the getter wrote.
template <typename T>
int read_array(AttributeKind kind, const zemta_esg_object *object, uint32_t attribute, T **array,
               uint32_t *count, void (*release)(void *, uint32_t) = free_plain_array) {
  if (array) *array = nullptr;
  if (count) *count = 0;
  if (!array || !count) return PEMU_ERR_ARGUMENT;
  // A getter has a single out parameter, so the two pointers travel together and it writes
  // straight into the caller's variables.
  zemta_attribute_array_out out{array, count};
  int status = read_attribute(kind, object, attribute, &out);
  if (status != 0) {
    // A getter that failed half-way must not leave the caller anything to free.
    if (*array) release(*array, *count);
    *array = nullptr;
    *count = 0;
  } else if (!*array) {
    *count = 0;
  }
  return status;
}

}  // namespace

bool attribute_permitted(AttributeKind kind, uint32_t attribute, uint32_t object_type) {
  switch (kind) {
    case AttributeKind::kText:
      return permitted_in(kTextRows, attribute, object_type);
    case AttributeKind::kInteger:
      return permitted_in(kIntegerRows, attribute, object_type);
    case AttributeKind::kBoolean:
      return permitted_in(kBooleanRows, attribute, object_type);
    case AttributeKind::kTextArray:
      return permitted_in(kTextArrayRows, attribute, object_type);
    case AttributeKind::kIntegerArray:
      return permitted_in(kIntegerArrayRows, attribute, object_type);
    case AttributeKind::kBooleanArray:
      return permitted_in(kBooleanArrayRows, attribute, object_type);
  }
  // Reached only by a value outside the enumerators, which is refused.
  return false;
}

}  // namespace zemta::client

extern "C" {

using namespace zemta::client;

// The text is cleared first, so that after a failure a non-null pointer can only come from the
// getter and may be freed. After success the string is left to the caller.
PEMU_API int zemta_attribute_get_str(const zemta_esg_object *object, uint32_t attribute, char **text) {
  if (!text) return PEMU_ERR_ARGUMENT;
  *text = nullptr;
  int status = read_attribute(AttributeKind::kText, object, attribute, text);
  if (status != 0 && *text) {
    pemu_mem_free(*text);
    *text = nullptr;
  }
  return status;
}

// A null value is refused in read_attribute. Unlike the text and array reads, the output is not
// cleared beforehand, so a refused read leaves the old number in place.
PEMU_API int zemta_attribute_get_int(const zemta_esg_object *object, uint32_t attribute, int32_t *value) {
  return read_attribute(AttributeKind::kInteger, object, attribute, value);
}

PEMU_API int zemta_attribute_get_bool(const zemta_esg_object *object, uint32_t attribute, uint32_t *value) {
  return read_attribute(AttributeKind::kBoolean, object, attribute, value);
}

PEMU_API int zemta_attribute_get_array_str(const zemta_esg_object *object, uint32_t attribute, char ***array,
                                           uint32_t *count) {
  return read_array(AttributeKind::kTextArray, object, attribute, array, count, free_text_array);
}

PEMU_API int zemta_attribute_get_array_int(const zemta_esg_object *object, uint32_t attribute, int32_t **array,
                                           uint32_t *count) {
  return read_array(AttributeKind::kIntegerArray, object, attribute, array, count);
}

PEMU_API int zemta_attribute_get_array_bool(const zemta_esg_object *object, uint32_t attribute, uint32_t **array,
                                            uint32_t *count) {
  return read_array(AttributeKind::kBooleanArray, object, attribute, array, count);
}

// The count must be the one delivered with the array: a smaller one leaks the remaining strings, a
// larger one reads past the end. A null array counts as success.
PEMU_API int zemta_attribute_free_array_str(char **array, uint32_t count) {
  if (!array) return 0;
  for (uint32_t i = 0; i < count; ++i) pemu_mem_free(array[i]);
  pemu_mem_free(array);
  return 0;
}

PEMU_API int zemta_attribute_free_array_int(int32_t *array) {
  if (array) pemu_mem_free(array);
  return 0;
}

}  // extern "C"
