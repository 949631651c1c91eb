/*
 * Builds the query that asks the running firmware for the settings to carry over, checks the
 * single read of its reply, and writes the values into the image's first configuration copy.
 * JudgeReadOldReply unescapes and CRC-checks the frame and keeps it only when it reaches past
 * every value position. ApplyReadOld then takes each value from its fixed position in that
 * unescaped frame.
 */
#include "loader/codec/read_old.h"

#include "protocol/codec/crc16.h"
#include "protocol/codec/frame.h"

namespace omt::loader {
namespace {

// The query's length without its end flag, which is what is handed to EscapeFrame.
constexpr size_t kPacketLength = kReadOldQueryLength - 1;  // without the end flag

void Object(std::vector<uint8_t>& p, uint16_t id, size_t valueBytes) {
  // Each object is a length byte that counts itself, the two ID bytes and the value, followed by
  // the ID low byte first and then zeroed value bytes: a one-byte item takes 4 bytes and a text
  // item 23.
  p.push_back(static_cast<uint8_t>(valueBytes + 3));
  p.push_back(static_cast<uint8_t>(id));
  p.push_back(static_cast<uint8_t>(id >> 8));
  p.insert(p.end(), valueBytes, 0x00);
}

}  // namespace

std::vector<uint8_t> ReadOldQuery(uint32_t station, uint8_t equipment) {
  std::vector<uint8_t> p = {codec::kFlag,
                            0x01,
                            0x01,
                            static_cast<uint8_t>(station),
                            static_cast<uint8_t>(station >> 8),
                            static_cast<uint8_t>(station >> 16),
                            static_cast<uint8_t>(station >> 24),
                            equipment,
                            0x00,
                            0x01,
                            0x80,
                            0x01,
                            codec::kCmdQuery,
                            0xFF};
  Object(p, param::FactoryCode, 1);
  Object(p, param::Model, kTextItemLength);
  Object(p, param::SerialNumber, kTextItemLength);
  // Starts at 1 because the first carried item, the factory code, was already added above.
  for (size_t i = 1; i < kCarriedBytes.size(); ++i) Object(p, kCarriedBytes[i].id, 1);
  // The CRC covers everything after the start flag; 14 header bytes plus 90 object bytes, the CRC
  // and the end flag make the 107 bytes of kReadOldQueryLength.
  const uint16_t crc = codec::Crc16(p.data() + 1, p.size() - 1);
  p.push_back(static_cast<uint8_t>(crc));
  p.push_back(static_cast<uint8_t>(crc >> 8));
  p.push_back(codec::kFlag);
  return p;
}

std::vector<uint8_t> ReadOldQueryWire(uint32_t station, uint8_t equipment) {
  const std::vector<uint8_t> q = ReadOldQuery(station, equipment);
  return codec::EscapeFrame(q.data(), kPacketLength);
}

ReadOldReply JudgeReadOldReply(std::span<const uint8_t> read) {
  ReadOldReply r;
  const size_t n = read.size();
  // Fewer than 21 bytes keeps the default verdict, TooFew.
  if (n < kReadOldMinimumRead) return r;
  if (read[0] != codec::kFlag || read[n - 1] != codec::kFlag) {
    r.verdict = ReadOldVerdict::NoFlags;
    return r;
  }
  std::vector<uint8_t> f;
  f.reserve(n);
  f.push_back(codec::kFlag);
  // Walks the bytes between the flags and undoes escapes; a flag byte inside is rejected instead
  // of being taken as the frame's end.
  for (size_t i = 1; i + 1 < n; ++i) {
    uint8_t b = read[i];
    if (b == codec::kFlag) {
      r.verdict = ReadOldVerdict::BadEscape;
      return r;
    }
    if (b == codec::kEscape) {
      const uint8_t next = i + 2 < n ? read[i + 1] : 0;  // the closing flag cannot be escaped
      if (next != 0x5D && next != 0x7D) {
        r.verdict = ReadOldVerdict::BadEscape;
        return r;
      }
      b = next == 0x5D ? codec::kEscape : codec::kFlag;
      ++i;
    }
    f.push_back(b);
  }
  f.push_back(codec::kFlag);
  const size_t len = f.size();
  // Start flag, at least one byte, the CRC and the end flag.
  if (len < 5) {
    r.verdict = ReadOldVerdict::BadCrc;
    return r;
  }
  // The CRC covers the bytes after the start flag up to the CRC, which is len - 4 bytes once the
  // start flag, the two CRC bytes and the end flag are left out.
  const uint16_t crc = codec::Crc16(f.data() + 1, len - 4);
  if (f[len - 3] != static_cast<uint8_t>(crc) || f[len - 2] != static_cast<uint8_t>(crc >> 8)) {
    r.verdict = ReadOldVerdict::BadCrc;
    return r;
  }
  // Every value position must lie before the CRC, or its value would be a CRC or flag byte.
  if (len - 3 <= kLastValuePosition) {
    r.verdict = ReadOldVerdict::TooShort;
    return r;
  }
  r.verdict = ReadOldVerdict::Ok;
  r.frame = std::move(f);
  return r;
}

void ApplyReadOld(FirmwareImage& image, const ReadOldReply& reply) {
  // Repeats the length check, so a reply that did not come from the judge still cannot be read
  // past its end.
  if (reply.verdict != ReadOldVerdict::Ok || reply.frame.size() <= kLastValuePosition + 3) return;
  const uint8_t* f = reply.frame.data();
  image.SetItemFirstCopy(kCarriedBytes[0].id, f[kCarriedBytes[0].position]);
  image.SetTextItem(param::Model, {reinterpret_cast<const char*>(f + kModelPosition), kTextItemLength});
  image.SetTextItem(param::SerialNumber, {reinterpret_cast<const char*>(f + kSerialPosition), kTextItemLength});
  for (size_t i = 1; i < kCarriedBytes.size(); ++i)
    image.SetItemFirstCopy(kCarriedBytes[i].id, f[kCarriedBytes[i].position]);
}

}  // namespace omt::loader
