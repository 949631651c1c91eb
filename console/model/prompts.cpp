/*
 * Answers modal questions and file dialogs from queues filled in advance, and records every
 * question asked so it can be read back later; one mutex guards the answer, file and question
 * lists.
 */
#include "console/model/prompts.h"

namespace omt::ui {

void ScriptedPrompts::QueueAnswer(Answer a) {
  std::lock_guard lock(mu_);
  answers_.push_back(a);
}

void ScriptedPrompts::QueueFile(std::optional<std::string> path) {
  std::lock_guard lock(mu_);
  files_.push_back(std::move(path));
}

std::vector<ScriptedPrompts::Asked> ScriptedPrompts::Questions() const {
  std::lock_guard lock(mu_);
  return asked_;
}

Answer ScriptedPrompts::Ask(const std::string& text, const std::string& title, Buttons buttons, Icon) {
  std::lock_guard lock(mu_);
  asked_.push_back({text, title, buttons});
  // With nothing queued, a Yes/No or Yes/No/Cancel question gets Yes and any other button set gets
  // Ok.
  if (answers_.empty()) return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
  Answer a = answers_.front();
  answers_.pop_front();
  return a;
}

std::optional<std::string> ScriptedPrompts::OpenFile(const std::string&, const std::string&, const std::string&) {
  std::lock_guard lock(mu_);
  // An empty file queue reads as a cancelled dialog.
  if (files_.empty()) return std::nullopt;
  auto f = files_.front();
  files_.pop_front();
  return f;
}

std::optional<std::string> ScriptedPrompts::SaveFile(const std::string& title, const std::string& filter,
                                                     const std::string& folder, const std::string&) {
  // Draws from the same queue as OpenFile, so queued paths serve both kinds of dialog in call
  // order.
  return OpenFile(title, filter, folder);
}

}  // namespace omt::ui
