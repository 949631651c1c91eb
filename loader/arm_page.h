#pragma once
// What the "  ARM程序下载  " page does with a firmware file, short of the window: the open sequence
// for a chosen path, the default-configuration listing, the values an open puts in the page's
// fields, the checks of a field's text, and the machine-readable summary of an image.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/codec/firmware_image.h"
#include "loader/image_readers.h"
#include "platform/clock.h"

namespace omt::loader {

enum class FileKind { Hex, Binary };

// ".HEX" in any case is a HEX file; every other name is a binary image.
FileKind KindOfFile(std::string_view path);

struct OpenOutcome {
  bool ok = false;
  FileKind kind = FileKind::Binary;
  ReadResult result;
  Message message;               // the pane line: ImageOpened or the failure
  std::vector<Message> listing;  // replaces mm_ArmPrgrm's lines; empty after a failure
};

// The open sequence once a file is chosen: read, validate, move the 64 KB chip's top blocks,
// remember the path, copy the table, list the defaults (with `now` as the first line). The path
// is made absolute first; it is what every line quotes and what `path` keeps. A failure leaves no
// usable image (chip -1, cleared bytes and table) and keeps the previous `path`.
OpenOutcome OpenImageFile(FirmwareImage& image, const std::string& path, const platform::LocalTime& now);

// The battery threshold in tenths of a volt: 73 -> "7.3V"; 100 and above -> "----".
std::string BatteryText(uint8_t tenths);

// The lines of the listing, one message each.
std::vector<Message> DefaultConfigListing(const FirmwareImage& image, const platform::LocalTime& now);

// The items the listing shows, in ID order.
inline constexpr uint16_t kListedItems[] = {param::FactoryCode,     param::Model,      param::SerialNumber,
                                            param::SoftwareVersion, param::UplinkGain, param::DownlinkGain,
                                            param::BatteryThreshold};
bool IsTextItem(uint16_t id);

// {"path","chip","part_id","blocks","items":{"0x0002":33,"0x0004":"...",...}} on one line.
std::string ImageJson(const FirmwareImage& image);

// The texts an open puts in the page's fields. A HEX file fills the factory code and model only
// into empty fields and leaves the serial number alone; a binary image overwrites all three.
// Gains and compensation are always filled.
struct OpenedFieldValues {
  bool onlyIntoEmpty = false;  // factoryId and model
  std::string factoryId, model;
  std::optional<std::string> serial;
  std::string uplinkGain, downlinkGain, opticalCompensation;
};
OpenedFieldValues FieldValuesOf(const FirmwareImage& image, FileKind kind);

enum class CheckedField { FactoryID, ULGain, DLGain, OpCmps };

// Whether a field keeps `text` when the operator leaves it: a signed decimal number in the field's
// range. A text it does not keep is replaced by FieldText.
bool FieldKeeps(CheckedField field, std::string_view text);

// The item's value as the fields show it: decimal, the compensation point as a signed byte.
std::string FieldText(const FirmwareImage& image, CheckedField field);

// Restores the process's working directory when it leaves scope, whatever a file dialog did.
class KeepWorkingDirectory {
 public:
  KeepWorkingDirectory();
  ~KeepWorkingDirectory();
  KeepWorkingDirectory(const KeepWorkingDirectory&) = delete;
  KeepWorkingDirectory& operator=(const KeepWorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace omt::loader
