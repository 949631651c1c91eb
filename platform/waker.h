#pragma once
// A signal one thread raises to wake another out of a wait on file descriptors (an eventfd):
// the receive thread sleeps in poll() on the port and this, instead of waking on a timer.
namespace omt::platform {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Safe from any thread, any number of times; raised until drained.
  void Wake();
  // Lowers the signal; returns whether it was raised.
  bool Drain();
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace omt::platform
