#pragma once
// A GSM modem in text mode as the terminal sees it over its serial line. It takes the bytes the
// terminal writes and, as a clock moves on, gives back the bytes the modem answers: the echo
// until "ATE0", result codes to the set-up commands, the "> " prompt and the "+CMGS:" answer
// of a message, status reports, and incoming messages ("+CMT:") from the repeater boards
// behind the phone numbers. Every command line it received is recorded.
//
// It keeps no thread and no lock: its owner feeds it from one thread at a time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace omt::sim {

class ModemSim {
 public:
  using Bytes = std::vector<uint8_t>;
  // A board behind a phone number: one packet in, unescaped from its start flag through its
  // CRC, and the packets it answers, in the same form.
  using Board = std::function<std::vector<Bytes>(const Bytes& packet)>;

  enum class StatusReports {
    Never,
    WhenRouted,     // "AT+CNMI=…,…,…,1" routes status reports: every sent message gets one
    WhenRequested,  // besides, the first "AT+CSMP" value must ask for one (0x20)
  };

  struct Options {
    int echoDelayMs = 1;             // the echo of a typed character
    int answerDelayMs = 5;           // a command's result code
    int submitDelayMs = 200;         // Ctrl-Z to "+CMGS:" (the network taking the message)
    int networkDelayMs = 3000;       // a sent message to the board's reply arriving here
    int statusReportDelayMs = 1000;  // Ctrl-Z to "+CDS:"
    int duplicateAfterMs = 1000;     // a duplicated message comes again this much later
    int ackTimeoutMs = 20000;        // "+CMT:" unacknowledged this long counts as lost
    StatusReports statusReports = StatusReports::WhenRouted;
    bool textModeAtStart = false;        // modems start in PDU mode until "AT+CMGF=1"
    bool lowerCaseHex = false;           // digits of the boards' replies
    long long clockStartS = 1714521600;  // time stamps: seconds since 1970 at clock 0
  };

  // Faults a test can choose. Counts apply to the next so many occasions and go down as used.
  struct Faults {
    bool deaf = false;           // answers nothing at all, not even the echo
    int ignoreAte0 = 0;          // "ATE0" gets no result code
    int refuseCmgs = 0;          // "AT+CMGS" is answered "ERROR"
    int loseToBoard = 0;         // a sent message is taken but never arrives
    int loseFromBoard = 0;       // a board's reply never arrives
    int duplicateFromBoard = 0;  // a board's reply arrives twice
    int garbleFromBoard = 0;     // a board's reply has a letter that is no hexadecimal digit
    int shortenFromBoard = 0;    // a board's reply is cut to 20 characters
    int cmtWithoutText = 0;      // "+CMT:" comes without its text line
  };

  struct SentMessage {
    std::string number;
    std::string text;
    int reference = 0;
    bool reachedBoard = false;
  };

  explicit ModemSim(Options options);
  ModemSim() : ModemSim(Options{}) {}

  Faults faults;

  void AddBoard(const std::string& number, Board board);

  // Bytes the terminal wrote, at clock time nowMs.
  void Write(const uint8_t* data, size_t count, long long nowMs);
  // The bytes the modem has sent by nowMs and not handed out yet.
  Bytes Read(long long nowMs);
  // When the next byte is due, or -1 when nothing waits (for a pacing owner).
  long long NextDueMs() const;

  // A board sends a packet of its own (a report); it travels like a reply.
  void BoardSends(const std::string& number, const Bytes& packet, long long nowMs);
  // A message with this text from this number reaches the modem at atMs; no faults apply.
  void DeliverText(const std::string& number, const std::string& text, long long atMs);

  // What came in and what went on.
  const std::vector<std::string>& Commands() const { return commands_; }
  const std::vector<SentMessage>& Sent() const { return sent_; }
  int Acknowledged() const { return acknowledged_; }
  int Unacknowledged() const { return unacknowledged_; }
  int MessagesDelivered() const { return delivered_; }
  bool EchoOn() const { return echo_; }
  // Messages and status reports on their way to the terminal.
  size_t Waiting() const { return incoming_.size(); }
  bool TextMode() const { return textMode_; }
  // Between the "> " prompt and Ctrl-Z or ESC: every line typed is part of a message.
  bool TakingText() const { return mode_ == Mode::TextEntry; }

  // The "!HEX!" text of a packet (start flag left out), as the stand-in's boards answer.
  static std::string PacketText(const Bytes& packet, bool lowerCase);
  // The packet of a "!HEX!" text with a start flag in front; empty when the text is no packet.
  static Bytes TextPacket(const std::string& text);

 private:
  enum class Mode { Command, TextEntry };
  struct Incoming {
    long long dueMs = 0;
    bool statusReport = false;
    std::string number, text;
    int reference = 0;
    bool withoutText = false;
  };

  void Send(const std::string& s, long long atMs);
  void Execute(const std::string& line, long long nowMs);
  void Submit(long long nowMs);
  void Queue(Incoming in);
  void Release(long long nowMs);
  void ReplyFromBoard(const std::string& number, const Bytes& packet, long long atMs);
  std::string TimeStamp(long long atMs) const;
  const Board* FindBoard(const std::string& number) const;

  Options opt_;
  Mode mode_ = Mode::Command;
  bool echo_ = true;
  bool textMode_;
  int firstOctet_ = 17;
  int routeMessages_ = 0;  // AT+CNMI <mt>
  int routeReports_ = 0;   // AT+CNMI <ds>
  std::string line_;
  std::string entryNumber_, entryText_;
  int reference_ = 0;
  long long holdUntil_ = 0;  // unsolicited codes wait while a message is being sent
  bool awaitingAck_ = false;
  long long ackSince_ = 0;

  std::deque<std::pair<long long, Bytes>> out_;
  long long lastDue_ = 0;
  std::vector<Incoming> incoming_;
  std::vector<std::pair<std::string, Board>> boards_;

  std::vector<std::string> commands_;
  std::vector<SentMessage> sent_;
  int acknowledged_ = 0, unacknowledged_ = 0, delivered_ = 0;
};

}  // namespace omt::sim
