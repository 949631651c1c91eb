#pragma once
// The one catalog of operator texts: pane lines, status texts and message-box texts, keyed by
// message. The Chinese catalog is the system's own words, byte for byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/messages.h"

namespace omt::console {

// The language texts are given in, for the whole program. A key the chosen language lacks is
// given in Chinese, the system's own words.
enum class Language : uint8_t { Chinese, English };
void SetLanguage(Language language);
Language CurrentLanguage();

// The text of a message with its values put in.
std::string Text(const Message& m);
inline std::string Text(Msg key, std::vector<std::string> args = {}) { return Text(Message{key, std::move(args)}); }

// The pattern of a key ("" for a key without one), and a pattern with "%1".."%9" replaced by the
// values; a "%" not followed by a digit of a given value stays as it is.
std::string_view Pattern(Msg key);
std::string Fill(std::string_view pattern, const std::vector<std::string>& args);

}  // namespace omt::console
