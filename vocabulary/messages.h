#pragma once
// What the core tells the operator, as a key and its values rather than a sentence: the console's
// catalog (console/texts.h) turns a message into the words of the chosen language.
#include <cstdint>
#include <string>
#include <vector>

namespace omt {

// One key per operator text. Each part of the terminal keeps its keys in its own block.
enum class Msg : uint16_t {
  None = 0,

  // --- the repeater protocol: link, lists, replies, reports (protocol/) ---
  DataError,         // "数据错误"
  SetRefused,        // %1: the error code
  AlarmRaised,       // %1 station (8 hex digits), %2 equipment (2 hex digits), %3 time, %4 names
  AlarmCleared,      // as AlarmRaised
  ReportOpening,     // %1: time
  ReportInspection,  // %1: time
  ReportRepair,      // %1: time
  ReportConfig,      // %1: time
  ListComplete,
  ListFailed,
  ListFailedSms,
  PortLost,            // %1: the port
  PortSettingOk,       // %1: the port
  PortSettingFailure,  // %1: the port, %2: why
  FetchingList,
  StationTelIncorrect,
  StationIdError,       // a message box
  SelectOperatedItems,  // a message box
  MenuFileUtf8,         // %1: a definition or model file that looks saved as UTF-8
  WhyListNotHeld,       // why a list worker ended without a whole list (the port: ReadPortNotOpened)
  WhyListStopped,       //
  WhyListNoPage,        //
  WhyListPages,         // %1 pages arrived, %2 announced

  // --- the definitions: menu files and the cache (definitions/) ---
  OpenFileError,           // a message box: the menu file or its listing cannot be opened
  FileError,               // a message box: the menu file breaks its grammar
  DefsCannotOpen,          // %1: path
  DefsCannotCreate,        // %1: path
  MenuFileLine,            // %1 file, %2 line, %3 the reason (a Menu... key) worded
  MenuEndsEarly,           //
  MenuNoVersion,           //
  MenuTooManyLines,        // %1 the line reached, %2 the most lines a file may have
  MenuMissingIdField,      //
  MenuMissingName,         //
  MenuMissingType,         //
  MenuMissingLength,       //
  MenuLongIdField,         // a token of 200 bytes or more where the ID field should be
  MenuLongName,            // as MenuLongIdField, for the name
  MenuLongType,            // as MenuLongIdField, for the type
  MenuLongLength,          // as MenuLongIdField, for the length
  MenuBadIdField,          // %1: the token
  MenuIdOutside,           // %1 the token, %2 %3 the section's bounds (0xHHHH)
  MenuRangeNotAbove,       // %1: the token
  MenuRangeTooWide,        // %1: the token
  MenuNameShort,           // %1: the name
  MenuUnknownType,         // %1: the token
  MenuBadLength,           // %1: the token
  MenuLongAfterLength,     //
  MenuLongOption,          //
  MenuBadUnit,             // %1: the token
  MenuBadList,             // %1: the token
  MenuListStart,           // %1: the token
  MenuUnknownOption,       // %1: the token
  MenuTooManyDefinitions,  //
  MenuTooManyValueBytes,   //
  MenuTooMuchText,         //

  // --- the board's text commands, firmware, modules, the modem (loader/, modules/, modem/) ---
  ClockSet,                // %1: the time sent, as the request carries it (its line feed included)
  ClockSetAnswered,        // %1: as ClockSet, %2: the board's answer
  RunTimeNone,             // the run-time request went unanswered
  RunTime,                 // %1 the answer as received, %2 days, %3 hours, %4 minutes, %5 seconds
  StationAnswer,           // %1: what the board answered (or its station field when it is not hexadecimal)
  StationNumbers,          // %1 station (as received), %2 station (8 hex digits), %3 equipment (2), %4 %5 decimal
  DownloadImage,           // %1: the image's file, the download's first line
  DownloadSent,            // %1: the read-old query in hexadecimal
  DownloadReceived,        // %1: the board's answer in hexadecimal
  DownloadConnectFailed,   //
  DownloadWrongPart,       //
  DownloadCancelled,       //
  DownloadFailed,          //
  DownloadReadOldFailed,   //
  DownloadGoAhead,         // a question, the firmware's and the module program's
  SummaryModelSerial,      // %1 model, %2 serial number
  SummaryGains,            // %1 factory code, %2 uplink gain, %3 downlink gain
  SummaryLight,            // %1 battery threshold, %2 optical compensation
  SummaryMagnetic,         // as SummaryLight
  SummaryLightDefault,     // %1: optical compensation
  SummaryMagneticDefault,  // as SummaryLightDefault
  SummaryDone,             // %1: time
  ListingValue,            // %1: a line of the image listing without words (the time, blank lines)
  ListingOpenFile,         // %1: path
  ListingCheckDefaults,
  ListingCpu,           // %1: chip
  ListingBattery,       // %1: threshold
  ListingFactoryCode,   // %1
  ListingModel,         // %1
  ListingSerial,        // %1
  ListingVersion,       // %1
  ListingUplinkGain,    // %1
  ListingDownlinkGain,  // %1
  ModuleConnectFailed,
  ModuleGoAhead,
  ModuleWrongModel,  // a message box
  ModuleDownloadFailed,
  ModuleDownloadDone,
  ModuleFileOpenError,
  ModuleReadBackDone,
  ModuleReadBackFailed,
  ModuleReadBackNotSaved,    // %1 file, %2 why
  ModuleReadBackKept,        // %1: file
  ModuleReadBackNotWritten,  // %1: file
  SmsSetUp,
  SmsSetUpFailed,
  SmsSetUpStopped,
  SmsSetUpDone,
  SmsBadPhone,
  SmsSendFailed,
  SmsForeignSender,     // %1: the sender's number
  ImageOpened,          // %1: the firmware image's path
  ImageCannotOpen,      // %1: path
  ImageLineError,       // %1 path, %2 line
  ImageTooManyLines,    // %1: path
  ImageWrongLength,     // %1: path
  ImageFileError,       // %1: path
  ProgramLoaded,        // %1: the module program file
  ProgramLineError,     // %1 file, %2 lines accepted
  ProgramTooManyLines,  // %1: file
  ProgramFileError,     // %1: file
  ProgramCannotOpen,    // %1: file
  ModulePortError,
  ModuleSent,    // %1: the request in hexadecimal
  ModuleAnswer,  // %1 the request, %2 the reply, in hexadecimal

