#include "gui/mask.h"

#include "console/model/controls.h"

namespace omt::gui {

namespace {

// Mask characters of the model (left) and Qt's. The model keeps blanks in any slot until the
// handlers check the text, so every slot becomes an optional one: Qt would shift typed text
// past a blank in a required slot (" 3" would turn into "3 ").
char QtSlot(char c) {
  switch (c) {
    case '0':
    case '9': return '0';  // digit
    case '#': return '#';  // digit or sign
    case 'L':
    case 'l': return 'a';  // letter
    case 'A':
    case 'a': return 'n';  // letter or digit
    case 'C':
    case 'c': return 'x';  // any character
    default: return 0;
  }
}

bool QtSpecial(QChar c) { return QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\").contains(c); }

}  // namespace

InputMask ConvertMask(const std::string& mask) {
  InputMask out;
  if (mask.empty()) return out;
  out.source = mask;
  const QString m = QString::fromStdString(mask);
  // Fields: the mask itself, then whether literals are saved, then the blank character.
  int end = 0;
  for (; end < m.size(); ++end) {
    if (m[end] == '\\') {
      ++end;
      continue;
    }
    if (m[end] == ';') break;
  }
  if (end < m.size()) {
    const QString rest = m.mid(end + 1);
    if (!rest.isEmpty() && rest[0] == '0') out.saveLiterals = false;
  }
  for (int i = 0; i < end; ++i) {
    const QChar c = m[i];
    if (c == '!') continue;  // leading blanks: Qt keeps blanks where they are typed anyway
    if (c == '<' && i + 1 < end && m[i + 1] == '>') {
      out.qt += '!';
      ++i;
      continue;
    }
    if (c == '<' || c == '>') {
      out.qt += c;
      continue;
    }
    QChar lit = c;
    if (c == '\\' && i + 1 < end) {
      lit = m[++i];
    } else if (char s = c.unicode() < 128 ? QtSlot(static_cast<char>(c.unicode())) : 0) {
      out.qt += QChar(s);
      out.literal.push_back(false);
      continue;
    } else if (c == '_') {
      lit = ' ';
    }
    if (QtSpecial(lit)) out.qt += '\\';
    out.qt += lit;
    out.literal.push_back(true);
  }
  out.qt += QStringLiteral("; ");
  return out;
}

QString MaskedText(const InputMask& m, const QString& shown) {
  if (m.qt.isEmpty()) return shown;
  QString out;
  for (int i = 0; i < shown.size(); ++i) {
    if (m.saveLiterals || i >= static_cast<int>(m.literal.size()) || !m.literal[static_cast<size_t>(i)])
      out += shown[i];
  }
  return QString::fromStdString(ui::HeldMaskText(m.source, out.toStdString()));
}

}  // namespace omt::gui
