// Any byte stream from the modem through the SMS link's line reader and message decoder: no
// crash, and only packets that came whole out of a "!HEX!" message text reach the hand-off.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modem/codec/sms_text.h"
#include "modem/modem_link.h"

namespace {

// Serves the input in reads of a fixed size, then silence. Writes go nowhere.
class InputPort : public omt::platform::BytePort {
 public:
  InputPort(const uint8_t* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  void SetTimeouts(int, int) override {}
  int Read(uint8_t* buf, size_t max) override {
    const size_t n = std::min({max, chunk_, size_ - pos_});
    std::copy_n(data_ + pos_, n, buf);
    pos_ += n;
    return static_cast<int>(n);
  }
  bool Write(std::span<const uint8_t>) override { return true; }
  void Purge(bool, bool) override {}
  bool Done() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0, chunk_;
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the read size and whether the link waits for lines or just polls.
  const size_t chunk = 1 + data[0] % 80;
  const bool waits = data[0] & 0x80;
  const std::string stream = Lower(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  InputPort port(data + 1, size - 1, chunk);
  omt::codec::SlotTable slots;
  std::atomic<omt::LinkMode> linkMode{omt::LinkSms};
  omt::modem::LinkHooks hooks;
  hooks.sleep = [](int) {};
  hooks.acceptFrame = [&](const uint8_t* f, size_t n) {
    if (n < omt::modem::kMinMessagePacket + 2 || n > omt::modem::kMaxLine || f[0] != '!' || f[n - 1] != '!')
      std::abort();
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "!";
    for (size_t i = 1; i + 1 < n; ++i) {
      text.push_back(kDigits[f[i] >> 4]);
      text.push_back(kDigits[f[i] & 15]);
    }
    text.push_back('!');
    if (stream.find(text) == std::string::npos) std::abort();
  };
  omt::modem::ModemSession session(port, slots, linkMode, hooks);
  session.SetRequest({"13800138000"});
  // Every read takes at least one byte until the input is spent; a few polls more finish a
  // message announced at its end.
  int tail = 60;
  while (!port.Done() || tail-- > 0) {
    if (waits)
      session.WaitLine(33);
    else
      session.ReceivePoll();
  }
  return 0;
}