  // --- the console and the window (console/, gui/) ---
  // The pane
  PaneWelcome,      // the first line of a fresh pane
  PaneWelcomeHint,  // its second line
  SmsLinkClosed,
  SmsPagesEmptied,     // %1: rows emptied
  EquipIdDefault,      // %1 number, %2 model item
  EquipIdDefaultWas,   // as EquipIdDefault, %3 the number typed before
  MenuFileOpenFailed,  // %1: the file
  MenuFileErrorLine,   // %1: the line
  SettingsNotRead,     // %1 file, %2 why
  AssistFormatError,
  CrcFormatError,
  CrcResult,          // %1: four hexadecimal digits, low byte first
  CrcBytes,           // %1: the bytes checked, in hexadecimal
  SessionLogStopped,  // %1: why
  DemoNote,           // %1: a line of the demo's own
  SaveNoPort,
  SaveNothingWritten,  // %1: why
  SaveCannotWrite,     // %1 file, %2 why
  SaveDone,            // %1 values, %2 file
  ReadPortNotOpened,
  ReadPartly,  // %1 answered, %2 planned
  NoParametersListed,
  FileRefused,  // %1 what, %2 file, %3 why
  CompareWhat,
  ApplyWhat,
  CompareSame,     // %1 file, %2 station, %3 saved
  CompareDiffers,  // as CompareSame, %4 differ, %5 not placed, %6 not in the file
  PaneItem,        // %1: one item under a heading
  PaneMore,        // %1: items not shown
  ApplyNothing,    // %1: file
  ApplyPut,        // %1 file, %2 values, %3 pages
  NotSettableReading,
  NotSettable,
  MustBeOnOff,
  MustBeListItem,
  CannotEncode,
  // The status bar
  NounEquipmentInfo,
  NounManagementInfo,
  NounAlarmEnables,
  NounAlarmStates,
  NounSettings,
  NounStatusValues,
  NounPage,
  OpParameterList,
  OpAllValues,
  OpFullRead,
  OpGet,    // %1: page noun
  OpSet,    // %1: page noun
  Seconds,  // %1: seconds with one decimal
  ThePort,
  ActOpening,          // %1 operation, %2 port
  ListPage,            // %1: page
  ListPageOf,          // %1 page, %2 pages
  ActListPage,         // %1 operation, %2 ListPage or ListPageOf
  ActList,             // %1: operation
  ActAnswered,         // %1 operation, %2 answered, %3 planned
  ActNotStarted,       // %1: operation
  ActStopped,          // %1: operation
  ActNoAnswer,         // %1 operation, %2 port
  ActListIncomplete,   // %1 operation, %2 ListPage or ListPageOf
  ActParameters,       // %1 operation, %2 count
  ActNothingToSend,    // %1: operation
  SumDoneRead,         // %1 operation, %2 count
  SumDoneAnswered,     // as SumDoneRead
  SumStoppedRead,      // as SumDoneRead
  SumStoppedAnswered,  // as SumDoneRead
  SumNoAnswer,         // %1: count, appended to a summary
  SumRuleRefused,      // %1: count, appended to a summary
  SumNotSent,          // %1: count, appended to a summary
  TimeRunning,         // %1 port, %2 Seconds
  TimeTook,            // %1 port, %2 Seconds
  NoteProtocolSilent,  // %1: port
  NoteNothingBack,     // %1: port
  NoteNoList,
  Busy,  // %1 holder, %2 what was not started
  BusyTransaction,
  BusyExchange,
  BusyDownload,
  BusyModuleCommand,
  BusyModuleDownload,
  BusyModuleReadBack,
  Waiting,             // %1: what waits for the round of continuous query to end
  ActWaiting,          // %1 operation, %2 answered, %3 answers outstanding
  MemoNotSent,         // a row's memo: its value was not sent
  MemoNotSentStation,  // ... a station number not eight digits long
  OpFirmwareDownload,
  OpModuleDownload,
  OpModuleReadBack,
  DownloadDone,          // %1: operation
  DownloadStopped,       // %1: operation
  StatusDownloadFailed,  // %1 operation, %2 why
  WhyPortLost,
  WhyNoAnswer,
  CaptionOutcomes,
  HintOutcomes,
  NoOutcomesYet,
  CellRefused,  // %1: typed text
  CellCut,      // %1 typed text, %2 kept text
  FieldTakes,   // %1 CellRefused or CellCut, %2 the field's rule
  NoPlotPanel,
  // Message boxes
  CaptionNotice,
  CaptionMessage,
  NoEquipmentId,
  NoFileOpened,
  ApplyOtherIdentity,  // %1: the differing rows, each after a line break
  CannotWriteLog,
  SettingsNotSaved,  // %1 file, %2 why
  SettingsFolderNotMade,
  UnknownError,
  // The window's plot panel and pane
  CaptionExportCsv,
  ExportCannotWrite,  // %1 file, %2 why
  CsvNotWritten,      // %1 file, %2 why
  CsvWrittenOne,      // %1 file, %2 count, %3 span
  CsvWrittenMany,     // as CsvWrittenOne
  PaneNoEvents,
  PaneNoTraffic,
  PaneCleared,  // %1: lines cleared
  // What a field of the grids takes
  RuleDigits3,
  RuleText20,
  RuleHex8,
  RuleDigit1,
  RuleDigits5,
  RuleDigits20,
  RuleWhole0To90,
  RuleWhole0To50,
  RuleWholeDbm,
  RuleTenths,
  RuleBelow65536,
  RuleHex4,
  RuleWithUnit,  // %1 the rule, %2 the unit

