#pragma once
// The board's boot-loader frame and its reply. Pure functions: building a request and judging
// the bytes that came back, never reading past what arrived. Nothing is escaped in either
// direction; both carry the CRC-16/XMODEM, low byte first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace omt::loader {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kBootPreamble = 0xFF;
inline constexpr uint8_t kBootStart = 0x03;
inline constexpr uint8_t kBootMarker = 0xAA;  // second byte of every payload
inline constexpr uint8_t kLocalAddress = 0xFF;
inline constexpr uint8_t kFirstSequence = 0x80;
// A request is its payload plus 9 bytes: preamble (2), start, address, 0, sequence, LEN, CRC (2).
inline constexpr size_t kBootFrameOverhead = 9;
// A reply is its data plus 9 bytes: start, 2 bytes, sequence, LEN, command, status, CRC (2).
inline constexpr size_t kBootReplyMinimum = 9;
inline constexpr size_t kMaxDataPerFrame = 200;

enum BootCommand : uint8_t {
  kBootConnect = 0x20,
  kBootPrepare = 0x25,
  kBootData = 0x26,
  kBootProgram = 0x27,
  kBootChecksum = 0x28,  // also carries finish
  kBootLeave = 0x2A,
};
inline constexpr uint8_t kChecksumLow = 0xA0;   // first 64 KB
inline constexpr uint8_t kChecksumHigh = 0xA1;  // second 64 KB
inline constexpr uint8_t kFinishRenew = 0x55;
inline constexpr uint8_t kFinishKeep = 0x5A;

// Line rate of the boot loader after each entry banner, by ARM_Op index, and of the running board.
inline constexpr std::array<int, 3> kBootBauds = {57600, 19200, 19200};
inline constexpr int kNormalBaud = 9600;

// Values the settings file may replace, so another board generation can be served without a
// rebuild. The defaults are what the boards in the field expect.
struct BootConstants {
  std::string accessField = "26351480";
  std::array<std::string, 3> banners = {
      "AT*+P 0 KVB 2130HJT A2.0\n",
      "AT*+P 1 KVB 2130HJT A2.0\n",
      "AT*+P 2 KVB 2130HJT A2.0\n",
  };
};

// The whole frame for a payload (command code, 0xAA, parameters). A payload longer than 255
// bytes cannot be framed and gives an empty result; the builders below never make one.
Bytes BuildBootFrame(uint8_t address, uint8_t sequence, std::span<const uint8_t> payload);

// Payloads. `access` and `bannerTail` are sent as given, cut or padded with '0' to 8 characters.
Bytes ConnectPayload(std::string_view access, std::string_view bannerTail);
Bytes PreparePayload();
Bytes DataPayload(std::span<const uint8_t> bytes);  // at most 200 bytes are taken
Bytes ProgramPayload(uint8_t sector, uint8_t blocks, uint16_t offsetInSector);
Bytes ChecksumPayload(uint8_t half);  // kChecksumLow or kChecksumHigh
Bytes FinishPayload(bool renewData);
Bytes LeavePayload();

// The eight characters of an entry banner that follow the access field in connect: positions 15
// to 22 ("0HJT A2."). Shorter banners give what they have.
std::string_view BannerTail(std::string_view banner);

enum class ReplyVerdict {
  NeedMore,  // a prefix of what could still be an accepted reply
  Ok,
  Bad,
};
enum class ReplyFault { None, Start, Sequence, Length, Command, Status, Crc };

struct ReplyJudgement {
  ReplyVerdict verdict = ReplyVerdict::NeedMore;
  ReplyFault fault = ReplyFault::None;
  size_t length = 0;  // bytes of the reply once Ok: LEN + 7; what follows is ignored
};

// Judges the bytes read for a request with this command code and sequence number. A rule that
// the bytes present already break gives Bad at once; otherwise NeedMore until at least 9 and at
// least LEN + 7 bytes are there.
ReplyJudgement JudgeBootReply(std::span<const uint8_t> bytes, uint8_t command, uint8_t sequence);

// The reply data (LEN - 2 bytes from offset 7) of a reply the judge accepted; empty otherwise.
std::span<const uint8_t> BootReplyData(std::span<const uint8_t> reply);

// Reply bytes 11 to 14 of a connect reply, as a little-endian number. Bytes that did not arrive
// count as zero, as the cleared receive buffer gives them.
uint32_t ConnectPartId(std::span<const uint8_t> read);
// Reply byte 2 of a connect reply: the board's equipment number (0 when it did not arrive).
uint8_t ConnectEquipment(std::span<const uint8_t> read);

// The boot loader's side, for a stand-in board.
enum class RequestVerdict { NeedMore, Ok, Bad };
struct RequestJudgement {
  RequestVerdict verdict = RequestVerdict::NeedMore;
  size_t length = 0;  // bytes of the request from its start byte once Ok: LEN + 7
};
// Judges bytes that begin at a start byte (the preamble and anything before it already skipped):
// Bad when the byte after the address is not 0 or the CRC does not match.
RequestJudgement JudgeBootRequest(std::span<const uint8_t> bytes);

// A reply: start byte, the request's address, the board's equipment number, the sequence number,
// LEN (data + 2), the command, the status, the data and the CRC.
Bytes BuildBootReply(uint8_t address, uint8_t equipment, uint8_t sequence, uint8_t command, uint8_t status,
                     std::span<const uint8_t> data);
// Puts the CRC over bytes 1 to n - 3 into the last two bytes of a reply whose header was changed.
void SealBootReply(Bytes& reply);

}  // namespace omt::loader
