/*
 * Drives DownloadProgram, ReadBackProgram and SendPageRequest against a FakeModule, then checks
 * the frames sent, the flash or file left behind, and every hook call the tools made. Seen turns
 * the ToolHooks callbacks into recorded lists, so each test compares texts, progress pairs, beeps
 * and pauses after the run. Faults are injected by reply number. When nothing is retried, the two
 * handshakes take replies 0 and 1 and the k-th written block takes reply k + 1. The ReadBack
 * fixture works in a per-process temporary folder, which its destructor removes, so file checks
 * start from a known directory.
 */
#include "modules/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/texts.h"
#include "fake_module.h"

using namespace omt::modules;
using omt::modules::test::FakeModule;

namespace {

// Copied into bytes 1 and 2 of every frame sent; the handshake checks expect 0x02 and 0x0B there.
constexpr FrameAddress kAddr{0x02, 0x0B};

// Each hook appends to its own list, ask returns `answer`, and cancel is handed over by pointer so
// a test can raise it in the middle of a run.
struct Seen {
  std::vector<std::string> lines, boxes, asks;
  std::vector<std::pair<int, int>> progress, beeps;
  std::vector<int> sleeps;
  bool answer = true;
  std::atomic<bool> cancel{false};

  // The lambdas capture this, so the Seen must outlive any run that uses the returned hooks.
  ToolHooks Hooks() {
    ToolHooks h;
    h.line = [this](const omt::Message& m) { lines.push_back(omt::console::Text(m)); };
    h.progress = [this](int next, int pct) { progress.emplace_back(next, pct); };
    h.ask = [this](const omt::Message& text, const omt::Message& title) {
      // Stored as "title|text" so that one string checks both parts of the question.
      asks.push_back(omt::console::Text(title) + "|" + omt::console::Text(text));
      return answer;
    };
    h.messageBox = [this](const omt::Message& m) { boxes.push_back(omt::console::Text(m)); };
    h.beep = [this](int hz, int ms) { beeps.emplace_back(hz, ms); };
    h.sleep = [this](int ms) { sleeps.push_back(ms); };
    h.cancel = &cancel;
    return h;
  }
};

struct Download : ::testing::Test {
  Download() {
    // i * 7 alone would repeat every 256 bytes; adding i >> 8 shifts each page by its page number,
    // so pages differ and a misplaced page shows in its CRC.
    for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    image.loaded = true;
  }
  // Each run gets fresh hooks, all recording into seen.
  DownloadOutcome Run() { return DownloadProgram(module, kAddr, image, seen.Hooks()); }
  std::vector<int> BlockNumbers() const {
    std::vector<int> n;
    // Byte 6 is the first data byte, the block number; the first block of a 0x1E download reads
    // 30.
    for (auto& f : module.Sent(kCmdWriteBlock)) n.push_back(f[6]);
    return n;
  }
  FakeModule module;
  ProgramImage image;
  Seen seen;
};

// Drops the six header bytes and the trailing CRC pair and end byte, so a 138-byte block frame
// yields its 129 data bytes.
Bytes DataOf(const Bytes& f) { return Bytes(f.begin() + 6, f.end() - 3); }

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// Flips the CRC byte just before the end byte, so the reply keeps its shape but fails its check.
void SpoilCrc(Bytes& reply) { reply[reply.size() - 2] ^= 0xFF; }

}  // namespace