  // --- saved values: snapshot files, comparing and applying (records/) ---
  // A row of a comparison or a plan: %1 its ID, %2 its name
  RowChanged,       // %3 the value now, %4 the file's
  RowOtherName,     // %3 the ID, %4 the name of the row on this list with that ID
  RowOtherGrid,     // %3 the ID, %4 the grid of the row on this list with that ID, %5 the file's grid
  RowNotListed,     //
  RowNotInFile,     //
  RowNoValue,       //
  RowNotSettable,   //
  RowIdentityKept,  //
  RowRefused,       // %3 the file's value
  RowRefusedWhy,    // as RowRefused, %4 what the edit rules said
  // Why a snapshot file was refused
  SnapshotAtLine,          // %1 line, %2 the reason as worded
  SnapshotFileSays,        // %1: the file system's own words
  SnapshotTooLarge,        // %1: bytes
  SnapshotLineTooLong,     // %1: bytes
  SnapshotNotUtf8,         //
  SnapshotControlChar,     //
  SnapshotEndsAtMarker,    //
  SnapshotEndsAtHeader,    // %1: the header line's key
  SnapshotEndsAtColumns,   //
  SnapshotEndsAtRow,       //
  SnapshotNotSnapshot,     //
  SnapshotBadVersion,      // %1: the version field, shown
  SnapshotNewerVersion,    // %1 the file's version, %2 the newest this program reads
  SnapshotExpectedHeader,  // %1: the header line's key
  SnapshotOneValue,        // %1: the header line's key
  SnapshotBadEscapeIn,     // %1: the field, shown
  SnapshotBadStation,      // %1: the field, shown
  SnapshotBadEquipment,    // %1: the field, shown
  SnapshotBadDate,         // %1: the field, shown
  SnapshotExpectedColumns,
  SnapshotExpectedCount,  //
  SnapshotBadCount,       // %1: the field, shown
  SnapshotCountDiffers,   // %1 the end line's count, %2 the rows read
  SnapshotFieldCount,     // %1: fields found
  SnapshotTooManyRows,    // %1: the most rows a file holds
  SnapshotBadId,          // %1: the field, shown
  SnapshotUnknownGrid,    // %1: the field, shown
  SnapshotBadEscape,      //
  SnapshotEmptyName,      //
  SnapshotRepeatedId,     // %1 ID, %2 the line it was first on
  SnapshotTextAfterEnd,   //
  // Why a snapshot was not written: %1 the row's ID
  SnapshotHeaderNotUtf8,  //
  SnapshotIdTooWide,      //
  SnapshotIdTwice,        //
  SnapshotNoName,         //
  SnapshotNoGrid,         //
  SnapshotRowNotUtf8,     //
  SnapshotRowTooLong,     //
  // Why the session log stopped
  LogNoFolder,       //
  LogFolderNotMade,  // %1 folder, %2 the system's words
  LogFileError,      // %1 file, %2 the system's words
  LogCannotWrite,    // %1 file, %2 the system's words
  LogCannotRemove,   // %1 file, %2 the system's words
  LogLinesDropped,   // %1: lines not logged
};

struct Message {
  Msg key = Msg::None;
  std::vector<std::string> args;  // %1, %2, ... of the key's text, already formatted
};

}  // namespace omt
