// Helpers of the plug-in tests: the test thread as the task that attaches
// the receiver (its queue collects what the receiver posts), generated
// multiplexes for the virtual tuner, and the debug log in a scratch folder.
#ifndef TUNEWELL_TESTS_PLUGIN_TEST_SUPPORT_H
#define TUNEWELL_TESTS_PLUGIN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_test_support.h"
#include "tsgen/tsgen.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"

namespace plugin_test {

// One received message, copied out of the queue.
struct Message {
  uint32_t id = 0;
  std::vector<uint8_t> bytes;
  template <typename T>
  T As() const {
    T record{};
    std::memcpy(&record, bytes.data(), std::min(sizeof record, bytes.size()));
    return record;
  }
};

// A queue the test receives on. The task identity makes the calling thread
// the task that owns the first queue (the attaching task).
class TestQueue {
 public:
  explicit TestQueue(uint32_t id) : id_(id) { pemu_msg_queue_create(id_); }
  ~TestQueue() {
    pemu_msg_queue_remove(id_);
  }
  TestQueue(const TestQueue &) = delete;
  TestQueue &operator=(const TestQueue &) = delete;

  uint32_t id() const { return id_; }

  // Moves whatever arrives within ms into the backlog.
  void Pump(uint32_t ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      uint32_t wait = left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
      if (!ReceiveOne(wait) && wait == 0) break;
    }
  }

  // The first message of that id (and matching) in the backlog or arriving
  // within timeout_ms; it is taken out of the backlog.
  bool Take(uint32_t id, Message *out, uint32_t timeout_ms = 3000,
            const std::function<bool(const Message &)> &match = nullptr) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
        if (it->id != id || (match && !match(*it))) continue;
        if (out) *out = *it;
        backlog_.erase(it);
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      ReceiveOne(static_cast<uint32_t>(std::min<int64_t>(left.count(), 100)));
    }
  }

  // Messages of that id now in the backlog (taken out).
  std::vector<Message> TakeAll(uint32_t id) {
    std::vector<Message> taken;
    for (auto it = backlog_.begin(); it != backlog_.end();) {
      if (it->id == id) {
        taken.push_back(*it);
        it = backlog_.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }

  void Clear() {
    Pump(0);
    backlog_.clear();
  }

 private:
  bool ReceiveOne(uint32_t wait_ms) {
    pemu_message *message = nullptr;
    if (pemu_msg_queue_recv(id_, &message, wait_ms) != 0 || !message) return false;
    Message copy;
    copy.id = message->message_id;
    size_t size = message->node.size >= sizeof(pemu_message) ? message->node.size : sizeof(pemu_message);
    const auto *bytes = reinterpret_cast<const uint8_t *>(message);
    copy.bytes.assign(bytes, bytes + size);
    pemu_mem_free(message);
    backlog_.push_back(std::move(copy));
    return true;
  }

  uint32_t id_;
  std::deque<Message> backlog_;
};

// Gives the calling thread a task identity for the life of the object.
class TaskIdentity {
 public:
  TaskIdentity(uint32_t id, const char *name) {
    pemu_task_info info{id, name, nullptr};
    pemu_task_set_current_info(&info);
  }
  ~TaskIdentity() { pemu_task_set_current_info(nullptr); }
};

// Debug log lines of the tuner into a scratch folder.
class LogCapture {
 public:
  explicit LogCapture(const std::string &folder) : folder_(folder) {
    pemu_debug_set_data_directory(folder_.c_str());
    pemu_debug_set_level(PEMU_DEBUG_CATEGORY_ALL | PEMU_DEBUG_INFO | PEMU_DEBUG_WARN | PEMU_DEBUG_ERR |
                         PEMU_DEBUG_FILE);
  }
  ~LogCapture() {
    pemu_debug_set_level(0);
    pemu_debug_set_data_directory(nullptr);
  }
  std::string Text() const {
    std::ifstream in(folder_ + "/debug.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  int Count(const std::string &line) const {
    std::string text = Text();
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++count;
    return count;
  }

 private:
  std::string folder_;
};

constexpr uint16_t kTeletextPid = 0x105;
constexpr uint16_t kVideoPid = 0x101;

// The generator leaves teletext out of the stream: every fourth null packet
// becomes a packet of the teletext PID (a PES start every 16th).
inline void AddTeletextPackets(tsgen::Output *output, uint16_t pid = kTeletextPid) {
  std::vector<uint8_t> &ts = output->ts;
  uint32_t nulls = 0;
  uint8_t counter = 0;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    uint8_t *packet = &ts[at];
    if (packet[0] != 0x47 || (((packet[1] & 0x1F) << 8) | packet[2]) != 0x1FFF) continue;
    if (nulls++ % 4 != 0) continue;
    bool start = counter == 0;
    packet[1] = static_cast<uint8_t>((start ? 0x40 : 0x00) | (pid >> 8));
    packet[2] = static_cast<uint8_t>(pid & 0xFF);
    packet[3] = static_cast<uint8_t>(0x10 | counter);
    std::memset(packet + 4, 0xFF, 184);
    if (start) {
      const uint8_t header[] = {0x00, 0x00, 0x01, 0xBD, 0x00, 0xB2, 0x84, 0x80, 0x24};
      std::memcpy(packet + 4, header, sizeof header);
    }
    counter = static_cast<uint8_t>((counter + 1) & 0x0F);
  }
}

// A one-service multiplex with video and teletext that replays seamlessly.
inline tsgen::Output MakeMultiplex(uint16_t transport_stream_id, uint16_t service_id) {
  tsgen::Description description;
  description.duration_ms = 1000;
  description.loop = true;
  description.bitrate = 2000000;
  description.network.transport_stream_id = transport_stream_id;
  tsgen::Service service;
  service.service_id = service_id;
  service.pmt_pid = 0x100;
  service.name = "Service " + std::to_string(service_id);
  service.provider = "Test";
  tsgen::Component video;
  video.type = tsgen::StreamType::Mpeg2Video;
  video.pid = kVideoPid;
  video.bitrate = 500000;
  tsgen::Component teletext;
  teletext.type = tsgen::StreamType::Teletext;
  teletext.pid = kTeletextPid;
  service.components = {video, teletext};
  service.eit_schedule = false;
  description.services = {service};
  tsgen::Output output = tsgen::generate(description);
  AddTeletextPackets(&output);
  return output;
}

// The first section of the PID in the multiplex.
inline std::vector<uint8_t> FirstSection(const tsgen::Output &output, uint16_t pid) {
  for (const tsgen::Section &section : output.sections) {
    if (section.pid == pid) return section.bytes;
  }
  return {};
}

inline void WriteMultiplex(const std::string &folder, int32_t khz, const tsgen::Output &output) {
  capture_test::WriteFile(folder + "/" + std::to_string(khz) + ".ts", output.ts);
}

}  // namespace plugin_test

#endif
