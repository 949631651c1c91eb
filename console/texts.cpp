#include "console/texts.h"

#include <utility>

namespace omt::console {
namespace {

struct Entry {
  Msg key;
  const char* text;
};

// clang-format off
constexpr Entry kChinese[] = {
    // --- the repeater protocol ---
    {Msg::DataError, "数据错误"},
    {Msg::SetRefused, "设置数据失败, 错误代码:%1"},
    {Msg::AlarmRaised, "故障告警----站点编号:%1, 设备编号:%2   时间:%3  %4"},
    {Msg::AlarmCleared, "故障恢复----站点编号:%1, 设备编号:%2   时间:%3  %4"},
    {Msg::ReportOpening, "开站上报, 时间: %1"},
    {Msg::ReportInspection, "巡检上报, 时间: %1"},
    {Msg::ReportRepair, "设备修复上报, 时间: %1"},
    {Msg::ReportConfig, "设备配置变化上报, 时间: %1"},
    {Msg::ListComplete, "Getting command items index table OK."},
    {Msg::ListFailed, "Please check the [StationID] or [EqipmenID] is correct filled."},
    {Msg::ListFailedSms, "Please check the [StationID] or [EqipmenID] or [Station Tel.] is correct filled."},
    {Msg::PortLost, "%1 Lost! The serial device stopped answering (adapter removed?); the port is closed. "
                    "Press On when it is back."},

    // --- the board's text commands, firmware, modules, the modem ---
    {Msg::ClockSet, "校对时间 %1"},
    {Msg::ClockSetAnswered, "校对时间 %1\t\t%2"},
    {Msg::RunTimeNone, "AT*+QTRT  "},
    {Msg::RunTime, "AT*+QTRT  %1  运行时间: %2天%3小时%4分%5秒"},
    {Msg::StationAnswer, "AT*+QRID  %1"},
    {Msg::StationNumbers, "AT*+QRID  %1   当前站点号,16进制: %2 %3  十进制: %4 %5"},
    {Msg::ToolLine, "%1"},
    {Msg::SmsSetUp, "短信Modem初始化"},
    {Msg::SmsSetUpFailed, "短信Modem初始化失败!\r\n短信Modem流程关闭!"},
    {Msg::SmsSetUpStopped, "短信Modem初始化终止"},
    {Msg::SmsSetUpDone, "短信Modem初始化结束"},
    {Msg::SmsBadPhone, "[Station Tel.] is incorrect！"},
    {Msg::SmsSendFailed, "短信发送失败！"},
    {Msg::SmsForeignSender, "短信来自 %1，不是终端号码，已忽略"},

    // --- the console and the window ---
};
// clang-format on

}  // namespace

std::string_view Pattern(Msg key) {
  for (const auto& e : kChinese)
    if (e.key == key) return e.text;
  return {};
}

std::string Fill(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(pattern[i + 1] - '1');
      if (n < args.size()) {
        out += args[n];
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string Text(const Message& m) { return Fill(Pattern(m.key), m.args); }

}  // namespace omt::console
