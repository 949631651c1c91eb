/*
 * Drives the module boot loader over a byte port. DownloadProgram writes the loaded image block by
 * block and has the module check it page by page. ReadBackProgram reads the flash into a file that
 * is replaced only when every block arrived. Once a transfer has begun, both end with the restart
 * frame and report through the optional ToolHooks, and OutcomeOf maps their results to protocol
 * outcomes. Raising wraps a set of hooks so lines and progress are also published on the event
 * bus.
 */
#include "modules/download.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "protocol/codec/crc16.h"

namespace omt::modules {

namespace {

constexpr int kRestartGapMs = 100;

// The hooks with the real speaker and clock where the caller left them out.
struct Hooks {
  // Missing beep and sleep hooks fall back to the platform speaker and a real sleep; the other
  // hooks stay optional and are checked at each call.
  explicit Hooks(const ToolHooks& h) : h_(h) {
    beep = h.beep ? h.beep : [](int hz, int ms) { platform::Beep(hz, ms); };
    sleep = h.sleep ? h.sleep : RealSleep();
  }
  void Line(const Message& m) const {
    if (h_.line) h_.line(m);
  }
  void Progress(int next, int percent) const {
    if (h_.progress) h_.progress(next, percent);
  }
  // Without an ask hook the answer is no, so the download is declined.
  bool Ask(const Message& text, const Message& title) const { return h_.ask && h_.ask(text, title); }
  void Box(const Message& text) const {
    if (h_.messageBox) h_.messageBox(text);
  }
  const ToolHooks& h_;
  std::function<void(int, int)> beep;
  std::function<void(int)> sleep;
};

// The module answers two bytes per 256-byte page, the CRC of that page low byte first; a 3840-byte
// area has 15 pages and needs exactly 30 bytes.
bool VerifyMatches(std::span<const uint8_t> data, const ProgramImage& image, int size) {
  const int pages = size / kPageSize;
  if (data.size() != static_cast<size_t>(2 * pages)) return false;
  for (int p = 0; p < pages; ++p) {
    const uint16_t crc = codec::Crc16(image.bytes.data() + p * kPageSize, kPageSize);
    if (data[2 * p] != (crc & 0xFF) || data[2 * p + 1] != (crc >> 8)) return false;
  }
  return true;
}

}  // namespace

std::string AddressText(int value) {
  char buf[16];
  // Four lowercase hex digits, e.g. 0x0F00 gives "0f00".
  std::snprintf(buf, sizeof buf, "%.4x", static_cast<unsigned>(value));
  return buf;
}

// The frame is sent twice, 100 ms apart, and no reply is read.
void SendRestart(platform::BytePort& port, FrameAddress address, uint8_t a, uint8_t b,
                 const std::function<void(int)>& sleep) {
  const uint8_t data[2] = {a, b};
  const Bytes frame = BuildModuleFrame(address.function, address.linkAddress, kCmdRestart, data);
  SendFrame(port, frame);
  if (sleep) sleep(kRestartGapMs);
  SendFrame(port, frame);
}

DownloadOutcome DownloadProgram(platform::BytePort& port, FrameAddress address, const ProgramImage& image,
                                const ToolHooks& hooks) {
  const Hooks h(hooks);
  const ModuleLink link{port, address, h.sleep, hooks.cancel};
  const std::string_view hs(kHandshake);
  const std::span<const uint8_t> handshake(reinterpret_cast<const uint8_t*>(hs.data()), hs.size());

  // The first handshake wakes the boot loader; only the second answer counts.
  Exchange(link, kCmdHandshake, handshake, kHandshakeReply, Wait::Short);
  const auto reply = Exchange(link, kCmdHandshake, handshake, kHandshakeReply, Wait::Short);
  if (!reply) {
    h.Line({Msg::ModuleConnectFailed, {}});
    return DownloadOutcome::NoConnection;
  }
  h.beep(600, 100);
  h.Line({Msg::ModuleGoAhead, {}});
  if (!h.Ask({Msg::DownloadGoAhead, {}}, {Msg::CaptionNotice, {}})) {
    h.beep(600, 300);
    return DownloadOutcome::Declined;
  }
  // A reply too short to carry the model code names no model we know.
  const auto data = FrameData(*reply);
  // The model code sits at index 20 of the data, so the data needs at least 21 bytes.
  const auto area = data.size() > kModelCodeIndex ? AreaForModel(data[kModelCodeIndex]) : std::nullopt;
  if (!area) {
    h.Box({Msg::ModuleWrongModel, {}});
    h.beep(600, 300);
    return DownloadOutcome::UnknownModel;
  }

  bool ok = true;
  for (int offset = 0; offset < area->size; offset += kBlockSize) {
    uint8_t block[1 + kBlockSize];
    // Each block carries its block number on the module; e.g. base 0x0F00 (3840) makes the first
    // block 30, and a 3840-byte area sends 30 blocks.
    block[0] = static_cast<uint8_t>((offset + area->base) / kBlockSize);
    std::copy_n(image.bytes.begin() + offset, kBlockSize, block + 1);
    // A write answer is expected to be the size of a module frame without data.
    if (!Exchange(link, kCmdWriteBlock, block, kModuleOverhead, Wait::Short)) {
      ok = false;
      break;
    }
    const int next = offset + kBlockSize;
    // E.g. after the first of 30 blocks: next is 128 and percent is 128 * 100 / 3840 = 3.
    h.Progress(next, next * 100 / area->size);
  }
  if (ok) {
    // Base then size, each low byte first.
    const uint8_t range[4] = {static_cast<uint8_t>(area->base & 0xFF), static_cast<uint8_t>(area->base >> 8),
                              static_cast<uint8_t>(area->size & 0xFF), static_cast<uint8_t>(area->size >> 8)};
    const size_t crcBytes = 2 * static_cast<size_t>(area->size / kPageSize);
    const auto verify = Exchange(link, kCmdVerify, range, crcBytes + kModuleOverhead, Wait::Long);
    ok = verify && VerifyMatches(FrameData(*verify), image, area->size);
  }
  if (!ok) {
    // After a failed write or check, the restart carries only 0x00 0x00.
    SendRestart(port, address, 0x00, 0x00, h.sleep);
    h.Line({Msg::ModuleDownloadFailed, {}});
    return DownloadOutcome::Failed;
  }
  // Success sends 0x55 0xAA first and then the same 0x00 0x00 restart as a failure.
  SendRestart(port, address, 0x55, 0xAA, h.sleep);
  h.Line({Msg::ModuleDownloadDone, {}});
  SendRestart(port, address, 0x00, 0x00, h.sleep);
  h.beep(600, 300);
  return DownloadOutcome::Done;
}

ReadBackOutcome ReadBackProgram(platform::BytePort& port, FrameAddress address, const std::string& outPath,
                                const ToolHooks& hooks) {
  const Hooks h(hooks);
  const ModuleLink link{port, address, h.sleep, hooks.cancel};
  platform::AtomicFile file(outPath);
  if (!file.Ok()) {
    h.Line({Msg::ModuleFileOpenError, {}});
    return ReadBackOutcome::FileError;
  }
  int next = 0;
  // 8192 bytes in 128-byte blocks take 64 requests; each gives the address low byte first and then
  // the block length.
  while (next < kReadBackSize) {
    const uint8_t request[3] = {static_cast<uint8_t>(next & 0xFF), static_cast<uint8_t>(next >> 8),
                                static_cast<uint8_t>(kBlockSize)};
    const auto reply = Exchange(link, kCmdReadBlock, request, kBlockSize + 2 + kModuleOverhead, Wait::Short);
    if (!reply) break;
    // Two leading bytes, then the flash; a shorter answer is no block.
    const auto data = FrameData(*reply);
    if (data.size() < 2 + static_cast<size_t>(kBlockSize)) break;
    if (!file.Append(data.subspan(2, kBlockSize))) break;
    next += kBlockSize;
    h.Progress(next, next * 100 / kReadBackSize);
  }
  // Only a whole read-back replaces the file: a silent module or a dead line must not destroy a
  // good one. Dropped uncommitted, the temporary goes and the final name keeps what it had.
  std::error_code ec;
  // Checked before committing so the closing line can say whether an older file was kept; an error
  // reads as absent.
  const bool existed = std::filesystem::exists(outPath, ec);
  platform::WriteResult saved;
  // Only a full 64-block read is committed.
  if (next == kReadBackSize) saved = file.Commit();
  // The restart goes out whether or not the read completed.
  SendRestart(port, address, 0x00, 0x00, h.sleep);
  const bool complete = saved.ok;
  h.Line({complete ? Msg::ModuleReadBackDone : Msg::ModuleReadBackFailed, {}});
  if (next == kReadBackSize && !complete) h.Line({Msg::ModuleReadBackNotSaved, {outPath, saved.error}});
  if (!complete) h.Line({existed ? Msg::ModuleReadBackKept : Msg::ModuleReadBackNotWritten, {outPath}});
  return complete ? ReadBackOutcome::Complete : ReadBackOutcome::Incomplete;
}

protocol::Outcome OutcomeOf(DownloadOutcome o, bool cancelled) {
  using Kind = protocol::Outcome::Kind;
  protocol::Outcome out;
  out.work = protocol::WorkerKind::ModuleDownload;
  out.asked = 1;
  out.answered = o == DownloadOutcome::Done ? 1 : 0;
  switch (o) {
    case DownloadOutcome::Done: out.kind = Kind::Complete; break;
    case DownloadOutcome::Declined: out.kind = Kind::Cancelled; break;
    case DownloadOutcome::UnknownModel: out.kind = Kind::Refused; break;
    case DownloadOutcome::NoConnection:
    case DownloadOutcome::Failed: out.kind = Kind::NoAnswer; break;
  }
  // A cancel turns every outcome except Done into Cancelled.
  if (cancelled && o != DownloadOutcome::Done) out.kind = Kind::Cancelled;
  return out;
}

protocol::Outcome OutcomeOf(ReadBackOutcome o, bool cancelled) {
  using Kind = protocol::Outcome::Kind;
  protocol::Outcome out;
  out.work = protocol::WorkerKind::ModuleReadBack;
  out.asked = 1;
  out.answered = o == ReadBackOutcome::Complete ? 1 : 0;
  switch (o) {
    case ReadBackOutcome::Complete: out.kind = Kind::Complete; break;
    case ReadBackOutcome::Incomplete: out.kind = Kind::Partial; break;
    // The module answered; the file could not take it.
    case ReadBackOutcome::FileError: out.kind = Kind::Refused; break;
  }
  // Likewise, only a complete read-back survives a cancel.
  if (cancelled && o != ReadBackOutcome::Complete) out.kind = Kind::Cancelled;
  return out;
}

ToolHooks Raising(protocol::EventBus& events, protocol::WorkerKind work, ToolHooks hooks) {
  // Each wrapped hook publishes first and then calls the caller's own hook, if any; events is held
  // by reference and must outlive the returned hooks.
  hooks.line = [&events, given = std::move(hooks.line)](const Message& m) {
    events.Publish(protocol::Notice{m});
    if (given) given(m);
  };
  hooks.progress = [&events, work, given = std::move(hooks.progress)](int next, int percent) {
    events.Publish(protocol::DownloadProgress{work, next, percent});
    if (given) given(next, percent);
  };
  return hooks;
}

}  // namespace omt::modules