// Model 0x1E maps to blocks 30..59: 30 blocks of 128 bytes, 3840 bytes starting at 30 × 128 =
// 0x0F00.
TEST_F(Download, model1EWritesBlocks30To59ThenVerifiesAndRestarts) {
  module.model = 0x1E;
  EXPECT_EQ(Run(), DownloadOutcome::Done);

  auto hs = module.Sent(kCmdHandshake);
  ASSERT_EQ(hs.size(), 2u);
  // 16 handshake bytes plus nine bytes of framing.
  EXPECT_EQ(hs[0].size(), 25u);
  EXPECT_EQ(std::string(hs[0].begin() + 6, hs[0].begin() + 22), "MUS567HGG J97.18");
  EXPECT_EQ(hs[0][1], 0x02);
  EXPECT_EQ(hs[0][2], 0x0B);
  EXPECT_EQ(BlockNumbers(), Range(30, 59));
  auto blocks = module.Sent(kCmdWriteBlock);
  // One block-number byte plus 128 image bytes, plus nine bytes of framing.
  EXPECT_EQ(blocks[0].size(), 129u + 9u);
  // The second block carries image bytes 128..255 right after its block number.
  EXPECT_TRUE(std::equal(blocks[1].begin() + 7, blocks[1].begin() + 7 + 128, image.bytes.begin() + 128));
  auto verify = module.Sent(kCmdVerify);
  ASSERT_EQ(verify.size(), 1u);
  // Start 0x0F00 and length 0x0F00, each low byte first; the fake answers with 15 page CRCs.
  EXPECT_EQ(DataOf(verify[0]), (Bytes{0x00, 0x0F, 0x00, 0x0F}));
  EXPECT_EQ(module.lastTotalMs, kLongWaitMs);  // the restarts read nothing; the verify waited long
  EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.begin() + 3840, module.flash.begin() + 0x0F00));

  auto restarts = module.Sent(kCmdRestart);
  // First two restarts carry 55 AA and the last two carry 00 00; the last one is also the final
  // frame sent.
  ASSERT_EQ(restarts.size(), 4u);
  EXPECT_EQ(DataOf(restarts[0]), (Bytes{0x55, 0xAA}));
  EXPECT_EQ(DataOf(restarts[1]), (Bytes{0x55, 0xAA}));
  EXPECT_EQ(DataOf(restarts[2]), (Bytes{0x00, 0x00}));
  EXPECT_EQ(DataOf(restarts[3]), (Bytes{0x00, 0x00}));
  EXPECT_EQ(module.received.back(), restarts[3]);

  EXPECT_EQ(seen.lines, (std::vector<std::string>{"连接成功开始下载?", "程序下载成功"}));
  EXPECT_EQ(seen.asks, (std::vector<std::string>{"提示|连接成功开始下载(Y/N)？"}));
  EXPECT_EQ(seen.beeps, (std::vector<std::pair<int, int>>{{600, 100}, {600, 300}}));
  ASSERT_EQ(seen.progress.size(), 30u);
  // 128 of 3840 bytes is 3.3 %, reported as 3.
  EXPECT_EQ(seen.progress.front(), (std::pair<int, int>{128, 3}));
  EXPECT_EQ(seen.progress.back(), (std::pair<int, int>{3840, 100}));
  // The byte count 3840 prints as four lowercase hex digits.
  EXPECT_EQ(AddressText(seen.progress.back().first), "0f00");
}

TEST_F(Download, model24WritesBlocks62To117AndExpects56CrcBytes) {
  // Model 0x24 maps to blocks 62..117: 56 blocks, 7168 bytes from 62 × 128 = 0x1F00.
  module.model = 0x24;
  int verifyReplyLength = -1;
  module.fault = [&](int, Bytes& reply) {
    // Byte 5 of a reply is its data length; this hook only records it and leaves the reply
    // unchanged.
    if (reply[3] == kCmdVerify) verifyReplyLength = reply[5];
  };
  EXPECT_EQ(Run(), DownloadOutcome::Done);
  EXPECT_EQ(BlockNumbers(), Range(62, 117));
  // Length 0x1C00 = 7168 bytes = 28 pages of 256, hence 56 CRC bytes.
  EXPECT_EQ(DataOf(module.Sent(kCmdVerify).at(0)), (Bytes{0x00, 0x1F, 0x00, 0x1C}));
  EXPECT_EQ(verifyReplyLength, 56);
  EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.begin() + 7168, module.flash.begin() + 0x1F00));
  EXPECT_EQ(seen.progress.back(), (std::pair<int, int>{7168, 100}));
  // Every accepted exchange is followed by its 20 ms pause, each restart pair by 100 ms.
  const auto twenties = std::count(seen.sleeps.begin(), seen.sleeps.end(), kAcceptedPauseMs);
  // Two handshakes, 56 blocks and one verify.
  EXPECT_EQ(twenties, 2 + 56 + 1);
  EXPECT_EQ(std::count(seen.sleeps.begin(), seen.sleeps.end(), 100), 2);
  EXPECT_EQ(seen.sleeps.size(), 2u + 56u + 1u + 2u);
}

