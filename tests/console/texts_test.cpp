// The catalog gives the system's own words byte for byte, with values put in their places.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "console/texts.h"
#include "definitions/load.h"
#include "definitions/menu_parser.h"
#include "loader/arm_download.h"
#include "loader/maintenance.h"
#include "protocol/events.h"
#include "tests/definitions/defs_test_util.h"

namespace omt::console {
namespace {

// These golden cases run in the catalog's starting language, Chinese, which the Languages guard
// below restores after any test that switches it.
TEST(Texts, GoldenChineseLines) {
  struct Case {
    Message message;
    std::string bytes;
  };
  const Case cases[] = {
      {{Msg::DataError, {}}, "数据错误"},
      {{Msg::SetRefused, {"3"}}, "设置数据失败, 错误代码:3"},
      {{Msg::AlarmRaised, {"0000ABCD", "01", "2026-12-13 10:00:00", "功放过温告警  "}},
       "故障告警----站点编号:0000ABCD, 设备编号:01   时间:2026-12-13 10:00:00  功放过温告警  "},
      {{Msg::ReportConfig, {"2026-12-13 10:00:00"}}, "设备配置变化上报, 时间: 2026-12-13 10:00:00"},
      {{Msg::PortLost, {"/dev/ttyUSB0"}},
       "/dev/ttyUSB0 Lost! The serial device stopped answering (adapter removed?); the port is closed. Press On "
       "when it is back."},
      {{Msg::MenuFileUtf8, {"EG_menu.txt"}},
       "EG_menu.txt looks saved as UTF-8, but its names are read as GBK and will show garbled: save it as GBK "
       "(code page 936)."},
  };
  // Text fills each %n of the key's pattern with the nth value; values such as the alarm's
  // trailing spaces are kept byte for byte.
  for (const auto& c : cases) EXPECT_EQ(Text(c.message), c.bytes);
}

// The console's and the window's own lines: each key with values as the code fills them, against
// the bytes the operator has always seen.
TEST(Texts, GoldenConsoleAndWindowTexts) {
  struct Case {
    Message message;
    std::string bytes;
  };
  // A value may itself come from the catalog, as the nested Text calls show: an operation noun, a
  // rule or a page phrase is worded first and then put into the outer pattern.
  const Case cases[] = {
      {{Msg::PaneWelcome, {}}, "PCLink: Select correct serial communication port, then press [AutomaticGetAll]."},
      {{Msg::PaneWelcomeHint, {}},
       "Hint: Double clicking mouse or pressing right button will clear the text in [Message] window."},
      {{Msg::SmsLinkClosed, {}}, "短信Modem流程关闭"},
      {{Msg::SmsPagesEmptied, {"12"}},
       "Modem(SM): the six pages were emptied (12 rows); read them again over the SMS link"},
      {{Msg::EquipIdDefault, {"01", "01 BroadbandRepeater"}},
       "Equip.ID set to 01, the default of model 01 BroadbandRepeater"},
      {{Msg::EquipIdDefaultWas, {"02", "02 SelectedFreq.Repeater", "7"}},
       "Equip.ID set to 02, the default of model 02 SelectedFreq.Repeater (was 7)"},
      {{Msg::MenuFileOpenFailed, {"机型文件/X.txt"}}, "打开菜单文件 \"机型文件/X.txt\" 错误"},
      {{Msg::MenuFileErrorLine, {"3"}}, "错误行：3"},
      {{Msg::SettingsNotRead, {"/a/omt.ini", "not a regular file"}},
       "Settings not read from /a/omt.ini: not a regular file; the defaults are used"},
      {{Msg::AssistFormatError, {}}, "Data format error!"},
      {{Msg::CrcFormatError, {}}, "数据格式错误"},
      {{Msg::CrcResult, {"C3E1"}}, "CRC: C3E1"},
      {{Msg::CrcBytes, {"7E 0A 00"}}, "7E 0A 00"},
      {{Msg::SessionLogStopped, {"cannot write /l/x.log: No space left on device"}},
       "Session log stopped: cannot write /l/x.log: No space left on device"},
      {{Msg::DemoNote, {"Demo: modules answer"}}, "Demo: modules answer"},
      {{Msg::SaveNoPort, {}}, "Save all values: no port to read the repeater on"},
      {{Msg::SaveNothingWritten, {"only 3 of 5 values answered"}},
       "Save all values: only 3 of 5 values answered; nothing written"},
      {{Msg::SaveCannotWrite, {"/x/v.csv", "no room"}}, "Save all values: cannot write /x/v.csv: no room"},
      {{Msg::SaveDone, {"40", "/x/v.csv"}}, "Saved 40 values to /x/v.csv"},
      {{Msg::ReadPortNotOpened, {}}, "the port did not open"},
      {{Msg::ReadPartly, {"3", "5"}}, "only 3 of 5 values answered"},
      {{Msg::NoParametersListed, {}}, "no parameters are listed"},
      {{Msg::FileRefused, {Text(Msg::CompareWhat), "v.csv", "bad header"}},
       "Compare with file: v.csv refused, bad header"},
      {{Msg::FileRefused, {Text(Msg::ApplyWhat), "v.csv", "bad header"}}, "Apply file: v.csv refused, bad header"},
      {{Msg::CompareSame, {"v.csv", "?", "2026-12-13 10:00:00"}},
       "Compare with v.csv (station ?, saved 2026-12-13 10:00:00): every value is the same"},
      {{Msg::CompareDiffers, {"v.csv", "0000ABCD", "t", "2", "1", "0"}},
       "Compare with v.csv (station 0000ABCD, saved t): 2 differ, 1 not placed on this list, 0 not in the file"},
      {{Msg::PaneItem, {"0x0101 a: 1 -> 2"}}, "  0x0101 a: 1 -> 2"},
      {{Msg::PaneMore, {"4"}}, "  ... and 4 more"},
      {{Msg::ApplyNothing, {"v.csv"}}, "Apply v.csv: no value to put in"},
      {{Msg::ApplyPut, {"v.csv", "2", "SetInfo, WgInfo"}},
       "Apply v.csv: 2 values put into the new-setting cells and ticked; press SET on SetInfo, WgInfo to send them"},
      {{Msg::NotSettableReading, {}}, "a reading"},
      {{Msg::NotSettable, {}}, "may not be set"},
      {{Msg::MustBeOnOff, {}}, "On or Off"},
      {{Msg::MustBeListItem, {}}, "one of the items of its list"},
      {{Msg::CannotEncode, {}}, "cannot be sent as this parameter's type"},
      {{Msg::OpGet, {Text(Msg::NounEquipmentInfo)}}, "GET equipment info"},
      {{Msg::OpSet, {Text(Msg::NounStatusValues)}}, "SET status values"},
      {{Msg::OpGet, {Text(Msg::NounPage)}}, "GET page"},
      {{Msg::Seconds, {"0.5"}}, "0.5 s"},
      {{Msg::ActListPage, {Text(Msg::OpFullRead), Text(Msg::ListPageOf, {"2", "3"})}},
       "Full read: parameter list, page 2 of 3"},
      {{Msg::ActListIncomplete, {Text(Msg::OpParameterList), Text(Msg::ListPage, {"1"})}},
       "Parameter list: the parameter list did not complete (page 1 did not come)"},
      {{Msg::ActOpening, {Text(Msg::OpAllValues), Text(Msg::ThePort)}}, "All values: opening the port"},
      {{Msg::ActNoAnswer, {"X", "/dev/ttyS0"}}, "X: no answer on /dev/ttyS0"},
      {{Msg::SumStoppedAnswered, {"SET settings", "2"}}, "SET settings: stopped, 2 answered"},
      {{Msg::SumDoneRead, {"GET alarm states", "9"}}, "GET alarm states done: 9 read"},
      {{Msg::SumRuleRefused, {"1"}}, ", 1 refused by the field's rules"},
      {{Msg::TimeTook, {"/dev/ttyS0", "1.2 s"}}, "/dev/ttyS0  took 1.2 s"},
      {{Msg::NoteProtocolSilent, {"/dev/ttyS0"}},
       "The board answered AT*+QRID but not the protocol request on /dev/ttyS0: check that it speaks the monitoring "
       "protocol on this line"},
      {{Msg::Busy, {Text(Msg::BusyTransaction), Text(Msg::BusyDownload)}},
       "Busy: another transaction holds the port; the download was not started"},
      {{Msg::FieldTakes, {Text(Msg::CellCut, {"1234", "123"}), "up to 3 digits"}},
       "\"1234\" cut to \"123\": this field takes up to 3 digits"},
      {{Msg::CellRefused, {"x"}}, "\"x\" refused"},
      {{Msg::NoPlotPanel, {}}, "No plot panel in this front end"},
      {{Msg::CaptionNotice, {}}, "提示"},
      {{Msg::NoEquipmentId, {}}, "设备编号未填写！"},
      {{Msg::NoFileOpened, {}}, "未打开文件"},
      {{Msg::ApplyOtherIdentity, {"\n0x0002 station: 1 -> 2"}},
       "The file holds another station or equipment number:\n0x0002 station: 1 -> 2\n\nPut these into the "
       "new-setting cells too?"},
      {{Msg::SettingsNotSaved, {"/a/omt.ini", Text(Msg::SettingsFolderNotMade)}},
       "Settings not saved: cannot write /a/omt.ini: its folder cannot be made"},
      {{Msg::CannotWriteLog, {}}, "Cannot write log.txt"},
      {{Msg::CsvWrittenOne, {"/r.csv", "1", "10 minutes"}}, "CSV written: /r.csv (1 reading, the last 10 minutes)"},
      {{Msg::CsvWrittenMany, {"/r.csv", "3", "1 hour"}}, "CSV written: /r.csv (3 readings, the last 1 hour)"},
      {{Msg::ExportCannotWrite, {"/r.csv", "denied"}}, "Cannot write /r.csv: denied"},
      {{Msg::PaneCleared, {"7"}}, "7 line(s) cleared: right-click and choose Undo clear (Ctrl+Z)"},
      {{Msg::RuleWithUnit, {Text(Msg::RuleWholeDbm), "dBm"}}, "whole numbers from -99 to 60 (dBm)"},
      {{Msg::RuleTenths, {}}, "a digit, a point and a digit (such as 2.5)"},
      {{Msg::RuleHex8, {}}, "8 hexadecimal digits"},
  };
  // On a mismatch the key's number is printed, since the expected bytes alone may not tell which
  // case failed.
  for (const auto& c : cases) EXPECT_EQ(Text(c.message), c.bytes) << static_cast<int>(c.message.key);
}

// True when every byte is below 0x80; the bytes are read as unsigned char because with a signed
// char a GBK or UTF-8 byte would be negative and never reach 0x80.
bool Ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Restores the system's words whatever a test chose.
struct Languages {
  // Puts both the window's and the pane's language back to Chinese when a test ends, even after a
  // failed assertion, because the language is shared state and EnglishWordsEveryKeyOnce asserts
  // Chinese at its start.
  ~Languages() {
    SetLanguage(Language::Chinese);
    SetPaneLanguage(Language::Chinese);
  }
};

// English words every key: its own text where the system's is not English, the system's text
// where it is (written once), and never a Chinese character.
// The session log's words that no test can make it say (a disk that fails mid-write, a file that
// cannot be removed, lines dropped under load), against the bytes it has always written.
TEST(Texts, GoldenSessionLogLines) {
  struct Case {
    Message message;
    std::string bytes;
  };
  const Case cases[] = {
      {{Msg::LogCannotWrite, {"/l/omt-2026-05-01.log", "No space left on device"}},
       "cannot write /l/omt-2026-05-01.log: No space left on device"},
      {{Msg::LogCannotRemove, {"/l/omt-2026-04-01.log", "Permission denied"}},
       "cannot remove /l/omt-2026-04-01.log: Permission denied"},
      {{Msg::LogLinesDropped, {"12"}}, "(12 lines not logged: the disk did not keep up)"},
  };
  // The values, a path and a system error, are placed in order; the count of dropped lines goes in
  // as text.
  for (const auto& c : cases) EXPECT_EQ(Text(c.message), c.bytes);
}

TEST(Texts, EnglishWordsEveryKeyOnce) {
  Languages restore;
  // Holds only if every earlier test that switched language restored it.
  ASSERT_EQ(CurrentLanguage(), Language::Chinese);
  // More than 100 keys guards against the loop passing over an empty or cut-down catalog.
  ASSERT_GT(CatalogKeys().size(), 100u);
  for (Msg key : CatalogKeys()) {
    SetLanguage(Language::Chinese);
    // Pattern gives the key's unfilled text with its %n slots, so the language is switched around
    // each lookup to get both patterns of one key.
    const std::string system(Pattern(key));
    SetLanguage(Language::English);
    const std::string english(Pattern(key));
    EXPECT_FALSE(english.empty()) << static_cast<int>(key);
    EXPECT_TRUE(Ascii(english)) << static_cast<int>(key) << " " << english;
    // English has a text of its own exactly where the system's pattern holds a non-ASCII byte; a
    // system text already in ASCII is the English one too, written once.
    EXPECT_EQ(HasOwnText(Language::English, key), !Ascii(system)) << static_cast<int>(key) << " " << system;
    // The values go where the system's text puts them.
    for (char n = '1'; n <= '9'; ++n) {
      // Slots %1 to %9 are checked one by one: a slot in one language's pattern must also be in
      // the other, or a value would be lost or a raw "%n" shown.
      const std::string slot = {'%', n};
      EXPECT_EQ(system.find(slot) != std::string::npos, english.find(slot) != std::string::npos)
          << static_cast<int>(key) << " " << slot;
    }
  }
}

TEST(Texts, EnglishLinesWithValues) {
  Languages restore;
  // The window switches to English; the guard brings Chinese back when the test ends.
  SetLanguage(Language::English);
  struct Case {
    Message message;
    std::string bytes;
  };
  const Case cases[] = {
      {{Msg::SetRefused, {"3"}}, "Setting failed, error code:3"},
      {{Msg::AlarmRaised, {"0000ABCD", "01", "2026-12-13 10:00:00", "功放过温告警  "}},
       "Alarm raised----StationID:0000ABCD, Equip.ID:01   Time:2026-12-13 10:00:00  功放过温告警  "},
      {{Msg::RunTime, {"15F900", "0", "2", "0", "0"}}, "AT*+QTRT  15F900  Run time: 0 d 2 h 0 min 0 s"},
      {{Msg::StationTelIncorrect, {}}, "[Station Tel.] is incorrect!"},
      {{Msg::SmsBadPhone, {}}, "[Station Tel.] is incorrect!"},
      {{Msg::CaptionNotice, {}}, "Notice"},
      {{Msg::NoEquipmentId, {}}, "Equip.ID is not filled in!"},
      // The system's English stays as it is.
      {{Msg::SelectOperatedItems, {}}, "Please select operated items."},
      {{Msg::Busy, {"GET settings", "SET"}}, "Busy: GET settings holds the port; SET was not started"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.message), c.bytes) << static_cast<int>(c.message.key);
  // Switching back takes effect at once for the next lookup.
  SetLanguage(Language::Chinese);
  EXPECT_EQ(Text(Msg::NoFileOpened), "未打开文件");
}

// The pane keeps the system's words while the window speaks English, and a line built of
// several texts is worded in the pane's language throughout.
TEST(Texts, PaneHasALanguageOfItsOwn) {
  Languages restore;
  SetLanguage(Language::English);
  // Setting the window's language leaves the pane's as it was.
  EXPECT_EQ(PaneLanguage(), Language::Chinese);
  EXPECT_EQ(PaneText(Msg::DataError), "数据错误");
  EXPECT_EQ(Text(Msg::DataError), "Data error");
  // InPaneLanguage runs the callable with every lookup in the pane's language, so the nested
  // CaptionNotice is worded in Chinese as well as the outer SetRefused.
  EXPECT_EQ(InPaneLanguage([] { return Text(Msg::SetRefused, {Text(Msg::CaptionNotice)}); }),
            "设置数据失败, 错误代码:提示");
  // Outside the callable, Text is back in the window's language.
  EXPECT_EQ(Text(Msg::CaptionNotice), "Notice");  // the scope ended
  // The two languages are independent and can be set either way round.
  SetPaneLanguage(Language::English);
  SetLanguage(Language::Chinese);
  EXPECT_EQ(PaneText(Msg::DataError), "Data error");
  EXPECT_EQ(Text(Msg::DataError), "数据错误");
}

TEST(Texts, LanguageCodes) {
  EXPECT_EQ(ParseLanguage("zh"), Language::Chinese);
  EXPECT_EQ(ParseLanguage("en"), Language::English);
  // Only the exact lower-case codes parse: an empty code, upper case, a region suffix, an unknown
  // code and a trailing space are all refused.
  for (const char* bad : {"", "EN", "en_US", "de", "zh "}) EXPECT_FALSE(ParseLanguage(bad)) << bad;
  EXPECT_STREQ(LanguageCode(Language::Chinese), "zh");
  EXPECT_STREQ(LanguageCode(Language::English), "en");
}

// "%>NN" pads with spaces up to byte column NN, where a Chinese character counts as two bytes, as
// in GBK.
TEST(Texts, FillPadsToAColumnCountedInGbkBytes) {
  // "CPU" is 3 bytes, so 17 spaces reach column 20.
  EXPECT_EQ(Fill("CPU%>20%1", {"x"}), "CPU" + std::string(17, ' ') + "x");
  // Five characters count as 10 bytes, leaving 10 spaces to column 20.
  EXPECT_EQ(Fill("生产序列号%>20%1", {"x"}), "生产序列号" + std::string(10, ' ') + "x");
  // Ten characters already fill 20 bytes, so no space is added.
  EXPECT_EQ(Fill("十个汉字的一个标签名%>20x", {}), "十个汉字的一个标签名x") << "20 bytes: no room left";
  // "abcdefg" is 7 bytes, already past column 5, so nothing is padded there; "h" ends at byte 8
  // and two spaces reach column 10 before "i".
  EXPECT_EQ(Fill("%1%>05%2%>10%3", {"abcdefg", "h", "i"}), "abcdefgh  i") << "a long value pushes the next on";
  // Three characters count as 6 bytes, past column 4: no padding.
  EXPECT_EQ(Fill("%1%>04x", {"一二三"}), "一二三x");
  // A pad needs two digits after "%>"; "%>5x" and the trailing "%>" stay literal.
  EXPECT_EQ(Fill("%>5x %>", {}), "%>5x %>") << "not two digits: left as it is";
}

TEST(Texts, FillLeavesStrayPercentAndMissingValues) {
  // Only %1 has a value; %2 without one, "%x" and a lone "%" are all kept as written.
  EXPECT_EQ(Fill("100% %1 %2 %x %", {"a"}), "100% a %2 %x %");
  // A slot used twice gets the same value each time, and a non-ASCII value goes in unchanged.
  EXPECT_EQ(Fill("%1%1", {"é"}), "éé");
  // The None key is worded as an empty string.
  EXPECT_EQ(Text(Msg::None), "");
}

// The board's text commands: the catalog words their results as the pane always showed them.
TEST(Texts, GoldenBoardCommandLines) {
  struct Case {
    Message message;
    std::string bytes;
  };
  // RunTimeMessage echoes the reply after "AT*+QTRT  " and reads it as hex, accepting lower case,
  // a 0X prefix and a leading space; a reply that is no number, such as "OK", gives zeros, and an
  // empty one only the echo. StationNumberLine upper-cases both numbers and adds their decimal
  // values (0xABCD = 43981, 0x0F = 15) only for a line ending in CR LF with a valid hex station;
  // otherwise the echo alone remains.
  const Case cases[] = {
      {loader::RunTimeMessage("1\r\n"), "AT*+QTRT  1\r\n  运行时间: 0天0小时0分0秒"},
      {loader::RunTimeMessage("15F900\r\n"), "AT*+QTRT  15F900\r\n  运行时间: 0天2小时0分0秒"},
      {loader::RunTimeMessage("41EB000"), "AT*+QTRT  41EB000  运行时间: 4天0小时0分0秒"},
      {loader::RunTimeMessage(" 0X15f900\r\n"), "AT*+QTRT   0X15f900\r\n  运行时间: 0天2小时0分0秒"},
      {loader::RunTimeMessage("OK"), "AT*+QTRT  OK  运行时间: 0天0小时0分0秒"},
      {loader::RunTimeMessage(""), "AT*+QTRT  "},
      {loader::StationNumberLine("0000ABCD 05\r\n").message,
       "AT*+QRID  0000ABCD   当前站点号,16进制: 0000ABCD 05  十进制: 43981 5"},
      {loader::StationNumberLine("0000abcd 0f\r\n").message,
       "AT*+QRID  0000abcd   当前站点号,16进制: 0000ABCD 0F  十进制: 43981 15"},
      {loader::StationNumberLine("0000ABCD 05").message, "AT*+QRID  0000ABCD 05"},
      {loader::StationNumberLine("0000ABCZ 05\r\n").message, "AT*+QRID  0000ABCZ"},
      {loader::StationNumberLine("").message, "AT*+QRID  "},
      {loader::ClockMessage("2026-12-07 09:05:03\n", "OK\r\n"), "校对时间 2026-12-07 09:05:03\n\t\tOK\r\n"},
      {loader::ClockMessage("2026-12-07 09:05:03\n", ""), "校对时间 2026-12-07 09:05:03\n"},
      // A value holding "%1" is put in as it is, not filled again.
      {loader::ClockMessage("2026-12-07 09:05:03\n", "%1"), "校对时间 2026-12-07 09:05:03\n\t\t%1"},
  };
  // ClockMessage adds a non-empty reply after two tabs and nothing for an empty one; a value is
  // placed once and never scanned again for slots.
  for (const auto& c : cases) EXPECT_EQ(Text(c.message), c.bytes);
}

// What the firmware download and the module tools raise, against the lines the pane always showed.
TEST(Texts, GoldenDownloadAndModuleToolLines) {
  struct Case {
    Message message;
    std::string bytes;
  };
  // File names, hex dumps and reasons are placed as given; most of these keys take no value at
  // all.
  const Case cases[] = {
      {{Msg::DownloadImage, {"/tmp/app.hex"}}, "/tmp/app.hex"},
      {{Msg::DownloadSent, {"7e0a00ff"}}, "Send:7e0a00ff"},
      {{Msg::DownloadReceived, {"7e0b"}}, "7e0b"},
      {{Msg::DownloadConnectFailed, {}}, "连接失败！"},
      {{Msg::DownloadWrongPart, {}}, "器件ID不正确！"},
      {{Msg::DownloadCancelled, {}}, "下载取消"},
      {{Msg::DownloadFailed, {}}, "下载失败！"},
      {{Msg::DownloadReadOldFailed, {}},
       "读旧参数错, "
       "请检查\"当前站点号\"、\"设备编号\"是否正确。\n如果取消\"读旧数据\",下载后原有的设置参数将会被覆盖。"},
      {{Msg::DownloadGoAhead, {}}, "连接成功开始下载(Y/N)？"},
      {{Msg::ModuleConnectFailed, {}}, "连接失败!"},
      {{Msg::ModuleWrongModel, {}}, "器件型号不正确！"},
      {{Msg::ModuleGoAhead, {}}, "连接成功开始下载?"},
      {{Msg::ModuleDownloadFailed, {}}, "程序下载失败"},
      {{Msg::ModuleDownloadDone, {}}, "程序下载成功"},
      {{Msg::ModuleFileOpenError, {}}, "文件打开错误!"},
      {{Msg::ModuleReadBackDone, {}}, "读FLASH成功。"},
      {{Msg::ModuleReadBackFailed, {}}, "读FLASH失败。"},
      {{Msg::ModuleReadBackNotSaved, {"out.bin", "disk full"}}, "out.bin 写入失败: disk full"},
      {{Msg::ModuleReadBackKept, {"out.bin"}}, "out.bin 未改动，保留原文件"},
      {{Msg::ModuleReadBackNotWritten, {"out.bin"}}, "out.bin 未写入"},
      {{Msg::ImageOpened, {"/f/a.Hex"}}, "打开文件/f/a.Hex OK."},
      {{Msg::ImageCannotOpen, {"/f/a.Hex"}}, "/f/a.Hex 打开错误!"},
      {{Msg::ImageLineError, {"/f/a.Hex", "17"}}, "/f/a.Hex 文件 17 行错误!"},
      {{Msg::ImageTooManyLines, {"/f/a.Hex"}}, "/f/a.Hex 文件行太多"},
      {{Msg::ImageWrongLength, {"/f/a.Bin"}}, "/f/a.Bin 文件长度不正确"},
      {{Msg::ImageFileError, {"/f/a.Bin"}}, "/f/a.Bin 文件错误"},
      {{Msg::ProgramLoaded, {"m.hex"}}, "m.hex 文件打开OK."},
      {{Msg::ProgramLineError, {"m.hex", "12"}}, "m.hex文件 12 行错误!"},
      {{Msg::ProgramTooManyLines, {"m.hex"}}, "m.hex文件行太多!"},
      {{Msg::ProgramFileError, {"m.hex"}}, "m.hex文件错误！"},
      {{Msg::ProgramCannotOpen, {"m.hex"}}, "m.hex文件打开错误!"},
      {{Msg::ModulePortError, {}}, "串口错误"},
      {{Msg::ModuleSent, {"7e 02 03 88 00 00 "}}, "7e 02 03 88 00 00 "},
      {{Msg::ModuleAnswer, {"7e ab 00 ", "7f 0c "}}, "7e ab 00 \t7f 0c "},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.message), c.bytes) << static_cast<int>(c.message.key);
}

// Two overloads let parse cases and load cases share one call: a parse result's reason is a
// catalog message, while a load result is worded by LoadFailureText.
std::string Said(const defs::ParseResult& r) { return Text(r.reason); }
std::string Said(const defs::LoadResult& r) { return LoadFailureText(r); }

// What a menu file that does not parse makes the window say: every rule's reason, and the message
// box around it, against the bytes it has always shown.
TEST(Texts, GoldenMenuFileReasonsAndLoadFailures) {
  using defs::test::Menu;
  // Five ranges of 99 IDs each (0x0401 to 0x0463 is 99 IDs), 495 definitions in all, over the
  // limit of 400.
  const std::string many =
      "0x0401~0x0463 名称 uint1\n0x0464~0x04C6 名称 uint1\n0x04C7~0x0529 名称 uint1\n"
      "0x052A~0x058C 名称 uint1\n0x058D~0x05EF 名称 uint1\n";
  // Four ranges of 99 strings of 199 bytes: 396 definitions stay under 400, but 396 × 199 = 78804
  // bytes exceed 65535.
  const std::string wide =
      "0x0401~0x0463 名称 string 199\n0x0464~0x04C6 名称 string 199\n"
      "0x04C7~0x0529 名称 string 199\n0x052A~0x058C 名称 string 199\n";
  // The range 0x0401~0x0420 names 32 IDs under a 150-byte name, and the case expects this to pass
  // the 4000-byte limit on names and texts.
  const std::string longName = "0x0401~0x0420 " + std::string(150, 'n') + " uint1\n";
  // 200 bytes is the first length the token rules refuse ("200 bytes or more").
  const std::string token(200, 'a');
  std::string tooLong = "version:x\n[FLASH]\n";
  for (int i = 0; i < 2000; ++i) tooLong += ";\n";
  struct Case {
    std::string menu;  // GBK
    std::string bytes;
  };
  const Case cases[] = {
      {"", "the file ends before \"END\""},
      {"nothing\n", "line 1 does not begin with \"version:\""},
      {tooLong, "Line 2000 is too long! (at most 1999 lines)"},
      {Menu("0x0001\n", "", "", "", ""), "missing name"},
      {Menu("0x0001 名称\n", "", "", "", ""), "missing type"},
      {Menu("", "", "", "0x0401 名称 string\n", ""), "missing length"},
      {Menu("0x0001 " + token + "\n", "", "", "", ""), "a token of 200 bytes or more where the name should be"},
      {Menu("0x001 名称 uint1\n", "", "", "", ""), "bad ID field \"0x001\" (0xHHHH or 0xHHHH~0xHHHH)"},
      {Menu("0x0101 名称 uint1\n", "", "", "", ""), "ID \"0x0101\" outside 0x0000 < ID < 0x0100"},
      {Menu("0x0005~0x0003 名称 uint1\n", "", "", "", ""), "range \"0x0005~0x0003\" does not end above its start"},
      {Menu("", "", "", "0x0401~0x0500 名称 uint1\n", ""), "range \"0x0401~0x0500\" names more than 99 IDs"},
      {Menu("0x0001 a uint1\n", "", "", "", ""), "name \"a\" shorter than 2 bytes"},
      {Menu("0x0001 名称 类型\n", "", "", "", ""), "unknown type \"类型\""},
      {Menu("", "", "", "0x0401 名称 string 4\n", ""), "length \"4\" not from 5 to 199"},
      {Menu("", "", "", "0x0401 名称 string 10 " + token + "\n", ""), "a token of 200 bytes or more after the length"},
      {Menu("0x0001 名称 uint1 " + token + "\n", "", "", "", ""), "an option of 200 bytes or more"},
      {Menu("0x0001 名称 uint1 sufix()\n", "", "", "", ""),
       "unit \"sufix()\" must be sufix(...) with 1 to 20 characters"},
      {Menu("0x0001 名称 uint1 format(0a)\n", "", "", "", ""),
       "list \"format(0a)\" must be format(...) with 4 to 200 characters"},
      {Menu("0x0001 名称 uint1 format(2abc)\n", "", "", "", ""), "list \"format(2abc)\" does not begin with 0 or 1"},
      {Menu("0x0001 名称 uint1 选项\n", "", "", "", ""), "unknown option \"选项\""},
      {Menu("", "", "", many, ""), "more than 400 definitions"},
      {Menu("", "", "", wide, ""), "more than 65535 bytes of values"},
      {Menu("", "", "", longName, ""), "more than 4000 bytes of names and texts"},
  };
  // Each case parses into a fresh store so nothing carries from one case to the next, and every
  // case must fail.
  for (const auto& c : cases) {
    auto store = std::make_unique<defs::ParaDefStore>();
    std::string listing;
    const defs::ParseResult r = defs::ParseMenuText(c.menu, *store, listing);
    EXPECT_FALSE(r.ok) << c.bytes;
    EXPECT_EQ(Said(r), c.bytes);
  }

  // The message box: the load's own words, then which file and line, then the reason.
  auto load = [](const defs::test::ScratchDir& dir) {
    // Each load gets a fresh store and value image, so the three folders below are judged alone.
    auto store = std::make_unique<defs::ParaDefStore>();
    defs::ValueImage image;
    return Said(defs::LoadDefinitions(dir.path(), defs::kGsmFiles, *store, image));
  };
  defs::test::ScratchDir empty;
  // An empty folder: EG_menu.txt cannot be opened, so the box gives the open-error caption, then
  // the path.
  EXPECT_EQ(load(empty), "打开文件错误\ncannot open " + (empty / "EG_menu.txt").string());
  defs::test::ScratchDir blocked;
  defs::test::WriteFile(blocked / "EG_menu.txt", Menu("", "", "", "", ""));
  // A folder standing where MenuD.txt should be makes its creation fail, with the same caption and
  // "cannot create".
  std::filesystem::create_directory(blocked / "MenuD.txt");
  EXPECT_EQ(load(blocked), "打开文件错误\ncannot create " + (blocked / "MenuD.txt").string());
  defs::test::ScratchDir broken;
  // A menu that does not parse gets the file-error caption, then the file name and line of the
  // unknown type.
  defs::test::WriteFile(broken / "EG_menu.txt", Menu("0x0002 厂商 uint1\n", "0x0101 站号 uint9\n", "", "", ""));
  EXPECT_EQ(load(broken), "文件错误\nEG_menu.txt line 5: unknown type \"uint9\"");
}

}  // namespace
}  // namespace omt::console
