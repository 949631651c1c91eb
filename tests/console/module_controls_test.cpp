/*
 * Tests the module pages' handlers on a bare main form. FillModuleLists fills the type and command
 * lists, and a page struct binds a page's controls. The Read*Page functions turn the controls'
 * current state into fields, and the request builders turn those fields into frames. The change
 * and click handlers enable or lock controls as the selection moves. A page struct is built once
 * and read again after the controls change, so each read sees the controls as they are at that
 * moment.
 */
#include "console/module_controls.h"

#include <gtest/gtest.h>

#include "modules/codec/tables.h"

using namespace omt;
using namespace omt::modules;
using namespace omt::console;

namespace {

// A fresh form for each test, with the lists filled and the first module type selected.
struct TestPageFixture : ::testing::Test {
  TestPageFixture() {
    FillModuleLists(form);
    form.T485_Style.SetItemIndex(0);
    // The box's click is wired to its handler here, so ticking it through SetChecked locks the
    // type list as it does in the running form; without this the Enabled checks below would fail.
    form.IsUserA1.OnClick.Set([this] { IsUserA1Click(form.IsUserA1, form.T485_Style); });
  }
  // The fields bind in TestPage's own order, so swapping two arguments of the same control type
  // would still compile but read the wrong control.
  TestPage Page() {
    return {form.T485_Style, form.IsUserA1, form.UserAddr1, up, addr, form.SelCmd, form.UpDown1, form.DnDown1, wr};
  }
  ui::MainForm form;
  // These aliases are declared after form, so they bind to controls that already exist.
  ui::RadioButton& up = form.T485_AddrUp;
  ui::UpDown& addr = form.T485_UpDn;
  ui::UpDown& wr = form.T_WrAUpDn;
};

}  // namespace

// The item counts pin the list contents, and reading ItemText without selecting anything shows
// that filling leaves the first item of each list selected.
TEST(ModuleLists, startUpFillsTheFiveListsAndSelectsTheFirstItems) {
  ui::MainForm f;
  FillModuleLists(f);
  EXPECT_EQ(f.M485_Style.ItemCount(), 18);
  EXPECT_EQ(f.T485_Style.ItemCount(), 18);
  EXPECT_EQ(f.SelCmd.ItemCount(), 12);
  EXPECT_EQ(f.CDMA_Style.ItemCount(), 2);
  EXPECT_EQ(f.CDMA_Cmd.ItemCount(), 8);
  EXPECT_EQ(f.T485_Style.Items()[3], "双向ATT模块 0x0c");
  EXPECT_EQ(f.SelCmd.ItemText(), "查询模块状态 0x11");
  EXPECT_EQ(f.CDMA_Style.ItemText(), "选频模块 0x04");
  EXPECT_EQ(f.CDMA_Cmd.Items()[7], "模块复位 0x88");
  EXPECT_EQ(f.CDMA_Cmd.ItemIndex(), 0);
}

// With address 3 and the down direction selected, the address byte (index 2) is 0x03; choosing up
// for the same spinner gives 0x0B, so the direction moves that byte by 0x08.
TEST_F(TestPageFixture, attStatusReadDownLinkAddressThreeIsTheKnownFrame) {
  addr.SetPosition(3);
  TestPage p = Page();
  auto fields = ReadTestPage(p);
  ASSERT_TRUE(fields);
  EXPECT_EQ(*TestReadRequest(*fields), (Bytes{0x7E, 0x02, 0x03, 0x11, 0x00, 0x00, 0x0C, 0xAB, 0x7F}));
  up.SetChecked(true);
  EXPECT_EQ((*TestReadRequest(*ReadTestPage(p)))[2], 0x0B);
}

// A custom address overrides the type's code in the function byte, and typeCode keeps the selected
// type's 0x0C.
TEST_F(TestPageFixture, customAddressIsTakenOnlyWhenItIsTwoHexDigits) {
  form.T485_Style.SetItemIndex(3);  // 双向ATT模块 0x0c
  form.IsUserA1.SetChecked(true);
  EXPECT_FALSE(form.T485_Style.Enabled());
  form.UserAddr1.SetText("1f");
  TestPage p = Page();
  auto f = ReadTestPage(p);
  EXPECT_EQ(f->function, 0x1F);
  EXPECT_EQ(f->typeCode, 0x0C);
  EXPECT_TRUE(form.IsUserA1.Checked());
  EXPECT_EQ(form.UserAddr1.Text(), "1f");

  // "1G" is not hex, so the read falls back to the type code 0x0C, unticks the box, resets the
  // field to "00" and unlocks the type list.
  form.UserAddr1.SetText("1G");
  f = ReadTestPage(p);
  EXPECT_EQ(f->function, 0x0C);
  EXPECT_FALSE(form.IsUserA1.Checked());
  EXPECT_EQ(form.UserAddr1.Text(), "00");
  EXPECT_TRUE(form.T485_Style.Enabled());

  // With the box clear the field is reset too, whatever it held.
  form.UserAddr1.SetText("1f");
  EXPECT_EQ(ReadTestPage(p)->function, 0x0C);
  EXPECT_EQ(form.UserAddr1.Text(), "00");
}

