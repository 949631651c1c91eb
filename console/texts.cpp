/*
 * Holds the message catalogs and turns a Msg key with its arguments into text. kChinese is the
 * system table: AllKeys lists its keys, and any key missing from another language's catalog falls
 * back to it. Two atomic settings choose the language, one for general wording and one for the
 * pane. A thread-local counter kept by PaneWording scopes decides which of the two Pattern uses.
 * Fill then puts the arguments into the pattern for %1 to %9 and pads to GBK byte columns for
 * %>NN.
 */
#include "console/texts.h"

#include <atomic>
#include <span>
#include <utility>

#include "definitions/load.h"
#include "platform/text.h"

namespace omt::console {
namespace {

// Each text points at a string literal, so the string_views handed out by Find stay valid for the
// whole run.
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
    {Msg::PortSettingOk, "%1 Setting OK."},
    {Msg::PortSettingFailure, "%1 Setting Failure! (%2)"},
    {Msg::FetchingList, "Getting command items index table..."},
    {Msg::StationTelIncorrect, "[Station Tel.] is incorrect！"},
    {Msg::StationIdError, "[StationID] error!"},
    {Msg::SelectOperatedItems, "Please select operated items."},
    {Msg::WhyListNotHeld, "no parameter list is held"},
    {Msg::WhyListStopped, "the link stopped while the parameter list was fetched"},
    {Msg::WhyListNoPage, "the parameter list did not complete (no page of it arrived)"},
    {Msg::WhyListPages, "the parameter list did not complete (%1 of %2 pages arrived)"},
    {Msg::MenuFileUtf8, "%1 looks saved as UTF-8, but its names are read as GBK and will show garbled: save it as GBK "
                        "(code page 936)."},

    // --- the definitions: menu files and the cache ---
    {Msg::OpenFileError, "打开文件错误"},
    {Msg::FileError, "文件错误"},
    {Msg::DefsCannotOpen, "cannot open %1"},
    {Msg::DefsCannotCreate, "cannot create %1"},
    {Msg::MenuFileLine, "%1 line %2: %3"},
    {Msg::MenuEndsEarly, "the file ends before \"END\""},
    {Msg::MenuNoVersion, "line 1 does not begin with \"version:\""},
    {Msg::MenuTooManyLines, "Line %1 is too long! (at most %2 lines)"},
    {Msg::MenuMissingIdField, "missing ID field"},
    {Msg::MenuMissingName, "missing name"},
    {Msg::MenuMissingType, "missing type"},
    {Msg::MenuMissingLength, "missing length"},
    {Msg::MenuLongIdField, "a token of 200 bytes or more where the ID field should be"},
    {Msg::MenuLongName, "a token of 200 bytes or more where the name should be"},
    {Msg::MenuLongType, "a token of 200 bytes or more where the type should be"},
    {Msg::MenuLongLength, "a token of 200 bytes or more where the length should be"},
    {Msg::MenuBadIdField, "bad ID field \"%1\" (0xHHHH or 0xHHHH~0xHHHH)"},
    {Msg::MenuIdOutside, "ID \"%1\" outside %2 < ID < %3"},
    {Msg::MenuRangeNotAbove, "range \"%1\" does not end above its start"},
    {Msg::MenuRangeTooWide, "range \"%1\" names more than 99 IDs"},
    {Msg::MenuNameShort, "name \"%1\" shorter than 2 bytes"},
    {Msg::MenuUnknownType, "unknown type \"%1\""},
    {Msg::MenuBadLength, "length \"%1\" not from 5 to 199"},
    {Msg::MenuLongAfterLength, "a token of 200 bytes or more after the length"},
    {Msg::MenuLongOption, "an option of 200 bytes or more"},
    {Msg::MenuBadUnit, "unit \"%1\" must be sufix(...) with 1 to 20 characters"},
    {Msg::MenuBadList, "list \"%1\" must be format(...) with 4 to 200 characters"},
    {Msg::MenuListStart, "list \"%1\" does not begin with 0 or 1"},
    {Msg::MenuUnknownOption, "unknown option \"%1\""},
    {Msg::MenuTooManyDefinitions, "more than 400 definitions"},
    {Msg::MenuTooManyValueBytes, "more than 65535 bytes of values"},
    {Msg::MenuTooMuchText, "more than 4000 bytes of names and texts"},

