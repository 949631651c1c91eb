/*
 * Gives the value width in bytes for a type code: fixed widths for numeric types, the declared
 * size for String and Number.
 */
#include "vocabulary/params.h"

namespace omt {

size_t ValueWidth(uint8_t code, uint8_t size) {
  switch (static_cast<TypeCode>(code)) {
    case TypeCode::Bit:
    case TypeCode::Uint1:
    case TypeCode::Choice:
    case TypeCode::Sint1: return 1;
    case TypeCode::Uint2:
    case TypeCode::Sint2: return 2;
    case TypeCode::Uint4: return 4;
    case TypeCode::String:
    case TypeCode::Number: return size;
  }
  // Unlisted codes such as 7 reach here, so ObjectLength also returns 0.
  return 0;
}

}  // namespace omt
