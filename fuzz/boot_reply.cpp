// Any bytes as a boot-loader reply, judged as they arrive, and as the reply to the read-old
// query. The boot judge's verdict may only move from "need more" to one final answer, and an
// accepted reply must carry the CRC of its own bytes; an accepted read-old reply must be a whole
// frame that holds every value position. Every prefix is its own allocation, so a read past
// what arrived shows.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "loader/codec/boot_frame.h"
#include "loader/codec/firmware_image.h"
#include "loader/codec/read_old.h"
#include "protocol/codec/crc16.h"

using namespace omt::loader;

namespace {

// An image whose table holds every item the read-old reply fills, at distinct places.
FirmwareImage& Image() {
  static std::unique_ptr<FirmwareImage> image = [] {
    auto im = std::make_unique<FirmwareImage>();
    const uint16_t ids[] = {0x0002, 0x0004, 0x0005, 0x0401, 0x0440, 0x0441, 0x04B4,
                            0x04B5, 0x04F0, 0x04F1, 0x04FB, 0x04FC, 0x04FD};
    uint16_t offset = 0;
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
      im->table[i].id = ids[i];
      im->table[i].offset = offset;
      offset = static_cast<uint16_t>(offset + 20);
    }
    return im;
  }();
  return *image;
}

void JudgeBoot(const uint8_t* data, size_t size) {
  // The request the bytes answer: taken from where an accepted reply would carry them.
  const uint8_t command = size > 5 ? data[5] : uint8_t{kBootData};
  const uint8_t sequence = size > 3 ? data[3] : kFirstSequence;
  const size_t limit = size < 300 ? size : 300;  // LEN is one byte: no reply is longer than 262
  bool settled = false;
  ReplyJudgement first;
  for (size_t n = 0; n <= limit; ++n) {
    const std::vector<uint8_t> prefix(data, data + n);
    const ReplyJudgement j = JudgeBootReply(prefix, command, sequence);
    (void)ConnectPartId(prefix);
    (void)ConnectEquipment(prefix);
    if (settled) {
      if (j.verdict != first.verdict || j.fault != first.fault || j.length != first.length) std::abort();
      continue;
    }
    if (j.verdict == ReplyVerdict::NeedMore) {
      if (j.fault != ReplyFault::None) std::abort();
      continue;
    }
    if (j.verdict == ReplyVerdict::Ok) {
      if (j.length > n || j.length < kBootReplyMinimum || j.length != static_cast<size_t>(prefix[4]) + 7) std::abort();
      if (prefix[0] != kBootStart || prefix[3] != sequence || prefix[5] != command || prefix[6] != 0) std::abort();
      const uint16_t crc = omt::codec::Crc16(prefix.data() + 1, j.length - 3);
      if (prefix[j.length - 2] != (crc & 0xFF) || prefix[j.length - 1] != (crc >> 8)) std::abort();
      if (BootReplyData(prefix).size() != j.length - 9) std::abort();
    }
    first = j;
    settled = true;
  }
}

void JudgeReadOld(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> read(data, data + (size < kReadOldReplyMax ? size : kReadOldReplyMax));
  const ReadOldReply r = JudgeReadOldReply(read);
  FirmwareImage& image = Image();
  const auto before = image.bytes;
  ApplyReadOld(image, r);
  if (r.verdict != ReadOldVerdict::Ok) {
    if (!r.frame.empty() || image.bytes != before) std::abort();
    return;
  }
  const std::vector<uint8_t>& f = r.frame;
  if (f.size() < kReadOldQueryLength || f.size() > read.size() || f.front() != 0x7E || f.back() != 0x7E) std::abort();
  const uint16_t crc = omt::codec::Crc16(f.data() + 1, f.size() - 4);
  if (f[f.size() - 3] != (crc & 0xFF) || f[f.size() - 2] != (crc >> 8)) std::abort();
  if (image.ItemByte(0x04FD) != f[kLastValuePosition]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JudgeBoot(data, size);
  JudgeReadOld(data, size);
  return 0;
}
