/*
 * Builds one unsealed packet in a fixed array. The header constructor or FromBytes starts it, and
 * Append and AppendQuery add objects. Sealed and Wire add the CRC and escapes on copies, leaving
 * the packet itself unchanged. Two bytes of capacity are kept free for the CRC.
 */
#include "protocol/codec/packet.h"

#include <algorithm>

namespace omt::codec {

Packet::Packet(const Header& h) {
  WriteHeader(bytes_.data(), h);
  length_ = kHeaderSize;
}

Packet Packet::FromBytes(std::span<const uint8_t> bytes) {
  Packet p;
  p.length_ = std::min(bytes.size(), kCapacity - 2);
  std::copy_n(bytes.begin(), p.length_, p.bytes_.begin());
  return p;
}

bool Packet::Append(std::span<const uint8_t> object, size_t maxLength) {
  if (length_ + object.size() > std::min(maxLength, kCapacity - 2)) return false;
  std::copy(object.begin(), object.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += object.size();
  return true;
}

// The object is its length byte (width plus 3), the ID low byte first, then zero value bytes:
// width 2 gives 05, id, 00 00. Widths over 252 are refused so that the length fits in a byte.
bool Packet::AppendQuery(uint16_t id, size_t valueWidth, size_t maxLength) {
  std::array<uint8_t, 3 + 255> object{};
  if (valueWidth > 255 - 3) return false;
  object[0] = static_cast<uint8_t>(valueWidth + 3);
  object[1] = static_cast<uint8_t>(id);
  object[2] = static_cast<uint8_t>(id >> 8);
  return Append(std::span<const uint8_t>(object.data(), valueWidth + 3), maxLength);
}

void Packet::SetPacketNumber(uint16_t n) {
  bytes_[8] = static_cast<uint8_t>(n);
  bytes_[9] = static_cast<uint8_t>(n >> 8);
}

std::vector<uint8_t> Packet::Sealed() const {
  if (length_ == 0) return {};
  std::vector<uint8_t> out(length_ + 2);
  std::copy_n(bytes_.begin(), length_, out.begin());
  AppendCrc(out.data(), length_);
  return out;
}

std::vector<uint8_t> Packet::Wire() const {
  const auto sealed = Sealed();
  if (sealed.empty()) return {};
  return EscapeFrame(sealed.data(), sealed.size());
}

}  // namespace omt::codec
