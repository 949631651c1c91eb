#pragma once
// The requests of the module test page and the CDMA page, built from the values their
// controls hold. The pages themselves (reading the controls) are in pages.h.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "modules/codec/frames.h"

namespace omt::modules {

struct Range {
  int min, max;
  bool Holds(int v) const { return v >= min && v <= max; }
};

// The spinners' ranges. Builders expect values inside them; front ends check first.
inline constexpr Range kModuleAddressRange{0, 7};  // T485_UpDn, M485_UpDn
inline constexpr Range kAttRange{0, 31};           // UpDown1, DnDown1
inline constexpr Range kWrAddrRange{0, 32};        // T_WrAUpDn
inline constexpr Range kCdmaAddressRange{0, 4};    // UpDown2
inline constexpr Range kCdmaAttRange{0, 31};       // UpDown4
inline constexpr Range kAlcRange{13, 33};          // UpDown3

// The test page at the moment a button is pressed.
struct TestFields {
  uint8_t function = 0;  // custom address, or the code of the selected module type
  uint8_t typeCode = 0;  // code of the selected module type (some data rules look at it)
  bool up = false;       // "上行" selected
  int address = 0;
  int commandIndex = 0;  // into ModuleCommands()
  int attUp = 0, attDown = 0;
  int wrAddr = 0;
};

// The CDMA page at the moment a button is pressed.
struct CdmaFields {
  uint8_t typeCode = 0;  // code of the selected CDMA module type
  bool up = false;
  int address = 0;
  int commandIndex = 0;  // into CdmaCommands()
  int att = 0;
  int alc = 13;
};

// Name of the first value outside its spinner's range, or none.
std::optional<std::string> OutOfRange(const TestFields& f);
std::optional<std::string> OutOfRange(const CdmaFields& f);

// "读取" on the test page. None when the command index is outside the table.
std::optional<Bytes> TestReadRequest(const TestFields& f);
// "设置" on the test page. None when nothing is to be sent (the frequency command, or an
// index outside the table): the port is then opened and closed without a result line.
std::optional<Bytes> TestSetRequest(const TestFields& f);
// "复位": command 0x88 without data.
Bytes TestResetRequest(const TestFields& f);

// "读取" on the CDMA page: the selected command without data.
std::optional<Bytes> CdmaReadRequest(const CdmaFields& f);
// "设置" on the CDMA page. None when the table sends nothing for this type and command.
std::optional<Bytes> CdmaSetRequest(const CdmaFields& f);

// What a module tool is asked to do on the test or the CDMA page: the console reads it from the
// page, omtctl from its arguments.
struct PageRequest {
  enum class Op { Read, Set, Reset };
  Op op = Op::Read;
  std::variant<TestFields, CdmaFields> fields;
};
// The frame a page request sends; none when the page sends nothing for it (a CDMA page has no
// reset).
std::optional<Bytes> FrameOf(const PageRequest& r);
// A page request reads the module's reply unless it resets the module.
inline bool ReadsReply(const PageRequest& r) { return r.op != PageRequest::Op::Reset; }

// Count 2 and two frequencies in MHz, IEEE-754 single precision, least significant byte
// first: 824.0 and 835.0 at address 0, 845.0 and 846.5 elsewhere.
Bytes CdmaFrequencyData(int address);

}  // namespace omt::modules
