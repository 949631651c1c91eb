#pragma once
// The menu-file grammar ("EG_menu.txt", "EC_menu.txt") and its "MenuD.txt" listing.
//
//   version:...            line 1
//   [FLASH]                line 2; when it is something else it is skipped and section 1 is empty
//   ...                    section 1, equipment information   0x0000 < ID < 0x0100
//   [FLASH]
//   ...                    section 2, management parameters   0x0100 < ID < 0x0200
//   [FLASH ALARM]
//   ...                    section 3, alarm enables           0x0200 < ID < 0x0300
//   [FLASH]                (any line beginning "[FLAS")
//   ...                    section 4, settings                0x0400 < ID < 0x0FFF
//   [RAM]
//   ...                    section 5, real-time values        0x0500 < ID < 0x0600
//   END
//
// A definition line is: ID field, name, type, then for "string"/"number" a length (and optionally
// NEDIT), for the other types options (NEDIT, sufix(unit), HEX, NDISPSZ, format(list)).
//
// Choices made where the original format leaves room:
//  - more than 400 records, more than 4000 bytes of text or more than 65535 bytes of values is a
//    grammar error, and so is a range of more than 99 IDs (its numbers would need three digits);
//  - the start of a range must lie inside the section's bounds too, not only its end;
//  - names of 30 bytes or more may carry a unit: ParaDefStore finds the unit by the name's
//    terminating zero, so nothing is lost;
//  - "format" drops the unit text gathered before it along with the unit flag, so a choice list
//    is always the text right after the name (a "sufix" after the list adds a unit behind it);
//  - a format list's entries are counted GBK-aware, so a two-byte character whose trail byte is
//    0x5C ('\') is not taken for a separator;
//  - the line limit's "Line %d is too long!" (Msg::MenuTooManyLines) goes into the error reason, not
//    to standard output.
#include <string>
#include <string_view>

#include "definitions/line_reader.h"
#include "definitions/para_def.h"
#include "vocabulary/messages.h"

namespace omt::defs {

struct ParseResult {
  bool ok = false;
  int line = 0;    // physical line counter where parsing stopped
  Message reason;  // what rule the line broke (a Menu... key); none when ok
};

// Parses a menu file from `reader` into `store`, which is cleared first; after an error it holds a
// part of the file and must not be used. The listing is appended to `listing`: all five sections on
// success, the sections completed before the error otherwise (as the original leaves its file).
ParseResult ParseMenu(LineReader& reader, ParaDefStore& store, std::string& listing);
ParseResult ParseMenuText(std::string_view bytes, ParaDefStore& store, std::string& listing);

// The listing line of record k (with its newline); its running number is k.
std::string ListingLine(const ParaDefStore& store, int k);

}  // namespace omt::defs
