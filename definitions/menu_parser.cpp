/*
 * Parses a menu file into a ParaDefStore and builds the text listing as it goes. Run reads the
 * version line and section headers and hands every other line to Definition. Definition tokenizes
 * the ID field, name, type and either a length or the Options into a LineDef, then calls Store
 * once per ID. Store appends a record and its texts to the pool while advancing the running value
 * offset. CloseSection turns section-end offsets into the summary and appends that section's
 * listing lines. Any rule broken sets reason_ through Fail and stops parsing at the current line.
 */
#include "definitions/menu_parser.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace omt::defs {
namespace {

struct Section {
  uint16_t low;  // exclusive bounds of the IDs
  uint16_t high;
  std::string_view closing;  // header that ends the section, matched by its leading characters
};

// Sections 1 to 5 (index 0 to 4).
constexpr Section kSections[5] = {
    {0x0000, 0x0100, "[FLASH]"}, {0x0100, 0x0200, "[FLASH ALARM]"}, {0x0200, 0x0300, "[FLAS"},
    {0x0400, 0x0FFF, "[RAM]"},   {0x0500, 0x0600, "END"},
};

constexpr size_t kMaxRangeIds = 99;
// Keeps each record's dataOffset within 16 bits: Store refuses a record whose width would carry
// the running offset past this.
constexpr uint32_t kMaxDataOffset = 0xFFFF;

struct TypeWord {
  std::string_view keyword;  // matched by its leading characters
  TypeCode code;
  uint8_t width;  // bytes the running offset grows by (declared width)
};
// A token is matched by prefix, so "uint16" is read as uint1. None of these keywords begins
// another, so the order does not change which one matches.
constexpr TypeWord kTypes[] = {
    {"bit", TypeCode::Bit, 1},       {"uint1", TypeCode::Uint1, 1},   {"uint2", TypeCode::Uint2, 2},
    {"sint2", TypeCode::Sint2, 2},   {"uint4", TypeCode::Uint4, 4},   {"sint1", TypeCode::Sint1, 1},
    {"string", TypeCode::String, 0}, {"number", TypeCode::Number, 0},
};

// A token as the reasons quote it.
std::string AsUtf8(std::string_view gbk) { return platform::GbkToUtf8(gbk); }

// Four lowercase hex digits with a 0x prefix, e.g. 0x0100, as quoted in the out-of-section reason.
std::string Hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%.4x", v);
  return b;
}

// What one definition line declares, before it is stored once per ID.
struct LineDef {
  std::string name;        // GBK, 0x01 already turned into blanks
  std::string secondText;  // unit and/or list texts, each with its zero byte, in option order
  uint8_t typeFlags = 0;
  uint8_t size = 0;
  bool noEdit = false;
  uint32_t width = 0;
};

class Parser {
 public:
  Parser(LineReader& reader, ParaDefStore& store, std::string& listing)
      : reader_(reader), store_(store), listing_(listing) {}

  ParseResult Run();

 private:
  // Records the reason and returns false, so a caller can write return Fail(...) and the failure
  // propagates up to Run.
  bool Fail(Msg key, std::vector<std::string> args = {}) {
    reason_ = Message{key, std::move(args)};
    return false;
  }
  bool NextLine(std::string& line);
  bool Definition(std::string_view line, const Section& section);
  bool Options(Tokenizer& tok, LineDef& def);
  bool Store(uint16_t id, int rangeNumber, const LineDef& def);
  void CloseSection(int s);

  LineReader& reader_;
  ParaDefStore& store_;
  std::string& listing_;
  Message reason_;
  uint32_t offset_ = 0;  // running data offset
  size_t pool_ = 0;      // text pool length
  // Running offset at the end of section 2, where the alarm-enable values begin.
  uint32_t alarmStart_ = 0;
  int sectionFirst_ = 0;  // first record of the open section
};

// Running out of lines is itself a grammar error, because a complete file ends with END. Hitting
// the reader's limit quotes the count reached and the limit.
bool Parser::NextLine(std::string& line) {
  switch (reader_.Next(line)) {
    case LineReader::Status::Line: return true;
    case LineReader::Status::EndOfFile: return Fail(Msg::MenuEndsEarly);
    case LineReader::Status::TooManyLines: break;
  }
  return Fail(Msg::MenuTooManyLines,
              {std::to_string(reader_.LineCount()), std::to_string(LineReader::kMaxPhysicalLines)});
}