// The set request takes its value byte (index 6) from DnDown1 when down is selected and from
// UpDown1 when up is selected.
TEST_F(TestPageFixture, spinnersAndCommandFeedTheSetRequest) {
  form.T485_Style.SetItemIndex(0);
  form.SelCmd.SetItemIndex(*CommandIndexFor(ModuleCommands(), "设置ATT"));
  form.UpDown1.SetPosition(20);
  form.DnDown1.SetPosition(7);
  TestPage p = Page();
  Bytes frame = *TestSetRequest(*ReadTestPage(p));
  EXPECT_EQ(frame[6], 7);
  up.SetChecked(true);
  frame = *TestSetRequest(*ReadTestPage(p));
  EXPECT_EQ(frame[6], 20);
  // The write-address command puts 0x02 at index 6 and then the T_WrAUpDn position at index 7.
  form.SelCmd.SetItemIndex(*CommandIndexFor(ModuleCommands(), "BV模块写地址"));
  wr.SetPosition(32);
  frame = *TestSetRequest(*ReadTestPage(p));
  EXPECT_EQ(frame[6], 0x02);
  EXPECT_EQ(frame[7], 32);
}

// With index -1 no type is selected, ReadTestPage gives no fields, and no request can be built.
TEST_F(TestPageFixture, noTypeSelectedSendsNothing) {
  form.T485_Style.SetItemIndex(-1);
  TestPage p = Page();
  EXPECT_FALSE(ReadTestPage(p));
}

TEST(ModuleHandlers, commandChoiceSwitchesReadAndSetButtons) {
  ui::MainForm f;
  FillModuleLists(f);
  ui::Button rd{"T485_CRd", "读取"}, set{"M485_Set", "设置"};
  // The read button is enabled exactly for the commands whose kind is Read, and the set button for
  // every other command.
  for (int i = 0; i < f.SelCmd.ItemCount(); ++i) {
    f.SelCmd.SetItemIndex(i);
    SelCmdChange(f.SelCmd, rd, set);
    const bool read = ModuleCommands()[static_cast<size_t>(i)].kind == CommandKind::Read;
    EXPECT_EQ(rd.Enabled(), read) << i;
    EXPECT_EQ(set.Enabled(), !read) << i;
  }
  ui::Button crd{"CMDA_Rd", "读取"}, cset{"CMDA_Set", "设置"};
  // On the CDMA list, only entries 0 and 6 are reads.
  const bool expectRead[] = {true, false, false, false, false, false, true, false};
  for (int i = 0; i < 8; ++i) {
    f.CDMA_Cmd.SetItemIndex(i);
    CDMA_CmdChange(f.CDMA_Cmd, crd, cset);
    EXPECT_EQ(crd.Enabled(), expectRead[i]) << i;
    EXPECT_EQ(cset.Enabled(), !expectRead[i]) << i;
  }
}

// Link address 0x0D is spinner 5 plus the 0x08 that the up direction adds, as on the test page.
TEST(ModuleHandlers, downloadPageAddressesThroughItsOwnControls) {
  ui::MainForm f;
  FillModuleLists(f);
  f.M485_Style.SetItemIndex(*TypeIndexForCode(ModuleTypes(), 0x40));
  f.IsUserA.OnClick.Set([&] { IsUserAClick(f.IsUserA, f.M485_Style); });
  f.M485_UpDn.SetPosition(5);
  f.M485_AddrUp.SetChecked(true);
  DownloadPage page{f.M485_Style, f.IsUserA, f.UserAddr, f.M485_AddrUp, f.M485_UpDn};
  auto a = ReadDownloadPage(page);
  EXPECT_EQ(a->function, 0x40);
  EXPECT_EQ(a->linkAddress, 0x0D);
  f.IsUserA.SetChecked(true);
  EXPECT_FALSE(f.M485_Style.Enabled());
  f.UserAddr.SetText("A7");
  EXPECT_EQ(ReadDownloadPage(page)->function, 0xA7);
  f.IsUserA.SetChecked(false);
  EXPECT_TRUE(f.M485_Style.Enabled());
}

// Frame byte 1 carries the first CDMA type's code 0x04, and byte 2 carries UpDown2's 2. The data
// from index 6 up to the last two bytes is the frequency data for 2.
TEST(ModuleHandlers, cdmaPageReadsItsSpinners) {
  ui::MainForm f;
  FillModuleLists(f);
  f.UpDown2.SetPosition(2);
  f.CDMA_Cmd.SetItemIndex(*CommandIndexFor(CdmaCommands(), "设置频率"));
  CdmaPage page{f.CDMA_Style, f.CDMA_AUp, f.UpDown2, f.CDMA_Cmd, f.UpDown4, f.UpDown3};
  auto fields = ReadCdmaPage(page);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->alc, 13);
  Bytes frame = *CdmaSetRequest(*fields);
  EXPECT_EQ(frame[1], 0x04);
  EXPECT_EQ(frame[2], 0x02);
  EXPECT_EQ(Bytes(frame.begin() + 6, frame.end() - 2), CdmaFrequencyData(2));
}