// Both cases stop after the two handshakes, with the connection line and both beeps already given.
// Only the unknown model shows a message box, and in both cases the flash stays erased.
TEST_F(Download, unknownModelOrDecliningWritesNothing) {
  struct Case {
    uint8_t model;
    bool answer;
    DownloadOutcome outcome;
    std::vector<std::string> boxes;
  } cases[] = {
      {0x25, true, DownloadOutcome::UnknownModel, {"器件型号不正确！"}},
      {0x1E, false, DownloadOutcome::Declined, {}},
  };
  for (auto& c : cases) {
    FakeModule m;
    m.model = c.model;
    Seen s;
    s.answer = c.answer;
    EXPECT_EQ(DownloadProgram(m, kAddr, image, s.Hooks()), c.outcome);
    EXPECT_EQ(m.received.size(), 2u) << "only the handshakes";
    EXPECT_EQ(s.boxes, c.boxes);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"连接成功开始下载?"}));
    EXPECT_EQ(s.beeps, (std::vector<std::pair<int, int>>{{600, 100}, {600, 300}}));
    EXPECT_EQ(m.flash, std::vector<uint8_t>(0x4000, 0xFF));
  }
}

TEST_F(Download, handshakeReplyTooShortForTheModelCodeNamesNoModel) {
  // Every data byte is 0x1E, a known model, so only the reply's 20-byte length can make the model
  // unknown.
  module.fault = [](int, Bytes& reply) { reply = BuildModuleFrame(reply[1], reply[2], reply[3], Bytes(20, 0x1E)); };
  EXPECT_EQ(Run(), DownloadOutcome::UnknownModel);
  EXPECT_EQ(module.Sent(kCmdWriteBlock).size(), 0u);
}

TEST_F(Download, silentModuleFailsTheConnectionWithoutABeep) {
  // A cleared reply queues nothing, so every read comes back empty.
  module.fault = [](int, Bytes& reply) { reply.clear(); };
  EXPECT_EQ(Run(), DownloadOutcome::NoConnection);
  // Two handshakes, three tries each, a 200 ms pause after every empty read.
  EXPECT_EQ(module.received.size(), 6u);
  EXPECT_EQ(seen.sleeps, std::vector<int>(6, kShortReplyPauseMs));
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"连接失败!"}));
  EXPECT_TRUE(seen.beeps.empty());
  EXPECT_TRUE(seen.asks.empty());
}

TEST_F(Download, onlyTheSecondHandshakeCounts) {
  // Reply 0 answers the first handshake, and every later handshake reply is dropped, so answering
  // only the first handshake gives no connection.
  module.fault = [](int n, Bytes& reply) {
    if (n > 0 && reply[3] == kCmdHandshake) reply.clear();
  };
  EXPECT_EQ(Run(), DownloadOutcome::NoConnection);
  module.received.clear();
  module.fault = [](int n, Bytes& reply) {
    if (n < 3) reply.clear();  // the first handshake's three tries go unanswered
  };
  Seen again;
  EXPECT_EQ(DownloadProgram(module, kAddr, image, again.Hooks()), DownloadOutcome::Done);
}

