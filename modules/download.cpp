#include "modules/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/clock.h"
#include "protocol/codec/crc16.h"

namespace omt::modules {

namespace {

constexpr int kRestartGapMs = 100;

// The hooks with the real speaker and clock where the caller left them out.
struct Hooks {
  explicit Hooks(const ToolHooks& h) : h_(h) {
    beep = h.beep ? h.beep : [](int hz, int ms) { platform::Beep(hz, ms); };
    sleep = h.sleep ? h.sleep : RealSleep();
  }
  void Line(const std::string& s) const {
    if (h_.line) h_.line(s);
  }
  void Progress(int next, int percent) const {
    if (h_.progress) h_.progress(next, percent);
  }
  bool Ask(const std::string& text, const std::string& title) const { return h_.ask && h_.ask(text, title); }
  void Box(const std::string& text) const {
    if (h_.messageBox) h_.messageBox(text);
  }
  const ToolHooks& h_;
  std::function<void(int, int)> beep;
  std::function<void(int)> sleep;
};

// A file written beside its final name and renamed over it when done, so a crash never leaves
// a half-written file under that name.
class FileBeside {
 public:
  explicit FileBeside(std::string path) : path_(std::move(path)) {
    // O_EXCL with a name of our own; the mode is left to the umask as for any new file.
    static std::atomic<unsigned> serial{0};
    for (int tries = 0; tries < 8 && fd_ < 0; ++tries) {
      tmp_ = path_ + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".part";
      fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) tmp_.clear();
  }
  ~FileBeside() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
  }
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  bool Ok() const { return fd_ >= 0; }
  bool Append(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t k = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      done += static_cast<size_t>(k);
    }
    return true;
  }
  bool Commit() {
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok || ::rename(tmp_.c_str(), path_.c_str()) != 0) return false;
    tmp_.clear();
    std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    return true;
  }

 private:
  std::string path_, tmp_;
  int fd_ = -1;
};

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
  std::snprintf(buf, sizeof buf, "%.4x", static_cast<unsigned>(value));
  return buf;
}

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
    h.Line("连接失败!");
    return DownloadOutcome::NoConnection;
  }
  h.beep(600, 100);
  h.Line("连接成功开始下载?");
  if (!h.Ask("连接成功开始下载(Y/N)？", "提示")) {
    h.beep(600, 300);
    return DownloadOutcome::Declined;
  }
  // A reply too short to carry the model code names no model we know.
  const auto data = FrameData(*reply);
  const auto area = data.size() > kModelCodeIndex ? AreaForModel(data[kModelCodeIndex]) : std::nullopt;
  if (!area) {
    h.Box("器件型号不正确！");
    h.beep(600, 300);
    return DownloadOutcome::UnknownModel;
  }

  bool ok = true;
  for (int offset = 0; offset < area->size; offset += kBlockSize) {
    uint8_t block[1 + kBlockSize];
    block[0] = static_cast<uint8_t>((offset + area->base) / kBlockSize);
    std::copy_n(image.bytes.begin() + offset, kBlockSize, block + 1);
    if (!Exchange(link, kCmdWriteBlock, block, kModuleOverhead, Wait::Short)) {
      ok = false;
      break;
    }
    const int next = offset + kBlockSize;
    h.Progress(next, next * 100 / area->size);
  }
  if (ok) {
    const uint8_t range[4] = {static_cast<uint8_t>(area->base & 0xFF), static_cast<uint8_t>(area->base >> 8),
                              static_cast<uint8_t>(area->size & 0xFF), static_cast<uint8_t>(area->size >> 8)};
    const size_t crcBytes = 2 * static_cast<size_t>(area->size / kPageSize);
    const auto verify = Exchange(link, kCmdVerify, range, crcBytes + kModuleOverhead, Wait::Long);
    ok = verify && VerifyMatches(FrameData(*verify), image, area->size);
  }
  if (!ok) {
    SendRestart(port, address, 0x00, 0x00, h.sleep);
    h.Line("程序下载失败");
    return DownloadOutcome::Failed;
  }
  SendRestart(port, address, 0x55, 0xAA, h.sleep);
  h.Line("程序下载成功");
  SendRestart(port, address, 0x00, 0x00, h.sleep);
  h.beep(600, 300);
  return DownloadOutcome::Done;
}

ReadBackOutcome ReadBackProgram(platform::BytePort& port, FrameAddress address, const std::string& outPath,
                                const ToolHooks& hooks) {
  const Hooks h(hooks);
  const ModuleLink link{port, address, h.sleep, hooks.cancel};
  FileBeside file(outPath);
  if (!file.Ok()) {
    h.Line("文件打开错误!");
    return ReadBackOutcome::FileError;
  }
  int next = 0;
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
  const bool saved = file.Commit();
  SendRestart(port, address, 0x00, 0x00, h.sleep);
  const bool complete = saved && next == kReadBackSize;
  h.Line(complete ? "读FLASH成功。" : "读FLASH失败。");
  return complete ? ReadBackOutcome::Complete : ReadBackOutcome::Incomplete;
}

}  // namespace omt::modules
