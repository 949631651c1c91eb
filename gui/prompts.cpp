#include "gui/prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

#include "gui/bindings.h"

namespace omt::gui {

GuiPrompts::GuiPrompts(QWidget* owner) : context_(new QObject), owner_(owner) {}

// Deleting the context drops a question still queued for it and releases the waiting worker.
GuiPrompts::~GuiPrompts() { delete context_; }

// The closed check runs on the GUI thread when the question gets there, so a question posted
// just before shut-down is answered too.
template <class F>
void GuiPrompts::OnGuiThread(F f) {
  if (closed_) return;
  auto run = [this, &f] {
    if (!closed_) f();
  };
  if (QThread::currentThread() == context_->thread()) {
    run();
    return;
  }
  QMetaObject::invokeMethod(context_, run, Qt::BlockingQueuedConnection);
}

ui::Answer GuiPrompts::Ask(const std::string& text, const std::string& title, ui::Buttons buttons, ui::Icon icon) {
  ui::Answer answer = ui::Answer::Cancel;
  auto show = [&] {
    QMessageBox box(owner_);
    box.setWindowTitle(ToQt(title));
    box.setText(ToQt(text));
    switch (icon) {
      case ui::Icon::Information: box.setIcon(QMessageBox::Information); break;
      case ui::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
      case ui::Icon::Error: box.setIcon(QMessageBox::Critical); break;
      case ui::Icon::Question: box.setIcon(QMessageBox::Question); break;
      case ui::Icon::None: break;
    }
    switch (buttons) {
      case ui::Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
      case ui::Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case ui::Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case ui::Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
      case QMessageBox::Ok: answer = ui::Answer::Ok; break;
      case QMessageBox::Yes: answer = ui::Answer::Yes; break;
      case QMessageBox::No: answer = ui::Answer::No; break;
      default:
        // Closed by the title bar or Esc: a lone "Ok" box was still only acknowledged.
        answer = buttons == ui::Buttons::Ok      ? ui::Answer::Ok
                 : buttons == ui::Buttons::YesNo ? ui::Answer::No
                                                 : ui::Answer::Cancel;
        break;
    }
  };
  // What shut-down itself says once the window has gone (the settings could not be written)
  // still reaches the operator: on standard error, and in a box where there is a screen.
  if (closed_ && buttons == ui::Buttons::Ok && QThread::currentThread() == context_->thread()) {
    std::fprintf(stderr, "omt: %s\n", text.c_str());
    std::fflush(stderr);
    show();
    return ui::Answer::Ok;
  }
  OnGuiThread(show);
  return answer;
}

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = ToQt(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      // Each letter as a set of both its cases: "*.Hex" also finds "a.hEX".
      QString any;
      for (const QChar c : p.trimmed())
        any += c.isLetter() && c.toLower() != c.toUpper() ? QStringLiteral("[%1%2]").arg(c.toUpper(), c.toLower())
                                                          : QString(c);
      if (!patterns.contains(any)) patterns << any;
    }
    out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(' '));
  }
  return out.join(QStringLiteral(";;"));
}

std::optional<std::string> GuiPrompts::OpenFile(const std::string& title, const std::string& filter,
                                                const std::string& folder) {
  std::optional<std::string> path;
  OnGuiThread([&] {
    QFileDialog dialog(owner_, ToQt(title), ToQt(folder), QtFileFilter(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The case sets of the patterns are for matching; the operator reads the description.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      path = FromQt(dialog.selectedFiles().first());
  });
  return path;
}

std::optional<std::string> GuiPrompts::SaveFile(const std::string& title, const std::string& filter,
                                                const std::string& folder, const std::string& name) {
  std::optional<std::string> path;
  OnGuiThread([&] {
    QFileDialog dialog(owner_, ToQt(title), ToQt(folder), QtFileFilter(filter));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(ToQt(name));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      path = FromQt(dialog.selectedFiles().first());
  });
  return path;
}

}  // namespace omt::gui
