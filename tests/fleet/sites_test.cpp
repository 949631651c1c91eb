// The sites file: the separator from the header, quoting, defaults, and every bad row refused
// with its line while the others are kept.
#include <gtest/gtest.h>

#include "fleet/sites.h"

using omt::Grid;
using omt::fleet::ParseSites;
using omt::fleet::Site;

// The header starts with a UTF-8 byte order mark and uses mixed case, and its columns come in a
// different order than the site fields. Both are accepted.
TEST(Sites, readsCommaAndTabFilesWithQuotesDefaultsAndAnyColumnOrder) {
  // The blank row and the '#' row are skipped, but they still count toward line numbers.
  const auto csv = ParseSites(
      "\xEF\xBB\xBFName,PORT,Station,equipment,phone,params,interval,model,family,notes\r\n"
      "north-1,/dev/ttyUSB0,0A1B2C3D,1,,all,300,list,GSM,first\r\n"
      "\r\n"
      "# a comment row\n"
      "\"north,2\",/dev/ttyUSB0,0x0a1b2c3d,2,,\"0x0501 0x0503\n0x0501\",60,,cdma,\"say \"\"hi\"\"\"\n"
      "valley,/dev/ttyS1,311,,13800138000,rt_alarm,,,,\n");
  ASSERT_TRUE(csv.errors.empty()) << csv.errors.front().reason;
  ASSERT_EQ(csv.sites.size(), 3u);
  const Site& a = csv.sites[0];
  EXPECT_EQ(a.name, "north-1");
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.station, 0x0A1B2C3Du);
  EXPECT_EQ(a.equipment, 1);
  EXPECT_EQ(a.which, Site::Which::All);
  const Site& b = csv.sites[1];
  EXPECT_EQ(b.name, "north,2");
  EXPECT_EQ(b.line, 5);
  // A 0x prefix and lower-case digits give the same station as the bare upper-case form.
  EXPECT_EQ(b.station, 0x0A1B2C3Du);
  // An empty model falls back to "list", and the family "cdma" is upper-cased.
  EXPECT_EQ(b.model, "list");
  EXPECT_EQ(b.family, "CDMA");
  EXPECT_EQ(b.intervalSeconds, 60);
  EXPECT_EQ(b.which, Site::Which::Ids);
  // The newline inside the quoted params field separates IDs like a space does. The repeated
  // 0x0501 is dropped and first-seen order is kept.
  EXPECT_EQ(b.ids, (std::vector<uint16_t>{0x0501, 0x0503}));  // the repeat dropped
  const Site& c = csv.sites[2];
  EXPECT_EQ(c.line, 7);  // after a quoted field that spans two lines
  EXPECT_EQ(c.phone, "13800138000");
  // Empty fields fall back to defaults: equipment 255, interval 300 seconds and family GSM.
  EXPECT_EQ(c.equipment, 255);
  EXPECT_EQ(c.intervalSeconds, 300);
  EXPECT_EQ(c.family, "GSM");
  // A grid name in params, written in any case, selects Which::Grid. ParamsText writes it back in
  // its canonical spelling.
  EXPECT_EQ(c.which, Site::Which::Grid);
  EXPECT_EQ(c.grid, Grid::RtAlarm);
  EXPECT_EQ(omt::fleet::ParamsText(b), "0x0501 0x0503");
  EXPECT_EQ(omt::fleet::ParamsText(c), "RT_Alarm");

  // A tab in the header makes the file tab-separated: commas are then part of a field.
  const auto tsv = ParseSites("name\tport\tstation\tparams\nhill,1\ttcp://10.0.4.7:4001\t107\tRT_Info\n");
  // With a tab-separated header, the tcp address keeps its colons and the name keeps its comma.
  ASSERT_EQ(tsv.sites.size(), 1u);
  EXPECT_EQ(tsv.sites[0].name, "hill,1");
  EXPECT_EQ(tsv.sites[0].port, "tcp://10.0.4.7:4001");
  EXPECT_EQ(tsv.sites[0].grid, Grid::RtInfo);
}

TEST(Sites, refusesEachBadRowWithItsLineAndKeepsTheRest) {
  struct Case {
    const char* row;
    const char* reason;
  };
  const Case cases[] = {
      {",/dev/ttyS0,1", "no name"},
      {"a,,1", "no port"},
      {"a,/dev/ttyS0,XYZ", "station \"XYZ\" is not one to eight hexadecimal digits"},
      {"a,/dev/ttyS0,123456789", "station \"123456789\" is not one to eight hexadecimal digits"},
      {"a,/dev/ttyS0,1,256", "equipment \"256\" is not a number from 0 to 255"},
      {"a,/dev/ttyS0,1,,9", "interval \"9\" is not a number of seconds from 10 to 604800"},
      {"a,/dev/ttyS0,1,,,0x1000", "parameter \"0x1000\" is above 0x0fff"},
      {"a,/dev/ttyS0,1,,,0x0501 volts", "parameter \"volts\" is no hexadecimal ID such as 0x0501"},
      {"a,/dev/ttyS0,1,,,,12ab", "phone \"12ab\" is not a telephone number"},
      {"a,/dev/ttyS0,1,,,,,../etc/x", "model \"../etc/x\" is no model name"},
      {"a,/dev/ttyS0,1,,,,,,LTE", "family \"LTE\" is neither GSM nor CDMA"},
  };
  for (const auto& c : cases) {
    // Rows shorter than the header leave the trailing fields empty, so each case fills only up to
    // the column it breaks.
    const std::string text = std::string("name,port,station,equipment,interval,params,phone,model,family\n") +
                             "good,/dev/ttyS0,1\n" + c.row + "\nlast,/dev/ttyS0,2\n";
    const auto r = ParseSites(text);
    ASSERT_EQ(r.errors.size(), 1u) << c.row;
    EXPECT_EQ(r.errors[0].line, 3) << c.row;
    EXPECT_EQ(r.errors[0].reason, c.reason);
    EXPECT_FALSE(r.unusable);
    ASSERT_EQ(r.sites.size(), 2u) << c.row;
    EXPECT_EQ(r.sites[1].name, "last");
  }
  // A name taken by an earlier row: the later row goes.
  const auto dup = ParseSites("name,port,station\na,/dev/ttyS0,1\nb,/dev/ttyS1,2\na,/dev/ttyS2,3\n");
  ASSERT_EQ(dup.errors.size(), 1u);
  EXPECT_EQ(dup.errors[0].line, 4);
  EXPECT_EQ(dup.errors[0].reason, "name \"a\" is taken by an earlier row");
  ASSERT_EQ(dup.sites.size(), 2u);
  EXPECT_EQ(dup.sites[0].port, "/dev/ttyS0");
}

// Header problems make the whole file unusable and keep no site, unlike bad rows. "port" and
// "Port" count as the same column.
TEST(Sites, aFileWithoutTheNeededColumnsIsUnusable) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "no header row"},
      {"name,station\na,1\n", "no \"port\" column in the header"},
      {"name,port,station,Port\na,b,1,c\n", "column \"port\" is named twice"},
  };
  for (const auto& c : cases) {
    const auto r = ParseSites(c.text);
    EXPECT_TRUE(r.unusable) << c.text;
    ASSERT_FALSE(r.errors.empty()) << c.text;
    EXPECT_EQ(r.errors[0].reason, c.reason);
    EXPECT_TRUE(r.sites.empty());
  }
}
