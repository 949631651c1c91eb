// The image once read: validation, the 64 KB chip's block move, the table and the item operations,
// the seal and the binary check word.
#include <gtest/gtest.h>

#include <cstring>

#include "loader/codec/firmware_image.h"
#include "loader/image_readers.h"
#include "loader_test_util.h"
#include "protocol/codec/crc16.h"

using namespace omt::loader;
using namespace omt::loader::test;

TEST(FirmwareImage, validationBoundsAndMarkers) {
  // Each case changes one thing in a fresh SmallImage: a 100-byte table is refused and 104 bytes
  // accepted, start and end must be multiples of 4, the end may reach 0x18000 but not 0x18004, a
  // start near 4 GB must not wrap round the checks, each of three marker bytes must stay as built,
  // and the part ID is compared as a whole word, so its bytes reversed do not match.
  struct Case {
    const char* what;
    void (*change)(FirmwareImage&);
    bool ok;
  } cases[] = {
      {"as built", [](FirmwareImage&) {}, true},
      {"end = start + 100", [](FirmwareImage& i) { PutWord(i, kTableEndAt, kTestTableAt + 100); }, false},
      {"end = start + 104", [](FirmwareImage& i) { PutWord(i, kTableEndAt, kTestTableAt + 104); }, true},
      {"end not a multiple of 4", [](FirmwareImage& i) { PutWord(i, kTableEndAt, kTestTableAt + 122); }, false},
      {"start not a multiple of 4",
       [](FirmwareImage& i) {
         // Both words move together, so the table keeps 120 bytes and only the start's alignment
         // is wrong.
         PutWord(i, kTableStartAt, kTestTableAt + 2);
         PutWord(i, kTableEndAt, kTestTableAt + 2 + 120);
       },
       false},
      {"end at 0x18000", [](FirmwareImage& i) { PutWord(i, kTableEndAt, 0x18000); }, true},
      {"end beyond 0x18000", [](FirmwareImage& i) { PutWord(i, kTableEndAt, 0x18004); }, false},
      {"start near 4 GB", [](FirmwareImage& i) { PutWord(i, kTableStartAt, 0xFFFFFFFC); }, false},
      {"end below start", [](FirmwareImage& i) { PutWord(i, kTableEndAt, kTestTableAt - 8); }, false},
      {"first marker", [](FirmwareImage& i) { i.bytes[0x1ED] = 0x01; }, false},
      {"second marker", [](FirmwareImage& i) { i.bytes[0x1EE] = 0xFF; }, false},
      {"third marker", [](FirmwareImage& i) { i.bytes[0x1EF] = 0x5B; }, false},
      {"unknown part ID", [](FirmwareImage& i) { PutWord(i, kPartIdAt, 0x0002FF13); }, false},
      {"part ID byte order", [](FirmwareImage& i) { PutWord(i, kPartIdAt, 0x23FF0200); }, false},
  };
  for (auto& c : cases) {
    auto image = SmallImage();
    c.change(*image);
    EXPECT_EQ(ValidateAndPrepare(*image), c.ok) << c.what;
    // On success chip is 1, the index of the part ID SmallImage uses by default; on failure it is
    // -1.
    EXPECT_EQ(image->chip, c.ok ? 1 : -1) << c.what;
  }
}

TEST(FirmwareImage, eachPartIdNamesItsChip) {
  const char* names[] = {"LPC2134", "LPC2136", "LPC2366"};
  // The position of each ID in this list is the chip number ValidateAndPrepare stores.
  uint32_t ids[] = {0x0002FF12, 0x0002FF23, 0x1600F923};
  for (int k = 0; k < 3; ++k) {
    auto image = SmallImage(ids[k]);
    ASSERT_TRUE(ValidateAndPrepare(*image));
    EXPECT_EQ(image->chip, k);
    EXPECT_STREQ(image->Chip()->name, names[k]);
  }
}

