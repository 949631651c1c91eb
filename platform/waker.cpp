#include "platform/waker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace omt::platform {

Waker::Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
  if (fd_ >= 0) ::close(fd_);
}

void Waker::Wake() {
  const uint64_t one = 1;
  // A full counter is still raised; nothing is lost by a failed write.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

bool Waker::Drain() {
  uint64_t v = 0;
  return ::read(fd_, &v, sizeof v) == static_cast<ssize_t>(sizeof v) && v > 0;
}

}  // namespace omt::platform
