/*
 * Sorts a CRC-checked frame by its command byte and response code into a Reply kind, and splits
 * its data into objects. The data runs from offset 14 to three bytes before the end, which leaves
 * out the CRC and the end flag.
 */
#include "protocol/codec/reply.h"

#include "vocabulary/params.h"

namespace omt::codec {
namespace {

uint16_t Le16(std::span<const uint8_t> f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

// Each object is a length byte that counts itself, a two-byte identifier, and a value of length
// minus 3 bytes. Parsing stops at the first object outside these bounds.
void Objects(std::span<const uint8_t> f, size_t start, size_t dataEnd, Reply& r) {
  for (size_t i = start; i < dataEnd;) {
    const size_t len = f[i];
    if (len < 4 || len > 24 || i + len > dataEnd) {
      r.malformedObject = true;
      return;
    }
    const unsigned ident = Le16(f, i + 1);
    r.objects.push_back(
        {IdOf(ident),
         ErrorCodeOf(ident),
         {f.begin() + static_cast<std::ptrdiff_t>(i + 3), f.begin() + static_cast<std::ptrdiff_t>(i + len)}});
    i += len;
  }
}

}  // namespace

Reply DecodeReply(std::span<const uint8_t> f) {
  Reply r;
  // Header, at least one byte of data and the CRC.
  if (f.size() < kHeaderSize + 3) return r;
  r.header = ReadHeader(f.data());
  r.response = r.header.response;
  const size_t dataEnd = f.size() - 3;
  switch (r.header.command) {
    case kCmdReport:
      if (r.response != 0xFF) {
        r.kind = Reply::Kind::Malformed;
        return r;
      }
      // A report's first object must be ReportType, with its type at offset 17. Other reports, and
      // types outside 1 to 5, stay Ignored.
      if (dataEnd < 18 || Le16(f, 15) != param::ReportType) return r;
      r.reportType = f[17];
      if (r.reportType == 1) {
        r.kind = Reply::Kind::Report;
        Objects(f, 18, dataEnd, r);
      } else if (r.reportType >= 2 && r.reportType <= 5) {
        r.kind = Reply::Kind::Report;
      }
      return r;
    case kCmdQuery:
      if (r.response >= 2) {
        r.kind = Reply::Kind::Malformed;
        return r;
      }
      if (dataEnd >= 17 && IdOf(Le16(f, 15)) == param::ParameterList) {
        r.kind = Reply::Kind::ListPage;
        const size_t objLen = f[14];
        // The list object holds the total, the page and two bytes per ID after its three leading
        // bytes, so its length is odd: a length of 7 carries one ID.
        r.listWellFormed = objLen > 4 && objLen % 2 == 1 && kHeaderSize + objLen <= dataEnd && dataEnd >= 19;
        if (!r.listWellFormed) return r;
        r.listTotal = f[17];
        r.listPage = f[18];
        r.listWellFormed = r.listTotal >= 1 && r.listTotal <= 15;
        for (size_t i = 19; i + 2 <= dataEnd; i += 2) r.listIds.push_back(Le16(f, i));
        return r;
      }
      r.kind = Reply::Kind::QueryReply;
      Objects(f, kHeaderSize, dataEnd, r);
      return r;
    case kCmdSet:
      if (r.response != 0) {
        r.kind = Reply::Kind::SetRefused;
        return r;
      }
      r.kind = Reply::Kind::SetReply;
      Objects(f, kHeaderSize, dataEnd, r);
      return r;
    default: r.kind = Reply::Kind::Malformed; return r;
  }
}

}  // namespace omt::codec