ParseResult Parser::Run() {
  // This also zeroes summary.paraCount, which Store uses as the next record index.
  store_.Clear();
  std::string line;
  bool ok = [&] {
    if (!NextLine(line)) return false;
    std::string_view first;
    // The version line only has to begin "version:" and hold a token; its value is not kept.
    if (!HasPrefix(line, "version:") || Tokenizer(line).Next(first) != Tokenizer::Status::Token)
      return Fail(Msg::MenuNoVersion);
    if (!NextLine(line)) return false;
    int s = 0;
    // A second line other than "[FLASH]" is consumed anyway. Section 1 is closed with no records,
    // so its listing gets just a blank line, and parsing continues in section 2.
    if (!HasPrefix(line, "[FLASH]")) {
      CloseSection(0);  // line 2 is skipped: section 1 is empty
      s = 1;
    }
    for (;;) {
      if (!NextLine(line)) return false;
      // kSections[s].closing is the header that ends section s+1, so header lines never reach
      // Definition. After END nothing more is read.
      if (HasPrefix(line, kSections[s].closing)) {
        CloseSection(s);
        if (s == 4) return true;
        ++s;
        continue;
      }
      if (!Definition(line, kSections[s])) return false;
    }
  }();
  // The line count is the reader's physical count where parsing stopped, whether it succeeded or
  // not.
  return ParseResult{ok, reader_.LineCount(), ok ? Message{} : reason_};
}

void Parser::CloseSection(int s) {
  // Suppose sections 2 to 5 end at offsets 100, 120, 300 and 340. Then alarmStart is 100,
  // alarmSize is 20, ramStart is 300, ramSize is 40 and alarmSpan is 240.
  switch (s) {
    case 1: alarmStart_ = offset_; break;
    case 2: store_.summary.alarmSize = static_cast<uint16_t>(offset_ - alarmStart_); break;
    case 3: store_.summary.ramStart = static_cast<uint16_t>(offset_); break;
    case 4:
      store_.summary.ramSize = static_cast<uint16_t>(offset_ - store_.summary.ramStart);
      store_.summary.alarmSpan = static_cast<uint16_t>(offset_ - alarmStart_);
      break;
    default: break;
  }
  for (int k = sectionFirst_; k < store_.Count(); ++k) listing_ += ListingLine(store_, k);
  // Every section's listing ends with an empty line, even a section with no records.
  listing_ += '\n';
  sectionFirst_ = store_.Count();
}

