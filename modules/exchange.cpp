#include "modules/exchange.h"

#include <algorithm>

#include "platform/clock.h"

namespace omt::modules {

std::function<void(int)> RealSleep() {
  return [](int ms) { platform::SleepMs(ms); };
}

bool SendFrame(platform::BytePort& port, std::span<const uint8_t> frame) {
  port.Purge(true, true);
  return port.Write(frame);
}

std::optional<Bytes> Exchange(const ModuleLink& link, uint8_t command, std::span<const uint8_t> data, size_t expected,
                              Wait wait) {
  const Bytes request = BuildModuleFrame(link.address.function, link.address.linkAddress, command, data);
  const int total = wait == Wait::Long ? kLongWaitMs : kShortWaitMs;
  Bytes buf(expected);
  // Each read follows its own send, so a reply that comes late to a request nobody waits for
  // any more cannot be taken for the answer to the next one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (link.cancel && link.cancel->load()) return std::nullopt;
    SendFrame(link.port, request);
    const size_t n =
        std::min(platform::ReadWithin(link.port, buf.data(), buf.size(), kReadIntervalMs, total), buf.size());
    const Judgement j = JudgeModuleFrame(std::span(buf.data(), n));
    if (j.verdict == Verdict::Ok) {
      if (link.sleep) link.sleep(kAcceptedPauseMs);
      return Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(j.length));
    }
    // A garbled reply is worth an immediate retry; a missing or cut one gives the module time.
    if (j.verdict != Verdict::BadCheck && link.sleep) link.sleep(kShortReplyPauseMs);
  }
  return std::nullopt;
}

PageResult SendPageRequest(platform::BytePort& port, std::span<const uint8_t> request, bool readReply) {
  PageResult r;
  r.written = SendFrame(port, request);
  if (!r.written) {
    r.message = {Msg::ModulePortError, {}};
    return r;
  }
  if (!readReply) {
    r.message = {Msg::ModuleSent, {HexSpaced(request)}};
    return r;
  }
  uint8_t buf[kPagesReplyMax];
  const size_t n =
      std::min(platform::ReadWithin(port, buf, sizeof buf, kReadIntervalMs, kPagesReadTotalMs), sizeof buf);
  r.reply.assign(buf, buf + n);
  r.message = {Msg::ModuleAnswer, {HexSpaced(request), HexSpaced(r.reply)}};
  return r;
}

}  // namespace omt::modules
