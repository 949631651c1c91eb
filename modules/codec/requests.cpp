/*
 * Turns the values held by the test page and the CDMA page into request frames. Each builder looks
 * up the selected command in its table and chooses the data from the command code and the module
 * type. It then wraps that data in a module frame for the test page or a CDMA frame for the CDMA
 * page. FrameOf picks the builder from the page kind and the button pressed.
 */
#include "modules/codec/requests.h"

#include <bit>
#include <initializer_list>
#include <tuple>

#include "modules/codec/tables.h"

namespace omt::modules {

namespace {

// Checks in list order and names only the first value outside its range.
std::optional<std::string> FirstOutside(std::initializer_list<std::tuple<const char*, int, Range>> values) {
  for (auto& [name, v, r] : values)
    if (!r.Holds(v)) return std::string(name);
  return std::nullopt;
}

// Keeps only the low eight bits, so values must already lie inside their ranges.
uint8_t U8(int v) { return static_cast<uint8_t>(v); }

// The data a read command carries: the traffic analyser and "读频率信息" name the address of
// T_WrAUpDn, the others send nothing.
Bytes ReadData(const TestFields& f, uint8_t command) {
  if (f.typeCode == kTypeTrafficAnalyser || command == kCmdReadFrequencyInfo) return {U8(f.wrAddr)};
  return {};
}

Bytes TestFrame(const TestFields& f, uint8_t command, const Bytes& data) {
  return BuildModuleFrame(f.function, LinkAddressByte(f.up, f.address), command, data);
}

Bytes CdmaFrame(const CdmaFields& f, uint8_t command, const Bytes& data) {
  return BuildCdmaFrame(f.typeCode, LinkAddressByte(f.up, f.address), command, data);
}

// Shifting the bit pattern writes the float least significant byte first, whatever the host's byte
// order.
void PutFloat(Bytes& out, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

}  // namespace

std::optional<std::string> OutOfRange(const TestFields& f) {
  return FirstOutside({{"address", f.address, kModuleAddressRange},
                       {"att-up", f.attUp, kAttRange},
                       {"att-down", f.attDown, kAttRange},
                       {"wr-addr", f.wrAddr, kWrAddrRange}});
}

std::optional<std::string> OutOfRange(const CdmaFields& f) {
  return FirstOutside(
      {{"address", f.address, kCdmaAddressRange}, {"att", f.att, kCdmaAttRange}, {"alc", f.alc, kAlcRange}});
}

std::optional<Bytes> TestReadRequest(const TestFields& f) {
  auto cmd = CommandAt(ModuleCommands(), f.commandIndex);
  if (!cmd) return std::nullopt;
  return TestFrame(f, cmd->code, ReadData(f, cmd->code));
}

std::optional<Bytes> TestSetRequest(const TestFields& f) {
  auto cmd = CommandAt(ModuleCommands(), f.commandIndex);
  if (!cmd) return std::nullopt;
  Bytes data;
  // A read command pressed with 设置 sends the same data as 读取.
  if (cmd->kind == CommandKind::Read) {
    data = ReadData(f, cmd->code);
  } else {
    switch (cmd->code) {
      case kCmdSetAtt:
        // These two types get both attenuations; every other type gets the one for the selected
        // direction, e.g. up with attUp 5 sends {5}.
        if (f.typeCode == kTypeTwoWayAtt || f.typeCode == kTypeLnaPa)
          data = {U8(f.attUp), U8(f.attDown)};
        else
          data = {U8(f.up ? f.attUp : f.attDown)};
        break;
      case kCmdSetFrequency: return std::nullopt;
      case kCmdKvbWriteAddress: data = {U8(f.up ? 1 : 0)}; break;
      // Both RF items share code 0x22, so the name decides: the off item sends 0, its twin sends
      // 1.
      case kCmdRf: data = {U8(cmd->name == kRfOffName ? 0 : 1)}; break;
      case kCmdBvWriteAddress: data = {f.typeCode, U8(f.wrAddr)}; break;
      default: break;  // listed without data: length 0
    }
  }
  return TestFrame(f, cmd->code, data);
}

Bytes TestResetRequest(const TestFields& f) { return TestFrame(f, kCmdReset, {}); }

std::optional<Bytes> CdmaReadRequest(const CdmaFields& f) {
  auto cmd = CommandAt(CdmaCommands(), f.commandIndex);
  if (!cmd) return std::nullopt;
  return CdmaFrame(f, cmd->code, {});
}

std::optional<Bytes> CdmaSetRequest(const CdmaFields& f) {
  auto cmd = CommandAt(CdmaCommands(), f.commandIndex);
  if (!cmd) return std::nullopt;
  Bytes data;
  switch (cmd->code) {
    case kCmdSetAtt:
      // ATT is set only on the amplifier type and frequency only on the selective type; other
      // combinations send nothing.
      if (f.typeCode != kCdmaTypeAmplifier) return std::nullopt;
      data = {U8(f.att)};
      break;
    case kCmdSetFrequency:
      if (f.typeCode != kCdmaTypeSelective) return std::nullopt;
      data = CdmaFrequencyData(f.address);
      break;
    case kCmdSetAlc: data = {U8(f.alc)}; break;
    case kCmdRf: data = {U8(cmd->name == kRfOffName ? 0 : 1)}; break;
    default: break;  // the read commands and the reset go without data
  }
  return CdmaFrame(f, cmd->code, data);
}

std::optional<Bytes> FrameOf(const PageRequest& r) {
  using Op = PageRequest::Op;
  if (const auto* t = std::get_if<TestFields>(&r.fields)) {
    switch (r.op) {
      case Op::Read: return TestReadRequest(*t);
      case Op::Set: return TestSetRequest(*t);
      case Op::Reset: return TestResetRequest(*t);
    }
    return std::nullopt;
  }
  // Any fields that are not test fields are CDMA fields, the variant's only other alternative.
  const auto& c = std::get<CdmaFields>(r.fields);
  switch (r.op) {
    case Op::Read: return CdmaReadRequest(c);
    case Op::Set: return CdmaSetRequest(c);
    // The CDMA page resets through its 模块复位 command under Set instead.
    case Op::Reset: break;
  }
  return std::nullopt;
}

// Nine bytes in all: the count and two four-byte floats.
Bytes CdmaFrequencyData(int address) {
  Bytes d;
  d.push_back(2);
  PutFloat(d, address == 0 ? 824.0f : 845.0f);
  PutFloat(d, address == 0 ? 835.0f : 846.5f);
  return d;
}

}  // namespace omt::modules
