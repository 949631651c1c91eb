// Pieces of the window that need no widgets: edit masks, file filters, the change queue.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRegularExpression>
#include <thread>

#include "gui/change_queue.h"
#include "gui/mask.h"
#include "gui/prompts.h"

using namespace omt;

// Each case pairs a model mask with the Qt mask expected from it; the trailing "; " makes a space
// Qt's blank character, and an empty mask gives an empty Qt mask with no blank part.
TEST(EditMask, modelMasksBecomeQtMasksWithBlanksAsSpaces) {
  struct Case {
    const char* mask;
    const char* qt;
  } cases[] = {
      {"!000\\.000\\.000\\.000", "000.000.000.000; "},  // escaped points stay points
      {"!09;1;_", "00; "},                              // the blank character is always a space
      {"00000;1;_", "00000; "},
      {"LlAaCc#", "aannxx#; "},
      {"<>dH:", "!\\d\\H:; "},  // letters special to Qt stay literal
      {"", ""},
  };
  // Streaming the model mask names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(gui::ConvertMask(c.mask).qt.toStdString(), c.qt) << c.mask;
}

// Round trip: text goes into a QLineEdit under the converted mask, and MaskedText over its
// displayText must give back the same text, blanks in the same places.
TEST(EditMask, blanksStayWhereTheModelPutThem) {
  for (const char* text : {" 3", "192.168.  1.  1", "   .   .   .   "}) {
    QLineEdit e;
    // The two-character text is paired with the two-digit mask; the other texts use the dotted
    // four-group mask.
    const std::string mask = std::string(text).size() == 2 ? "!09;1;_" : "!000\\.000\\.000\\.000";
    const gui::InputMask m = gui::ConvertMask(mask);
    e.setInputMask(m.qt);
    e.setText(text);
    EXPECT_EQ(gui::MaskedText(m, e.displayText()).toStdString(), text);
  }
}

// The middle field of the model mask decides the outcome: 1 keeps the '/' literal in the text and
// 0 drops it, so "12/34" comes back as "1234".
TEST(EditMask, literalsLeaveTheTextOnlyWhenTheMaskSaysSo) {
  gui::InputMask kept = gui::ConvertMask("99/99;1;_");
  gui::InputMask dropped = gui::ConvertMask("99/99;0;_");
  EXPECT_EQ(gui::MaskedText(kept, "12/34"), "12/34");
  EXPECT_EQ(gui::MaskedText(dropped, "12/34"), "1234");
}

TEST(FileFilter, descriptionAndPatternsBecomeOneQtFilterMatchingAnyCase) {
  // The commas inside the description stay; the ';' between patterns becomes a space, and each
  // letter becomes a bracket holding both of its cases.
  EXPECT_EQ(gui::QtFileFilter("Hex File(*.Hex),Bin File(*.Bin)|*.Hex;*.Bin").toStdString(),
            "Hex File(*.Hex),Bin File(*.Bin) (*.[Hh][Ee][Xx] *.[Bb][Ii][Nn])");
  // Alternating description and pattern parts become separate Qt filters joined by ";;".
  EXPECT_EQ(gui::QtFileFilter("A|*.a|B|*.B;*.b").toStdString(), "A (*.[Aa]);;B (*.[Bb])");
  // The patterns as Qt applies them: every mix of cases matches, other names do not.
  const QString hex = QRegularExpression::wildcardToRegularExpression(QStringLiteral("*.[Hh][Ee][Xx]"));
  // The patterns are turned into expressions the way Qt does it; a base name outside ASCII must
  // still match on its extension.
  for (const char* name : {"a.hex", "a.HEX", "a.hEx", "固件.Hex"})
    EXPECT_TRUE(QRegularExpression(hex).match(QString::fromUtf8(name)).hasMatch()) << name;
  for (const char* name : {"a.he", "a.hexx", "a.bin"})
    EXPECT_FALSE(QRegularExpression(hex).match(QString::fromUtf8(name)).hasMatch()) << name;
}

// Trace: the two identical cell (1,2) pushes become one entry, cell (2,2) a second, the 100 Lines
// pushes a third, and each of the three requests keeps its own entry, for six in push order.
TEST(ChangeQueue, repeatsCoalesceButRequestsAndDistinctCellsStayInOrder) {
  gui::ChangeQueue q;
  int grid = 0, memo = 0;
  q.Push(&grid, {ui::Prop::Cell, 1, 2});
  q.Push(&grid, {ui::Prop::Cell, 1, 2});
  q.Push(&grid, {ui::Prop::Cell, 2, 2});
  for (int i = 0; i < 100; ++i) q.Push(&memo, {ui::Prop::Lines, i});  // appends: one update
  q.Push(&memo, {ui::Prop::Request, ui::Memo::CopyRequest});
  q.Push(&memo, {ui::Prop::Request, ui::Memo::SelectAllRequest});
  q.Push(&memo, {ui::Prop::Request, ui::Memo::CopyRequest});
  auto taken = q.Take();
  ASSERT_EQ(taken.size(), 6u);
  EXPECT_EQ(taken[1].change.a, 2);
  EXPECT_EQ(taken[2].change.prop, ui::Prop::Lines);
  EXPECT_EQ(taken[3].change.a, ui::Memo::CopyRequest);
  EXPECT_EQ(taken[4].change.a, ui::Memo::SelectAllRequest);
  EXPECT_EQ(taken[5].change.a, ui::Memo::CopyRequest);
  // Take empties the queue, so a second Take right after returns nothing.
  EXPECT_TRUE(q.Take().empty());
  q.Push(&grid, {ui::Prop::Cell, 1, 2});  // taken: counts again
  EXPECT_EQ(q.Take().size(), 1u);
}

// After Close, Take returns nothing, including the Caption change pushed before Close, and a push
// from another thread after it is dropped.
TEST(ChangeQueue, closedQueueDropsLatePushesFromOtherThreads) {
  gui::ChangeQueue q;
  int target = 0;
  q.Push(&target, {ui::Prop::Caption});
  q.Close();
  std::thread([&] { q.Push(&target, {ui::Prop::Text}); }).join();
  EXPECT_TRUE(q.Take().empty());
}
