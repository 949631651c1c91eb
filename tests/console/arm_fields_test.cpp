// The firmware page's fields: what an open puts in them and the check when the operator leaves one.
#include "console/arm_fields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/loader/loader_test_util.h"

using namespace omt;
using namespace omt::loader;
using namespace omt::loader::test;
using omt::console::CheckFieldOnExit;
using omt::console::FillPageFields;

namespace {

// A fixed clock is passed to every open so the results do not depend on when the test runs.
const platform::LocalTime kNow{2024, 5, 17, 9, 8, 7, 5};

// Six edits named as on the firmware page, plus the PageFields that FillPageFields writes through.
// Each use builds a fresh set, so no text carries over between checks.
struct Fields {
  ui::Edit factoryId{"ledt_FactoryID"}, model{"PrdctStyle"}, serial{"PrdctSN_1"}, ul{"ledt_ULGain"}, dl{"ledt_DLGain"},
      op{"ledt_OpCmps"};
  console::PageFields page{factoryId, model, serial, ul, dl, op};
};

}  // namespace

// Both shipped images carry the same values. With the hex file, the factory id, model and serial
// are written only into empty fields, and its serial is empty. The two gains and the compensation
// are overwritten for either kind.
TEST(ArmFields, hexFillsOnlyEmptyFieldsBinaryOverwrites) {
  for (FileKind kind : {FileKind::Hex, FileKind::Binary}) {
    const std::string path = Shipped(kind == FileKind::Hex ? "demo-LPC2134.Hex" : "demo-LPC2134.Bin").string();
    auto image = std::make_unique<FirmwareImage>();
    OpenOutcome o = OpenImageFile(*image, path, kNow);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.kind, kind);

    Fields typed;
    for (ui::Edit* e : {&typed.factoryId, &typed.model, &typed.serial, &typed.ul, &typed.dl, &typed.op})
      e->SetText("typed");
    FillPageFields(*image, o.kind, typed.page);
    const bool hex = kind == FileKind::Hex;
    EXPECT_EQ(typed.factoryId.Text(), hex ? "typed" : "33");
    EXPECT_EQ(typed.model.Text(), hex ? "typed" : "光纤直放站-GSM");
    EXPECT_EQ(typed.serial.Text(), hex ? "typed" : "YD2134-0001");
    EXPECT_EQ(typed.ul.Text(), "60");
    EXPECT_EQ(typed.dl.Text(), "65");
    EXPECT_EQ(typed.op.Text(), "-3") << "a signed byte";

    Fields empty;
    FillPageFields(*image, o.kind, empty.page);
    EXPECT_EQ(empty.factoryId.Text(), "33");
    EXPECT_EQ(empty.model.Text(), "光纤直放站-GSM");
    EXPECT_EQ(empty.serial.Text(), hex ? "" : "YD2134-0001");
  }
}

// CheckFieldOnExit returns true exactly when the typed text is kept. Bad text is replaced by the
// opened image's value for that field: 33, 60, 65 or -3.
TEST(ArmFields, leavingACheckedFieldKeepsGoodTextAndRestoresBad) {
  auto image = std::make_unique<FirmwareImage>();
  ASSERT_TRUE(OpenImageFile(*image, Shipped("demo-LPC2134.Hex").string(), kNow).ok);
  struct Case {
    CheckedField field;
    const char* typed;
    const char* after;
  } cases[] = {
      {CheckedField::FactoryID, "255", "255"},
      {CheckedField::FactoryID, "256", "33"},
      {CheckedField::FactoryID, "abc", "33"},
      {CheckedField::FactoryID, "-3", "-3"},
      {CheckedField::FactoryID, "", "33"},
      {CheckedField::FactoryID, "12x", "33"},
      {CheckedField::FactoryID, "+7", "+7"},
      {CheckedField::FactoryID, "-", "33"},
      {CheckedField::FactoryID, "99999999999", "33"},
      {CheckedField::ULGain, "120", "120"},
      {CheckedField::ULGain, "121", "60"},
      {CheckedField::DLGain, "0", "0"},
      {CheckedField::DLGain, "121", "65"},
      {CheckedField::OpCmps, "-7", "-7"},
      {CheckedField::OpCmps, "2", "2"},
      {CheckedField::OpCmps, "-8", "-3"},
      {CheckedField::OpCmps, "3", "-3"},
      {CheckedField::OpCmps, "x", "-3"},
  };
  // The factory id takes 255, '-3' and '+7' but refuses 256, a bare sign, trailing letters, empty
  // text and an overflowing number. Gains take 0 and 120 but not 121. Compensation takes -7 and 2
  // but not -8 or 3.
  for (auto& c : cases) {
    ui::Edit e{"field"};
    e.SetText(c.typed);
    EXPECT_EQ(CheckFieldOnExit(*image, c.field, e), std::string(c.typed) == c.after) << c.typed;
    EXPECT_EQ(e.Text(), c.after) << c.typed;
  }
}

// With no file opened the image has nothing to restore, so every checked field falls back to 0.
TEST(ArmFields, beforeAnyOpenABadFieldBecomesZero) {
  FirmwareImage image;
  for (CheckedField f : {CheckedField::FactoryID, CheckedField::ULGain, CheckedField::DLGain, CheckedField::OpCmps}) {
    ui::Edit e{"field"};
    e.SetText("bad");
    CheckFieldOnExit(image, f, e);
    EXPECT_EQ(e.Text(), "0");
  }
}
