#pragma once
// The main window as data: every control by the name the handlers use, with its design
// caption, place and initial state, arranged in the layout tree the window mirrors. Start-up
// (console/) puts the English captions on and restores the settings. Handlers live in
// console/ and are wired to the controls' events there.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "console/model/controls.h"
#include "console/model/prompts.h"
#include "vocabulary/grids.h"
#include "vocabulary/window_text.h"

namespace omt::ui {

// One row of the serial assistant on the tools page.
struct AssistRow {
  explicit AssistRow(int n);
  CheckBox Hex;  // ticked: the text is hexadecimal bytes
  Edit Text;
  Button Send;  // caption n + 1
};

// The main window's title; it carries the program's version.
inline constexpr const char* kMainTitle = OMT_TR("直放站OMT-V01.17");

struct MainForm {
  MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  static constexpr int kAssistRows = 16;

  Form Main{"MainForm", kMainTitle};

  // --- Top strip ---
  Panel Panel1{"Panel1"};
  GroupBox GroupBox2{"GroupBox2", OMT_TR("通信方式")};
  RadioButton PC_Lnk{"PC_Lnk", OMT_TR("PC直连")};
  RadioButton Modem_Lnk{"Modem_Lnk", OMT_TR("Modem(短信)")};
  RadioButton GPRS_Lnk{"GPRS_Lnk", "GPRS"};
  RadioButton TCPUDP_Lnk{"TCPUDP_Lnk", "TCP/UDP"};
  Label Label12{"Label12", OMT_TR("串口：")};
  ComboBox ComPort{"ComPort"};
  Button GetComPort{"GetComPort", OMT_TR("刷新")};
  RadioGroup ComState{"ComState"};
  GroupBox GroupBox1{"GroupBox1"};
  Button AutoGetStID{"AutoGetStID", OMT_TR("自动获取")};
  Edit nStation{"nStation", OMT_TR("当前站点号")};
  Edit Eqip_ID{"Eqip_ID", OMT_TR("设备编号")};
  Edit Eq_Phone{"Eq_Phone", OMT_TR("终端号码")};

  // --- Left: the parameter pages and tools ---
  Panel Panel2{"Panel2"};
  PageControl PageControl1{"PageControl1"};

  // Page "OMT-Management/Equip.Info".
  TabSheet OMT_EqWG{"OMT_EqWG", OMT_TR("OMT-设备、网管信息")};
  Panel Panel5{"Panel5"};
  StringGrid Eqip_Info{"Eqip_Info"};
  CheckBox UseIDTab{"UseIDTab", OMT_TR("使用参量列表")};
  Button Get0x0009{"Get0x0009", OMT_TR("参量列表＋参数")};
  Button bt_0x0009T{"bt_0x0009T", OMT_TR("获取参量列表")};
  Button bt_GetAllD{"bt_GetAllD", OMT_TR("获取所有参数")};
  Button AutoGetAll{"AutoGetAll", OMT_TR("全自动获取参数")};
  Label sl_SelEqS{"sl_SelEqS", OMT_TR("选择机型：")};
  ComboBox cb_EqStyle{"cb_EqStyle"};
  GroupBox EqInfo_GBox{"EqInfo_GBox"};
  Button EqInfo_SelAll{"EqInfo_SelAll", OMT_TR("全选√")};
  Button EqInfo_SNoAll{"EqInfo_SNoAll", OMT_TR("不选×")};
  Button RdEqipInfo{"RdEqipInfo", OMT_TR("查询")};
  Button WrEqipInfo{"WrEqipInfo", OMT_TR("设置")};
  Panel Panel6{"Panel6"};
  StringGrid WG_Info{"WG_Info"};
  GroupBox WGInfo_GBox{"WGInfo_GBox"};
  Button WGInfo_SelAll{"WGInfo_SelAll", OMT_TR("全选√")};
  Button WGInfo_SNoAll{"WGInfo_SNoAll", OMT_TR("不选×")};
  Button RdWGInfo{"RdWGInfo", OMT_TR("查询")};
  Button WrWGInfo{"WrWGInfo", OMT_TR("设置")};
  GroupBox Report_GroupB{"Report_GroupB"};
  Button Report_2{"Report_2", OMT_TR("开站上报")};
  Button Report_3{"Report_3", OMT_TR("巡检上报")};
  Button Report_4{"Report_4", OMT_TR("修复上报")};
  Button Report_5{"Report_5", OMT_TR("配置变更上报")};
  CheckBox cb_RemoteReport{"cb_RemoteReport", OMT_TR("直连远端上报")};
  RadioGroup rdg_GSMorCDMA{"rdg_GSMorCDMA"};
  // Ours: every listed value to a file and back.
  GroupBox Records_GBox{"Records_GBox", "Value files"};
  Button SaveValues{"SaveValues", "Save all values"};
  Button CompareFile{"CompareFile", "Compare with file…"};
  Button ApplyFile{"ApplyFile", "Apply file…"};

