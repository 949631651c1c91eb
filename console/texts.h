#pragma once
// The one catalog of operator texts: pane lines, status texts and message-box texts, keyed by
// message. The Chinese catalog is the system's own words, byte for byte; the English one gives
// English where those words are not English already.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/messages.h"

namespace omt::defs {
struct LoadResult;
}

namespace omt::console {

// The window's language (status texts, message boxes, notes in the grids) and the pane's (pane
// lines and so the session log), each for the whole program. Both start as Chinese: technicians
// and scripts search the pane for the system's own words. A key the chosen language lacks is
// given in Chinese.
enum class Language : uint8_t { Chinese, English };
void SetLanguage(Language language);
Language CurrentLanguage();
void SetPaneLanguage(Language language);
Language PaneLanguage();
// "zh" and "en", as the command line and the settings file write them.
std::optional<Language> ParseLanguage(std::string_view code);
const char* LanguageCode(Language language);

// The text of a message with its values put in, in the window's language (the pane's inside
// InPaneLanguage).
std::string Text(const Message& m);
inline std::string Text(Msg key, std::vector<std::string> args = {}) { return Text(Message{key, std::move(args)}); }

// The same in the pane's language.
std::string PaneText(const Message& m);
inline std::string PaneText(Msg key, std::vector<std::string> args = {}) {
  return PaneText(Message{key, std::move(args)});
}

// A failed definitions load as its message box says it: the message, then on a line of its own
// the file (and line, with the rule it broke).
std::string LoadFailureText(const defs::LoadResult& r);

// Runs `compose` with Text wording in the pane's language on this thread, for a line built of
// several texts that goes to the pane.
class PaneWording {
 public:
  PaneWording();
  ~PaneWording();
  PaneWording(const PaneWording&) = delete;
  PaneWording& operator=(const PaneWording&) = delete;

 private:
  int saved_;
};
template <class F>
std::string InPaneLanguage(F&& compose) {
  PaneWording scope;
  return compose();
}

// Every key the catalog words, and whether `language` has a text of its own for it.
std::span<const Msg> CatalogKeys();
bool HasOwnText(Language language, Msg key);

// The pattern of a key ("" for a key without one), and a pattern with "%1".."%9" replaced by the
// values, and "%>NN" replaced by spaces up to byte column NN of the GBK form (none once past it);
// a "%" not followed by a digit of a given value stays as it is.
std::string_view Pattern(Msg key);
std::string Fill(std::string_view pattern, const std::vector<std::string>& args);

}  // namespace omt::console
