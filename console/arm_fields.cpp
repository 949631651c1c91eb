/*
 * Copies the values a firmware image yields into the page's edit controls after an open, and puts
 * an item's current value back when the operator leaves a field holding text that
 * loader::FieldKeeps rejects.
 */
#include "console/arm_fields.h"

namespace omt::console {

void FillPageFields(const loader::FirmwareImage& image, loader::FileKind kind, const PageFields& fields) {
  const auto v = loader::FieldValuesOf(image, kind);
  // With onlyIntoEmpty set, a factory id or model already in the field stays. The gains and
  // optical compensation are written on every call; the serial is written only when the image
  // gives one.
  if (!v.onlyIntoEmpty || fields.factoryId.Text().empty()) fields.factoryId.SetText(v.factoryId);
  if (!v.onlyIntoEmpty || fields.model.Text().empty()) fields.model.SetText(v.model);
  if (v.serial) fields.serial.SetText(*v.serial);
  fields.uplinkGain.SetText(v.uplinkGain);
  fields.downlinkGain.SetText(v.downlinkGain);
  fields.opticalCompensation.SetText(v.opticalCompensation);
}

bool CheckFieldOnExit(const loader::FirmwareImage& image, loader::CheckedField field, ui::Edit& edit) {
  if (loader::FieldKeeps(field, edit.Text())) return true;
  edit.SetText(loader::FieldText(image, field));
  return false;
}

}  // namespace omt::console