  // Page "OMT-Alarm".
  TabSheet AlrmInfo_TabSh{"AlrmInfo_TabSh", OMT_TR("OMT-告警信息")};
  Panel Panel7{"Panel7"};
  StringGrid Alarm_Info{"Alarm_Info"};
  GroupBox AlrmInfo_GBox{"AlrmInfo_GBox"};
  Button AlmInfo_SelAll{"AlmInfo_SelAll", OMT_TR("全选√")};
  Button AlmInfo_SNoAll{"AlmInfo_SNoAll", OMT_TR("不选×")};
  Button RdAlmInfo{"RdAlmInfo", OMT_TR("查询")};
  Button SetAlmInfo{"SetAlmInfo", OMT_TR("设置")};
  Button Alm_AllEn{"Alm_AllEn", OMT_TR("告警全打开√")};
  Button Alm_AllDis{"Alm_AllDis", OMT_TR("告警全关闭×")};
  Panel Panel8{"Panel8"};
  StringGrid RT_Alarm{"RT_Alarm"};
  GroupBox RTAlrm_GBox{"RTAlrm_GBox"};
  Button RAlmInfo_SelAll{"RAlmInfo_SelAll", OMT_TR("全选√")};
  Button RAlmInfo_SNoAll{"RAlmInfo_SNoAll", OMT_TR("不选×")};
  Button RdRAlmInfo{"RdRAlmInfo", OMT_TR("查询")};
  CheckBox Alarm_ACK{"Alarm_ACK", OMT_TR("告警主动回复")};
  Button bt_ClrAllAlrm{"bt_ClrAllAlrm", OMT_TR("清除所有告警")};
  Label Label25{"Label25", OMT_TR("告警状态:")};
  Image Image1{"Image1"};
  Image Image2{"Image2"};
  Label Label8{"Label8", OMT_TR("---正常")};
  Label Label13{"Label13", OMT_TR("---故障")};

  // Page "OMT-Seting".
  TabSheet SetInfo_TabSh{"SetInfo_TabSh", OMT_TR("OMT-设置参数")};
  StringGrid SET_Info{"SET_Info"};
  GroupBox SETInfo_GBox{"SETInfo_GBox"};
  Button SetInfo_SelAll{"SetInfo_SelAll", OMT_TR("全选√")};
  Button SetInfo_SNoAll{"SetInfo_SNoAll", OMT_TR("不选×")};
  Button RdSETInfo{"RdSETInfo", OMT_TR("查询")};
  Button WrSETInfo{"WrSETInfo", OMT_TR("设置")};
  CheckBox TestMode{"TestMode", OMT_TR("工厂测试模式")};
  Button bt_FTestMode{"bt_FTestMode", OMT_TR("进入测试状态")};

