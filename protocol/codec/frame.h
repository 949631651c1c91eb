#pragma once
// The repeater packet on the wire: 0x7E, header, objects, CRC (low byte first), 0x7E, with
// 0x5E and 0x7E escaped between the flags.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace omt::codec {

constexpr uint8_t kFlag = 0x7E;
constexpr uint8_t kEscape = 0x5E;
constexpr size_t kHeaderSize = 14;
constexpr size_t kSendBufferSize = 264;
constexpr size_t kMinFrame = 20;  // start flag through CRC, unescaped
constexpr size_t kMaxFrame = 258;

enum Command : uint8_t { kCmdReport = 0x01, kCmdQuery = 0x02, kCmdSet = 0x03, kCmdReportTrigger = 0xA3 };

struct Header {
  uint8_t linkProtocol = 0x01;
  uint8_t frameProtocol = 0x01;
  uint32_t station = 0;
  uint8_t equipment = 0xFF;
  uint16_t packetNumber = 0;
  uint8_t interaction = 0x80;
  uint8_t objectProtocol = 0x01;
  uint8_t command = 0;
  uint8_t response = 0xFF;
};

// Writes offsets 0..13 of a packet.
void WriteHeader(uint8_t* packet, const Header& h);
// Reads offsets 0..13 of a packet of at least 14 bytes.
Header ReadHeader(const uint8_t* packet);

// Appends the CRC of bytes 1..len-1 (low byte first) at `len`; returns the new length.
size_t AppendCrc(uint8_t* packet, size_t len);

// Wire form of an unescaped packet that runs from its start flag through its CRC.
std::vector<uint8_t> EscapeFrame(const uint8_t* packet, size_t len);

// Byte-at-a-time reassembly of received frames. Stores the start flag, the unescaped bytes and
// the end flag; Feed says when a complete frame of acceptable length is in Frame().
class FrameAssembler {
 public:
  enum class Verdict { NeedMore, Complete, Dropped };
  Verdict Feed(uint8_t b);
  void Reset() {
    count_ = 0;
    escape_ = false;
  }
  size_t Count() const { return count_; }
  // Valid after Complete: start flag through end flag.
  const uint8_t* Frame() const { return buf_; }
  size_t FrameLength() const { return frameLen_; }

 private:
  uint8_t buf_[kSendBufferSize] = {};
  size_t count_ = 0;
  size_t frameLen_ = 0;
  bool escape_ = false;
};

// True when a complete frame (flags included) carries a good CRC over bytes 1..len-4.
bool FrameCrcOk(const uint8_t* frame, size_t len);

}  // namespace omt::codec
