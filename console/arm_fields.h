#pragma once
// The firmware page's fields as the window holds them: what an open puts in them, and the check
// when the operator leaves one.
#include "console/model/controls.h"
#include "loader/arm_page.h"

namespace omt::console {

// The page's fields that an open fills, bound to the form's controls.
struct PageFields {
  ui::Edit& factoryId;            // ledt_FactoryID
  ui::Edit& model;                // PrdctStyle
  ui::Edit& serial;               // PrdctSN_1
  ui::Edit& uplinkGain;           // ledt_ULGain
  ui::Edit& downlinkGain;         // ledt_DLGain
  ui::Edit& opticalCompensation;  // ledt_OpCmps
};

void FillPageFields(const loader::FirmwareImage& image, loader::FileKind kind, const PageFields& fields);

// A text the field does not keep is replaced by the item's current value. Returns true when the
// typed text stays.
bool CheckFieldOnExit(const loader::FirmwareImage& image, loader::CheckedField field, ui::Edit& edit);

}  // namespace omt::console