  // Page "OMT-Status".
  TabSheet RTInfo_TabSh{"RTInfo_TabSh", OMT_TR("OMT-采集参数")};
  StringGrid RT_Info{"RT_Info"};
  GroupBox RTInfo_GBox{"RTInfo_GBox"};
  Button RTInfo_SelAll{"RTInfo_SelAll", OMT_TR("全选√")};
  Button RTInfo_SNoAll{"RTInfo_SNoAll", OMT_TR("不选×")};
  Button RdRTInfo{"RdRTInfo", OMT_TR("查询")};
  CheckBox NoStopQry{"NoStopQry", OMT_TR("连续查询")};
  Label Label24{"Label24", OMT_TR("间隔时间(秒)")};
  Edit QryRTI_Interv{"QryRTI_Interv"};
  UpDown UpDown5{"UpDown5"};
  // Ours: the readings over time in a window of their own.
  Button PlotReadings{"PlotReadings", "Plot readings…"};

  // Page "ComPortWatch": serial-line watch, assistant, checksum and packet number.
  TabSheet TabSheet4{"TabSheet4", OMT_TR("串口监视、串口助手")};
  Button Com1Watch{"Com1Watch", OMT_TR("短信modem(COM1)监控")};
  Button C1BinWatch{"C1BinWatch", OMT_TR("光模块(COM1)监控")};
  Button Com2Watch{"Com2Watch", OMT_TR("外485(COM2)监控")};
  Button Com3Watch{"Com3Watch", OMT_TR("内485(COM3)监控")};
  Button StopComWatch{"StopComWatch", OMT_TR("停止监控")};
  RadioGroup Modify_BPS{"Modify_BPS", OMT_TR("更改串口速率")};
  GroupBox ComAssist{"ComAssist"};
  Label Label23{"Label23"};
  std::array<std::unique_ptr<AssistRow>, kAssistRows> AssistRows;
  GroupBox gb_CalCRC{"gb_CalCRC", OMT_TR("CRC校验计算")};
  Edit CRCEdit{"CRCEdit"};
  Button Button1{"Button1", OMT_TR("计算")};
  Button bt_RsetPkID{"bt_RsetPkID", OMT_TR("重置包序号")};
  Edit edt_RsetPkID{"edt_RsetPkID"};

