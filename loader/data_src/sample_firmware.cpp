#include "loader/data_src/sample_firmware.h"

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "protocol/codec/crc16.h"

namespace omt::samples {
namespace {

constexpr uint32_t kImageSize = 0x20000;
constexpr uint32_t kTableAt = 0x0C00;
constexpr uint32_t kBlockAt = 0x1000;
constexpr uint32_t kCopyLength = 0x555;
constexpr uint32_t kValuesFrom = 0x10;  // the block starts with a few bytes of the firmware's own

// A region of the image as a linker would place it.
struct Range {
  uint32_t from, to;  // [from, to)
};

struct Board {
  const char* chip;
  uint32_t partId;
  uint32_t flashStart;  // where image offset 0 lands, for the handler addresses
  uint8_t hardwareOptions;
  uint32_t seed;
  std::vector<Range> code;  // besides the start-up area, always present
  // Configuration defaults.
  uint8_t factoryCode;
  const char* model;  // UTF-8; stored GBK
  const char* serial;
  const char* version;
  uint32_t station;
  uint8_t equipment;
  const char* phones[5];  // 0x0111, 0x0112, 0x0120, 0x01A0, 0x01A1
  uint8_t carried[8];     // 0x0401, 0x0440, 0x0441, 0x04B4, 0x04B5, 0x04F0, 0x04F1, 0x04FB
  uint8_t uplinkGain, downlinkGain, lcd, factoryFlag;
  int8_t opticalCompensation;
  uint8_t battery;  // tenths of a volt; 0xFF: no battery fitted
};

enum : uint8_t { kUint1 = 1, kSint1 = 4, kString = 5, kUint4 = 8 };

struct Item {
  uint16_t id;
  uint8_t width, type;
  std::string value;  // `width` bytes
};

class Image {
 public:
  Image() : bytes_(kImageSize, 0xFF), filled_(kImageSize, false) {}
  void Put(uint32_t at, std::string_view data) {
    for (size_t i = 0; i < data.size(); ++i) {
      bytes_[at + i] = static_cast<uint8_t>(data[i]);
      filled_[at + i] = true;
    }
  }
  void PutWord(uint32_t at, uint32_t v) { Put(at, Le(v)); }
  static std::string Le(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool filled(uint32_t at) const { return filled_[at]; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<bool> filled_;
};

// Made-up ARM code: words with the "always" condition, from a fixed generator.
class Code {
 public:
  explicit Code(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return 0xE0000000u | (state_ & 0x0FFFFFFFu);
  }
  void Fill(Image& image, Range r) {
    for (uint32_t at = r.from; at < r.to; at += 4) image.PutWord(at, Next());
  }

 private:
  uint32_t state_;
};

std::string Text(const char* utf8, size_t width) {
  std::string gbk = platform::Utf8ToGbk(utf8);
  gbk.resize(width, '\0');
  return gbk;
}

std::vector<Item> Items(const Board& b) {
  auto byte = [](uint16_t id, uint8_t v, uint8_t type = kUint1) { return Item{id, 1, type, std::string(1, char(v))}; };
  auto text = [](uint16_t id, const char* t) { return Item{id, 20, kString, Text(t, 20)}; };
  std::vector<Item> items = {
      byte(0x0002, b.factoryCode), byte(0x0003, 0x01),        text(0x0004, b.model),
      text(0x0005, b.serial),      text(0x000A, b.version),   Item{0x0101, 4, kUint4, Image::Le(b.station)},
      byte(0x0102, b.equipment),   text(0x0111, b.phones[0]), text(0x0112, b.phones[1]),
      text(0x0120, b.phones[2]),   text(0x01A0, b.phones[3]), text(0x01A1, b.phones[4]),
  };
  const uint16_t carried[8] = {0x0401, 0x0440, 0x0441, 0x04B4, 0x04B5, 0x04F0, 0x04F1, 0x04FB};
  for (int i = 0; i < 8; ++i) items.push_back(byte(carried[i], b.carried[i]));
  items.push_back(byte(0x04FC, b.uplinkGain));
  items.push_back(byte(0x04FD, b.downlinkGain));
  items.push_back(byte(0x04FE, b.lcd));
  items.push_back(byte(0x04FF, b.factoryFlag));
  items.push_back(byte(0x0AF1, static_cast<uint8_t>(b.opticalCompensation), kSint1));
  items.push_back(byte(0x0AFE, b.battery));
  return items;
}

Image Build(const Board& b) {
  Image image;
  // Exception vectors: "LDR PC, [PC, #0x18]" eight times; the reserved sixth word makes the
  // eight add up to zero, which the chip's boot code takes as the sign of valid user code.
  uint32_t sum = 0;
  for (uint32_t v = 0; v < 8; ++v)
    if (v != 5) sum += 0xE59FF018u;
  for (uint32_t v = 0; v < 8; ++v) image.PutWord(4 * v, v == 5 ? 0u - sum : 0xE59FF018u);
  for (uint32_t v = 0; v < 8; ++v) image.PutWord(0x20 + 4 * v, b.flashStart + 0x0200 + 0x40 * v);
  Code code(b.seed);
  code.Fill(image, {0x0040, 0x01E4});

  // The configuration table and block.
  std::vector<Item> items = Items(b);
  std::string table, block(kCopyLength, '\0');
  uint32_t offset = kValuesFrom;
  for (const Item& it : items) {
    table += std::string{static_cast<char>(it.id),
                         static_cast<char>(it.id >> 8),
                         static_cast<char>(offset),
                         static_cast<char>(offset >> 8),
                         static_cast<char>(it.width),
                         static_cast<char>(it.type),
                         0,
                         0};
    block.replace(offset, it.width, it.value);
    offset += it.width;
  }
  table += std::string(8, '\0');  // the record that ends the table
  block.replace(0, 4, "CFG1");
  image.Put(kTableAt, table);
  image.PutWord(0x1E4, kTableAt);
  image.PutWord(0x1E8, kTableAt + static_cast<uint32_t>(table.size()));
  image.Put(0x1EC, std::string("\x00\x00\x00\x5A", 4));
  image.Put(0x1F0, std::string(1, static_cast<char>(b.hardwareOptions)) + std::string(7, '\0'));
  image.PutWord(0x1F8, b.partId);
  image.PutWord(0x1FC, b.seed & 0xFFFF);  // build number
  code.Fill(image, {0x0200, kTableAt});
  for (uint32_t copy = 0; copy < 3; ++copy) image.Put(kBlockAt + copy * kCopyLength, block);
  uint16_t seal = codec::Crc16(image.bytes().data() + kBlockAt, kCopyLength - 2);
  image.Put(kBlockAt + kCopyLength - 2, std::string{static_cast<char>(seal), static_cast<char>(seal >> 8)});

  for (const Range& r : b.code) code.Fill(image, r);
  return image;
}

void Hex(std::string& out, unsigned v, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int d = digits - 1; d >= 0; --d) out += kDigits[(v >> (4 * d)) & 0xF];
}

void Record(std::string& out, uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  out += ':';
  Hex(out, static_cast<unsigned>(data.size()), 2);
  Hex(out, address, 4);
  Hex(out, type, 2);
  for (uint8_t b : data) {
    Hex(out, b, 2);
    sum += b;
  }
  Hex(out, (0x100 - sum % 256) % 256, 2);
  out += "\r\n";
}

// The filled bytes as a linker's HEX output: records of up to 16 bytes on 16-byte boundaries,
// an extended linear address record where a 64 KB segment begins.
std::string HexFile(const Image& image) {
  std::string out;
  int segment = 0;  // the base an empty address record would set
  bool first = true;
  for (uint32_t line = 0; line < kImageSize; line += 16) {
    uint32_t at = line;
    while (at < line + 16) {
      if (!image.filled(at)) {
        ++at;
        continue;
      }
      uint32_t end = at;
      std::vector<uint8_t> data;
      while (end < line + 16 && image.filled(end)) data.push_back(image.bytes()[end++]);
      if (first || static_cast<int>(at >> 16) != segment) {
        segment = static_cast<int>(at >> 16);
        Record(out, 0x04, 0, {0, static_cast<uint8_t>(segment)});
        first = false;
      }
      Record(out, 0x00, static_cast<uint16_t>(at & 0xFFFF), data);
      at = end;
    }
  }
  out += ":00000001FF\r\n";
  return out;
}

std::string BinaryFile(const Image& image, uint32_t partId) {
  const std::vector<uint8_t>& bytes = image.bytes();
  std::string out = Image::Le(codec::Crc16Register32(bytes.data(), bytes.size())) + Image::Le(kImageSize) +
                    Image::Le(partId) + std::string(20, '\0');
  out.append(bytes.begin(), bytes.end());
  return out;
}

std::vector<Board> Boards() {
  return {
      // A fibre remote unit on the 64 KB chip: its tools put a boot record in the top three
      // blocks of the 128 KB, which the loader moves below 64 KB.
      {"LPC2134",
       0x0002FF12,
       0x10000,
       0x00,
       0x2134A001,
       {{0x2000, 0x6800}, {0x1FD00, 0x20000}},
       33,
       "光纤直放站-GSM",
       "YD2134-0001",
       "V1.17 LPC2134",
       0x00012345,
       0,
       {"13900000001", "13900000002", "13900000003", "13900000004", "13900000005"},
       {1, 30, 25, 1, 0, 2, 2, 5},
       60,
       65,
       0x38,
       2,
       -3,
       73},
      {"LPC2136",
       0x0002FF23,
       0x20000,
       0x01,
       0x2136B002,
       {{0x2000, 0x7000}, {0x10000, 0x12000}, {0x1C000, 0x1C400}},
       33,
       "GSM宽带直放站",
       "YD2136-0815",
       "V2.03 LPC2136",
       0x00A0B0C0,
       1,
       {"13911112222", "", "13911113333", "13911114444", ""},
       {1, 28, 20, 0, 1, 3, 3, 10},
       45,
       50,
       0x0F,
       2,
       0,
       85},
      // No battery on this board: the threshold is left erased and lists as "----".
      {"LPC2366",
       0x1600F923,
       0x20000,
       0x01,
       0x2366C003,
       {{0x2000, 0x8000}, {0x10000, 0x14000}},
       17,
       "CDMA选频直放站",
       "YD2366-20240517-0042",
       "V3.00 LPC2366",
       0x0000ABCD,
       5,
       {"13922220001", "13922220002", "13922220003", "", ""},
       {0, 35, 30, 1, 1, 1, 0, 8},
       30,
       35,
       0x38,
       0,
       2,
       0xFF},
  };
}

}  // namespace

std::vector<SampleFile> MakeSampleFirmware() {
  std::vector<SampleFile> files;
  for (const Board& b : Boards()) {
    Image image = Build(b);
    files.push_back({std::string("demo-") + b.chip + ".Hex", HexFile(image)});
    files.push_back({std::string("demo-") + b.chip + ".Bin", BinaryFile(image, b.partId)});
  }
  return files;
}

}  // namespace omt::samples