TEST_F(Download, corruptReplyIsRetriedAtOnceAndThreeInARowFailTheDownload) {
  // One spoiled CRC on the fifth block: sent again without a pause, and the download goes on.
  module.fault = [](int n, Bytes& reply) {
    if (n == 2 + 4) SpoilCrc(reply);
  };
  EXPECT_EQ(Run(), DownloadOutcome::Done);
  // 30 blocks plus the one resend.
  EXPECT_EQ(module.Sent(kCmdWriteBlock).size(), 31u);
  // A bad CRC costs no short-reply pause.
  EXPECT_TRUE(std::find(seen.sleeps.begin(), seen.sleeps.end(), kShortReplyPauseMs) == seen.sleeps.end());

  FakeModule m;
  m.fault = [](int n, Bytes& reply) {
    // Replies 2..5 answer the first four blocks; from the fifth block on, every reply is spoiled.
    if (n >= 2 + 4) SpoilCrc(reply);
  };
  Seen s;
  EXPECT_EQ(DownloadProgram(m, kAddr, image, s.Hooks()), DownloadOutcome::Failed);
  // Four accepted blocks, then three tries of the fifth.
  EXPECT_EQ(m.Sent(kCmdWriteBlock).size(), 4u + 3u);
  EXPECT_TRUE(m.Sent(kCmdVerify).empty());
  auto restarts = m.Sent(kCmdRestart);
  ASSERT_EQ(restarts.size(), 2u);
  // A failed download skips the 55 AA pair and sends only the 00 00 pair.
  EXPECT_EQ(DataOf(restarts[0]), (Bytes{0x00, 0x00}));
  EXPECT_EQ(s.lines.back(), "程序下载失败");
  EXPECT_EQ(s.beeps, (std::vector<std::pair<int, int>>{{600, 100}}));  // no final beep
  // One progress report per accepted block.
  EXPECT_EQ(s.progress.size(), 4u);
}

TEST_F(Download, shortOrMisstartedRepliesCostTwoHundredMilliseconds) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"cut", [](Bytes& r) { r.resize(5); }},
      {"wrong start", [](Bytes& r) { r[0] = 0x7D; }},
  };
  for (auto& c : cases) {
    FakeModule m;
    // Reply 0 answers the first try of the first handshake. Spoiling it makes the tool pause
    // kShortReplyPauseMs and resend, and the unspoiled resend is accepted.
    m.fault = [&](int n, Bytes& reply) {
      if (n == 0) c.spoil(reply);
    };
    Seen s;
    EXPECT_EQ(DownloadProgram(m, kAddr, image, s.Hooks()), DownloadOutcome::Done) << c.what;
    ASSERT_FALSE(s.sleeps.empty());
    EXPECT_EQ(s.sleeps[0], kShortReplyPauseMs) << c.what;
    EXPECT_EQ(s.sleeps[1], kAcceptedPauseMs) << c.what;
  }
}

TEST_F(Download, verifyMismatchFailsAfterEveryBlockWasAccepted) {
  // One page's CRC differs from the image's.
  module.fault = [](int, Bytes& reply) {
    // Only the verify reply is changed; its data is the page CRCs, two bytes each, low byte first.
    if (reply[3] != kCmdVerify) return;
    auto d = FrameData(reply);
    Bytes crcs(d.begin(), d.end());
    // Byte 3 is the high byte of the second page's CRC.
    crcs[3] ^= 0x01;
    reply = BuildModuleFrame(reply[1], reply[2], reply[3], crcs);
  };
  EXPECT_EQ(Run(), DownloadOutcome::Failed);
  EXPECT_EQ(BlockNumbers(), Range(30, 59));
  EXPECT_EQ(seen.lines.back(), "程序下载失败");
  // As with a bad block, only one restart pair follows.
  EXPECT_EQ(module.Sent(kCmdRestart).size(), 2u);
}

TEST_F(Download, verifyReplyOfTheWrongLengthFails) {
  module.fault = [](int, Bytes& reply) {
    // 28 bytes would be 14 page CRCs, while model 0x1E's 3840 bytes make 15 pages and 30 bytes.
    if (reply[3] == kCmdVerify) reply = BuildModuleFrame(reply[1], reply[2], reply[3], Bytes(28, 0));
  };
  EXPECT_EQ(Run(), DownloadOutcome::Failed);
}