  // Factory tools: the page and its sub-pages are hidden at start-up; later work fills them.
  TabSheet TabSheet9{"TabSheet9", OMT_TR("工厂测试用工具")};
  // Ours: holds the download address and progress shown under every factory tab.
  Panel Panel_Download{"Panel_Download"};
  Edit Dsp_DlAddr{"Dsp_DlAddr"};
  ui::ProgressBar ProgressBar{"ProgressBar"};
  PageControl PageControl3{"PageControl3"};
  TabSheet TabSheet1{"TabSheet1", OMT_TR("  ARM程序下载  ")};
  RadioGroup ARM_Op{"ARM_Op", OMT_TR("选择操作：")};
  Button OpenF{"OpenF", OMT_TR("打开文件")};
  Button StDload{"StDload", OMT_TR("开始下载")};
  Button AdjTime{"AdjTime", OMT_TR("校对时间")};
  Button TotalRTime{"TotalRTime", OMT_TR("总运行时间")};
  Button ProcQuit{"ProcQuit", OMT_TR("退出")};
  CheckBox CheckPartID{"CheckPartID", OMT_TR("核对器件ID")};
  GroupBox GroupBox3{"GroupBox3"};
  Edit nNewST{"nNewST", OMT_TR("新站点编号")};
  Edit RepPhone{"RepPhone", OMT_TR("上报号码")};
  Edit ValidPhone1{"ValidPhone1", OMT_TR("鉴权号码1")};
  CheckBox CheckBox2{"CheckBox2"};
  Edit RepairPhone1{"RepairPhone1", OMT_TR("维护号码1")};
  CheckBox CheckBox3{"CheckBox3"};
  Edit RepairPhone2{"RepairPhone2", OMT_TR("维护号码2")};
  GroupBox GroupBox5{"GroupBox5"};
  CheckBox CheckBox1{"CheckBox1"};
  Edit ledt_FactoryID{"ledt_FactoryID", OMT_TR("厂商代码")};
  Edit PrdctStyle{"PrdctStyle", OMT_TR("设备型号")};
  Edit PrdctSN_1{"PrdctSN_1", OMT_TR("生产序列号")};
  Edit PrdctSN_2{"PrdctSN_2"};
  Edit PrdctSN_3{"PrdctSN_3"};
  CheckBox CheckBox4{"CheckBox4"};
  Edit ledt_ULGain{"ledt_ULGain", OMT_TR("上行增益")};
  Edit ledt_DLGain{"ledt_DLGain", OMT_TR("下行增益")};
  Edit ledt_OpCmps{"ledt_OpCmps", OMT_TR("光补偿点(dBm,光纤机有效)")};
  // Ours: the box draws no caption of its own.
  Label Label_BatVolMax{"Label_BatVolMax", OMT_TR("电池充电门限")};
  ComboBox Bat_VolMax{"Bat_VolMax"};
  CheckBox RenewData{"RenewData", OMT_TR("覆盖旧数据")};
  CheckBox Set_PrdctFlg{"Set_PrdctFlg", OMT_TR("置出厂标志")};
  CheckBox RdOldData{"RdOldData", OMT_TR("读旧数据")};
  CheckBox Lght_Door{"Lght_Door", OMT_TR("光敏门禁开关")};
  CheckBox NewLcd{"NewLcd", OMT_TR("新LCD模块")};
  // The image's default configuration, listed when a file opens.
  Memo mm_ArmPrgrm{"mm_ArmPrgrm"};
  Image Image3{"Image3"};
  Button SaveBFile{"SaveBFile", "SaveAsBinFile"};
  Edit SaveLenth{"SaveLenth"};
  TabSheet TabSheet2{"TabSheet2", OMT_TR("  485程序下载  ")};
  Label lb_M485Style{"lb_M485Style", OMT_TR("模块类型：")};
  ComboBox M485_Style{"M485_Style"};
  CheckBox IsUserA{"IsUserA", OMT_TR("自定义功能地址(十六进制)")};
  Edit UserAddr{"UserAddr"};
  Label lb_M485Link{"lb_M485Link", OMT_TR("链路：")};
  RadioButton M485_AddrDn{"M485_AddrDn", OMT_TR("下行")};
  RadioButton M485_AddrUp{"M485_AddrUp", OMT_TR("上行")};
  // Each spinner's edit comes before it: an up-down must not outlive its edit.
  Edit M485_Addr{"M485_Addr", OMT_TR("模块地址：")};
  UpDown M485_UpDn{"M485_UpDn"};
  Button OpenF2{"OpenF2", OMT_TR("打开文件")};
  Button M485_Dload{"M485_Dload", OMT_TR("开始下载")};
  Button RdPrgData{"RdPrgData", OMT_TR("读程序")};
  TabSheet TabSheet3{"TabSheet3", OMT_TR("  模块测试  ")};
  Label lb_T485Style{"lb_T485Style", OMT_TR("模块类型：")};
  ComboBox T485_Style{"T485_Style"};
  CheckBox IsUserA1{"IsUserA1", OMT_TR("自定义功能地址(十六进制)")};
  Edit UserAddr1{"UserAddr1"};
  Label lb_T485Link{"lb_T485Link", OMT_TR("链路：")};
  RadioButton T485_AddrDn{"T485_AddrDn", OMT_TR("下行")};
  RadioButton T485_AddrUp{"T485_AddrUp", OMT_TR("上行")};
  Label lb_SelCmd{"lb_SelCmd", OMT_TR("命令：")};
  ComboBox SelCmd{"SelCmd"};
  Edit T485_AUp{"T485_AUp", OMT_TR("上行ATT：")};
  UpDown UpDown1{"UpDown1"};
  Edit T485_ADn{"T485_ADn", OMT_TR("下行ATT：")};
  UpDown DnDown1{"DnDown1"};
  Edit T485_Addr{"T485_Addr", OMT_TR("模块地址：")};
  UpDown T485_UpDn{"T485_UpDn"};
  Edit T_WrAddr{"T_WrAddr", OMT_TR("Addr：")};
  UpDown T_WrAUpDn{"T_WrAUpDn"};
  Button T485_CRd{"T485_CRd", OMT_TR("读取")};
  Button M485_Set{"M485_Set", OMT_TR("设置")};
  Button RstM485{"RstM485", OMT_TR("复位")};
  TabSheet TabSheet5{"TabSheet5", OMT_TR("CDMA一体化")};
  Label lb_CdmaStyle{"lb_CdmaStyle", OMT_TR("模块类型：")};
  ComboBox CDMA_Style{"CDMA_Style"};
  Label lb_CdmaLink{"lb_CdmaLink", OMT_TR("链路：")};
  RadioButton CDMA_ADn{"CDMA_ADn", OMT_TR("下行")};
  RadioButton CDMA_AUp{"CDMA_AUp", OMT_TR("上行")};
  Label lb_CdmaCmd{"lb_CdmaCmd", OMT_TR("命令：")};
  ComboBox CDMA_Cmd{"CDMA_Cmd"};
  Edit CDMA_Addr{"CDMA_Addr", OMT_TR("模块地址：")};
  UpDown UpDown2{"UpDown2"};
  Edit MaskEdit2{"MaskEdit2", OMT_TR("ATT：")};
  UpDown UpDown4{"UpDown4"};
  Edit MaskEdit1{"MaskEdit1", OMT_TR("ALC：")};
  UpDown UpDown3{"UpDown3"};
  Button CMDA_Rd{"CMDA_Rd", OMT_TR("读取")};
  Button CMDA_Set{"CMDA_Set", OMT_TR("设置")};

