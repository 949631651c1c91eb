#pragma once
// A pseudo-terminal pair: the terminal opens SlavePath() like any serial device while a
// stand-in device works the master side.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace omt::platform {

class Pty {
 public:
  Pty();  // opens a pair; Ok() tells whether it worked
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // Reads what is there, waiting at most timeoutMs for the first byte.
  std::vector<uint8_t> Read(int timeoutMs, size_t max = 4096);
  // Reads until `count` bytes have come or timeoutMs passed.
  std::vector<uint8_t> ReadExactly(size_t count, int timeoutMs);
  bool Write(const uint8_t* data, size_t n);
  bool Write(const std::vector<uint8_t>& v) { return Write(v.data(), v.size()); }
  bool Write(const std::string& s) { return Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // The baud rate the slave side was set to (the master sees the same settings).
  int SlaveBaud() const;
  // Closes the master: the slave side sees a hang-up, like a pulled USB adapter.
  void CloseMaster();

 private:
  int master_ = -1;
  int keepSlave_ = -1;  // holds the slave open so writes before the terminal opens are not lost
  std::string slavePath_;
};

}  // namespace omt::platform
