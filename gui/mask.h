#pragma once
// Edit masks of the form model ("!000\.000\.000\.000", "!09;1;_") turned into Qt input masks.
#include <QString>
#include <string>
#include <vector>

namespace omt::gui {

struct InputMask {
  QString qt;                 // for QLineEdit::setInputMask; empty when there is no mask
  std::vector<bool> literal;  // per shown position: a fixed character, not an input slot
  bool saveLiterals = true;   // whether the model's text keeps the fixed characters
  std::string source;         // the model's mask
};

// Unfilled slots always show as blanks, so the model's text of an empty address field reads
// "   .   .   .   " whatever blank character the mask names.
InputMask ConvertMask(const std::string& mask);

// The text the model holds for what a masked editor shows: without the literals the mask leaves
// out, and with typed characters placed as the mask's '!' asks (a lone 5 in "!09" is " 5").
QString MaskedText(const InputMask& m, const QString& shown);

}  // namespace omt::gui
