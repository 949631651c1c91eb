#pragma once
// The main window as data: every control by the name the handlers use. Handlers live in
// console/ and are wired to the controls' events there.
#include "console/model/controls.h"
#include "console/model/prompts.h"

namespace omt::ui {

struct MainForm {
  MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  Form Main{"MainForm", "直放站OMT-V01.17"};

  // Link strip.
  ComboBox ComPort{"ComPort"};
  RadioGroup ComState{"ComState"};

  // Message pane.
  Memo Memo1{"Memo1"};

  // Serial-line watch on the tools page.
  RadioGroup Modify_BPS{"Modify_BPS"};
  Button Com1Watch{"Com1Watch", "短信modem(COM1)监控"};
  Button C1BinWatch{"C1BinWatch", "光模块(COM1)监控"};
  Button Com2Watch{"Com2Watch", "外485(COM2)监控"};
  Button Com3Watch{"Com3Watch", "内485(COM3)监控"};
  Button StopComWatch{"StopComWatch", "停止监控"};

  // Continuous query of the real-time values.
  CheckBox NoStopQry{"NoStopQry", "连续查询"};

  // Where modal questions go. Never null: a scripted default answers until a front end sets one.
  Prompts* prompts;

 private:
  ScriptedPrompts defaultPrompts_;
};

}  // namespace omt::ui