// The file's last three blocks become the last three of the first 64 KB, flags and all, for the
// 64 KB chip only.
TEST(FirmwareImage, smallChipTakesTheTopBlocksBelow64K) {
  // Only 0x0002FF12 is the 64 KB chip; 0x0002FF23 shows that the larger chip is left alone.
  for (uint32_t partId : {0x0002FF12u, 0x0002FF23u}) {
    auto image = SmallImage(partId);
    // Blocks are 0x100 bytes, so 0x1FD00 is block 509 and 0x200 bytes fill 509 and 510; after the
    // move bytes[0xFD00 + 3] holds 3 × 7 = 21.
    for (size_t i = 0; i < 0x200; ++i) image->bytes[0x1FD00 + i] = static_cast<uint8_t>(i * 7);  // 509, 510
    image->blockUsed[509] = image->blockUsed[510] = true;
    // 0xFD00 is block 253, and 0x300 bytes cover 253 to 255.
    for (size_t i = 0; i < 0x300; ++i) image->bytes[0xFD00 + i] = 0x11;  // the file's own 253..255
    image->blockUsed[253] = image->blockUsed[254] = image->blockUsed[255] = true;
    ASSERT_TRUE(ValidateAndPrepare(*image));
    if (partId == 0x0002FF12) {
      // All three top blocks are copied whether flagged or not, so the blank 511 overwrites the
      // file's own 255 with 0xFF.
      EXPECT_EQ(std::memcmp(&image->bytes[0xFD00], &image->bytes[0x1FD00], 0x300), 0);
      EXPECT_EQ(image->bytes[0xFD00 + 3], 21);
      EXPECT_EQ(image->bytes[0xFF00], 0xFF) << "block 511 was empty: what the file put at 0xFF00 is gone";
      EXPECT_TRUE(image->blockUsed[253]);
      EXPECT_TRUE(image->blockUsed[254]);
      // Flags follow the copied blocks: 511 was unflagged, so 255 loses its flag.
      EXPECT_FALSE(image->blockUsed[255]);
      // The source flags are cleared, so only the moved copies stay flagged.
      EXPECT_FALSE(image->blockUsed[509] || image->blockUsed[510] || image->blockUsed[511]);
    } else {
      // For the larger chip nothing moves and every flag stays set.
      EXPECT_EQ(image->bytes[0xFD00], 0x11);
      EXPECT_EQ(image->bytes[0xFF00], 0x11);
      EXPECT_TRUE(image->blockUsed[255] && image->blockUsed[509] && image->blockUsed[510]);
    }
  }
}

TEST(FirmwareImage, findStopsAtTheEndRecordAndFirstMatchWins) {
  auto image = SmallImage();
  ASSERT_TRUE(ValidateAndPrepare(*image));
  // SmallImage's table has 0x0002 twice, the first at record 0, and 0x0AFE at record 8; a record
  // with ID 0 ends the search, so 0x0120 behind it is not found, and ID 0 never matches.
  EXPECT_EQ(image->FindItem(0x0002), 0);
  EXPECT_EQ(image->FindItem(0x0AFE), 8);
  EXPECT_EQ(image->FindItem(0x0120), -1) << "after the record with ID 0";
  EXPECT_EQ(image->FindItem(0x0000), -1);
  EXPECT_EQ(image->FindItem(0x0003), -1);
}

// A table longer than 400 records keeps its first 400; a record past them is never found, and
// the copy never reaches past the table.
TEST(FirmwareImage, longTableKeepsItsFirst400Records) {
  auto image = SmallImage();
  const uint32_t records = 600;
  // 600 records take 4800 bytes; the end is set past all of them, so only the 400-record limit
  // cuts the copy.
  PutWord(*image, kTableEndAt, kTestTableAt + 8 * records);
  // IDs start at 0x0800 and none is 0, so no end record stops the search early.
  for (uint32_t i = 0; i < records; ++i) {
    uint8_t* r = &image->bytes[kTestTableAt + 8 * i];
    uint16_t id = static_cast<uint16_t>(0x0800 + i);
    r[0] = static_cast<uint8_t>(id);
    r[1] = static_cast<uint8_t>(id >> 8);
    r[2] = static_cast<uint8_t>(i);
    r[3] = 0;
  }
  ASSERT_TRUE(ValidateAndPrepare(*image));
  EXPECT_EQ(image->FindItem(0x0800), 0);
  EXPECT_EQ(image->FindItem(0x0800 + 399), 399);
  // Record 400 is in the file but past the kept indices 0 to 399.
  EXPECT_EQ(image->FindItem(0x0800 + 400), -1);
}

// A table whose end cuts a record in half still yields that record's ID and offset.
TEST(FirmwareImage, tableEndingInsideARecordKeepsItsIdAndOffset) {
  auto image = SmallImage();
  // 13 × 8 + 4 = 108 bytes ends after the first half of table[13], which already holds its ID and
  // offset.
  PutWord(*image, kTableEndAt, kTestTableAt + 8 * 13 + 4);  // 13 records and half of the 14th
  ASSERT_TRUE(ValidateAndPrepare(*image));
  EXPECT_EQ(image->table[13].id, 0x0122);
  EXPECT_EQ(image->table[13].offset, 0x48);
  EXPECT_EQ(image->table[14].id, 0) << "the record after the end is not copied";
}

