#pragma once
// Parameter identifiers and data types of the repeater protocol: the type codes of the
// definition records, the identifiers that play a fixed part somewhere in the terminal, and the
// ranges that decide how an identifier is treated.
#include <cstddef>
#include <cstdint>

namespace omt {

// Type codes held in the low 4 bits of a definition's type byte. 7 and 10 to 15 are never
// produced by the menu parser.
enum class TypeCode : uint8_t {
  Bit = 0,     // "bit", 1 byte, zero off / non-zero on
  Uint1 = 1,   // "uint1"
  Choice = 2,  // "uint1" with a "format" choice list
  Uint2 = 3,   // "uint2", little-endian
  Sint1 = 4,   // "sint1"
  String = 5,  // "string N", N bytes
  Number = 6,  // "number N", N bytes of digits
  Uint4 = 8,   // "uint4", little-endian
  Sint2 = 9,   // "sint2", little-endian, tenths of the unit
};
constexpr uint8_t CodeOf(TypeCode t) { return static_cast<uint8_t>(t); }

// Value bytes of a type: 1, 1, 1, 2, 1, size, size, -, 4, 2; 0 for a code the parser never makes.
size_t ValueWidth(uint8_t code, uint8_t size);
inline size_t ValueWidth(TypeCode t, uint8_t size) { return ValueWidth(CodeOf(t), size); }
// A whole parameter object (length, identifier, value); 0 for an unknown code.
inline size_t ObjectLength(uint8_t code, uint8_t size) {
  const size_t w = ValueWidth(code, size);
  return w == 0 ? 0 : w + 3;
}

// Bits 0 to 11 of an identifier are the parameter ID; bits 12 to 15 carry a reply's error code.
inline constexpr uint16_t kIdMask = 0x0FFF;
constexpr uint16_t IdOf(unsigned identifier) { return static_cast<uint16_t>(identifier & kIdMask); }
constexpr unsigned ErrorCodeOf(unsigned identifier) { return (identifier >> 12) & 0x0F; }

// Identifiers with a part of their own.
namespace param {
inline constexpr uint16_t FactoryCode = 0x0002;
inline constexpr uint16_t EquipmentType = 0x0003;  // shown with its model name
inline constexpr uint16_t Model = 0x0004;
inline constexpr uint16_t SerialNumber = 0x0005;
inline constexpr uint16_t ParameterList = 0x0009;  // the list pages
inline constexpr uint16_t SoftwareVersion = 0x000A;
inline constexpr uint16_t Station = 0x0101;  // eight hexadecimal digits
inline constexpr uint16_t Equipment = 0x0102;
inline constexpr uint16_t AuthPhone1 = 0x0111;
inline constexpr uint16_t ReportPhone = 0x0120;
inline constexpr uint16_t IpAddress = 0x0130;   // four decimal fields
inline constexpr uint16_t CommMode = 0x0140;    // chosen from a list
inline constexpr uint16_t ReportType = 0x0141;  // first object of a report
inline constexpr uint16_t DateTime = 0x0150;    // set from the PC's clock
inline constexpr uint16_t RepairPhone1 = 0x01A0;
inline constexpr uint16_t RepairPhone2 = 0x01A1;
inline constexpr uint16_t TestModeItem1 = 0x01A2;  // listed while TestMode is ticked
inline constexpr uint16_t TestModeItem2 = 0x01A3;
inline constexpr uint16_t TestModeSetting = 0x04A0;
inline constexpr uint16_t TestModeSettingThirdModel = 0x04FB;
inline constexpr uint16_t FirstChannel = 0x0410;  // channel numbers, 0x0410..0x042F
inline constexpr uint16_t LastChannel = 0x042F;
inline constexpr uint16_t Tenths = 0x0450;  // "uint1" typed as a digit, a point and a digit
inline constexpr uint16_t CellId = 0x0452;  // typed in hexadecimal
inline constexpr uint16_t UplinkGain = 0x04FC;
inline constexpr uint16_t DownlinkGain = 0x04FD;
inline constexpr uint16_t LcdModule = 0x04FE;
inline constexpr uint16_t TestState = 0x04FF;    // the factory test state: 2 in test
inline constexpr uint16_t DeviceClock = 0x0601;  // seven BCD bytes, like DateTime
inline constexpr uint16_t SlotRatio = 0x0610;    // chosen from a list
inline constexpr uint16_t OpticalCompensation = 0x0AF1;
inline constexpr uint16_t TimeWindow = 0x0AFD;
inline constexpr uint16_t BatteryThreshold = 0x0AFE;
// The object of a report trigger (its identifier with error-code bits 1).
inline constexpr uint16_t ReportTrigger = 0x1401;
// Headers of the sections that are never shown.
inline constexpr uint16_t AlarmEnableHeader = 0x0200;
inline constexpr uint16_t AlarmStateHeader = 0x0300;
inline constexpr uint16_t SettingsHeader = 0x0400;
}  // namespace param

// Alarm enables 0x0201..0x02FF, their alarm states 0x0100 higher, real-time values 0x0501..0x05FF.
constexpr bool IsAlarmEnableId(uint16_t id) { return id >= 0x0201 && id <= 0x02FF; }
constexpr bool IsAlarmStateId(uint16_t id) { return id >= 0x0301 && id <= 0x03FF; }
constexpr bool IsRealtimeId(uint16_t id) { return id >= 0x0501 && id <= 0x05FF; }
inline constexpr uint16_t kAlarmStateOffset = 0x0100;
constexpr uint16_t AlarmEnableOf(uint16_t stateId) { return static_cast<uint16_t>(stateId - kAlarmStateOffset); }
constexpr uint16_t AlarmStateOf(uint16_t enableId) { return static_cast<uint16_t>(enableId + kAlarmStateOffset); }

}  // namespace omt