    // --- the board's text commands, firmware, modules, the modem ---
    {Msg::ClockSet, "校对时间 %1"},
    {Msg::ClockSetAnswered, "校对时间 %1\t\t%2"},
    {Msg::RunTimeNone, "AT*+QTRT  "},
    {Msg::RunTime, "AT*+QTRT  %1  运行时间: %2天%3小时%4分%5秒"},
    {Msg::StationAnswer, "AT*+QRID  %1"},
    {Msg::StationNumbers, "AT*+QRID  %1   当前站点号,16进制: %2 %3  十进制: %4 %5"},
    {Msg::DownloadImage, "%1"},
    {Msg::DownloadSent, "Send:%1"},
    {Msg::DownloadReceived, "%1"},
    {Msg::DownloadConnectFailed, "连接失败！"},
    {Msg::DownloadWrongPart, "器件ID不正确！"},
    {Msg::DownloadCancelled, "下载取消"},
    {Msg::DownloadFailed, "下载失败！"},
    {Msg::DownloadReadOldFailed, "读旧参数错, 请检查\"当前站点号\"、\"设备编号\"是否正确。\n如果取消\"读旧数据\",下载后原有的设置参数将会被覆盖。"},
    {Msg::DownloadGoAhead, "连接成功开始下载(Y/N)？"},
    {Msg::SummaryModelSerial, "型号:%1%>30序列号:%2"},
    {Msg::SummaryGains, "厂商代码:%1%>20上行增益:%2%>40下行增益:%3"},
    {Msg::SummaryLight, "门禁:光敏%>20电池充电门限:%1%>40光补:%2"},
    {Msg::SummaryMagnetic, "门禁:磁性%>20电池充电门限:%1%>40光补:%2"},
    {Msg::SummaryLightDefault, "门禁:光敏%>20电池充电门限:默认%>40光补:%1"},
    {Msg::SummaryMagneticDefault, "门禁:磁性%>20电池充电门限:默认%>40光补:%1"},
    {Msg::SummaryDone, "-----程序下载成功-----%1"},
    {Msg::ListingValue, "%1"},
    {Msg::ListingOpenFile, "当前打开文件:%>20%1"},
    {Msg::ListingCheckDefaults, "请注意核对下载配置项目! 程序原始默认配置:"},
    {Msg::ListingCpu, "CPU%>20%1"},
    {Msg::ListingBattery, "电池充电门限%>20%1"},
    {Msg::ListingFactoryCode, "厂商代码%>20%1"},
    {Msg::ListingModel, "设备型号%>20%1"},
    {Msg::ListingSerial, "生产序列号%>20%1"},
    {Msg::ListingVersion, "软件版本%>20%1"},
    {Msg::ListingUplinkGain, "上行增益%>20%1"},
    {Msg::ListingDownlinkGain, "下行增益%>20%1"},
    {Msg::ModuleConnectFailed, "连接失败!"},
    {Msg::ModuleGoAhead, "连接成功开始下载?"},
    {Msg::ModuleWrongModel, "器件型号不正确！"},
    {Msg::ModuleDownloadFailed, "程序下载失败"},
    {Msg::ModuleDownloadDone, "程序下载成功"},
    {Msg::ModuleFileOpenError, "文件打开错误!"},
    {Msg::ModuleReadBackDone, "读FLASH成功。"},
    {Msg::ModuleReadBackFailed, "读FLASH失败。"},
    {Msg::ModuleReadBackNotSaved, "%1 写入失败: %2"},
    {Msg::ModuleReadBackKept, "%1 未改动，保留原文件"},
    {Msg::ModuleReadBackNotWritten, "%1 未写入"},
    {Msg::SmsSetUp, "短信Modem初始化"},
    {Msg::SmsSetUpFailed, "短信Modem初始化失败!\r\n短信Modem流程关闭!"},
    {Msg::SmsSetUpStopped, "短信Modem初始化终止"},
    {Msg::SmsSetUpDone, "短信Modem初始化结束"},
    {Msg::SmsBadPhone, "[Station Tel.] is incorrect！"},
    {Msg::SmsSendFailed, "短信发送失败！"},
    {Msg::SmsForeignSender, "短信来自 %1，不是终端号码，已忽略"},
    {Msg::ImageOpened, "打开文件%1 OK."},
    {Msg::ImageCannotOpen, "%1 打开错误!"},
    {Msg::ImageLineError, "%1 文件 %2 行错误!"},
    {Msg::ImageTooManyLines, "%1 文件行太多"},
    {Msg::ImageWrongLength, "%1 文件长度不正确"},
    {Msg::ImageFileError, "%1 文件错误"},
    {Msg::ProgramLoaded, "%1 文件打开OK."},
    {Msg::ProgramLineError, "%1文件 %2 行错误!"},
    {Msg::ProgramTooManyLines, "%1文件行太多!"},
    {Msg::ProgramFileError, "%1文件错误！"},
    {Msg::ProgramCannotOpen, "%1文件打开错误!"},
    {Msg::ModulePortError, "串口错误"},
    {Msg::ModuleSent, "%1"},
    {Msg::ModuleAnswer, "%1\t%2"},

