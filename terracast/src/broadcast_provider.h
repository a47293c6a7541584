// One provider (scanned network) of the middleware, as the plug-in keeps it.
#ifndef TERRACAST_BROADCAST_PROVIDER_H
#define TERRACAST_BROADCAST_PROVIDER_H

#include "zemta/zemta.h"

class BroadcastProvider {
 public:
  explicit BroadcastProvider(const zemta_provider &record) : record(record) {}
  virtual ~BroadcastProvider() = default;

  zemta_provider *getRecord() { return &record; }
  uint32_t getId() const { return record.provider_id; }
  bool isSame(const BroadcastProvider *other) const { return other != nullptr && other->getId() == getId(); }

 private:
  zemta_provider record;
};

#endif
