/*
 * Shows the form model's texts in the chosen language at display time and switches that language
 * while the window runs. UseLanguage loads a .qm file for any language but Chinese from the first
 * folder that has it, installs it in place of the previous translator, and then tells console the
 * new language. Shown looks each text up in one fixed context, returning the model's text
 * unchanged while no translator is installed. AddLanguageMenu ties menu actions to UseLanguage
 * and, after a successful switch, to a caller's callback that retranslates the window.
 */
#include "gui/translation.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QTranslator>
#include <cstdio>
#include <memory>

#include "gui/bindings.h"

namespace omt::gui {
namespace {

// Texts of the form model are all translated in one context, whichever file marked them.
constexpr char kContext[] = "Window";

// The one translator installed here, owned by this file; null while the language needs no file.
QTranslator* gInstalled = nullptr;

QString Translated(const QByteArray& utf8) { return QCoreApplication::translate(kContext, utf8.constData()); }

}  // namespace

QString Shown(const std::string& text) {
  if (text.empty() || !gInstalled) return ToQt(text);
  const QByteArray utf8(text.data(), static_cast<qsizetype>(text.size()));
  const QString shown = Translated(utf8);
  // A lookup that finds nothing returns its input, so an unchanged text falls through to the
  // code-suffix attempt below.
  if (shown != QString::fromUtf8(utf8)) return shown;
  // A table's name with its code after it ("ATT模块 0x02") is translated by its name.
  static const QRegularExpression coded(QStringLiteral("^(.+)( 0x[0-9a-fA-F]{2})$"));
  const QRegularExpressionMatch m = coded.match(QString::fromUtf8(utf8));
  // Only the name is looked up and the code is appended as it was: "ATT模块 0x02" gives the
  // translation of "ATT模块" followed by " 0x02".
  if (m.hasMatch()) return Translated(m.captured(1).toUtf8()) + m.captured(2);
  return shown;
}

std::vector<QString> TranslationFolders(const std::string& dataFolder) {
  std::vector<QString> out;
  if (!dataFolder.empty()) out.push_back(QDir(ToQt(dataFolder)).filePath(QStringLiteral("translations")));
  out.push_back(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")));
  return out;
}

bool UseLanguage(console::Language language, const std::vector<QString>& folders) {
  std::unique_ptr<QTranslator> loaded;
  // For Chinese, loaded stays null, so the steps below only remove the old translator.
  if (language != console::Language::Chinese) {
    const QString file = QStringLiteral("omt_") + QString::fromLatin1(console::LanguageCode(language));
    loaded = std::make_unique<QTranslator>();
    bool found = false;
    for (const QString& folder : folders)
      if (QFileInfo::exists(QDir(folder).filePath(file + QStringLiteral(".qm"))) && loaded->load(file, folder)) {
        found = true;
        break;
      }
    // Returning here leaves the installed translator and the console language as they were.
    if (!found) {
      std::fprintf(stderr, "omt: no translation %s.qm found; the window keeps its captions\n", qPrintable(file));
      return false;
    }
  }
  // The old translator is removed before it is deleted, so the application never holds a deleted
  // one.
  if (gInstalled) {
    QCoreApplication::removeTranslator(gInstalled);
    delete gInstalled;
    gInstalled = nullptr;
  }
  if (loaded) {
    gInstalled = loaded.release();
    QCoreApplication::installTranslator(gInstalled);
  }
  // The console's language changes only once the switch has succeeded.
  console::SetLanguage(language);
  return true;
}

void AddLanguageMenu(QTabWidget* tabs, const std::vector<QString>& folders, const std::function<void()>& chosen) {
  auto* button = new QToolButton(tabs);
  button->setObjectName(QStringLiteral("LanguageMenu"));
  button->setText(QStringLiteral("Language"));
  button->setPopupMode(QToolButton::InstantPopup);
  button->setAutoRaise(true);
  auto* menu = new QMenu(button);
  auto* group = new QActionGroup(menu);
  // Each language by its own name, so that an operator who reads only one finds it.
  const std::pair<console::Language, QString> choices[] = {{console::Language::Chinese, QStringLiteral("中文")},
                                                           {console::Language::English, QStringLiteral("English")}};
  for (const auto& [language, name] : choices) {
    QAction* a = menu->addAction(name);
    a->setObjectName(QStringLiteral("Language_") + QString::fromLatin1(console::LanguageCode(language)));
    a->setCheckable(true);
    a->setChecked(console::CurrentLanguage() == language);
    group->addAction(a);
    // folders and chosen are copied into the slot because it runs long after this call has
    // returned.
    QObject::connect(a, &QAction::triggered, button, [language, folders, chosen, group, a] {
      if (!UseLanguage(language, folders)) {
        // The file is missing: the tick goes back to the language still in use.
        for (QAction* other : group->actions())
          other->setChecked(other->objectName().endsWith(console::LanguageCode(console::CurrentLanguage())));
        return;
      }
      // The group is exclusive, so ticking this action clears the others.
      a->setChecked(true);
      if (chosen) chosen();
    });
  }
  button->setMenu(menu);
  tabs->setCornerWidget(button, Qt::TopRightCorner);
}

}  // namespace omt::gui
