#include "simulator/line_shell.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace omt::sim {

int64_t LineShell::NowUs() { return DeviceClockUs(); }

LineShell::LineShell(Device& device, Options options) : opt_(options), device_(&device) {}

LineShell::~LineShell() { Stop(); }

bool LineShell::Start() {
  if (!pty_.Ok() || running_) return pty_.Ok();
  running_ = true;
  thread_ = std::thread(&LineShell::Loop, this);
  return true;
}

void LineShell::Stop() {
  running_ = false;
  wake_.Wake();
  if (thread_.joinable()) thread_.join();
}

void LineShell::Vanish() {
  Stop();
  pty_.CloseMaster();
}

void LineShell::Switch(Device& next) {
  std::lock_guard lock(mu_);
  device_ = &next;
}

Device& LineShell::Current() const {
  std::lock_guard lock(mu_);
  return *device_;
}

std::vector<LineShell::Chunk> LineShell::Recording() const {
  std::lock_guard lock(mu_);
  return recording_;
}

void LineShell::Record(bool fromTerminal, const Bytes& bytes) {
  if (!opt_.record || bytes.empty()) return;
  std::lock_guard lock(mu_);
  recording_.push_back({fromTerminal, NowUs(), bytes});
}

void LineShell::Loop() {
  while (running_) {
    // Sleep until the terminal writes, a device's owner wakes us, or the next held reply is due;
    // at least every idleMs the device's clock moves on.
    const int idle = std::max(opt_.idleMs, 1);
    int timeout = idle;
    {
      std::lock_guard lock(mu_);
      if (!held_.empty()) {
        const int64_t wait = (held_.front().dueUs - NowUs() + 999) / 1000;
        timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, idle));
      }
    }
    pollfd p[2] = {{pty_.MasterFd(), POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
    const int r = ::poll(p, 2, timeout);
    if (r > 0 && (p[1].revents & POLLIN)) wake_.Drain();
    Device* d;
    {
      std::lock_guard lock(mu_);
      d = device_;
    }
    if (r > 0 && (p[0].revents & POLLIN)) {
      const Bytes bytes = pty_.Read(0, 512);
      if (!bytes.empty() && vanishOnRequest.load()) {
        // Pulled while the request was on its way: nothing of it reaches the device.
        running_ = false;
        pty_.CloseMaster();
        break;
      }
      if (!bytes.empty()) {
        bytesIn_ += bytes.size();
        Record(true, bytes);
        d->Feed(bytes, NowUs());
      }
    } else if (r > 0 && (p[0].revents & POLLHUP)) {
      // Nobody has the line open; wait for the terminal.
      platform::SleepMs(10);
    }
    d->Tick(NowUs());
    if (Device* next = d->TakeSuccessor()) Switch(*next);
    for (auto& m : d->TakeOutput()) {
      std::lock_guard lock(mu_);
      // Replies keep their order: a held one holds those after it.
      if ((m.faultable || faultText.load()) && delayMs.load() > 0)
        m.dueUs = std::max(m.dueUs, NowUs()) + delayMs.load() * 1000LL;
      if (!held_.empty()) m.dueUs = std::max(m.dueUs, held_.back().dueUs);
      held_.push_back(std::move(m));
    }
    for (;;) {
      Message m;
      {
        std::lock_guard lock(mu_);
        if (held_.empty() || held_.front().dueUs > NowUs()) break;
        m = std::move(held_.front());
        held_.erase(held_.begin());
      }
      Deliver(std::move(m));
    }
    ++rounds_;
  }
}

void LineShell::Deliver(Message m) {
  if (silent.load() || m.bytes.empty()) return;
  if (m.faultable || faultText.load()) {
    size_t n;
    {
      std::lock_guard lock(mu_);
      n = ++replies_;
    }
    const int drop = dropEvery.load(), corrupt = corruptEvery.load();
    if (drop > 0 && n % static_cast<size_t>(drop) == 0) return;
    if (dropAt.load() > 0 && n == static_cast<size_t>(dropAt.load())) return;
    if ((corrupt > 0 && n % static_cast<size_t>(corrupt) == 0) ||
        (corruptAt.load() > 0 && n == static_cast<size_t>(corruptAt.load())))
      m.bytes[m.bytes.size() / 2] ^= 0x01;
    // Line noise: no frame flag, but an escape byte and text characters among it.
    static const uint8_t kNoise[] = {0x55, 0x00, 0xFF, 0x7D, 0x13, '?', 0xA5, '\r'};
    Bytes noise;
    for (int i = 0; i < garbage.load(); ++i) noise.push_back(kNoise[static_cast<size_t>(i) % sizeof kNoise]);
    m.bytes.insert(m.bytes.begin(), noise.begin(), noise.end());
  }
  Device* d;
  {
    std::lock_guard lock(mu_);
    d = device_;
  }
  const int baud = d->Baud() > 0 ? d->Baud() : opt_.baud;
  Write(m.bytes, baud);
}

void LineShell::Write(const Bytes& bytes, int baud) {
  bytesOut_ += bytes.size();
  Record(false, bytes);
  if (baud <= 0) {
    pty_.Write(bytes);
    return;
  }
  // Ten bit times per byte, in chunks small enough to look like a real line; each chunk waits
  // for its place on the clock, so the rounding of short sleeps does not add up.
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const size_t n = std::min<size_t>(8, bytes.size() - i);
    pty_.Write(bytes.data() + i, n);
    const auto done = std::chrono::microseconds((i + n) * 10 * 1000000 / static_cast<size_t>(baud));
    std::this_thread::sleep_until(start + done);
  }
}

}  // namespace omt::sim