    // --- the console and the window ---
    {Msg::PaneWelcome, "PCLink: Select correct serial communication port, then press [AutomaticGetAll]."},
    {Msg::PaneWelcomeHint, "Hint: Double clicking mouse or pressing right button will clear the text in [Message] window."},
    {Msg::SmsLinkClosed, "短信Modem流程关闭"},
    {Msg::SmsPagesEmptied, "Modem(SM): the six pages were emptied (%1 rows); read them again over the SMS link"},
    {Msg::EquipIdDefault, "Equip.ID set to %1, the default of model %2"},
    {Msg::EquipIdDefaultWas, "Equip.ID set to %1, the default of model %2 (was %3)"},
    {Msg::MenuFileOpenFailed, "打开菜单文件 \"%1\" 错误"},
    {Msg::MenuFileErrorLine, "错误行：%1"},
    {Msg::SettingsNotRead, "Settings not read from %1: %2; the defaults are used"},
    {Msg::AssistFormatError, "Data format error!"},
    {Msg::CrcFormatError, "数据格式错误"},
    {Msg::CrcResult, "CRC: %1"},
    {Msg::CrcBytes, "%1"},
    {Msg::SessionLogStopped, "Session log stopped: %1"},
    {Msg::DemoNote, "%1"},
    {Msg::SaveNoPort, "Save all values: no port to read the repeater on"},
    {Msg::SaveNothingWritten, "Save all values: %1; nothing written"},
    {Msg::SaveCannotWrite, "Save all values: cannot write %1: %2"},
    {Msg::SaveDone, "Saved %1 values to %2"},
    {Msg::ReadPortNotOpened, "the port did not open"},
    {Msg::ReadPartly, "only %1 of %2 values answered"},
    {Msg::NoParametersListed, "no parameters are listed"},
    {Msg::FileRefused, "%1: %2 refused, %3"},
    {Msg::CompareWhat, "Compare with file"},
    {Msg::ApplyWhat, "Apply file"},
    {Msg::CompareSame, "Compare with %1 (station %2, saved %3): every value is the same"},
    {Msg::CompareDiffers, "Compare with %1 (station %2, saved %3): %4 differ, %5 not placed on this list, %6 not in the file"},
    {Msg::PaneItem, "  %1"},
    {Msg::PaneMore, "  ... and %1 more"},
    {Msg::ApplyNothing, "Apply %1: no value to put in"},
    {Msg::ApplyPut, "Apply %1: %2 values put into the new-setting cells and ticked; press SET on %3 to send them"},
    {Msg::NotSettableReading, "a reading"},
    {Msg::NotSettable, "may not be set"},
    {Msg::MustBeOnOff, "On or Off"},
    {Msg::MustBeListItem, "one of the items of its list"},
    {Msg::CannotEncode, "cannot be sent as this parameter's type"},
    {Msg::NounEquipmentInfo, "equipment info"},
    {Msg::NounManagementInfo, "management info"},
    {Msg::NounAlarmEnables, "alarm enables"},
    {Msg::NounAlarmStates, "alarm states"},
    {Msg::NounSettings, "settings"},
    {Msg::NounStatusValues, "status values"},
    {Msg::NounPage, "page"},
    {Msg::OpParameterList, "Parameter list"},
    {Msg::OpAllValues, "All values"},
    {Msg::OpFullRead, "Full read"},
    {Msg::OpGet, "GET %1"},
    {Msg::OpSet, "SET %1"},
    {Msg::Seconds, "%1 s"},
    {Msg::ThePort, "the port"},
    {Msg::ActOpening, "%1: opening %2"},
    {Msg::ListPage, "page %1"},
    {Msg::ListPageOf, "page %1 of %2"},
    {Msg::ActListPage, "%1: parameter list, %2"},
    {Msg::ActList, "%1: parameter list"},
    {Msg::ActAnswered, "%1: %2 of %3 answered"},
    {Msg::ActNotStarted, "%1: not started"},
    {Msg::ActStopped, "%1: stopped"},
    {Msg::ActNoAnswer, "%1: no answer on %2"},
    {Msg::ActListIncomplete, "%1: the parameter list did not complete (%2 did not come)"},
    {Msg::ActParameters, "%1: %2 parameters"},
    {Msg::ActNothingToSend, "%1: nothing to send"},
    {Msg::SumDoneRead, "%1 done: %2 read"},
    {Msg::SumDoneAnswered, "%1 done: %2 answered"},
    {Msg::SumStoppedRead, "%1: stopped, %2 read"},
    {Msg::SumStoppedAnswered, "%1: stopped, %2 answered"},
    {Msg::SumNoAnswer, ", %1 did not answer"},
    {Msg::SumRuleRefused, ", %1 refused by the field's rules"},
    {Msg::SumNotSent, ", %1 not sent"},
    {Msg::TimeRunning, "%1  %2"},
    {Msg::TimeTook, "%1  took %2"},
    {Msg::NoteProtocolSilent, "The board answered AT*+QRID but not the protocol request on %1: check that it speaks "
                              "the monitoring protocol on this line"},
    {Msg::NoteNothingBack, "Nothing came back on %1: check the cable, the port, and that the board is powered"},
    {Msg::NoteNoList, "Replies came, but not the parameter list: check StationID and Equip.ID"},
    {Msg::Busy, "Busy: %1 holds the port; %2 was not started"},
    {Msg::BusyTransaction, "another transaction"},
    {Msg::BusyExchange, "an exchange"},
    {Msg::BusyDownload, "the download"},
    {Msg::BusyModuleCommand, "the module command"},
    {Msg::BusyModuleDownload, "the module download"},
    {Msg::BusyModuleReadBack, "the module read-back"},
    {Msg::Waiting, "Waiting: %1 runs between two rounds of continuous query"},
    {Msg::ActWaiting, "%1: %2 answered, waiting for %3 answers"},
    {Msg::MemoNotSent, "not sent: the value does not fit this field"},
    {Msg::MemoNotSentStation, "not sent: a station number takes 8 hexadecimal digits"},
    {Msg::OpFirmwareDownload, "Firmware download"},
    {Msg::OpModuleDownload, "Module download"},
    {Msg::OpModuleReadBack, "Module read-back"},
    {Msg::DownloadDone, "%1 done"},
    {Msg::DownloadStopped, "%1: stopped"},
    {Msg::StatusDownloadFailed, "%1 failed: %2"},
    {Msg::WhyPortLost, "the port went away or did not open"},
    {Msg::WhyNoAnswer, "the device did not answer"},
    {Msg::CaptionOutcomes, "Latest outcomes"},
    {Msg::HintOutcomes, "Click for the latest outcomes"},
    {Msg::NoOutcomesYet, "Nothing has ended yet"},
    {Msg::CellRefused, "\"%1\" refused"},
    {Msg::CellCut, "\"%1\" cut to \"%2\""},
    {Msg::FieldTakes, "%1: this field takes %2"},
    {Msg::NoPlotPanel, "No plot panel in this front end"},
    {Msg::CaptionNotice, "提示"},
    {Msg::CaptionMessage, "Message"},
    {Msg::NoEquipmentId, "设备编号未填写！"},
    {Msg::NoFileOpened, "未打开文件"},
    {Msg::ApplyOtherIdentity, "The file holds another station or equipment number:%1\n\nPut these into the new-setting cells too?"},
    {Msg::CannotWriteLog, "Cannot write log.txt"},
    {Msg::SettingsNotSaved, "Settings not saved: cannot write %1: %2"},
    {Msg::SettingsFolderNotMade, "its folder cannot be made"},
    {Msg::UnknownError, "Unknown error"},
    {Msg::CaptionExportCsv, "Export CSV"},
    {Msg::ExportCannotWrite, "Cannot write %1: %2"},
    {Msg::CsvNotWritten, "CSV not written: cannot write %1: %2"},
    {Msg::CsvWrittenOne, "CSV written: %1 (%2 reading, the last %3)"},
    {Msg::CsvWrittenMany, "CSV written: %1 (%2 readings, the last %3)"},
    {Msg::PaneNoEvents, "No events yet (traffic is hidden)"},
    {Msg::PaneNoTraffic, "No traffic yet (events are hidden)"},
    {Msg::PaneCleared, "%1 line(s) cleared: right-click and choose Undo clear (Ctrl+Z)"},
    {Msg::RuleDigits3, "up to 3 digits"},
    {Msg::RuleText20, "up to 20 bytes of text"},
    {Msg::RuleHex8, "8 hexadecimal digits"},
    {Msg::RuleDigit1, "1 digit"},
    {Msg::RuleDigits5, "up to 5 digits"},
    {Msg::RuleDigits20, "up to 20 digits"},
    {Msg::RuleWhole0To90, "whole numbers from 0 to 90"},
    {Msg::RuleWhole0To50, "whole numbers from 0 to 50"},
    {Msg::RuleWholeDbm, "whole numbers from -99 to 60"},
    {Msg::RuleTenths, "a digit, a point and a digit (such as 2.5)"},
    {Msg::RuleBelow65536, "whole numbers below 65536"},
    {Msg::RuleHex4, "up to 4 hexadecimal digits"},
    {Msg::RuleWithUnit, "%1 (%2)"},

