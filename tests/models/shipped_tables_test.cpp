// Every model table that ships loads through the real reader against both families' menu files,
// and the pages built from it keep rows and entries together.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/requests.h"
#include "models_test_util.h"
#include "protocol/repeater.h"
#include "tests/support/core_rig.h"

using namespace omt;
using namespace omt::defs;
using namespace omt::defs::models_test;

namespace {

class ShippedTables : public omt::testing::CoreRigOf<::testing::TestWithParam<const char*>> {
 protected:
  ShippedTables() : CoreRigOf("omt_models") {}
};

// The shipped menu file of a family, as the program reads it from its working directory.
std::unique_ptr<ParaDefStore> ShippedStore(const char* menu) {
  auto store = std::make_unique<ParaDefStore>();
  std::string listing;
  auto reader = LineReader::Open(fs::path(OMT_BIN_DIR) / menu);
  if (!reader) return nullptr;
  ParseResult r = ParseMenu(*reader, *store, listing);
  if (!r.ok) return nullptr;
  return store;
}

}  // namespace

TEST_P(ShippedTables, everyModelTableLoadsAndBuildsItsPages) {
  auto store = ShippedStore(GetParam());
  ASSERT_TRUE(store) << GetParam();
  repeater.SetDefinitions(*store);

  size_t tables = 0;
  for (auto& e : fs::directory_iterator(fs::path(OMT_BIN_DIR) / u8"机型文件")) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    auto reader = LineReader::Open(e.path());
    ASSERT_TRUE(reader);
    ParaList list;
    TableResult r = LoadCommandIndex(*reader, *store, list, TableMode::Replace);
    ASSERT_TRUE(r.ok) << r.reason << " at line " << reader->LineCount();
    ++tables;
    // Room is left for the test-mode additions.
    EXPECT_GE(list.Count(), 40u);
    EXPECT_LE(list.Count() + 4, ParaList::kMax);
    for (size_t i = 0; i < list.Count(); ++i) {
      const ParaDef* d = store->Get(list[i].def);
      ASSERT_TRUE(d);
      if (IsAlarmStateId(list[i].id)) {
        // A twin, right behind its alarm enable.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(list[i - 1].id + 0x0100, list[i].id);
        EXPECT_EQ(list[i - 1].def, list[i].def);
      } else {
        EXPECT_EQ(d->id, list[i].id);
      }
    }

    // The same table through the pages: every entry where the row-to-entry rule puts it.
    std::string error;
    int line = -1;
    ASSERT_TRUE(repeater.LoadModelTable(e.path().string(), omt::console::TargetFromForm(form, link), &error, &line))
        << error << " line " << line;
    ASSERT_EQ(repeater.ListCount(), list.Count());
    size_t rows = 0;
    for (int p = 0; p < kGridCount; ++p) rows += static_cast<size_t>(form.GridOf(static_cast<Grid>(p)).RowCount() - 1);
    EXPECT_EQ(rows, list.Count());
    for (size_t i = 0; i < repeater.ListCount(); ++i) {
      auto at = repeater.RowOf(i);
      ASSERT_TRUE(at);
      const uint16_t id = repeater.Entry(i)->id;
      EXPECT_EQ(form.GridOf(at->first).Cell(0, at->second), IdText(id));
      EXPECT_EQ(form.GridOf(at->first).Cell(1, at->second), store->NameUtf8(repeater.Entry(i)->def));
    }
  }
  EXPECT_EQ(tables, 13u);
}

INSTANTIATE_TEST_SUITE_P(Families, ShippedTables, ::testing::Values("EG_menu.txt", "EC_menu.txt"));

// The model list a program finds a model in names a table that ships for every model, and
// each code once.
TEST(ModelItems, eachModelHasItsTableAndItsOwnCode) {
  const auto items = ModelItems();
  EXPECT_EQ(items.size(), 13u);
  for (std::string_view item : items) {
    SCOPED_TRACE(std::string(item));
    EXPECT_TRUE(fs::is_regular_file(fs::path(OMT_BIN_DIR) / ModelFile(item)));
    EXPECT_EQ(ModelItemOfCode(item.substr(0, 2)), item);
  }
  EXPECT_EQ(ModelItemOfCode("13"), "13 光纤选频远机");
  EXPECT_EQ(ModelItemOfCode("1"), std::nullopt);
  EXPECT_EQ(ModelItemOfCode("99"), std::nullopt);
}
