#pragma once
// The window's language: the texts of the form model as the window shows them, translated with
// Qt's translation files, and the choice of language while the window runs.
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "console/texts.h"

class QTabWidget;

namespace omt::gui {

class Window;

// A text of the model as the window shows it: its translation in the window's language, or the
// text itself. The model keeps its own text: handlers, files and settings go on reading it.
QString Shown(const std::string& text);

// Where translation files are looked for: <data folder>/translations, then beside the program.
std::vector<QString> TranslationFolders(const std::string& dataFolder);

// Words the window and the catalog in `language`; Chinese, the system's own, needs no file.
// False (and the window's captions stay as they are) when the translation file is not found.
bool UseLanguage(console::Language language, const std::vector<QString>& folders);

// A "Language" button in the corner of `tabs` whose menu switches between Chinese and English;
// `chosen` runs after each switch (to retranslate the window and the rest).
void AddLanguageMenu(QTabWidget* tabs, const std::vector<QString>& folders, const std::function<void()>& chosen);

}  // namespace omt::gui
