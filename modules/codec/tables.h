#pragma once
// The module type table, the module command table and the two tables of the CDMA page, in the
// order the combo boxes list them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace omt::modules {

struct ModuleType {
  const char* name;
  uint8_t code;
};

enum class CommandKind { Read, Set };

struct ModuleCommand {
  const char* name;
  uint8_t code;
  CommandKind kind;
};

std::span<const ModuleType> ModuleTypes();        // 18 entries, M485_Style and T485_Style
std::span<const ModuleCommand> ModuleCommands();  // 12 entries, SelCmd
std::span<const ModuleType> CdmaTypes();          // 2 entries, CDMA_Style
std::span<const ModuleCommand> CdmaCommands();    // 8 entries, CDMA_Cmd

// Codes the request rules look for.
inline constexpr uint8_t kTypeTwoWayAtt = 0x0C;
inline constexpr uint8_t kTypeLnaPa = 0x0E;
inline constexpr uint8_t kTypeTrafficAnalyser = 0x14;
inline constexpr uint8_t kCdmaTypeSelective = 0x04;
inline constexpr uint8_t kCdmaTypeAmplifier = 0x08;
inline constexpr uint8_t kCmdStatus = 0x11;
inline constexpr uint8_t kCmdVersion = 0x12;
inline constexpr uint8_t kCmdSetAtt = 0x20;
inline constexpr uint8_t kCmdSetFrequency = 0x21;
inline constexpr uint8_t kCmdRf = 0x22;
inline constexpr uint8_t kCmdSetAlc = 0x23;
inline constexpr uint8_t kCmdBvWriteAddress = 0x10;
inline constexpr uint8_t kCmdKvbWriteAddress = 0xE0;
inline constexpr uint8_t kCmdReadFrequencyInfo = 0x33;
inline constexpr uint8_t kCmdReset = 0x88;
// The one item whose data byte is 0; its twin with the same code switches RF on.
inline constexpr std::string_view kRfOffName = "关闭射频";

// A combo-box line: "%s 0x%.2x".
std::string ItemText(const char* name, uint8_t code);

// An entry of a table by its combo-box index, or none for an index outside the table.
std::optional<ModuleType> TypeAt(std::span<const ModuleType> table, int index);
std::optional<ModuleCommand> CommandAt(std::span<const ModuleCommand> table, int index);

// Index of the first type with this code.
std::optional<int> TypeIndexForCode(std::span<const ModuleType> table, uint8_t code);
// A command by its exact name, or by its code written in hexadecimal ("22", "0x22"). A code
// that two entries share is not enough to choose one: those are found by name only.
std::optional<int> CommandIndexFor(std::span<const ModuleCommand> table, std::string_view nameOrCode);

}  // namespace omt::modules
