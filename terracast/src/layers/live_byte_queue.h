// The bytes of a live stream on their way from the player layer's delivery
// thread to mpv's reads: appended at the back, read from the front. Read
// bytes go once they outweigh the unread ones, so the queue holds about
// twice what mpv has yet to read, not the megabytes it read before; room
// that a backlog took is given back once mpv has read it all. Not locked:
// its owner's lock covers it.
#ifndef TERRACAST_LAYERS_LIVE_BYTE_QUEUE_H
#define TERRACAST_LAYERS_LIVE_BYTE_QUEUE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace terracast {

class LiveByteQueue {
 public:
  // Room kept for the next bytes once all are read.
  static constexpr size_t kKeptRoom = size_t{1} << 20;

  explicit LiveByteQueue(size_t limit) : limit_(limit) {}

  // False when the bytes would take the unread ones past the limit (the
  // reader has stopped): they are dropped.
  bool push(const uint8_t *data, size_t length) {
    dropReadBytes();
    if (unread() + length > limit_) return false;
    bytes_.insert(bytes_.end(), data, data + length);
    return true;
  }

  // Moves up to size bytes from the front into buffer; how many.
  size_t read(uint8_t *buffer, size_t size) {
    const size_t length = std::min(size, unread());
    if (length > 0) std::memcpy(buffer, bytes_.data() + readAt_, length);
    readAt_ += length;
    return length;
  }

  size_t unread() const { return bytes_.size() - readAt_; }
  // The memory the queue holds.
  size_t room() const { return bytes_.capacity(); }

 private:
  void dropReadBytes() {
    if (readAt_ == 0 || readAt_ < unread()) return;
    if (unread() == 0 && bytes_.capacity() > kKeptRoom) {
      std::vector<uint8_t>().swap(bytes_);
    } else {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(readAt_));
    }
    readAt_ = 0;
  }

  std::vector<uint8_t> bytes_;
  size_t readAt_ = 0;
  size_t limit_;
};

}  // namespace terracast

#endif
