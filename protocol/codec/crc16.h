#pragma once
// The codecs' name for the shared checksum (platform/crc16.h).
#include "platform/crc16.h"

namespace omt::codec {

using platform::Crc16;
using platform::Crc16Register32;

}  // namespace omt::codec
