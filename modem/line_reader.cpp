/*
 * Reads the port into an 80-byte chunk and cuts lines out of it; line_ lasts across polls, so one
 * line may span several reads.
 */
#include "modem/line_reader.h"

namespace omt::modem {

LineReader::LineReader(platform::BytePort& port, Sleep sleep, Pane pane)
    : port_(port), sleep_(std::move(sleep)), pane_(std::move(pane)) {}

std::optional<std::string> LineReader::Cut() {
  while (chunkPos_ < chunkLen_) {
    const char c = static_cast<char>(chunk_[chunkPos_++]);
    if (c == '\r' || c == '\n') {
      // A CR LF pair ends a line once: the second terminator finds line_ empty and is skipped.
      if (line_.empty()) continue;
    } else {
      line_.push_back(c);
      // A line that reaches kMaxLine is handed out without a terminator, and what follows starts a
      // new line.
      if (line_.size() < kMaxLine) continue;
    }
    std::string done;
    done.swap(line_);
    if (pane_) pane_(done);
    return done;
  }
  return std::nullopt;
}

std::optional<std::string> LineReader::Poll() {
  if (putBack_) {
    auto l = std::move(putBack_);
    putBack_.reset();
    return l;
  }
  if (auto l = Cut()) return l;
  if (sleep_) sleep_(kReadPauseMs);
  const int n = port_.Read(chunk_, kReadChunk);
  chunkPos_ = 0;
  // A failed read (-1) counts as no bytes.
  chunkLen_ = n > 0 ? static_cast<size_t>(n) : 0;
  return Cut();
}

std::string LineReader::TakePartial() {
  std::string p;
  p.swap(line_);
  return p;
}

void LineReader::Reset() {
  chunkLen_ = chunkPos_ = 0;
  line_.clear();
  putBack_.reset();
}

void LineReader::PutBack(std::string line) { putBack_ = std::move(line); }

}  // namespace omt::modem
