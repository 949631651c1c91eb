/*
 * Builds the operator console's main form and its category-selection dialog as trees of model
 * controls, ready for a window to mirror. Each control is attached to its parent and given its
 * design rectangle in the parent's coordinates, then optionally docked or anchored so that
 * resizing the parent moves or stretches it. Initial texts, items, ranges and enabled states are
 * set here, before any handler is wired. The grids, page buttons, spinners and serial assist rows
 * are laid out by small helpers with fixed spacing, and GridOf maps the form's grid enumeration to
 * the grid controls that handlers read and write.
 */
#include "console/model/main_form.h"

#include <string>
#include <vector>

#include "vocabulary/baud.h"

namespace omt::ui {
namespace {

// Attaches first, then places: the rectangle is relative to the parent, and setting it raises
// Prop::Bounds so the window lays that parent out again.
void Put(Control& parent, Control& child, Bounds b) {
  parent.Add(child);
  child.SetBounds(b);
}

// The rectangle given is the design one; once aligned, the parent's layout decides the real bounds
// from the docking side.
void Dock(Control& parent, Control& child, Align a, Bounds b) {
  Put(parent, child, b);
  child.SetAlign(a);
}

void Page(PageControl& pc, TabSheet& page) { pc.AddPage(page); }

// An edit with its up-down at its right, showing the up-down's position.
void Spinner(Control& parent, Edit& edit, UpDown& arrows, Bounds b, int min, int max, int position) {
  Put(parent, edit, b);
  Put(parent, arrows, {b.left + b.width, b.top, 16, b.height});
  arrows.SetRange(min, max);
  arrows.SetAssociate(&edit);
  arrows.SetPosition(position);
  arrows.ShowPosition();
}

// A grid in its designed shape: the title row and four empty rows, no editing, disabled until
// rows are built from the parameter list.
void DesignGrid(StringGrid& g, std::initializer_list<int> widths) {
  // The column count comes from the number of widths, and 5 rows give the fixed title row plus
  // four data rows, e.g. six widths give a 6 x 5 grid.
  g.SetSize(static_cast<int>(widths.size()), 5);
  g.SetFixedRows(1);
  g.SetDefaultRowHeight(20);
  int c = 0;
  for (int w : widths) g.SetColWidth(c++, w);
  g.SetEditing(false);
  g.SetEnabled(false);
}

// The select, query and set buttons of one grid, stacked in its group; disabled with the grid.
void PageButtons(GroupBox& box, std::initializer_list<Control*> buttons) {
  // The first two buttons share one row, 48 pixels wide at x 6 and 56; after the second, y moves
  // down 32 to 50, and each later button spans 98 pixels on its own row, 34 apart. With four
  // buttons the third sits at y 50 and the fourth at y 84; with six the last ends at y 180.
  int y = 18;
  int i = 0;
  for (Control* b : buttons) {
    if (i < 2) {
      Put(box, *b, {6 + 50 * i, y, 48, 25});
      if (i == 1) y += 32;
    } else {
      Put(box, *b, {6, y, 98, 28});
      y += 34;
    }
    b->SetEnabled(false);
    ++i;
  }
}

}  // namespace

// One row of the serial assist panel: the send button's caption numbers rows from 1 while n counts
// from 0.
AssistRow::AssistRow(int n)
    : Hex("ComAssistHex" + std::to_string(n)),
      Text("ComAssistText" + std::to_string(n)),
      Send("ComAssistSend" + std::to_string(n), std::to_string(n + 1)) {
  // Rows are 23 pixels apart from y 28, so row 0 is at 28 and row 1 at 51; widths are written as
  // right edge minus left edge, e.g. the text field spans x 36 to 640.
  const int y = 28 + 23 * n;
  Hex.SetBounds({12, y, 33 - 12, 17});
  Text.SetBounds({36, y, 640 - 36, 21});
  Text.SetMaxLength(512);
  Send.SetBounds({645, y, 678 - 645, 21});
}

// The prompts pointer starts at the form's own default prompts.
MainForm::MainForm() : prompts(&defaultPrompts_) {
  Main.SetBounds({50, 104, 1136, 780});
  Main.SetFont({"新宋体", 13, 134});

  // Docking order matters: top strip and status bar first, then the left panel, the splitter
  // and the message pane, which takes what is left.
  Dock(Main, Panel1, Align::Top, {0, 0, 1128, 53});
  // The status bar's top of 722 is the form height of 746 minus its 24 pixels; Panel2's top of 53
  // follows the top strip's height.
  Dock(Main, StatusBar1, Align::Bottom, {0, 722, 1128, 24});
  Dock(Main, Panel2, Align::Left, {0, 53, 701, 669});
  Dock(Main, Splitter1, Align::Left, {701, 53, 2, 669});
  Dock(Main, Panel3, Align::Client, {703, 53, 425, 669});

  // Top strip.
  Put(Panel1, GroupBox2, {4, 2, 300, 46});
  Put(GroupBox2, PC_Lnk, {8, 20, 62, 17});
  Put(GroupBox2, Modem_Lnk, {74, 20, 86, 17});
  Put(GroupBox2, GPRS_Lnk, {164, 20, 50, 17});
  Put(GroupBox2, TCPUDP_Lnk, {218, 20, 74, 17});
  // Only the PC link starts available and selected; the GPRS and TCP/UDP choices stay disabled.
  PC_Lnk.SetChecked(true);
  GPRS_Lnk.SetEnabled(false);
  TCPUDP_Lnk.SetEnabled(false);
  Put(Panel1, Label12, {312, 21, 40, 13});
  Put(Panel1, ComPort, {352, 17, 130, 21});
  Put(Panel1, GetComPort, {486, 15, 64, 25});
  Put(Panel1, ComState, {556, 2, 120, 46});
  // Two columns place the two link-state items side by side; index 1 selects the second of them.
  ComState.SetColumns(2);
  ComState.SetItems({OMT_TR("连接"), OMT_TR("断开")});
  ComState.SetItemIndex(1);
  Put(Panel1, GroupBox1, {682, 2, 300, 48});
  Put(GroupBox1, AutoGetStID, {6, 16, 70, 25});
  AutoGetStID.SetHint(OMT_TR("自动获取能获取本地连接设备的站点编号、设备编号"));
  Put(GroupBox1, nStation, {84, 22, 90, 21});
  nStation.SetMaxLength(8);
  // The default station number fills the whole 8-character limit set just above.
  nStation.SetText("FFFFFFFF");
  Put(GroupBox1, Eqip_ID, {184, 22, 60, 21});
  Eqip_ID.SetMaxLength(3);
  Put(Panel1, Eq_Phone, {990, 22, 130, 21});
  Eq_Phone.SetMaxLength(20);

  // Left panel and its page control.
  Dock(Panel2, PageControl1, Align::Client, {0, 0, 701, 669});
  Page(PageControl1, OMT_EqWG);
  Page(PageControl1, AlrmInfo_TabSh);
  Page(PageControl1, SetInfo_TabSh);
  Page(PageControl1, RTInfo_TabSh);
  Page(PageControl1, TabSheet4);
  Page(PageControl1, TabSheet9);
  // The pages' design size; the page control gives them their real one. Controls anchored to a
  // page's right or bottom edge keep their distance to it from this size on.
  for (TabSheet* t : {&OMT_EqWG, &AlrmInfo_TabSh, &SetInfo_TabSh, &RTInfo_TabSh, &TabSheet4, &TabSheet9})
    t->SetBounds({0, 0, 693, 641});

  // Equipment and management page.
  Dock(OMT_EqWG, Panel5, Align::Top, {0, 0, 693, 325});
  Put(Panel5, Eqip_Info, {0, 0, 544, 323});
  // The six widths add up to 531 pixels, inside the grid's 544.
  DesignGrid(Eqip_Info, {48, 77, 142, 156, 75, 33});
  Put(Panel5, UseIDTab, {550, 4, 140, 17});
  UseIDTab.SetChecked(true);
  Put(Panel5, Get0x0009, {550, 24, 138, 25});
  Put(Panel5, bt_0x0009T, {550, 52, 138, 25});
  Put(Panel5, bt_GetAllD, {550, 80, 138, 25});
  // Disabled from the start, together with the equipment style selection below it, unlike its
  // neighbouring buttons.
  bt_GetAllD.SetEnabled(false);
  Put(Panel5, AutoGetAll, {550, 108, 138, 25});
  Put(Panel5, sl_SelEqS, {550, 140, 138, 13});
  sl_SelEqS.SetEnabled(false);
  Put(Panel5, cb_EqStyle, {550, 156, 138, 21});
  cb_EqStyle.SetItems({OMT_TR("01 宽带直放站"), OMT_TR("02 选频直放站"), OMT_TR("03 光纤直接耦合近机"),
                       OMT_TR("04 光纤宽带远机"), OMT_TR("05 干线放大器"), OMT_TR("06 移频选频远机"),
                       OMT_TR("07 移频直接耦合宽带近机"), OMT_TR("12 移频无线耦合宽带近机"), OMT_TR("13 光纤选频远机"),
                       OMT_TR("18 光纤无线耦合近机"), OMT_TR("19 移频宽带远机"), OMT_TR("20 移频直接耦合选频近机"),
                       OMT_TR("21 移频无线耦合选频近机")});
  cb_EqStyle.SetEnabled(false);
  Put(Panel5, EqInfo_GBox, {550, 184, 112, 138});
  // The grids grow with the window; the controls to their right move with the right edge.
  Eqip_Info.SetAnchors(kAnchorsAll);
  for (Control* c : std::initializer_list<Control*>{&UseIDTab, &Get0x0009, &bt_0x0009T, &bt_GetAllD, &AutoGetAll,
                                                    &sl_SelEqS, &cb_EqStyle, &EqInfo_GBox})
    c->SetAnchors(kAnchorsTopRight);
  // The group box's 138-pixel height fits the four stacked buttons, the last ending at y 112.
  PageButtons(EqInfo_GBox, {&EqInfo_SelAll, &EqInfo_SNoAll, &RdEqipInfo, &WrEqipInfo});
  EqInfo_SelAll.SetHint(OMT_TR("强烈建议：设置参数不要使用全选"));

  // Takes the rest of the page below Panel5: top 325, height 641 minus 325.
  Dock(OMT_EqWG, Panel6, Align::Client, {0, 325, 693, 316});
  // The grids' designed heights reach a few pixels past their panels; here they end with them,
  // so that their bottom scroll bars can be reached.
  Put(Panel6, WG_Info, {0, 0, 544, 316});
  DesignGrid(WG_Info, {51, 87, 140, 137, 85, 33});
  Put(Panel6, WGInfo_GBox, {550, 4, 112, 122});
  PageButtons(WGInfo_GBox, {&WGInfo_SelAll, &WGInfo_SNoAll, &RdWGInfo, &WrWGInfo});
  Put(Panel6, Report_GroupB, {550, 130, 140, 130});
  Put(Report_GroupB, Report_2, {6, 16, 128, 21});
  Put(Report_GroupB, Report_3, {6, 39, 128, 21});
  Put(Report_GroupB, Report_4, {6, 62, 128, 21});
  Put(Report_GroupB, Report_5, {6, 85, 128, 21});
  Put(Report_GroupB, cb_RemoteReport, {6, 108, 128, 17});
  // Hidden at start; its first item is selected anyway so that it has a valid index if it is ever
  // shown.
  Put(Panel6, rdg_GSMorCDMA, {550, 262, 140, 44});
  rdg_GSMorCDMA.SetColumns(2);
  rdg_GSMorCDMA.SetItems({"GSM", "CDMA"});
  rdg_GSMorCDMA.SetItemIndex(0);
  rdg_GSMorCDMA.SetVisible(false);
  // In the place of the report buttons, which start-up hides for good.
  Put(Panel6, Records_GBox, {550, 130, 142, 104});
  Put(Records_GBox, SaveValues, {4, 16, 134, 25});
  Put(Records_GBox, CompareFile, {4, 44, 134, 25});
  Put(Records_GBox, ApplyFile, {4, 72, 134, 25});
  WG_Info.SetAnchors(kAnchorsAll);
  for (Control* c : std::initializer_list<Control*>{&WGInfo_GBox, &Report_GroupB, &Records_GBox, &rdg_GSMorCDMA})
    c->SetAnchors(kAnchorsTopRight);

  // Alarm page: the upper panel keeps half the page's height (see the form's resize handler).
  Dock(AlrmInfo_TabSh, Panel7, Align::Top, {0, 0, 693, 318});
  // The alarm page's grids give the column beside them ten pixels of their designed 580, so
  // that "AlarmAutoReply" fits beside its box under the fonts we ship.
  Put(Panel7, Alarm_Info, {0, 0, 570, 299});
  DesignGrid(Alarm_Info, {46, 109, 93, 112, 135, 38});
  Alarm_Info.SetHint(OMT_TR("双击【新设置使能】栏改变设置"));
  Put(Panel7, AlrmInfo_GBox, {574, 4, 118, 224});
  // Six buttons: two pairs and four full rows, ending at y 180 within the box's 224.
  PageButtons(AlrmInfo_GBox, {&AlmInfo_SelAll, &AlmInfo_SNoAll, &RdAlmInfo, &SetAlmInfo, &Alm_AllEn, &Alm_AllDis});
  Alarm_Info.SetAnchors(kAnchorsAll);
  AlrmInfo_GBox.SetAnchors(kAnchorsTopRight);
  // Fills what Panel7 leaves: top 318 and height 323, which together make the page's 641.
  Dock(AlrmInfo_TabSh, Panel8, Align::Client, {0, 318, 693, 323});
  Put(Panel8, RT_Alarm, {0, 0, 570, 323});
  DesignGrid(RT_Alarm, {50, 109, 157, 177, 40});
  Put(Panel8, RTAlrm_GBox, {574, 4, 118, 90});
  PageButtons(RTAlrm_GBox, {&RAlmInfo_SelAll, &RAlmInfo_SNoAll, &RdRAlmInfo});
  // The acknowledge box starts disabled, below the three alarm buttons.
  Put(Panel8, Alarm_ACK, {574, 100, 118, 17});
  Alarm_ACK.SetEnabled(false);
  Put(Panel8, bt_ClrAllAlrm, {574, 124, 118, 28});
  Put(Panel8, Label25, {574, 164, 118, 13});
  Put(Panel8, Image1, {574, 184, 29, 17});
  // Colour swatches used as a legend: each has its label to its right.
  Image1.SetColor({0, 128, 0});
  Put(Panel8, Label8, {606, 186, 86, 13});
  Put(Panel8, Image2, {574, 206, 29, 17});
  Image2.SetColor({255, 0, 0});
  Put(Panel8, Label13, {606, 208, 86, 13});
  RT_Alarm.SetAnchors(kAnchorsAll);
  for (Control* c : std::initializer_list<Control*>{&RTAlrm_GBox, &Alarm_ACK, &bt_ClrAllAlrm, &Label25, &Image1,
                                                    &Label8, &Image2, &Label13})
    c->SetAnchors(kAnchorsTopRight);

  // Settings page.
  Put(SetInfo_TabSh, SET_Info, {0, 0, 581, 641});
  DesignGrid(SET_Info, {51, 106, 112, 95, 51, 116, 34});
  SET_Info.SetHint(OMT_TR("修改开关类变量参数使用双击"));
  Put(SetInfo_TabSh, SETInfo_GBox, {585, 4, 106, 122});
  PageButtons(SETInfo_GBox, {&SetInfo_SelAll, &SetInfo_SNoAll, &RdSETInfo, &WrSETInfo});
  Put(SetInfo_TabSh, TestMode, {585, 140, 106, 17});
  // The test mode check box and its button are placed but start hidden.
  TestMode.SetVisible(false);
  Put(SetInfo_TabSh, bt_FTestMode, {585, 162, 106, 28});
  bt_FTestMode.SetVisible(false);
  SET_Info.SetAnchors(kAnchorsAll);
  for (Control* c : std::initializer_list<Control*>{&SETInfo_GBox, &TestMode, &bt_FTestMode})
    c->SetAnchors(kAnchorsTopRight);

  // Real-time page.
  Put(RTInfo_TabSh, RT_Info, {0, 0, 569, 641});
  DesignGrid(RT_Info, {49, 141, 95, 65, 146, 36});
  Put(RTInfo_TabSh, RTInfo_GBox, {573, 4, 118, 190});
  PageButtons(RTInfo_GBox, {&RTInfo_SelAll, &RTInfo_SNoAll, &RdRTInfo});
  // Inside the group, below the three stacked buttons, which end at y 78.
  Put(RTInfo_GBox, NoStopQry, {6, 96, 104, 17});
  NoStopQry.SetEnabled(false);
  Put(RTInfo_GBox, Label24, {6, 120, 104, 13});
  Label24.SetEnabled(false);
  Put(RTInfo_GBox, QryRTI_Interv, {6, 138, 40, 21});
  // The text is set in the form the mask holds: with '!', a single digit stands after a leading
  // blank, so 3 is held as " 3".
  QryRTI_Interv.SetEditMask("!09;1;_");
  QryRTI_Interv.SetText(" 3");
  QryRTI_Interv.SetEnabled(false);
  // Unlike the Spinner helper, the position is set before the edit is associated and not written
  // into it, so the edit keeps the masked text set above; both show 3 within the range 1 to 12.
  Put(RTInfo_GBox, UpDown5, {46, 138, 16, 21});
  UpDown5.SetRange(1, 12);
  UpDown5.SetPosition(3);
  UpDown5.SetAssociate(&QryRTI_Interv);
  // Placed under the real-time group, which ends at y 194.
  Put(RTInfo_TabSh, PlotReadings, {579, 200, 106, 28});
  RT_Info.SetAnchors(kAnchorsAll);
  RTInfo_GBox.SetAnchors(kAnchorsTopRight);
  PlotReadings.SetAnchors(kAnchorsTopRight);

  // Tools page.
  Put(TabSheet4, Com1Watch, {8, 16, 137, 25});
  Put(TabSheet4, C1BinWatch, {160, 16, 129, 25});
  Put(TabSheet4, Com2Watch, {308, 16, 113, 25});
  Put(TabSheet4, Com3Watch, {440, 16, 113, 25});
  Put(TabSheet4, StopComWatch, {580, 16, 97, 25});
  StopComWatch.SetEnabled(false);
  Put(TabSheet4, Modify_BPS, {8, 48, 493, 41});
  // Eight columns lay the baud rates out in rows of eight; the items are the rates as decimal
  // text, in the order of kBaudRates.
  Modify_BPS.SetColumns(8);
  std::vector<std::string> rates;
  for (int baud : kBaudRates) rates.push_back(std::to_string(baud));
  Modify_BPS.SetItems(std::move(rates));
  Modify_BPS.SetItemIndex(kDefaultBaudIndex);
  Modify_BPS.SetEnabled(false);
  Put(TabSheet4, ComAssist, {8, 92, 685, 401});
  Put(ComAssist, Label23, {12, 12, 660, 13});
  // Eighty spaces push "Send" over the send buttons of the rows below, while "HEX" and "String"
  // stand over the first two columns.
  Label23.SetCaption("HEX  String" + std::string(80, ' ') + "Send");
  // Each row already placed its own three controls in its constructor, so only the parent links
  // are made here; the unique pointers keep the rows alive as long as the form.
  for (int n = 0; n < kAssistRows; ++n) {
    AssistRows[n] = std::make_unique<AssistRow>(n);
    ComAssist.Add(AssistRows[n]->Hex);
    ComAssist.Add(AssistRows[n]->Text);
    ComAssist.Add(AssistRows[n]->Send);
  }
  Put(TabSheet4, gb_CalCRC, {8, 500, 685, 93});
  Put(gb_CalCRC, CRCEdit, {8, 20, 560, 21});
  CRCEdit.SetMaxLength(512);
  Put(gb_CalCRC, Button1, {576, 18, 100, 25});
  Put(gb_CalCRC, bt_RsetPkID, {8, 56, 100, 25});
  Put(gb_CalCRC, edt_RsetPkID, {116, 58, 60, 21});
  // Four zero digits as the packet ID's starting text.
  edt_RsetPkID.SetText("0000");

  // Factory tools.
  // One address and progress strip under the factory tabs: the firmware and the module downloads
  // both report through it.
  Dock(TabSheet9, Panel_Download, Align::Bottom, {0, 611, 693, 30});
  Put(Panel_Download, Dsp_DlAddr, {8, 4, 70, 21});
  Dsp_DlAddr.SetReadOnly(true);
  Put(Panel_Download, ProgressBar, {86, 8, 598, 14});
  // Left, top and right anchors stretch the bar with the strip's width while keeping its top.
  ProgressBar.SetAnchors(AnchorLeft | AnchorTop | AnchorRight);
  Dock(TabSheet9, PageControl3, Align::Client, {0, 0, 693, 611});
  Page(PageControl3, TabSheet1);
  Page(PageControl3, TabSheet2);
  Page(PageControl3, TabSheet3);
  Page(PageControl3, TabSheet5);
  // The factory sub-pages' design size, from which anchored controls on them keep their distances.
  for (TabSheet* t : {&TabSheet1, &TabSheet2, &TabSheet3, &TabSheet5}) t->SetBounds({0, 0, 685, 613});
  Put(TabSheet1, ARM_Op, {8, 8, 200, 80});
  ARM_Op.SetItems({OMT_TR("本地下载程序"), OMT_TR("光纤远机远程下载程序"), OMT_TR("通过485远机下载程序")});
  ARM_Op.SetItemIndex(0);
  Put(TabSheet1, OpenF, {216, 12, 100, 25});
  Put(TabSheet1, StDload, {216, 44, 100, 25});
  Put(TabSheet1, AdjTime, {324, 12, 100, 25});
  Put(TabSheet1, TotalRTime, {324, 44, 100, 25});
  Put(TabSheet1, CheckPartID, {436, 16, 120, 17});
  CheckPartID.SetChecked(true);
  Put(TabSheet1, ProcQuit, {436, 44, 80, 25});
  Put(TabSheet1, GroupBox3, {8, 96, 330, 156});
  Put(GroupBox3, nNewST, {8, 32, 140, 21});
  nNewST.SetMaxLength(8);
  nNewST.SetText("FFFFFFFF");
  Put(GroupBox3, RepPhone, {8, 76, 140, 21});
  Put(GroupBox3, ValidPhone1, {168, 76, 140, 21});
  Put(GroupBox3, CheckBox2, {8, 124, 16, 17});
  Put(GroupBox3, RepairPhone1, {26, 122, 122, 21});
  Put(GroupBox3, CheckBox3, {168, 124, 16, 17});
  Put(GroupBox3, RepairPhone2, {186, 122, 122, 21});
  Put(TabSheet1, GroupBox5, {346, 96, 330, 156});
  Put(GroupBox5, CheckBox1, {8, 34, 16, 17});
  Put(GroupBox5, ledt_FactoryID, {26, 32, 62, 21});
  Put(GroupBox5, PrdctStyle, {100, 32, 200, 21});
  Put(GroupBox5, PrdctSN_1, {8, 76, 80, 21});
  Put(GroupBox5, PrdctSN_2, {92, 76, 60, 21});
  // No '!' in this mask, so its text is held as typed.
  PrdctSN_2.SetEditMask("000;1;_");
  Put(GroupBox5, PrdctSN_3, {156, 76, 144, 21});
  Put(GroupBox5, CheckBox4, {8, 124, 16, 17});
  Put(GroupBox5, ledt_ULGain, {26, 122, 62, 21});
  Put(GroupBox5, ledt_DLGain, {100, 122, 62, 21});
  Put(TabSheet1, ledt_OpCmps, {8, 280, 160, 21});
  // Above its box with room for a font taller than the design's.
  Put(TabSheet1, Label_BatVolMax, {180, 259, 100, 17});
  Put(TabSheet1, Bat_VolMax, {180, 280, 100, 21});
  Bat_VolMax.SetItems({OMT_TR("默认值"), "7.3V", "8.5V"});
  Bat_VolMax.SetItemIndex(0);
  Put(TabSheet1, RenewData, {8, 312, 120, 17});
  RenewData.SetChecked(true);
  Put(TabSheet1, Set_PrdctFlg, {136, 312, 120, 17});
  Put(TabSheet1, RdOldData, {264, 312, 120, 17});
  Put(TabSheet1, Lght_Door, {392, 312, 120, 17});
  Lght_Door.SetChecked(true);
  Put(TabSheet1, NewLcd, {520, 312, 120, 17});
  NewLcd.SetChecked(true);
  Put(TabSheet1, Image3, {600, 8, 80, 80});
  Put(TabSheet1, SaveBFile, {300, 276, 100, 25});
  Put(TabSheet1, SaveLenth, {408, 278, 60, 21});
  SaveLenth.SetEditMask("00000;1;_");
  // The default length fills all five digit slots of the mask.
  SaveLenth.SetText("20000");
  // The program log grows with its page in both directions; wrapping is off and columns count GBK
  // bytes, so byte-aligned listings keep their columns.
  Put(TabSheet1, mm_ArmPrgrm, {8, 340, 669, 265});
  mm_ArmPrgrm.SetAnchors(kAnchorsAll);
  mm_ArmPrgrm.SetReadOnly(true);
  mm_ArmPrgrm.SetWordWrap(false);
  mm_ArmPrgrm.SetGbkColumns(true);
  // Module pages: type, custom address, link and module address in the same rows on all three.
  auto moduleHeader = [](TabSheet& page, Label& typeLabel, ComboBox& style, Label& linkLabel, RadioButton& down,
                         RadioButton& up) {
    Put(page, typeLabel, {16, 20, 80, 17});
    Put(page, style, {100, 16, 240, 21});
    Put(page, linkLabel, {16, 56, 80, 17});
    Put(page, down, {100, 54, 60, 17});
    Put(page, up, {170, 54, 60, 17});
    down.SetChecked(true);
  };
  moduleHeader(TabSheet2, lb_M485Style, M485_Style, lb_M485Link, M485_AddrDn, M485_AddrUp);
  Put(TabSheet2, IsUserA, {360, 18, 180, 17});
  Put(TabSheet2, UserAddr, {545, 16, 40, 21});
  UserAddr.SetMaxLength(2);
  UserAddr.SetText("00");
  // Address range 0 to 7, starting at 0.
  Spinner(TabSheet2, M485_Addr, M485_UpDn, {100, 104, 40, 21}, 0, 7, 0);
  Put(TabSheet2, OpenF2, {100, 150, 90, 28});
  Put(TabSheet2, M485_Dload, {200, 150, 90, 28});
  Put(TabSheet2, RdPrgData, {300, 150, 90, 28});

  moduleHeader(TabSheet3, lb_T485Style, T485_Style, lb_T485Link, T485_AddrDn, T485_AddrUp);
  Put(TabSheet3, IsUserA1, {360, 18, 180, 17});
  Put(TabSheet3, UserAddr1, {545, 16, 40, 21});
  UserAddr1.SetMaxLength(2);
  UserAddr1.SetText("00");
  Spinner(TabSheet3, T485_Addr, T485_UpDn, {100, 104, 40, 21}, 0, 7, 0);
  Put(TabSheet3, lb_SelCmd, {16, 144, 80, 17});
  Put(TabSheet3, SelCmd, {100, 140, 240, 21});
  // Three spinners in a row, 100 pixels apart; the write address reaches 32, one more than the
  // other two.
  Spinner(TabSheet3, T485_AUp, UpDown1, {100, 192, 40, 21}, 0, 31, 0);
  Spinner(TabSheet3, T485_ADn, DnDown1, {200, 192, 40, 21}, 0, 31, 0);
  Spinner(TabSheet3, T_WrAddr, T_WrAUpDn, {300, 192, 40, 21}, 0, 32, 0);
  Put(TabSheet3, T485_CRd, {100, 236, 90, 28});
  Put(TabSheet3, M485_Set, {200, 236, 90, 28});
  Put(TabSheet3, RstM485, {300, 236, 90, 28});

  moduleHeader(TabSheet5, lb_CdmaStyle, CDMA_Style, lb_CdmaLink, CDMA_ADn, CDMA_AUp);
  Spinner(TabSheet5, CDMA_Addr, UpDown2, {100, 104, 40, 21}, 0, 4, 0);
  Put(TabSheet5, lb_CdmaCmd, {16, 144, 80, 17});
  Put(TabSheet5, CDMA_Cmd, {100, 140, 240, 21});
  Spinner(TabSheet5, MaskEdit2, UpDown4, {100, 192, 40, 21}, 0, 31, 0);
  // The only spinner starting away from 0: its range is 13 to 33 and its position 13, with arrows
  // at {240, 192, 16, 21}.
  Spinner(TabSheet5, MaskEdit1, UpDown3, {200, 192, 40, 21}, 13, 33, 13);
  Put(TabSheet5, CMDA_Rd, {100, 236, 90, 28});
  Put(TabSheet5, CMDA_Set, {200, 236, 90, 28});

  // Right-hand message pane.
  Dock(Panel3, PageControl2, Align::Client, {0, 0, 425, 669});
  Page(PageControl2, TabSheet7);
  // Design size of the message page; the memo below fills it.
  TabSheet7.SetBounds({0, 0, 417, 641});
  Dock(TabSheet7, Memo1, Align::Client, {0, 0, 417, 641});
  Memo1.SetReadOnly(true);
  // Ours: long event lines wrap unless the operator turns it off.
  Memo1.SetWordWrap(true);
  // Items are children in menu order, so this call order is the order the operator sees.
  PopupMenu1.AddItem(N4);
  PopupMenu1.AddItem(N1);
  PopupMenu1.AddItem(N2);
  PopupMenu1.AddItem(N3);
  PopupMenu1.AddItem(WrapLines);
  // Checked to match the memo's word wrap, switched on just above.
  WrapLines.SetCheckable(true);
  WrapLines.SetChecked(true);
  for (MenuItem* m : {&PaneAll, &PaneEvents, &PaneTraffic, &PaneTimes, &UndoClear}) PopupMenu1.AddItem(*m);
  // The pane view and time items show a check mark; the undo item is a plain command.
  for (MenuItem* m : {&PaneAll, &PaneEvents, &PaneTraffic, &PaneTimes}) m->SetCheckable(true);
  // Matches the memo's default of showing every line.
  PaneAll.SetChecked(true);
  // Nothing has been cleared yet, so there is nothing to undo.
  UndoClear.SetEnabled(false);
  Memo1.SetPopupMenu(&PopupMenu1);
  // Ours: the pane's lines are often longer than it is wide.
  Splitter1.SetHint("Drag to widen the message pane");
  Memo1.SetHint("Long lines: drag the pane's left edge to widen it, or right-click for Wrap lines");

  // Three panels, all empty at start.
  StatusBar1.SetPanels({"", "", ""});
  StatusBar1.SetPanelWidths({300, 300, 168});

  // A 20 ms tick.
  STimer.SetInterval(20);
  // One description before the bar and one pattern list after it, so both .Hex and .Bin files are
  // listed together.
  OpenDialog1.SetFilter("Hex File(*.Hex),Bin File(*.Bin)|*.Hex;*.Bin");
}

Tdl_CmStyleSel::Tdl_CmStyleSel() {
  // Client area 314 x 251 behind a fixed dialog border, centred on the screen by the window.
  Dialog.SetBounds({0, 0, 314, 251});
  Dialog.SetBorderStyle(Form::Border::Dialog);
  // The bevel frames the radio group; the buttons sit below its bottom edge at 209.
  Put(Dialog, Bevel1, {8, 8, 297, 201});
  Put(Dialog, RadioGroup1, {20, 16, 157, 185});
  Put(Dialog, OKBtn, {55, 216, 75, 25});
  // Enter presses OK and Esc presses Cancel.
  OKBtn.SetDefault(true);
  Put(Dialog, CancelBtn, {195, 216, 75, 25});
  CancelBtn.SetCancel(true);
}

// Writable access through the const overload, so a single switch serves both; the object is not
// const here, so casting the result back is sound.
StringGrid& MainForm::GridOf(Grid g) { return const_cast<StringGrid&>(static_cast<const MainForm&>(*this).GridOf(g)); }

const StringGrid& MainForm::GridOf(Grid g) const {
  // Grid::RtInfo breaks out to the final return, so it, and any value the switch does not name,
  // gives RT_Info and the function always returns a grid, e.g. Grid::SetInfo gives SET_Info.
  switch (g) {
    case Grid::EqipInfo: return Eqip_Info;
    case Grid::WgInfo: return WG_Info;
    case Grid::AlarmInfo: return Alarm_Info;
    case Grid::RtAlarm: return RT_Alarm;
    case Grid::SetInfo: return SET_Info;
    case Grid::RtInfo: break;
  }
  return RT_Info;
}

}  // namespace omt::ui