TEST_F(Download, cancelStopsTheWritesAndRestartsTheModule) {
  module.fault = [&](int n, Bytes&) {
    // Reply 11 belongs to the tenth block; the flag is raised while that block is written, so no
    // eleventh block is sent.
    if (n == 2 + 9) seen.cancel = true;
  };
  EXPECT_EQ(Run(), DownloadOutcome::Failed);
  EXPECT_EQ(module.Sent(kCmdWriteBlock).size(), 10u);
  // The module is still restarted, once as a pair.
  EXPECT_EQ(module.Sent(kCmdRestart).size(), 2u);
}

namespace {

class ReadBack : public ::testing::Test {
 protected:
  ReadBack() {
    // The process id in the folder name keeps test processes that run at the same time apart.
    dir_ = std::filesystem::temp_directory_path() / ("omt_modules_rb_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // XOR with i >> 7 gives each 128-byte block its own contents, so a block read from the wrong
    // address shows in the file.
    for (size_t i = 0; i < module.flash.size(); ++i) module.flash[i] = static_cast<uint8_t>(i ^ (i >> 7));
  }
  ~ReadBack() override { std::filesystem::remove_all(dir_); }
  std::string Out() const { return (dir_ / "PData.bin").string(); }
  std::vector<uint8_t> File() const {
    std::ifstream f(Out(), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  size_t FilesInDir() const {
    // Counts every entry in the folder, which catches a leftover temporary file.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::filesystem::path dir_;
  FakeModule module;
  Seen seen;
};

}  // namespace

TEST_F(ReadBack, readsAddressesZeroTo8191IntoTheFile) {
  EXPECT_EQ(ReadBackProgram(module, kAddr, Out(), seen.Hooks()), ReadBackOutcome::Complete);
  auto reads = module.Sent(kCmdReadBlock);
  ASSERT_EQ(reads.size(), 64u);
  // Address 0, low byte first, then 0x80 = 128 bytes to read.
  EXPECT_EQ(DataOf(reads[0]), (Bytes{0x00, 0x00, 0x80}));
  // 0x1F80 = 8064 is the last block, and 8064 + 128 = 8192.
  EXPECT_EQ(DataOf(reads[63]), (Bytes{0x80, 0x1F, 0x80}));
  EXPECT_EQ(File(), std::vector<uint8_t>(module.flash.begin(), module.flash.begin() + 8192));
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"读FLASH成功。"}));
  EXPECT_EQ(seen.progress.back(), (std::pair<int, int>{8192, 100}));
  // The first report comes after one block: 128 = 0x80.
  EXPECT_EQ(AddressText(seen.progress[0].first), "0080");
  auto restarts = module.Sent(kCmdRestart);
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_EQ(DataOf(restarts[1]), (Bytes{0x00, 0x00}));
  EXPECT_EQ(FilesInDir(), 1u);  // nothing left beside it
  struct stat st {};
  ASSERT_EQ(::stat(Out().c_str(), &st), 0);
  // umask can only be read by setting it, so the old mask is put straight back; the file must
  // carry the default create permissions.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// A read-back cut short (a silent module, a dead line, a short answer) writes nothing: an old file
// stays as it was, and the pane says which.
TEST_F(ReadBack, anUnfinishedReadKeepsTheOldFileAndSaysSo) {
  struct Case {
    const char* name;
    std::function<void(int, Bytes&)> fault;
    size_t reads;
  } cases[] = {
      {"silentFromBlock10",
       [](int n, Bytes& reply) {
         // Reads 0..9 are answered, then three tries of the eleventh go unanswered: 13 reads in
         // all.
         if (n >= 10) reply.clear();
       },
       10u + 3u},
      {"silentFromTheStart", [](int, Bytes& reply) { reply.clear(); }, 3u},
      {"shortBlock3",
       [](int n, Bytes& reply) {
         // 100 bytes arrive where 2 address bytes and 128 data bytes belong, and the read-back
         // stops at this fourth read without a retry.
         if (n == 3) reply = BuildModuleFrame(reply[1], reply[2], reply[3], Bytes(100, 0xEE));
       },
       4u},
  };
  // The old file is as long as a full read-back, so only its contents can tell it from a new one.
  const std::string old(8192, 'o');
  for (bool hadOld : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hadOld ? " over an old file" : " with no old file"));
      // Each case starts with the file present or absent, as hadOld asks.
      std::filesystem::remove(Out());
      if (hadOld) std::ofstream(Out(), std::ios::binary) << old;
      FakeModule m;
      m.fault = c.fault;
      Seen s;
      EXPECT_EQ(ReadBackProgram(m, kAddr, Out(), s.Hooks()), ReadBackOutcome::Incomplete);
      EXPECT_EQ(m.Sent(kCmdReadBlock).size(), c.reads);
      EXPECT_EQ(m.Sent(kCmdRestart).size(), 2u);
      if (hadOld) {
        EXPECT_EQ(File(), std::vector<uint8_t>(old.begin(), old.end()));
        EXPECT_EQ(s.lines, (std::vector<std::string>{"读FLASH失败。", Out() + " 未改动，保留原文件"}));
      } else {
        EXPECT_FALSE(std::filesystem::exists(Out()));
        EXPECT_EQ(s.lines, (std::vector<std::string>{"读FLASH失败。", Out() + " 未写入"}));
      }
      EXPECT_EQ(FilesInDir(), hadOld ? 1u : 0u);  // no temporary left beside it
    }
  }
}

