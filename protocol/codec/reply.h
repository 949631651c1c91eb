#pragma once
// A frame from the repeater taken apart, before anything is done with it: which kind of reply it
// is, whether it is well formed, and its objects with their identifiers, error codes and values.
// Nothing here knows the parameter list, the definitions or the window.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/codec/frame.h"

namespace omt::codec {

struct ReplyObject {
  uint16_t id = 0;    // bits 0 to 11 of the identifier
  unsigned code = 0;  // bits 12 to 15: the per-object result
  std::vector<uint8_t> value;
};

struct Reply {
  enum class Kind {
    Ignored,    // too short, a report that is none of ours: nothing to do and nothing to say
    Malformed,  // "数据错误"
    Report,     // a report; type 1 carries alarm states in `objects`
    QueryReply,
    SetReply,
    SetRefused,  // a set refused as a whole: `response` is the code
    ListPage,    // a query reply whose first object is the parameter list
  };
  Kind kind = Kind::Ignored;
  Header header;
  uint8_t response = 0;
  uint8_t reportType = 0;
  // List page: the announced total and the page number, whether the list object is well formed
  // (odd length above 4, inside the data, total 1 to 15), and every ID from the page's data on.
  uint8_t listTotal = 0, listPage = 0;
  bool listWellFormed = false;
  std::vector<uint16_t> listIds;
  // The objects up to the first malformed one (length outside 4..24 or past the data), which
  // sets `malformedObject`; what came before it stands.
  std::vector<ReplyObject> objects;
  bool malformedObject = false;
};

// `frame`: start flag through end flag, the CRC already checked.
Reply DecodeReply(std::span<const uint8_t> frame);

}  // namespace omt::codec
