// Which attribute may be read with which kind of value for which object
// type, and the getter that answers it.
#ifndef ZEMTA_CLIENT_ATTRIBUTES_H
#define ZEMTA_CLIENT_ATTRIBUTES_H

#include <cstdint>

namespace zemta::client {

enum class AttributeKind { kText, kInteger, kBoolean, kTextArray, kIntegerArray, kBooleanArray };

// True when the first row of the attribute in the kind's table lists the
// object type.
bool attribute_permitted(AttributeKind kind, uint32_t attribute, uint32_t object_type);

}  // namespace zemta::client

#endif