TEST_F(ReadBack, anUncreatableFileSendsNothing) {
  // The parent folder does not exist, so the file cannot be created, and this must be found before
  // any frame goes out.
  const std::string out = (dir_ / "no such folder" / "PData.bin").string();
  EXPECT_EQ(ReadBackProgram(module, kAddr, out, seen.Hooks()), ReadBackOutcome::FileError);
  EXPECT_TRUE(module.received.empty());
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"文件打开错误!"}));
}

TEST_F(ReadBack, anOldFileIsReplacedWhole) {
  { std::ofstream(Out(), std::ios::binary) << std::string(20000, 'x'); }
  EXPECT_EQ(ReadBackProgram(module, kAddr, Out(), seen.Hooks()), ReadBackOutcome::Complete);
  EXPECT_EQ(File().size(), 8192u);
}

TEST(PageRequest, resultLineHasTheReplyAfterATabAndResetReadsNothing) {
  FakeModule m;
  const Bytes handshake =
      BuildModuleFrame(0x02, 0x03, kCmdHandshake, std::span(reinterpret_cast<const uint8_t*>(kHandshake), 16));
  auto r = SendPageRequest(m, handshake, true);
  EXPECT_TRUE(r.written);
  // The fake's 56 data bytes plus nine bytes of framing.
  EXPECT_EQ(r.reply.size(), 65u);
  EXPECT_EQ(omt::console::Text(r.message), HexSpaced(handshake) + "\t" + HexSpaced(r.reply));
  EXPECT_EQ(m.lastTotalMs, kPagesReadTotalMs);
  // The fake queues its answer during Write, so a reply of 65 bytes means the purge came before
  // the request was written.
  EXPECT_EQ(m.purges, 1);

  const Bytes reset = BuildModuleFrame(0x02, 0x03, 0x88, {});
  // false asks for no reply: the message is only the request, with no tab.
  r = SendPageRequest(m, reset, false);
  const std::string sent = omt::console::Text(r.message);
  EXPECT_EQ(sent, HexSpaced(reset));
  // The hex begins with the start byte, the two address bytes, command 0x88 and a zero length;
  // rfind at position 0 tests for a prefix.
  EXPECT_EQ(sent.rfind("7e 02 03 88 00 00 ", 0), 0u);
  EXPECT_EQ(sent.find('\t'), std::string::npos);

  r = SendPageRequest(m, reset, true);  // nobody answers a reset
  EXPECT_EQ(omt::console::Text(r.message), HexSpaced(reset) + "\t");
  EXPECT_TRUE(r.reply.empty());

  m.writeFails = true;
  // Write records the frame and then returns false.
  r = SendPageRequest(m, reset, true);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(omt::console::Text(r.message), "串口错误");
}
