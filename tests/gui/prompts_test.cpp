// Real message boxes and file dialogs asked from a worker: the worker waits for the answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "gui/prompts.h"

using namespace omt;

namespace {

// The dialog runs its own event loop, nested in whatever the GUI thread is doing, so the
// operator's part is played by a timer that fires inside that loop.
template <class D>
void AnswerWhenShown(std::function<void(D*)> act) {
  // The timer has no parent, so it outlives this call and removes itself with deleteLater once it
  // has found its dialog.
  auto* timer = new QTimer;
  timer->setInterval(10);
  // Every 10 ms it looks at the active modal widget. Until a dialog of type D is showing, the
  // timer just keeps ticking, so it can be armed before the dialog opens.
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
      // The timer stops before act runs because act may run a nested event loop, such as
      // QTest::qWait. A timer still running there would fire again and act twice on the same
      // dialog.
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start();
}

}  // namespace

TEST(GuiPrompts, workerWaitsUntilTheOperatorAnswersTheMessageBox) {
  struct Case {
    ui::Buttons buttons;
    // With NoButton nothing is clicked and Esc is sent instead, which for OkCancel must come back
    // as Cancel.
    QMessageBox::StandardButton press;  // NoButton: Esc
    ui::Answer expected;
  } cases[] = {
      {ui::Buttons::YesNo, QMessageBox::No, ui::Answer::No},
      {ui::Buttons::YesNo, QMessageBox::Yes, ui::Answer::Yes},
      {ui::Buttons::OkCancel, QMessageBox::NoButton, ui::Answer::Cancel},
      {ui::Buttons::Ok, QMessageBox::Ok, ui::Answer::Ok},
  };
  gui::GuiPrompts prompts;
  for (const Case& c : cases) {
    // The flag is atomic because the worker writes it while the dialog's action on the GUI thread
    // reads it.
    std::atomic<bool> answered{false};
    bool waitedForOperator = false;
    QString title, text;
    AnswerWhenShown<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      // The box is held open for 30 ms before answered is read, so a worker whose Ask returned
      // without waiting would already have set it.
      QTest::qWait(30);
      waitedForOperator = !answered;
      if (c.press == QMessageBox::NoButton)
        QTest::keyClick(box, Qt::Key_Escape);
      else
        box->button(c.press)->click();
    });
    ui::Answer answer = ui::Answer::Ok;
    // Ask runs on a worker while this thread spins qWaitFor. That keeps the event loop turning, so
    // the box can be shown and the timer can answer it.
    std::thread worker([&] {
      answer = prompts.Ask("Please select operated items.", "Message", c.buttons, ui::Icon::Warning);
      answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 5000));
    // The worker is joined before its plain, non-atomic answer is read.
    worker.join();
    EXPECT_EQ(answer, c.expected);
    EXPECT_TRUE(waitedForOperator);
    EXPECT_EQ(title, "Message");
    EXPECT_EQ(text, "Please select operated items.");
  }
}

TEST(GuiPrompts, askedOnTheGuiThreadTheBoxShowsDirectly) {
  gui::GuiPrompts prompts;
  // On the GUI thread Ask returns only after the box closes, so the answering timer has to be
  // armed before the call.
  AnswerWhenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  EXPECT_EQ(prompts.Ask("设备编号未填写！", "提示", ui::Buttons::YesNo, ui::Icon::Question), ui::Answer::Yes);
}

TEST(GuiPrompts, workerGetsTheChosenFileOrNothingWhenCancelled) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString image = dir.filePath("board.hex");
  QFile file(image);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(":00000001FF\n");
  file.close();
  gui::GuiPrompts prompts;
  // The first pass picks the file and the second cancels, and each pass arms its own timer.
  for (bool choose : {true, false}) {
    AnswerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
      if (choose) {
        dialog->selectFile(image);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, which reads the chosen file
      } else {
        dialog->reject();
      }
    });
    std::atomic<bool> done{false};
    // The path starts as a non-empty value, so an empty optional at the end shows that OpenFile
    // itself returned nothing.
    std::optional<std::string> path = std::string("unset");
    std::thread worker([&] {
      path = prompts.OpenFile("Open", "Hex File(*.Hex),Bin File(*.Bin)|*.Hex;*.Bin", dir.path().toStdString());
      done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    if (choose) {
      ASSERT_TRUE(path.has_value());
      // Canonical paths let the result match the written file even when the temporary folder is
      // reached through another spelling of its path.
      EXPECT_EQ(QDir(QString::fromStdString(*path)).canonicalPath(), QDir(image).canonicalPath());
    } else {
      EXPECT_FALSE(path.has_value());
    }
  }
}

TEST(GuiPrompts, afterCloseAWorkerIsAnsweredWithoutADialog) {
  gui::GuiPrompts prompts;
  // After Close no timer is armed here. Any dialog would stay open until qWaitFor gave up, so
  // finishing shows that Ask and OpenFile answered without one.
  prompts.Close();
  std::atomic<bool> done{false};
  ui::Answer answer = ui::Answer::Yes;
  std::optional<std::string> file = std::string("unset");
  std::thread worker([&] {
    answer = prompts.Ask("Save?", "Message", ui::Buttons::YesNo, ui::Icon::Question);
    file = prompts.OpenFile("Open", "Bin File(*.Bin)|*.Bin", "");
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 3000));
  worker.join();
  EXPECT_EQ(answer, ui::Answer::Cancel);
  EXPECT_FALSE(file.has_value());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(GuiPrompts, afterCloseWhatShutDownItselfSaysGoesToStandardErrorAndShows) {
  gui::GuiPrompts prompts;
  prompts.Close();
  QString shown;
  // Unlike Ask, Tell after Close still shows a box, so the timer that presses Ok is armed first.
  AnswerWhenShown<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  ::testing::internal::CaptureStderr();
  // Standard error is captured around this call only, so the message is looked for in what Tell
  // wrote.
  prompts.Tell("Settings not saved: cannot write /nowhere/omt.INI", "Message");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Settings not saved: cannot write /nowhere/omt.INI"), std::string::npos) << err;
  EXPECT_EQ(shown, "Settings not saved: cannot write /nowhere/omt.INI");
  // A question still gets no box.
  EXPECT_EQ(prompts.Ask("Save?", "Message", ui::Buttons::YesNo, ui::Icon::Question), ui::Answer::Cancel);
}

TEST(GuiPrompts, aSaveDialogOffersTheSuggestedNameInTheFolderAndReturnsWhereToWrite) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  gui::GuiPrompts prompts;
  AnswerWhenShown<QFileDialog>([](QFileDialog* dialog) {
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    static_cast<QDialog*>(dialog)->accept();  // the name it offers, unchanged
  });
  std::atomic<bool> done{false};
  std::optional<std::string> path;
  std::thread worker([&] {
    path = prompts.SaveFile("Save all values", "Value file (*.tsv)|*.tsv", dir.path().toStdString(),
                            "0000ABCD-2026-05-01-1403.tsv");
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
  worker.join();
  ASSERT_TRUE(path.has_value());
  // The returned path is the suggested name placed in the given folder, since the dialog was
  // accepted without a change.
  EXPECT_EQ(QFileInfo(QString::fromStdString(*path)).fileName().toStdString(), "0000ABCD-2026-05-01-1403.tsv");
  EXPECT_EQ(QFileInfo(QString::fromStdString(*path)).dir().canonicalPath(), QDir(dir.path()).canonicalPath());
}
