/*
 * Write records each frame, works out the answer from the flash, passes it through `fault`, and
 * queues it in pending_. Read drains pending_ in chunks of at most max bytes, and Purge drops
 * whatever is still queued. Requests that fail the frame judge, or whose data has the wrong size
 * or content, get no answer, so a tool that sends a bad frame hears nothing. Sent filters the
 * record by the command byte at index 3, while lastTotalMs and purges expose the read timeout and
 * the purge count a tool used.
 */
#pragma once
// A module boot loader on the other end of a byte port, answering at once. It keeps its
// flash, records every frame it was sent, and lets a test spoil any of its replies.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "modules/codec/frames.h"
#include "modules/download.h"
#include "platform/byte_port.h"
#include "protocol/codec/crc16.h"

namespace omt::modules::test {

class FakeModule : public platform::BytePort {
 public:
  uint8_t model = 0x1E;
  // 0x4000 bytes erased to 0xFF: 128 blocks of 128 bytes.
  std::vector<uint8_t> flash = std::vector<uint8_t>(0x4000, 0xFF);
  std::vector<Bytes> received;
  int purges = 0;
  bool writeFails = false;
  // Sees every reply before it goes out, numbered from 0 in the order they are made.
  std::function<void(int n, Bytes& reply)> fault;

  void Purge(bool, bool) override {
    ++purges;
    pending_.clear();
  }
  bool Write(std::span<const uint8_t> bytes) override {
    received.emplace_back(bytes.begin(), bytes.end());
    // The frame is recorded even when the write fails.
    if (writeFails) return false;
    Bytes reply = Answer(received.back());
    // Empty answers get no number. A fault that clears a reply has still used up its number.
    if (!reply.empty()) {
      const int n = replies_++;
      if (fault) fault(n, reply);
    }
    pending_.insert(pending_.end(), reply.begin(), reply.end());
    return true;
  }
  void SetTimeouts(int, int totalMs) override { lastTotalMs = totalMs; }
  int Read(uint8_t* buf, size_t max) override {
    // A read shorter than the queue leaves the rest for the next call.
    const size_t n = std::min(max, pending_.size());
    std::copy_n(pending_.begin(), n, buf);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }
  int lastTotalMs = 0;

  // The frames of one command, in order.
  std::vector<Bytes> Sent(uint8_t command) const {
    std::vector<Bytes> out;
    for (auto& f : received)
      if (f.size() > 3 && f[3] == command) out.push_back(f);
    return out;
  }

 private:
  // A reply echoes the request's two address bytes and its command.
  Bytes Reply(const Bytes& req, const Bytes& data) const { return BuildModuleFrame(req[1], req[2], req[3], data); }

  Bytes Answer(const Bytes& req) {
    if (JudgeModuleFrame(req).verdict != Verdict::Ok) return {};
    auto d = FrameData(req);
    switch (req[3]) {
      case kCmdHandshake: {
        // Any other handshake text goes unanswered.
        if (std::string(d.begin(), d.end()) != kHandshake) return {};
        // 56 zero bytes with the model code placed at kModelCodeIndex.
        Bytes data(56, 0x00);
        data[kModelCodeIndex] = model;
        return Reply(req, data);
      }
      case kCmdWriteBlock: {
        if (d.size() != 129) return {};
        // The first data byte is the block number; block 30 lands at 3840 = 0x0F00.
        const size_t at = static_cast<size_t>(d[0]) * 128;
        // A block past the end of the flash goes unanswered and is not written.
        if (at + 128 > flash.size()) return {};
        std::copy(d.begin() + 1, d.end(), flash.begin() + static_cast<std::ptrdiff_t>(at));
        return Reply(req, {});
      }
      case kCmdVerify: {
        if (d.size() != 4) return {};
        // Start and length arrive low byte first.
        const size_t start = d[0] | d[1] << 8, length = d[2] | d[3] << 8;
        Bytes crcs;
        // Only whole 256-byte pages inside both the range and the flash are covered; start and
        // length 0x0F00 give 15 pages and 30 CRC bytes.
        for (size_t p = start; p + 256 <= start + length && p + 256 <= flash.size(); p += 256) {
          const uint16_t c = codec::Crc16(flash.data() + p, 256);
          crcs.push_back(static_cast<uint8_t>(c));
          crcs.push_back(static_cast<uint8_t>(c >> 8));
        }
        return Reply(req, crcs);
      }
      case kCmdReadBlock: {
        if (d.size() != 3) return {};
        // Address low byte first, then d[2] as the byte count.
        const size_t at = d[0] | d[1] << 8;
        if (at + d[2] > flash.size()) return {};
        // The reply repeats the two address bytes before the data, so a 128-byte read answers with
        // 130 data bytes.
        Bytes data{d[0], d[1]};
        data.insert(data.end(), flash.begin() + static_cast<std::ptrdiff_t>(at),
                    flash.begin() + static_cast<std::ptrdiff_t>(at + d[2]));
        return Reply(req, data);
      }
      default: return {};  // restart and anything else go unanswered
    }
  }

  Bytes pending_;
  int replies_ = 0;
};

}  // namespace omt::modules::test