    // --- saved values: snapshot files, comparing and applying ---
    {Msg::RowChanged, "%1 %2: \"%3\" now, \"%4\" in the file"},
    {Msg::RowOtherName, "%1 %2: %3 is %4 on this list"},
    {Msg::RowOtherGrid, "%1 %2: %3 is on %4 on this list, not %5"},
    {Msg::RowNotListed, "%1 %2: not on this list"},
    {Msg::RowNotInFile, "%1 %2: not in the file"},
    {Msg::RowNoValue, "%1 %2: no value in the file"},
    {Msg::RowNotSettable, "%1 %2: cannot be set"},
    {Msg::RowIdentityKept, "%1 %2: identity row left as it is"},
    {Msg::RowRefused, "%1 %2: \"%3\" refused by the edit rules"},
    {Msg::RowRefusedWhy, "%1 %2: \"%3\" refused by the edit rules (%4)"},
    {Msg::SnapshotAtLine, "line %1: %2"},
    {Msg::SnapshotFileSays, "%1"},
    {Msg::SnapshotTooLarge, "larger than %1 bytes"},
    {Msg::SnapshotLineTooLong, "line longer than %1 bytes"},
    {Msg::SnapshotNotUtf8, "not UTF-8 text"},
    {Msg::SnapshotControlChar, "control character in the line"},
    {Msg::SnapshotEndsAtMarker, "the file ends where the snapshot marker should be"},
    {Msg::SnapshotEndsAtHeader, "the file ends where the \"%1\" line should be"},
    {Msg::SnapshotEndsAtColumns, "the file ends where the column titles should be"},
    {Msg::SnapshotEndsAtRow, "the file ends where a row or the end line should be"},
    {Msg::SnapshotNotSnapshot, "not a snapshot file"},
    {Msg::SnapshotBadVersion, "unreadable format version \"%1\""},
    {Msg::SnapshotNewerVersion, "format version %1 is newer than this program reads (%2)"},
    {Msg::SnapshotExpectedHeader, "expected the \"%1\" line"},
    {Msg::SnapshotOneValue, "expected one value after \"%1\""},
    {Msg::SnapshotBadEscapeIn, "bad escape in \"%1\""},
    {Msg::SnapshotBadStation, "station number \"%1\" is not up to 8 hex digits"},
    {Msg::SnapshotBadEquipment, "equipment number \"%1\" is not 0 to 255"},
    {Msg::SnapshotBadDate, "date \"%1\" is not YYYY-MM-DD HH:MM:SS"},
    {Msg::SnapshotExpectedColumns, "expected the column titles ID, Grid, Name, Value, Unit"},
    {Msg::SnapshotExpectedCount, "expected the row count after \"end\""},
    {Msg::SnapshotBadCount, "unreadable row count \"%1\""},
    {Msg::SnapshotCountDiffers, "the end line counts %1 rows, the file has %2"},
    {Msg::SnapshotFieldCount, "expected 5 tab-separated fields, found %1"},
    {Msg::SnapshotTooManyRows, "more than %1 rows"},
    {Msg::SnapshotBadId, "parameter ID \"%1\" is not 0x0000 to 0x0fff"},
    {Msg::SnapshotUnknownGrid, "unknown grid \"%1\""},
    {Msg::SnapshotBadEscape, "bad escape"},
    {Msg::SnapshotEmptyName, "the name is empty"},
    {Msg::SnapshotRepeatedId, "%1 already on line %2"},
    {Msg::SnapshotTextAfterEnd, "text after the end line"},
    {Msg::SnapshotHeaderNotUtf8, "family or source is not UTF-8 text"},
    {Msg::SnapshotIdTooWide, "parameter ID %1 is wider than 12 bits"},
    {Msg::SnapshotIdTwice, "%1 is listed twice"},
    {Msg::SnapshotNoName, "%1 has no name"},
    {Msg::SnapshotNoGrid, "%1 has no grid"},
    {Msg::SnapshotRowNotUtf8, "%1 holds text that is not UTF-8"},
    {Msg::SnapshotRowTooLong, "%1 is too long for one line"},
    {Msg::LogNoFolder, "no log folder given"},
    {Msg::LogFolderNotMade, "cannot create the log folder %1: %2"},
    {Msg::LogFileError, "%1: %2"},
    {Msg::LogCannotWrite, "cannot write %1: %2"},
    {Msg::LogCannotRemove, "cannot remove %1: %2"},
    {Msg::LogLinesDropped, "(%1 lines not logged: the disk did not keep up)"},
};
// clang-format on

// English for the keys whose system text is not English; a key missing here is worded by its
// system text, which is English already (so each English sentence is written once).
constexpr const char kTelIncorrect[] = "[Station Tel.] is incorrect!";
// Used by both the firmware and the module connect failures, so one sentence serves two keys;
// kTelIncorrect likewise serves StationTelIncorrect and SmsBadPhone.
constexpr const char kConnectFailed[] = "Connection failed!";

// clang-format off
constexpr Entry kEnglish[] = {
    // --- the repeater protocol ---
    {Msg::DataError, "Data error"},
    {Msg::SetRefused, "Setting failed, error code:%1"},
    {Msg::AlarmRaised, "Alarm raised----StationID:%1, Equip.ID:%2   Time:%3  %4"},
    {Msg::AlarmCleared, "Alarm cleared----StationID:%1, Equip.ID:%2   Time:%3  %4"},
    {Msg::ReportOpening, "Station opening report, time: %1"},
    {Msg::ReportInspection, "Inspection report, time: %1"},
    {Msg::ReportRepair, "Repair report, time: %1"},
    {Msg::ReportConfig, "Configuration change report, time: %1"},
    {Msg::StationTelIncorrect, kTelIncorrect},

    // --- the definitions: menu files and the cache ---
    {Msg::OpenFileError, "Cannot open the file"},
    {Msg::FileError, "File error"},

    // --- the board's text commands, firmware, modules, the modem ---
    {Msg::ClockSet, "Clock set %1"},
    {Msg::ClockSetAnswered, "Clock set %1\t\t%2"},
    {Msg::RunTime, "AT*+QTRT  %1  Run time: %2 d %3 h %4 min %5 s"},
    {Msg::StationNumbers, "AT*+QRID  %1   StationID, hexadecimal: %2 %3  decimal: %4 %5"},
    {Msg::DownloadConnectFailed, kConnectFailed},
    {Msg::DownloadWrongPart, "Wrong part ID!"},
    {Msg::DownloadCancelled, "Download cancelled"},
    {Msg::DownloadFailed, "Download failed!"},
    {Msg::DownloadReadOldFailed, "Reading the old settings failed: check \"StationID\" and \"Equip.ID\".\n"
                                 "Without \"Read old data\" the download overwrites the settings on the board."},
    {Msg::DownloadGoAhead, "Connected. Start the download (Y/N)?"},
    {Msg::SummaryModelSerial, "Model:%1%>30Serial number:%2"},
    {Msg::SummaryGains, "Factory code:%1%>20Uplink gain:%2%>40Downlink gain:%3"},
    {Msg::SummaryLight, "Door: light%>20Battery threshold:%1%>40Optical comp.:%2"},
    {Msg::SummaryMagnetic, "Door: magnetic%>20Battery threshold:%1%>40Optical comp.:%2"},
    {Msg::SummaryLightDefault, "Door: light%>20Battery threshold:default%>40Optical comp.:%1"},
    {Msg::SummaryMagneticDefault, "Door: magnetic%>20Battery threshold:default%>40Optical comp.:%1"},
    {Msg::SummaryDone, "-----Program downloaded-----%1"},
    {Msg::ListingOpenFile, "Open file:%>20%1"},
    {Msg::ListingCheckDefaults, "Check the download settings! The program's own defaults:"},
    {Msg::ListingBattery, "Battery threshold%>20%1"},
    {Msg::ListingFactoryCode, "Factory code%>20%1"},
    {Msg::ListingModel, "Model%>20%1"},
    {Msg::ListingSerial, "Serial number%>20%1"},
    {Msg::ListingVersion, "Software version%>20%1"},
    {Msg::ListingUplinkGain, "Uplink gain%>20%1"},
    {Msg::ListingDownlinkGain, "Downlink gain%>20%1"},
    {Msg::ModuleConnectFailed, kConnectFailed},
    {Msg::ModuleGoAhead, "Connected. Start the download?"},
    {Msg::ModuleWrongModel, "Wrong module model!"},
    {Msg::ModuleDownloadFailed, "Program download failed"},
    {Msg::ModuleDownloadDone, "Program downloaded"},
    {Msg::ModuleFileOpenError, "Cannot open the file!"},
    {Msg::ModuleReadBackDone, "FLASH read."},
    {Msg::ModuleReadBackFailed, "Reading the FLASH failed."},
    {Msg::ModuleReadBackNotSaved, "%1 not written: %2"},
    {Msg::ModuleReadBackKept, "%1 unchanged, the file is kept as it was"},
    {Msg::ModuleReadBackNotWritten, "%1 not written"},
    {Msg::SmsSetUp, "Setting up the SMS modem"},
    {Msg::SmsSetUpFailed, "SMS modem set-up failed!\r\nSMS modem link closed!"},
    {Msg::SmsSetUpStopped, "SMS modem set-up stopped"},
    {Msg::SmsSetUpDone, "SMS modem set up"},
    {Msg::SmsBadPhone, kTelIncorrect},
    {Msg::SmsSendFailed, "Sending the short message failed!"},
    {Msg::SmsForeignSender, "Short message from %1 ignored: not the station's telephone"},
    {Msg::ImageOpened, "Opened file %1 OK."},
    {Msg::ImageCannotOpen, "%1 cannot be opened!"},
    {Msg::ImageLineError, "%1: error in line %2!"},
    {Msg::ImageTooManyLines, "%1: too many lines"},
    {Msg::ImageWrongLength, "%1: the file's length is wrong"},
    {Msg::ImageFileError, "%1: file error"},
    {Msg::ProgramLoaded, "%1 opened OK."},
    {Msg::ProgramLineError, "%1: error in line %2!"},
    {Msg::ProgramTooManyLines, "%1: too many lines!"},
    {Msg::ProgramFileError, "%1: file error!"},
    {Msg::ProgramCannotOpen, "%1 cannot be opened!"},
    {Msg::ModulePortError, "Serial port error"},

    // --- the console and the window ---
    {Msg::SmsLinkClosed, "SMS modem link closed"},
    {Msg::MenuFileOpenFailed, "Cannot open the menu file \"%1\""},
    {Msg::MenuFileErrorLine, "Error in line: %1"},
    {Msg::CrcFormatError, "Data format error"},
    {Msg::CaptionNotice, "Notice"},
    {Msg::NoEquipmentId, "Equip.ID is not filled in!"},
    {Msg::NoFileOpened, "No file opened"},
};
// clang-format on

struct Catalog {
  // A language may have at most one row in kCatalogs; PatternIn and HasOwnText look only at the
  // first row that matches.
  Language language;
  // A view over a static array; the table is not copied.
  std::span<const Entry> entries;
};

// One row per language that has texts of its own.
constexpr Catalog kCatalogs[] = {{Language::Chinese, kChinese}, {Language::English, kEnglish}};

// Atomic, so the language can be switched and read from different threads without a lock; both
// settings start as Chinese.
std::atomic<Language> gLanguage{Language::Chinese};
// A separate setting lets the pane be worded in another language than the rest of the console.
std::atomic<Language> gPaneLanguage{Language::Chinese};
// Inside InPaneLanguage: how many scopes of this thread word for the pane.
thread_local int tPaneScopes = 0;

// Scans linearly in table order and returns the first match. An absent key yields an empty view,
// which PatternIn and HasOwnText take to mean the language has no text of its own.
std::string_view Find(std::span<const Entry> entries, Msg key) {
  for (const auto& e : entries)
    if (e.key == key) return e.text;
  return {};
}

// Tries the chosen language's own catalog first and then kChinese. For Chinese a missing key is
// therefore searched twice, and a key found in neither catalog gives an empty pattern, which Fill
// turns into "".
std::string_view PatternIn(Language language, Msg key) {
  for (const auto& c : kCatalogs)
    if (c.language == language)
      if (auto text = Find(c.entries, key); !text.empty()) return text;
  return Find(kChinese, key);
}

const std::vector<Msg>& AllKeys() {
  // Built once on the first call, with thread-safe static initialisation, and kept in kChinese
  // order; a key that appeared twice in that table would be listed twice.
  static const std::vector<Msg> keys = [] {
    std::vector<Msg> out;
    for (const auto& e : kChinese) out.push_back(e.key);
    return out;
  }();
  return keys;
}

}  // namespace