bool Parser::Definition(std::string_view line, const Section& section) {
  Tokenizer tok(line);
  std::string_view token;
  // The keys for a token that is missing and for one that is too long.
  auto next = [&](Msg missing, Msg tooLong) {
    switch (tok.Next(token)) {
      case Tokenizer::Status::Token: return true;
      case Tokenizer::Status::None: return Fail(missing);
      case Tokenizer::Status::TooLong: break;
    }
    return Fail(tooLong);
  };

  // ID field.
  if (!next(Msg::MenuMissingIdField, Msg::MenuLongIdField)) return false;
  auto field = ParseIdField(token);
  if (!field) return Fail(Msg::MenuBadIdField, {AsUtf8(token)});
  // Bounds are exclusive: for section 2 (0x0100, 0x0200), IDs 0x0101 to 0x01FF pass.
  auto inside = [&](uint16_t id) { return id > section.low && id < section.high; };
  if (!inside(field->last) || !inside(field->first))
    return Fail(Msg::MenuIdOutside, {AsUtf8(token), Hex4(section.low), Hex4(section.high)});
  if (field->range && field->last <= field->first) return Fail(Msg::MenuRangeNotAbove, {AsUtf8(token)});
  // Counted as last - first + 1, so 0x0401-0x0463 (99 IDs) passes and 0x0401-0x0464 (100 IDs)
  // fails.
  if (size_t{field->last} - field->first + 1u > kMaxRangeIds) return Fail(Msg::MenuRangeTooWide, {AsUtf8(token)});

  LineDef def;
  // Name.
  if (!next(Msg::MenuMissingName, Msg::MenuLongName)) return false;
  if (token.size() < 2) return Fail(Msg::MenuNameShort, {AsUtf8(token)});
  def.name.assign(token);
  for (char& c : def.name)
    if (c == '\x01') c = ' ';

  // Type.
  if (!next(Msg::MenuMissingType, Msg::MenuLongType)) return false;
  const TypeWord* type = nullptr;
  for (const auto& t : kTypes)
    if (HasPrefix(token, t.keyword)) {
      type = &t;
      break;
    }
  if (!type) return Fail(Msg::MenuUnknownType, {AsUtf8(token)});
  def.typeFlags = static_cast<uint8_t>(type->code);
  def.width = type->width;

  if (type->code == TypeCode::String || type->code == TypeCode::Number) {
    if (!next(Msg::MenuMissingLength, Msg::MenuLongLength)) return false;
    // The token must be one to three characters. The loop accumulates every character, but any
    // non-digit clears digits and the value is refused. Example: "12" gives 12, which lies within
    // 5 to 199 and becomes both the size and the value width.
    bool digits = !token.empty() && token.size() <= 3;
    unsigned n = 0;
    for (char c : token) {
      if (c < '0' || c > '9') digits = false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || n < 5 || n > 199) return Fail(Msg::MenuBadLength, {AsUtf8(token)});
    def.size = static_cast<uint8_t>(n);
    def.width = n;
    switch (tok.Next(token)) {
      // Only the token right after the length is looked at, by prefix "NEDIT". Any other word
      // there is accepted and ignored.
      case Tokenizer::Status::Token: def.noEdit = HasPrefix(token, "NEDIT"); break;
      case Tokenizer::Status::TooLong: return Fail(Msg::MenuLongAfterLength);
      case Tokenizer::Status::None: break;
    }
    // Any further tokens are ignored.
  } else {
    // Only "bit" gets size 1 here; a later format option overwrites size with its entry count.
    if (type->code == TypeCode::Bit) def.size = 1;
    if (!Options(tok, def)) return false;
  }

  // Each ID becomes its own record with the same type and texts. n counts from 1 and is appended
  // to the name only for a range, so "Gain" over three IDs gives Gain1 to Gain3.
  for (uint32_t id = field->first, n = 1; id <= field->last; ++id, ++n)
    if (!Store(static_cast<uint16_t>(id), field->range ? static_cast<int>(n) : 0, def)) return false;
  return true;
}

bool Parser::Options(Tokenizer& tok, LineDef& def) {
  std::string_view token;
  for (;;) {
    switch (tok.Next(token)) {
      case Tokenizer::Status::None: return true;
      case Tokenizer::Status::TooLong: return Fail(Msg::MenuLongOption);
      case Tokenizer::Status::Token: break;
    }
    // Options are matched by prefix and may come in any order; "NED" also covers "NEDIT".
    if (HasPrefix(token, "NED")) {
      def.noEdit = true;
    } else if (HasPrefix(token, "sufix")) {
      // The unit is the token from its seventh character on, up to a closing ')'.
      std::string_view unit = token.size() > 6 ? token.substr(6) : std::string_view{};
      // Example: "sufix(dBm)" leaves "dBm)" after the six-character "sufix(". Its body of 3 bytes
      // is within 1 to 20, and the ')' is then removed.
      if (unit.empty() || unit.back() != ')' || unit.size() - 1 < 1 || unit.size() - 1 > 20)
        return Fail(Msg::MenuBadUnit, {AsUtf8(token)});
      unit.remove_suffix(1);
      def.secondText.append(unit);
      def.secondText.push_back('\0');
      def.typeFlags |= kUnitFlag;
    } else if (HasPrefix(token, "HEX") || HasPrefix(token, "NDISPSZ")) {
      def.typeFlags |= kHexFlag;
    } else if (HasPrefix(token, "format")) {
      // The list is the token from its eighth character on, up to a closing ')'.
      std::string_view list = token.size() > 7 ? token.substr(7) : std::string_view{};
      // Example: "format(0off\1on)" leaves "0off\1on)" after the seven-character "format(". Its
      // body of 7 bytes is within 4 to 200 and starts with '0', and splitting at '\' gives size 2.
      if (list.empty() || list.back() != ')' || list.size() - 1 < 4 || list.size() - 1 > 200)
        return Fail(Msg::MenuBadList, {AsUtf8(token)});
      list.remove_suffix(1);
      if (list[0] != '0' && list[0] != '1') return Fail(Msg::MenuListStart, {AsUtf8(token)});
      def.size = static_cast<uint8_t>(SplitChoiceList(list).size());
      // The unit flag gathered so far is dropped, so its text goes too: the list is always the
      // text right after the name, and a unit given after the list follows the list.
      def.secondText.assign(list);
      def.secondText.push_back('\0');
      def.typeFlags = static_cast<uint8_t>(TypeCode::Choice);  // hex and unit flags so far dropped
    } else {
      return Fail(Msg::MenuUnknownOption, {AsUtf8(token)});
    }
  }
}

