/*
 * Builds and takes apart the framed repeater packet. A sender writes the 14-byte header, appends
 * objects, adds the CRC with AppendCrc and escapes the result with EscapeFrame. A receiver pushes
 * bytes one at a time into FrameAssembler, which undoes the escapes, then checks the finished
 * frame with FrameCrcOk. Multi-byte fields are low byte first.
 */
#include "protocol/codec/frame.h"

#include "protocol/codec/crc16.h"

namespace omt::codec {

void WriteHeader(uint8_t* p, const Header& h) {
  p[0] = kFlag;
  p[1] = h.linkProtocol;
  p[2] = h.frameProtocol;
  for (int i = 0; i < 4; ++i) p[3 + i] = static_cast<uint8_t>(h.station >> (8 * i));
  p[7] = h.equipment;
  p[8] = static_cast<uint8_t>(h.packetNumber);
  p[9] = static_cast<uint8_t>(h.packetNumber >> 8);
  p[10] = h.interaction;
  p[11] = h.objectProtocol;
  p[12] = h.command;
  p[13] = h.response;
}

Header ReadHeader(const uint8_t* p) {
  Header h;
  h.linkProtocol = p[1];
  h.frameProtocol = p[2];
  h.station = static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[4]) << 8 | static_cast<uint32_t>(p[5]) << 16 |
              static_cast<uint32_t>(p[6]) << 24;
  h.equipment = p[7];
  h.packetNumber = static_cast<uint16_t>(p[8] | p[9] << 8);
  h.interaction = p[10];
  h.objectProtocol = p[11];
  h.command = p[12];
  h.response = p[13];
  return h;
}

// The start flag is left out of the CRC; the caller must leave two bytes of room at `len`.
size_t AppendCrc(uint8_t* packet, size_t len) {
  uint16_t crc = Crc16(packet + 1, len - 1);
  packet[len] = static_cast<uint8_t>(crc);
  packet[len + 1] = static_cast<uint8_t>(crc >> 8);
  return len + 2;
}

// Byte 0 is written as the flag, and 0x5E becomes 5E 5D and 0x7E becomes 5E 7D, so at most 2*len
// bytes lie between the flags.
std::vector<uint8_t> EscapeFrame(const uint8_t* packet, size_t len) {
  std::vector<uint8_t> out;
  out.reserve(2 * len + 2);
  out.push_back(kFlag);
  for (size_t i = 1; i < len; ++i) {
    uint8_t b = packet[i];
    if (b == kEscape) {
      out.push_back(kEscape);
      out.push_back(0x5D);
    } else if (b == kFlag) {
      out.push_back(kEscape);
      out.push_back(0x7D);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(kFlag);
  return out;
}

FrameAssembler::Verdict FrameAssembler::Feed(uint8_t b) {
  if (count_ == 0) {
    if (b == kFlag) buf_[count_++] = b;
    return Verdict::NeedMore;
  }
  // The second byte must be link protocol 1 or 3 and the third frame protocol 1.
  if (count_ == 1) {
    if (b == kFlag) return Verdict::NeedMore;  // a repeated start flag is absorbed
    if (b == 0x01 || b == 0x03) {
      buf_[count_++] = b;
      return Verdict::NeedMore;
    }
    Reset();
    return Verdict::Dropped;
  }
  if (count_ == 2) {
    if (b == 0x01) {
      buf_[count_++] = b;
      return Verdict::NeedMore;
    }
    Reset();
    return Verdict::Dropped;
  }
  if (b == kFlag) {
    // The end flag never starts the next frame.
    if (count_ >= kMinFrame) {
      buf_[count_] = b;
      frameLen_ = count_ + 1;
      Reset();
      return Verdict::Complete;
    }
    Reset();
    return Verdict::Dropped;
  }
  if (b == kEscape) {
    escape_ = true;
    return Verdict::NeedMore;
  }
  if (escape_) {
    if (b == 0x5D) {
      b = kEscape;
    } else if (b == 0x7D) {
      b = kFlag;
    } else {
      Reset();
      return Verdict::Dropped;
    }
  }
  buf_[count_++] = b;
  escape_ = false;
  // Going past 258 stored bytes drops the frame, which keeps the end flag's write inside the
  // 264-byte buffer.
  if (count_ > kMaxFrame) {
    Reset();
    return Verdict::Dropped;
  }
  return Verdict::NeedMore;
}

// The CRC sits just before the end flag: in a 20-byte frame it is bytes 17 and 18 and covers bytes
// 1 to 16.
bool FrameCrcOk(const uint8_t* frame, size_t len) {
  if (len < 5) return false;
  uint16_t want = static_cast<uint16_t>(frame[len - 3] | frame[len - 2] << 8);
  return Crc16(frame + 1, len - 4) == want;
}

}  // namespace omt::codec