// Only later calls to Text pick up the change; texts already shown keep their old wording until
// they are rebuilt.
void SetLanguage(Language language) { gLanguage.store(language); }
Language CurrentLanguage() { return gLanguage.load(); }
void SetPaneLanguage(Language language) { gPaneLanguage.store(language); }
Language PaneLanguage() { return gPaneLanguage.load(); }

// Accepts only the exact lowercase codes "zh" and "en"; any other code, empty or upper case
// included, gives nullopt so the caller keeps its setting.
std::optional<Language> ParseLanguage(std::string_view code) {
  if (code == "zh") return Language::Chinese;
  if (code == "en") return Language::English;
  return std::nullopt;
}

// Every language other than English maps to "zh", so ParseLanguage(LanguageCode(x)) gives x back
// for both languages.
const char* LanguageCode(Language language) { return language == Language::English ? "en" : "zh"; }

// Saves the thread's count from before this scope and raises it by one. The destructor restores
// the saved value instead of decrementing, so scopes on one thread must end in reverse order, as
// stack objects do.
PaneWording::PaneWording() : saved_(tPaneScopes++) {}
PaneWording::~PaneWording() { tPaneScopes = saved_; }

// The pane language applies while any PaneWording scope is alive on the calling thread; other
// threads keep the general language.
std::string_view Pattern(Msg key) { return PatternIn(tPaneScopes > 0 ? gPaneLanguage.load() : gLanguage.load(), key); }

