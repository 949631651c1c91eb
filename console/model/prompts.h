#pragma once
// Modal questions, message boxes and file dialogs. The window shows real dialogs, the command
// line answers from its flags, tests script the answers.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace omt::ui {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { None, Information, Warning, Error, Question };

class Prompts {
 public:
  virtual ~Prompts() = default;
  virtual Answer Ask(const std::string& text, const std::string& title, Buttons buttons, Icon icon) = 0;
  // `filter` in the usual "Description|*.ext;*.ex2|..." form.
  virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                              const std::string& folder) = 0;
  // A file to write: `name` is offered in `folder`. Nothing chosen: nullopt (also where a front
  // end has no dialog to show).
  virtual std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                              const std::string& folder, const std::string& name) {
    (void)title, (void)filter, (void)folder, (void)name;
    return std::nullopt;
  }
  void Tell(const std::string& text, const std::string& title) { Ask(text, title, Buttons::Ok, Icon::Information); }
};

// Answers from a queue; records every question. An empty queue answers Ok/Yes and no file.
class ScriptedPrompts : public Prompts {
 public:
  struct Asked {
    std::string text, title;
    Buttons buttons;
  };
  void QueueAnswer(Answer a);
  void QueueFile(std::optional<std::string> path);
  std::vector<Asked> Questions() const;

  Answer Ask(const std::string& text, const std::string& title, Buttons buttons, Icon icon) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& folder) override;
  // Takes from the same queue as OpenFile.
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter, const std::string& folder,
                                      const std::string& name) override;

 private:
  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  std::deque<std::optional<std::string>> files_;
  std::vector<Asked> asked_;
};

}  // namespace omt::ui