TEST(FirmwareImage, itemReadsAndWrites) {
  auto image = SmallImage();
  ASSERT_TRUE(ValidateAndPrepare(*image));
  auto& b = image->bytes;
  // Three copies of the item block lie 0x555 bytes apart from kBlockCopyAt; a record's offset
  // addresses the same byte in each copy, for example 0x41 for 0x04FC.
  const size_t first = kBlockCopyAt, second = first + 0x555, third = first + 0xAAA;

  image->SetItemAllCopies(0x04FC, 77);
  EXPECT_EQ(b[first + 0x41], 77);
  EXPECT_EQ(b[second + 0x41], 77);
  EXPECT_EQ(b[third + 0x41], 77);
  EXPECT_EQ(image->ItemByte(0x04FC), 77);

  image->SetItemFirstCopy(0x04FD, 12);
  EXPECT_EQ(b[first + 0x42], 12);
  // SetItemFirstCopy leaves the second and third copies at 0.
  EXPECT_EQ(b[second + 0x42], 0);
  EXPECT_EQ(b[third + 0x42], 0);

  image->SetItemAllCopies(0x0002, 33);  // the first of the two 0x0002 records
  EXPECT_EQ(b[first + 0x00], 33);
  // Offset 0x45 belongs to the second 0x0002 record, which stays untouched.
  EXPECT_EQ(b[first + 0x45], 0);

  image->SetTextItem(0x0004, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // cut to 20, no terminator
  EXPECT_EQ(image->ItemText(0x0004), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(b[first + 0x15], 0) << "the next item is untouched";
  image->SetTextItem(0x0004, "AB");
  // A shorter text is zero-padded to the full 20 bytes; ItemText returns all 20 while ItemTextCut
  // stops at the first zero.
  EXPECT_EQ(image->ItemText(0x0004), std::string("AB") + std::string(18, '\0'));
  EXPECT_EQ(image->ItemTextCut(0x0004), "AB");
  EXPECT_EQ(b[second + 0x01], 0) << "text goes to the first copy only";

  // A word is stored low byte first over four bytes, 0x3D to 0x40, just below item 0x04FC at 0x41.
  image->SetWordItem(0x0101, 0x0000ABCD);
  EXPECT_EQ(b[first + 0x3D], 0xCD);
  EXPECT_EQ(b[first + 0x3E], 0xAB);
  EXPECT_EQ(b[first + 0x3F], 0x00);
  EXPECT_EQ(b[first + 0x40], 0x00);
}

TEST(FirmwareImage, itemsNotInTheTable) {
  auto image = SmallImage();
  ASSERT_TRUE(ValidateAndPrepare(*image));
  image->bytes[kBlockCopyAt] = 'Q';
  image->bytes[kBlockCopyAt + 0x41] = 9;
  // Every setter must leave the image unchanged for an ID missing from the table.
  auto before = image->bytes;
  image->SetItemAllCopies(0x0120, 1);
  image->SetItemFirstCopy(0x0120, 1);
  image->SetTextItem(0x0120, "x");
  image->SetWordItem(0x0120, 0xFFFFFFFF);
  EXPECT_TRUE(image->bytes == before);
  // Reading a missing ID gives 0 for a byte and, for text, falls back to the first 20 bytes at
  // offset 0 of the first copy.
  EXPECT_EQ(image->ItemByte(0x0120), 0);
  EXPECT_EQ(image->ItemText(0x0120), std::string(reinterpret_cast<const char*>(&before[kBlockCopyAt]), 20))
      << "the first 20 bytes of the first copy";
}

TEST(FirmwareImage, sealIsTheCrcOfTheFirstCopyLowByteFirst) {
  auto image = SmallImage();
  ASSERT_TRUE(ValidateAndPrepare(*image));
  image->SetTextItem(0x0004, "MODEL");
  // The seal covers 0x553 bytes from kBlockCopyAt, so 0x552 is the last byte inside it, and the
  // seal itself sits at 0x553 and 0x554, just before the second copy at 0x555.
  image->bytes[kBlockCopyAt + 0x552] = 0x5A;  // last sealed byte
  image->bytes[kBlockCopyAt + 0x555] = 0x99;  // second copy: not sealed
  image->Seal();
  uint16_t crc = omt::codec::Crc16(&image->bytes[kBlockCopyAt], 0x553);
  EXPECT_EQ(image->bytes[0x1553], crc & 0xFF);
  EXPECT_EQ(image->bytes[0x1554], crc >> 8);
  EXPECT_EQ(image->StoredSeal(), crc);
  // Changing one sealed byte and sealing again must change the stored value.
  image->bytes[kBlockCopyAt + 0x552] = 0x5B;
  image->Seal();
  EXPECT_NE(image->StoredSeal(), crc);
}

TEST(FirmwareImage, checkWordKeepsTheRegisterUnmasked) {
  const char* text = "123456789";
  // ImageCheck returns its working register without masking it to 16 bits, so the upper half
  // carries 0x8690 above the low word 0x31C3.
  uint32_t check = ImageCheck(reinterpret_cast<const uint8_t*>(text), 9);
  EXPECT_EQ(check, 0x869031C3u);
  EXPECT_EQ(check & 0xFFFF, 0x31C3u);
}

TEST(FirmwareImage, clearedImageIsUnusableAndKeepsItsPath) {
  auto image = SmallImage();
  ASSERT_TRUE(ValidateAndPrepare(*image));
  image->path = "/x/y.Hex";
  image->blockUsed[3] = true;
  // Clear resets the chip, flags, table and bytes (the byte checked reads 0xFF again) but keeps
  // path.
  image->Clear();
  EXPECT_FALSE(image->Usable());
  EXPECT_EQ(image->Chip(), nullptr);
  EXPECT_EQ(image->UsedBlockCount(), 0u);
  EXPECT_EQ(image->FindItem(0x0002), -1);
  EXPECT_EQ(image->bytes[0x1F8], 0xFF);
  EXPECT_EQ(image->path, "/x/y.Hex");
}
