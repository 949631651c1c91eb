#pragma once
// One repeater packet as its transaction builds it: start flag, header and objects, owned by
// whoever builds it. The CRC goes on when the link sends it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/codec/frame.h"

namespace omt::codec {

class Packet {
 public:
  // Room for the header, the objects and the CRC of the largest packet a worker builds.
  static constexpr size_t kCapacity = kSendBufferSize;

  Packet() = default;
  explicit Packet(const Header& h);
  // The first `length` bytes of `bytes` (start flag first), as saved from a received packet.
  static Packet FromBytes(std::span<const uint8_t> bytes);

  size_t Length() const { return length_; }
  const uint8_t* Data() const { return bytes_.data(); }
  bool HasObjects() const { return length_ > kHeaderSize; }
  Header ReadHeader() const { return codec::ReadHeader(bytes_.data()); }

  // Appends one object unless the packet would then pass `maxLength` bytes; false when it would.
  bool Append(std::span<const uint8_t> object, size_t maxLength);
  // Appends a query object for `id` with `valueWidth` zero bytes.
  bool AppendQuery(uint16_t id, size_t valueWidth, size_t maxLength);

  void SetLinkProtocol(uint8_t v) { bytes_[1] = v; }
  void SetPacketNumber(uint16_t n);

  // Start flag through CRC, unescaped: what an SMS slot carries.
  std::vector<uint8_t> Sealed() const;
  // The wire form: flags, escapes and CRC.
  std::vector<uint8_t> Wire() const;

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t length_ = 0;
};

}  // namespace omt::codec