std::string Fill(std::string_view pattern, const std::vector<std::string>& args) {
  // The bounds check lets the placeholder tests look ahead safely near the end of the pattern.
  auto digit = [&](size_t i) { return i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; };
  std::string out;
  // The output is usually about as long as the pattern, so one reservation avoids most regrowth.
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    // "%>NN": spaces up to byte column NN of the GBK form, so columns line up in either language.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '>' && digit(i + 2) && digit(i + 3)) {
      // For "CPU%>20%1" the text so far is "CPU", 3 bytes, so 17 spaces follow before the first
      // argument.
      const size_t column = static_cast<size_t>((pattern[i + 2] - '0') * 10 + (pattern[i + 3] - '0'));
      const size_t have = platform::GbkLength(out);
      // When the text already reaches or passes the column, nothing is added and the rest follows
      // directly.
      if (have < column) out.append(column - have, ' ');
      // Skips the '>' and both digits; the loop's own increment then moves past the last digit.
      i += 3;
      continue;
    }
    // Only one digit is read, so "%10" is the first argument followed by a literal '0', and "%0"
    // is not a placeholder.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(pattern[i + 1] - '1');
      // When the index has no argument, the '%' is copied literally and the digit follows on the
      // next pass; "%3" with two arguments stays "%3".
      if (n < args.size()) {
        out += args[n];
        ++i;
        continue;
      }
    }
    // Every other byte is copied as it is, so multi-byte UTF-8 passes through unchanged.
    out += pattern[i];
  }
  return out;
}

// Looks up the pattern in the language current for this thread, then fills in the message's own
// arguments.
std::string Text(const Message& m) { return Fill(Pattern(m.key), m.args); }

std::string LoadFailureText(const defs::LoadResult& r) {
  // The headline alone when no detail key is set.
  std::string text = Text(r.message);
  if (r.detail.key == Msg::None) return text;
  Message detail = r.detail;
  if (r.reason.key != Msg::None) detail.args.push_back(Text(r.reason));
  // The headline and the detail go on separate lines.
  return text + "\n" + Text(detail);
}

std::string PaneText(const Message& m) {
  // Words the message in the pane's language, whatever the general setting is, by running Text
  // inside the pane scope.
  return InPaneLanguage([&] { return Text(m); });
}

// Views the static vector from AllKeys, so the span stays valid for the whole run.
std::span<const Msg> CatalogKeys() { return AllKeys(); }

bool HasOwnText(Language language, Msg key) {
  for (const auto& c : kCatalogs)
    if (c.language == language) return !Find(c.entries, key).empty();
  // A language with no row in kCatalogs has no texts of its own.
  return false;
}

}  // namespace omt::console
