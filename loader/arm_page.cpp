/*
 * Turns a chosen firmware file into a loaded image and the page's texts: OpenImageFile picks the
 * reader by extension, validates, and on success records the absolute path and builds the default
 * listing, while on failure it clears the image. The listing, the JSON summary and FieldValuesOf
 * all read items back from the same image, through ItemByte for numbers and the GBK-to-UTF-8 text
 * cut for the 20-byte texts. FieldKeeps and FieldText share one rule per checked field, so a
 * rejected text is replaced by the value read from the same item with the same signedness.
 */
#include "loader/arm_page.h"

#include <cstdio>
#include <limits>

#include "platform/text.h"

namespace omt::loader {
namespace {

std::string Decimal(long v) { return std::to_string(v); }

// The text of a 20-byte item as the operator reads it.
std::string ItemUtf8(const FirmwareImage& image, uint16_t id) { return platform::GbkToUtf8(image.ItemTextCut(id)); }

// The item a checked field edits, the inclusive range its typed value must fall in, and whether
// the stored byte is read as int8_t.
struct FieldRule {
  uint16_t id;
  long lowest, highest;
  bool isSigned;
};

// For every field but OpCmps the lower bound is int's minimum, so only the upper bound limits
// them; OpCmps falls through to the signed range -7..2.
FieldRule RuleOf(CheckedField f) {
  constexpr long kIntMin = std::numeric_limits<int>::min();
  switch (f) {
    case CheckedField::FactoryID: return {param::FactoryCode, kIntMin, 255, false};
    case CheckedField::ULGain: return {param::UplinkGain, kIntMin, 120, false};
    case CheckedField::DLGain: return {param::DownlinkGain, kIntMin, 120, false};
    case CheckedField::OpCmps: break;
  }
  return {param::OpticalCompensation, -7, 2, true};
}

// An optional sign and decimal digits that fit an int, nothing else.
bool ParseSignedDecimal(std::string_view text, long* value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // More than ten digits cannot fit an int, and stopping them here also keeps the long long sum
  // far from overflowing, since ten digits reach at most 9999999999.
  if (text.empty() || text.size() > 10) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  // "-2147483648" passes and "2147483648" fails.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<long>(v);
  return true;
}

}  // namespace

FileKind KindOfFile(std::string_view path) {
  // A name shorter than four characters cannot end in ".HEX", so it is read as binary.
  if (path.size() < 4) return FileKind::Binary;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext == ".HEX" ? FileKind::Hex : FileKind::Binary;
}

OpenOutcome OpenImageFile(FirmwareImage& image, const std::string& path, const platform::LocalTime& now) {
  OpenOutcome out;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  // When absolute() fails, the path is used as given.
  const std::string shown = ec ? path : full.string();

  image.chip = -1;
  out.kind = KindOfFile(shown);
  out.result = out.kind == FileKind::Hex ? ReadHexFile(shown, image) : ReadBinaryFile(shown, image);
  // A file that reads but fails validation is reported as a FileError, like any read failure.
  if (out.result.ok() && !ValidateAndPrepare(image)) out.result = {ReadStatus::FileError};
  if (!out.result.ok()) {
    image.Clear();
    out.message = FailureMessage(shown, out.result);
    return out;
  }
  // The path is assigned only after success, so a failure keeps the previous one.
  image.path = shown;
  out.ok = true;
  out.message = {Msg::ImageOpened, {shown}};
  out.listing = DefaultConfigListing(image, now);
  return out;
}

std::string BatteryText(uint8_t tenths) {
  // From 100 the value needs two digits before the point, which the rewrite below cannot show.
  if (tenths >= 100) return "----";
  char buf[8];
  // %.3u pads to three digits: 5 gives "005V", which becomes "0.5V".
  std::snprintf(buf, sizeof buf, "%.3uV", static_cast<unsigned>(tenths));
  // "073V" becomes "7.3V": the hundreds digit gives way to the tens digit and a point.
  buf[0] = buf[1];
  buf[1] = '.';
  return buf;
}

std::vector<Message> DefaultConfigListing(const FirmwareImage& image, const platform::LocalTime& now) {
  char time[32];
  std::snprintf(time, sizeof time, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  // With no chip found, the CPU line shows an empty name.
  const ChipInfo* chip = image.Chip();
  const Message blank{Msg::ListingValue, {""}};
  return {
      {Msg::ListingValue, {time}},
      {Msg::ListingOpenFile, {image.path}},
      blank,
      {Msg::ListingCheckDefaults, {}},
      {Msg::ListingCpu, {chip ? chip->name : ""}},
      {Msg::ListingBattery, {BatteryText(image.ItemByte(param::BatteryThreshold))}},
      blank,
      {Msg::ListingFactoryCode, {Decimal(image.ItemByte(param::FactoryCode))}},
      {Msg::ListingModel, {ItemUtf8(image, param::Model)}},
      {Msg::ListingSerial, {ItemUtf8(image, param::SerialNumber)}},
      {Msg::ListingVersion, {ItemUtf8(image, param::SoftwareVersion)}},
      blank,
      {Msg::ListingUplinkGain, {Decimal(image.ItemByte(param::UplinkGain))}},
      {Msg::ListingDownlinkGain, {Decimal(image.ItemByte(param::DownlinkGain))}},
  };
}

// The three text items; every other listed item is a single byte.
bool IsTextItem(uint16_t id) { return id == param::Model || id == param::SerialNumber || id == param::SoftwareVersion; }

std::string ImageJson(const FirmwareImage& image) {
  const ChipInfo* chip = image.Chip();
  char partId[16];
  std::snprintf(partId, sizeof partId, "0x%.8x", static_cast<unsigned>(image.PartId()));
  std::string out = "{\"path\": " + platform::JsonString(image.path) +
                    ", \"chip\": " + platform::JsonString(chip ? chip->name : "") +
                    ", \"part_id\": " + platform::JsonString(partId) +
                    ", \"blocks\": " + std::to_string(image.UsedBlockCount()) + ", \"items\": {";
  bool first = true;
  // Keys are the item IDs as four hex digits in kListedItems order; text items become JSON
  // strings, the others plain numbers.
  for (uint16_t id : kListedItems) {
    char key[8];
    std::snprintf(key, sizeof key, "0x%.4x", id);
    out += first ? "" : ", ";
    first = false;
    out += platform::JsonString(key) + ": ";
    out += IsTextItem(id) ? platform::JsonString(ItemUtf8(image, id)) : std::to_string(image.ItemByte(id));
  }
  return out + "}}";
}

OpenedFieldValues FieldValuesOf(const FirmwareImage& image, FileKind kind) {
  OpenedFieldValues v;
  const bool binary = kind == FileKind::Binary;
  // A HEX open leaves serial unset and fills factory code and model only into empty fields.
  v.onlyIntoEmpty = !binary;
  v.factoryId = FieldText(image, CheckedField::FactoryID);
  v.model = ItemUtf8(image, param::Model);
  if (binary) v.serial = ItemUtf8(image, param::SerialNumber);
  v.uplinkGain = FieldText(image, CheckedField::ULGain);
  v.downlinkGain = FieldText(image, CheckedField::DLGain);
  v.opticalCompensation = FieldText(image, CheckedField::OpCmps);
  return v;
}

std::string FieldText(const FirmwareImage& image, CheckedField field) {
  FieldRule rule = RuleOf(field);
  uint8_t b = image.ItemByte(rule.id);
  // Only the compensation byte is reinterpreted as signed: 0xFE shows "-2", while the other fields
  // show 0..255.
  return Decimal(rule.isSigned ? static_cast<int8_t>(b) : b);
}

bool FieldKeeps(CheckedField field, std::string_view text) {
  FieldRule rule = RuleOf(field);
  long v = 0;
  // Both the syntax and the range must hold: OpCmps keeps "-7" but not "-8", "3" or "1.5".
  return ParseSignedDecimal(text, &v) && v >= rule.lowest && v <= rule.highest;
}

KeepWorkingDirectory::KeepWorkingDirectory() {
  std::error_code ec;
  // If the current directory cannot be read, saved_ stays empty and the destructor restores
  // nothing.
  saved_ = std::filesystem::current_path(ec);
}

KeepWorkingDirectory::~KeepWorkingDirectory() {
  if (saved_.empty()) return;
  std::error_code ec;
  // A failure to restore is absorbed by ec rather than thrown from the destructor.
  std::filesystem::current_path(saved_, ec);
}

}  // namespace omt::loader