  // --- Splitter and the right-hand message pane ---
  Splitter Splitter1{"Splitter1"};
  Panel Panel3{"Panel3"};
  PageControl PageControl2{"PageControl2"};
  TabSheet TabSheet7{"TabSheet7", OMT_TR("信息提示")};
  Memo Memo1{"Memo1"};
  PopupMenu PopupMenu1{"PopupMenu1"};
  MenuItem N4{"N4", OMT_TR("内容全部清除")};
  MenuItem N1{"N1", OMT_TR("全选"), "Ctrl+A"};
  MenuItem N2{"N2", OMT_TR("复制"), "Ctrl+C"};
  MenuItem N3{"N3", OMT_TR("保存")};
  // Ours: long lines wrap in the pane instead of running past its edge.
  MenuItem WrapLines{"WrapLines", "Wrap lines"};
  // Ours: the pane reads as a log. Events and traffic together or apart, each line's time, and
  // the clear that a double-click does can be taken back.
  MenuItem PaneAll{"PaneAll", "Events and traffic"};
  MenuItem PaneEvents{"PaneEvents", "Events only"};
  MenuItem PaneTraffic{"PaneTraffic", "Traffic only (Send:/Rec :)"};
  MenuItem PaneTimes{"PaneTimes", "Show times"};
  MenuItem UndoClear{"UndoClear", "Undo clear", "Ctrl+Z"};

  StatusBar StatusBar1{"StatusBar1"};

  // Not shown: the console timer and the file dialog's filter.
  Timer STimer{"STimer"};
  OpenDialog OpenDialog1{"OpenDialog1"};

  // Shows a dialog form modally; returns once the dialog's modal result is set. The window
  // installs one; without it a dialog is answered with Cancel and changes nothing.
  std::function<void(Form& dialog)> ShowModal;

  // Where modal questions go. Never null: a scripted default answers until a front end sets one.
  Prompts* prompts;

  // The six parameter grids.
  StringGrid& GridOf(Grid g);
  const StringGrid& GridOf(Grid g) const;

 private:
  ScriptedPrompts defaultPrompts_;
};

// The command-style selection dialog: created for each use, shown modally, destroyed after.
struct Tdl_CmStyleSel {
  Tdl_CmStyleSel();
  Tdl_CmStyleSel(const Tdl_CmStyleSel&) = delete;
  Tdl_CmStyleSel& operator=(const Tdl_CmStyleSel&) = delete;

  Form Dialog{"dl_CmStyleSel"};
  Bevel Bevel1{"Bevel1"};
  RadioGroup RadioGroup1{"RadioGroup1"};
  Button OKBtn{"OKBtn", OMT_TR("确认")};
  Button CancelBtn{"CancelBtn", OMT_TR("取消")};
};

}  // namespace omt::ui