bool Parser::Store(uint16_t id, int rangeNumber, const LineDef& def) {
  int k = store_.Count();
  // Count() is the new record's index. Every limit is tested before anything is written, so a
  // refused record leaves the store unchanged.
  if (static_cast<size_t>(k) >= kMaxRecords) return Fail(Msg::MenuTooManyDefinitions);
  if (offset_ + def.width > kMaxDataOffset) return Fail(Msg::MenuTooManyValueBytes);
  std::string name = def.name;
  if (rangeNumber > 0) name += std::to_string(rangeNumber);
  // Pool space is the name with its range number and its zero byte, plus the second texts, which
  // already carry their own zeros.
  size_t need = name.size() + 1 + def.secondText.size();
  if (pool_ + need > kTextPoolSize) return Fail(Msg::MenuTooMuchText);

  ParaDef& d = store_.records[static_cast<size_t>(k)];
  d.id = id;
  d.dataOffset = static_cast<uint16_t>(offset_);
  // The pool offset stays below kTextPoolSize (4000), under 0x8000, so it never reaches the noEdit
  // bit in bit 15.
  d.textField = static_cast<uint16_t>(pool_ | (def.noEdit ? kNoEditBit : 0));
  d.typeFlags = def.typeFlags;
  d.size = def.size;
  name.copy(store_.text.data() + pool_, name.size());
  store_.text[pool_ + name.size()] = '\0';
  def.secondText.copy(store_.text.data() + pool_ + name.size() + 1, def.secondText.size());
  pool_ += need;
  offset_ += def.width;
  // paraCount advances per record, so Count() and the listing include every record stored before a
  // later failure.
  store_.summary.paraCount = static_cast<uint16_t>(k + 1);
  return true;
}

}  // namespace

ParseResult ParseMenu(LineReader& reader, ParaDefStore& store, std::string& listing) {
  return Parser(reader, store, listing).Run();
}

ParseResult ParseMenuText(std::string_view bytes, ParaDefStore& store, std::string& listing) {
  // In-memory text goes through the same LineReader and parse as a file.
  LineReader reader(bytes);
  return ParseMenu(reader, store, listing);
}

std::string ListingLine(const ParaDefStore& store, int k) {
  const ParaDef* d = store.Get(k);
  if (!d) return {};
  char head[64];
  std::snprintf(head, sizeof head, "%.3d\t0x%.4x\t%.4x\t%.4x\t%.2x\t%.2x\t\t;", k, d->id, d->dataOffset,
                d->TextOffset(), d->typeFlags, d->size);
  std::string out = head;
  std::string_view name = store.NameGbk(k);
  out += name;
  // Tabs pad the name column: three tabs for names under 9 bytes, two for 9 to 13 bytes, one for
  // 14 or more.
  out += name.size() < 14 ? "\t\t" : "\t";
  if (name.size() < 9) out += '\t';
  // Code 2, the choice type, is listed as uint1, and HEX is shown only for codes 1 to 3. Codes
  // without a case print "data error".
  switch (d->Code()) {
    case 0: out += "bit"; break;
    case 1:
    case 2: out += "uint1"; break;
    case 3: out += "uint2"; break;
    case 4: out += "sint1"; break;
    case 5:
    case 6: out += "string\t" + std::to_string(d->size); break;
    case 8: out += "uint4"; break;
    case 9: out += "sint2"; break;
    default: out += "data error";
  }
  if (d->Code() >= 1 && d->Code() <= 3 && d->Hex()) out += "\tHEX";
  // SecondTextGbk gives only the first text after the name, so a unit following a choice list does
  // not appear here.
  if (d->HasSecondText()) {
    out += '\t';
    out += store.SecondTextGbk(k);
  }
  if (d->NoEdit()) out += "\tNEDIT";
  out += '\n';
  return out;
}

}  // namespace omt::defs
