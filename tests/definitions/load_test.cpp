// Loading definitions: the "MenuD.txt" listing byte for byte, the cache files and the failures the
// window turns into "打开文件错误" and "文件错误".
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "definitions/def_cache.h"
#include "definitions/load.h"
#include "definitions/menu_parser.h"
#include "defs_test_util.h"
#include "platform/crc16.h"

using namespace omt;
using namespace omt::defs;
using namespace omt::defs::test;

namespace {

// The family under test: the menu file name and the name of its cache file.
const FamilyFiles kFixture{"EG_menu.txt", "ECmdIndex"};

struct Loaded {
  // Each load calls Clear on the store first, so every load starts from the same state. The
  // whole-store memcmp in the cache test relies on this.
  std::unique_ptr<ParaDefStore> store = std::make_unique<ParaDefStore>();
  ValueImage image;
  LoadResult result;
};

// This overload reads and writes in one folder, so the listing and the cache land beside the menu
// file.
Loaded Load(const ScratchDir& dir, FamilyFiles files = kFixture) {
  Loaded l;
  l.store->Clear();
  l.result = LoadDefinitions(dir.path(), files, *l.store, l.image);
  return l;
}

// A scratch folder holding the listing fixture as the GSM menu file.
struct FixtureDir : ScratchDir {
  // Copies the fixture bytes so that each test writes its listing and cache into its own folder.
  FixtureDir() { WriteFile(*this / "EG_menu.txt", ReadFile(Source("tests/definitions/fixtures/listing_menu.txt"))); }
};

// Little-endian read. The top byte is widened to uint32_t before the shift by 24, so setting bit
// 31 happens in unsigned arithmetic.
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                               static_cast<uint8_t>(b[at + 2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

}  // namespace

TEST(Listing, matchesTheExpectedFileByteForByte) {
  FixtureDir dir;
  Loaded l = Load(dir);
  ASSERT_TRUE(l.result.ok()) << l.result.detail << l.result.reason;
  std::string expected = ReadFile(Source("tests/definitions/fixtures/listing_menu.MenuD.txt"));
  // A missing fixture would read as empty, and so would a missing MenuD.txt, so two empty strings
  // would compare equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadFile(dir / "MenuD.txt"), expected);
}

TEST(Listing, padsNamesByTheirGbkLength) {
  // 8 bytes: three tabs; 9 to 13: two; 14 and more: one.
  auto line = [](const char* name) {
    auto store = std::make_unique<ParaDefStore>();
    std::string listing;
    // The name goes into the fourth section, the plain [FLASH] after [FLASH ALARM]. The
    // seven-character name is 14 bytes in GBK, so it gets one tab.
    EXPECT_TRUE(ParseMenuText(Menu("", "", "", std::string("0x0401 ") + name + " uint1\n", ""), *store, listing).ok);
    return ListingLine(*store, 0);
  };
  EXPECT_EQ(line("12345678"), "000\t0x0401\t0000\t0000\t01\t00\t\t;12345678\t\t\tuint1\n");
  EXPECT_EQ(line("123456789"), "000\t0x0401\t0000\t0000\t01\t00\t\t;123456789\t\tuint1\n");
  EXPECT_EQ(line("一二三四五六七"), G("000\t0x0401\t0000\t0000\t01\t00\t\t;一二三四五六七\tuint1\n"));
}

TEST(Load, parsesTheMenuWritesListingAndCacheAndZeroesTheImage) {
  FixtureDir dir;
  Loaded l = Load(dir);
  ASSERT_TRUE(l.result.ok()) << l.result.detail << l.result.reason;
  EXPECT_FALSE(l.result.fromCache);
  EXPECT_TRUE(l.result.cacheWritten);
  EXPECT_EQ(l.store->Count(), 18);
  EXPECT_EQ(l.image.size(), 92u);  // ramStart 78 + ramSize 12 + alarmSize 2
  for (size_t i = 0; i < l.image.size(); ++i) ASSERT_EQ(l.image.data()[i], 0);

  std::string cache = ReadFile(dir / "ECmdIndex");
  ASSERT_EQ(cache.size(), kCacheFileSize);
  // The file opens with two little-endian words: the block length (7872) and a check value over
  // the block that follows.
  EXPECT_EQ(Le32(cache, 0), 7872u);
  const auto* block = reinterpret_cast<const uint8_t*>(cache.data()) + 8;
  EXPECT_EQ(Le32(cache, 4), omt::platform::Crc16Register32(block, 7872));
  // Records little-endian in file order, then the pool, the summary and a zero working area.
  EXPECT_EQ(block[0], 0x02);
  EXPECT_EQ(block[1], 0x00);
  EXPECT_EQ(block[8 + 4], 0x09);  // record 1's text offset
  EXPECT_EQ(block[8 + 5], 0x80);  // with its NEDIT bit
  // The text pool starts at block offset 3200, after 400 record slots of 8 bytes each. The first
  // name is stored there in GBK.
  EXPECT_EQ(cache.substr(8 + 3200, 8), G("厂商代码"));
  EXPECT_EQ(block[7200], 18);  // paraCount
  EXPECT_EQ(block[7202], 78);  // ramStart
  // The working area runs from block offset 7210 to 7872, the end of the block: 7210 + 662 = 7872.
  EXPECT_EQ(std::string(cache.data() + 8 + 7210, 662), std::string(662, '\0'));
}

TEST(Load, aValidCacheIsUsedWithoutOpeningTheMenuFile) {
  FixtureDir dir;
  Loaded first = Load(dir);
  ASSERT_TRUE(first.result.ok());
  // Both source and listing are removed, so success can only come from the cache.
  std::filesystem::remove(dir / "EG_menu.txt");
  std::filesystem::remove(dir / "MenuD.txt");
  Loaded second = Load(dir);
  ASSERT_TRUE(second.result.ok()) << second.result.detail << second.result.reason;
  EXPECT_TRUE(second.result.fromCache);
  EXPECT_FALSE(second.result.cacheWritten);
  EXPECT_FALSE(std::filesystem::exists(dir / "MenuD.txt"));
  // Requires byte-identical stores, padding included, between parsing and decoding. Both stores
  // were cleared before loading.
  EXPECT_EQ(std::memcmp(first.store.get(), second.store.get(), sizeof(ParaDefStore)), 0);
  EXPECT_EQ(second.image.size(), 92u);
}

TEST(Load, editingTheMenuFileHasNoEffectWhileTheCacheHoldsAndDeletingItForcesAReparse) {
  FixtureDir dir;
  ASSERT_TRUE(Load(dir).result.ok());
  // In the single-folder load, rewriting the menu after the cache exists leaves the cache in use.
  // The old count of 18 proves it.
  WriteFile(dir / "EG_menu.txt", Menu("0x0002 新厂商 uint1\n", "", "", "", ""));
  Loaded cached = Load(dir);
  ASSERT_TRUE(cached.result.ok());
  EXPECT_EQ(cached.store->Count(), 18);
  std::filesystem::remove(dir / "ECmdIndex");
  Loaded fresh = Load(dir);
  ASSERT_TRUE(fresh.result.ok());
  EXPECT_FALSE(fresh.result.fromCache);
  EXPECT_EQ(fresh.store->Count(), 1);
  EXPECT_EQ(fresh.store->NameUtf8(0), "新厂商");
}

TEST(Load, aCacheWithAWrongCheckValueBlockLengthOrSizeIsIgnoredAndRewritten) {
  auto corrupt = [](std::string c, int how) {
    switch (how) {
      case 0: c[8 + 100] ^= 1; break;                 // a block byte: the check value no longer matches
      case 1: c[4] ^= 1; break;                       // the check value itself
      // 7872 is 0x1EC0, so a low byte of 0xC1 gives 0x1EC1, which is 7873.
      case 2: c[0] = static_cast<char>(0xC1); break;  // block length 7873
      case 3: c.resize(c.size() - 1); break;          // one byte short
      default: c.clear();                             // empty file
    }
    return c;
  };
  for (int how = 0; how <= 4; ++how) {
    FixtureDir dir;
    ASSERT_TRUE(Load(dir).result.ok());
    std::string good = ReadFile(dir / "ECmdIndex");
    WriteFile(dir / "ECmdIndex", corrupt(good, how));
    Loaded l = Load(dir);
    ASSERT_TRUE(l.result.ok()) << how;
    EXPECT_FALSE(l.result.fromCache) << how;
    EXPECT_TRUE(l.result.cacheWritten) << how;
    // The rewritten cache equals the first one byte for byte, so encoding the same menu twice
    // gives the same bytes.
    EXPECT_EQ(ReadFile(dir / "ECmdIndex"), good) << how;
  }
}

TEST(Load, aCacheWithTrailingBytesIsStillUsed) {
  FixtureDir dir;
  ASSERT_TRUE(Load(dir).result.ok());
  // Bytes past the expected size are ignored, while a file one byte short (case 3 above) is
  // rejected.
  WriteFile(dir / "ECmdIndex", ReadFile(dir / "ECmdIndex") + "extra");
  EXPECT_TRUE(Load(dir).result.fromCache);
}

TEST(Load, theCheckValueIsTheUnmaskedThirtyTwoBitRegister) {
  FixtureDir dir;
  ASSERT_TRUE(Load(dir).result.ok());
  std::string cache = ReadFile(dir / "ECmdIndex");
  uint32_t check = Le32(cache, 4);
  const auto* block = reinterpret_cast<const uint8_t*>(cache.data()) + 8;
  EXPECT_EQ(check & 0xFFFF, omt::platform::Crc16(block, 7872));
  EXPECT_NE(check >> 16, 0u) << "the high bits are kept, not masked";
  // A cache whose check holds only the 16-bit CRC is not valid.
  std::string masked = cache;
  // Bytes 6 and 7 are the high half of the little-endian check. Zeroing them leaves only the
  // 16-bit CRC.
  masked[6] = masked[7] = 0;
  WriteFile(dir / "ECmdIndex", masked);
  EXPECT_FALSE(Load(dir).result.fromCache);
}

TEST(Load, aCacheWithMoreThan400RecordsIsNotTrusted) {
  auto store = std::make_unique<ParaDefStore>();
  store->Clear();
  // 401 is one more than the 400 record slots. EncodeCache still writes it, and DecodeCache is
  // what refuses it.
  store->summary.paraCount = 401;
  auto bytes = EncodeCache(*store);
  auto out = std::make_unique<ParaDefStore>();
  out->Clear();
  EXPECT_FALSE(DecodeCache(bytes, *out));
  store->summary.paraCount = 400;
  bytes = EncodeCache(*store);
  EXPECT_TRUE(DecodeCache(bytes, *out));
  EXPECT_EQ(out->Count(), 400);
}

TEST(Load, theCdmaPairUsesItsOwnFiles) {
  ScratchDir dir;
  // kCdmaFiles reads EC_menu.txt and writes ECCmdIndex. One definition in section two is enough
  // for a load to succeed.
  WriteFile(dir / "EC_menu.txt", Menu("", "0x0101 站号 uint4\n", "", "", ""));
  Loaded l = Load(dir, kCdmaFiles);
  ASSERT_TRUE(l.result.ok()) << l.result.detail << l.result.reason;
  EXPECT_TRUE(std::filesystem::exists(dir / "ECCmdIndex"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ECmdIndex"));
}

TEST(LoadFailure, aMissingMenuFileIsAnOpenErrorAndChangesNothing) {
  FixtureDir good;
  Loaded l = Load(good);
  ASSERT_TRUE(l.result.ok());
  ScratchDir empty;
  // A failed load leaves the earlier store and image as they were: 18 definitions and 92 bytes.
  // The detail names the full path of the menu file.
  LoadResult r = LoadDefinitions(empty.path(), kFixture, *l.store, l.image);
  EXPECT_EQ(r.status, LoadStatus::OpenError);
  EXPECT_EQ(r.message.key, Msg::OpenFileError);
  EXPECT_EQ(r.detail.key, Msg::DefsCannotOpen);
  EXPECT_EQ(r.detail.args, std::vector<std::string>{(empty / "EG_menu.txt").string()});
  EXPECT_FALSE(std::filesystem::exists(empty / "MenuD.txt")) << "no parsing is attempted";
  EXPECT_EQ(l.store->Count(), 18);
  EXPECT_EQ(l.image.size(), 92u);
}

TEST(LoadFailure, aListingThatCannotBeCreatedIsAnOpenError) {
  FixtureDir dir;
  // A folder in place of MenuD.txt stops the listing from being created, and the load ends before
  // any cache is written.
  std::filesystem::create_directory(dir / "MenuD.txt");
  Loaded l = Load(dir);
  EXPECT_EQ(l.result.status, LoadStatus::OpenError);
  EXPECT_EQ(l.result.message.key, Msg::OpenFileError);
  EXPECT_EQ(l.result.detail.key, Msg::DefsCannotCreate);
  EXPECT_EQ(l.result.detail.args, std::vector<std::string>{(dir / "MenuD.txt").string()});
  EXPECT_FALSE(std::filesystem::exists(dir / "ECmdIndex"));
}

TEST(LoadFailure, aGrammarErrorIsAFileErrorWithItsLineAndWritesNoCache) {
  ScratchDir dir;
  WriteFile(dir / "EG_menu.txt", Menu("0x0002 厂商 uint1\n", "0x0101 站号 uint9\n", "", "", ""));
  Loaded l = Load(dir);
  EXPECT_EQ(l.result.status, LoadStatus::FileError);
  EXPECT_EQ(l.result.message.key, Msg::FileError);
  EXPECT_EQ(l.result.line, 5);
  EXPECT_EQ(l.result.detail.key, Msg::MenuFileLine);
  EXPECT_EQ(l.result.detail.args, (std::vector<std::string>{"EG_menu.txt", "5"}));
  EXPECT_EQ(l.result.reason.key, Msg::MenuUnknownType);
  EXPECT_EQ(l.result.reason.args, std::vector<std::string>{"uint9"});
  EXPECT_EQ(l.store->Count(), 0) << "the store is left as it was";
  EXPECT_FALSE(std::filesystem::exists(dir / "ECmdIndex"));
  // The listing keeps what was written before the error.
  EXPECT_EQ(ReadFile(dir / "MenuD.txt"), G("000\t0x0002\t0000\t0000\t01\t00\t\t;厂商\t\t\tuint1\n\n"));
}

TEST(LoadFailure, aCacheThatCannotBeWrittenIsIgnored) {
  FixtureDir dir;
  // A folder in place of the cache makes the write fail. The load still succeeds, with
  // cacheWritten false.
  std::filesystem::create_directory(dir / "ECmdIndex");
  Loaded l = Load(dir);
  ASSERT_TRUE(l.result.ok()) << l.result.detail << l.result.reason;
  EXPECT_FALSE(l.result.cacheWritten);
  EXPECT_EQ(l.store->Count(), 18);
}

TEST(WorkFolder, cacheAndListingGoThereAndAnOlderCacheThanTheMenuIsNotTrusted) {
  FixtureDir data;
  ScratchDir scratch;
  const fs::path work = scratch / "cache" / "omt";  // created by the load
  auto load = [&] {
    Loaded l;
    l.store->Clear();
    // This overload separates the data folder from a work folder that receives the cache and
    // listing. The work folder is created on demand.
    l.result = LoadDefinitions(data.path(), work, kFixture, *l.store, l.image);
    return l;
  };
  Loaded first = load();
  ASSERT_TRUE(first.result.ok()) << first.result.detail << first.result.reason;
  EXPECT_TRUE(first.result.cacheWritten);
  EXPECT_TRUE(fs::exists(work / "ECmdIndex"));
  EXPECT_TRUE(fs::exists(work / "MenuD.txt"));
  EXPECT_FALSE(fs::exists(data / "ECmdIndex"));
  EXPECT_FALSE(fs::exists(data / "MenuD.txt"));

  EXPECT_TRUE(load().result.fromCache);
  // An installation updated after the cache was written: the menu file is read again.
  fs::last_write_time(work / "ECmdIndex", fs::last_write_time(data / "EG_menu.txt") - std::chrono::hours(1));
  Loaded again = load();
  ASSERT_TRUE(again.result.ok());
  EXPECT_FALSE(again.result.fromCache);
  EXPECT_TRUE(again.result.cacheWritten);
}

TEST(WorkFolder, aMissingMenuFileIsNamedWithItsFolder) {
  ScratchDir empty;
  Loaded l;
  l.store->Clear();
  // Even with the same folder given twice, the error names the menu file with its data folder.
  l.result = LoadDefinitions(empty.path(), empty.path(), kFixture, *l.store, l.image);
  EXPECT_EQ(l.result.status, LoadStatus::OpenError);
  EXPECT_EQ(l.result.detail.args, std::vector<std::string>{(empty / "EG_menu.txt").string()}) << l.result.detail;
}

TEST(Load, aMenuFileSavedAsUtf8LoadsWithOneWarningThatNamesIt) {
  ScratchDir dir;
  const std::string gbk = ReadFile(Source("tests/definitions/fixtures/listing_menu.txt"));
  // The GBK fixture converted to UTF-8 still loads, with a warning that names the file by its base
  // name alone. The GBK copy below gives Msg::None.
  WriteFile(dir / "EG_menu.txt", platform::GbkToUtf8(gbk));
  Loaded l = Load(dir);
  ASSERT_TRUE(l.result.ok()) << l.result.detail << l.result.reason;
  EXPECT_EQ(l.result.warning.key, Msg::MenuFileUtf8);
  EXPECT_EQ(l.result.warning.args, std::vector<std::string>{"EG_menu.txt"});

  FixtureDir good;
  Loaded g = Load(good);
  ASSERT_TRUE(g.result.ok());
  EXPECT_EQ(g.result.warning.key, Msg::None);
}
