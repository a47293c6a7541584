// The decoder record, shared by the packet decoder, the navigation and the
// renderer. Everything in it is guarded by its lock.
#ifndef TELEFRAME_TELETEXT_DECODER_H
#define TELEFRAME_TELETEXT_DECODER_H

#include <cstdint>

#include "character_sets.h"
#include "page_store.h"
#include "teleframe/pemu_teletext.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"

namespace teleframe {

constexpr uint32_t kPesCapacity = 65536;
constexpr uint32_t kNoNationalOption = 0xFFFF;
constexpr uint32_t kFirstPage = 100;
constexpr int kCachedServices = 3;

struct ServiceEntry {
  uint32_t service_id = 0;
  uint32_t use_count = 0;
  PageStore pages;
};

// Log lines carry every category bit with their level.
inline uint32_t log_mask(uint32_t level) { return pemu_debug_category | level; }

}  // namespace teleframe

struct pemu_mpeg2_teletext {
  pemu_mutex lock = nullptr;
  uint32_t flag = 0;

  teleframe::Page magazines[8];
  teleframe::PageStore pages;
  teleframe::ServiceEntry services[teleframe::kCachedServices];
  uint32_t current_service = 0;

  uint8_t *pes = nullptr;  // kPesCapacity bytes
  uint32_t pes_fill = 0;
  bool pes_active = false;
  uint8_t last_continuity = 0;

  teleframe::G0Set active_g0 = teleframe::G0Set::english;
  teleframe::G0Set saved_g0 = teleframe::G0Set::english;
  uint32_t family = 0;
  uint32_t national_option = teleframe::kNoNationalOption;

  bool time_filling[8] = {};  // per magazine
  uint32_t current_page = teleframe::kFirstPage;
  uint32_t current_subpage = 0;
  uint32_t last_received_page = 0;
  uint32_t hours = 0, minutes = 0, seconds = 0;

  pemu_teletext_time_source time_source = nullptr;
  void *time_user = nullptr;
};

namespace teleframe {

// Holds the decoder lock for a scope.
class DecoderLock {
 public:
  explicit DecoderLock(pemu_mpeg2_teletext *decoder) : decoder_(decoder) {
    pemu_mutex_lock(&decoder_->lock);
  }
  ~DecoderLock() { pemu_mutex_unlock(&decoder_->lock); }
  DecoderLock(const DecoderLock &) = delete;
  DecoderLock &operator=(const DecoderLock &) = delete;

 private:
  pemu_mpeg2_teletext *decoder_;
};

// Seconds on the decoder's clock for the age of pictures.
uint32_t decoder_now(const pemu_mpeg2_teletext *decoder);

// Renderer entry points; the caller holds the decoder lock. page may be
// null for a page that is not stored.
pemu_teletext_picture *render_page(pemu_mpeg2_teletext *decoder, const Page *page,
                                   uint32_t page_number, uint32_t subpage_number);
void refresh_header(pemu_mpeg2_teletext *decoder, const Page *page, pemu_teletext_picture *picture);

}  // namespace teleframe

#endif
