// The seam between the window model and what shows it: a front end supplies input when the
// window system must wait, answers modal questions (message boxes, popup menus) and is told
// when a window changed so it can draw it again. The headless front end (headless.h) is the
// one for tests and runs without a terminal; a terminal front end only has to implement the
// same interface.
// Owns the current front end.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/winmsg.h"

namespace plat {

struct MsgBoxRequest {
  Hwnd owner;  // may be null
  std::string_view text;
  std::string_view caption;
  uint32_t type = 0;  // MB_ bits
};

class FrontEnd {
 public:
  enum class WaitResult {
    kInput,    // input was delivered (posted as messages); look at the queue again
    kTimeout,  // the deadline passed
    kNoInput,  // no input will ever come (a headless script has nothing left)
  };

  virtual ~FrontEnd() = default;

  // Called at every look at the queue: a busy program's chance to show what changed.
  virtual void Poll() {}

  // Delivers input that is already there, without waiting: the keys a user typed while the
  // program is busy with work that stays stoppable (the progress popup's Esc or Cancel).
  virtual void PollInput() {}

  // Waits for input until deadlineMs on WinClockMs (none: as long as it takes) and posts it.
  virtual WaitResult WaitForInput(std::optional<uint64_t> deadlineMs) = 0;

  // Shows a message box and returns the button pressed (IDOK ...), or IDNOANSWER when no
  // answer can be had. The owner's modality is handled by MessageBox, not here.
  virtual int ShowMessageBox(const MsgBoxRequest& request) = 0;

  // Lets the user choose a command of a popup menu at a screen point; its id, 0 dismissed.
  virtual uint32_t TrackPopupMenu(Hmenu menu, Hwnd owner, Point at) = 0;

  // The window's look changed (text, state, geometry, existence).
  virtual void WindowChanged(Hwnd) {}

  // Another program is about to share the terminal and wait for it (a shell command), and
  // has ended: the front end gives the terminal back in its normal modes, then takes it again
  // and draws everything anew.
  virtual void Suspend() {}
  virtual void Resume() {}

  // True while the front end holds a terminal that another program of ours would have to
  // share: there is one screen and one keyboard, so a second program cannot show windows of
  // its own beside ours.
  virtual bool OwnsTerminal() const { return false; }
};

// The current front end; on first use without one installed, the headless front end set up
// from the environment (HeadlessFromEnvironment).
FrontEnd& FrontEndCurrent();
void FrontEndInstall(std::unique_ptr<FrontEnd> frontEnd);  // null: back to the default
void FrontEndNotifyChanged(Hwnd h);  // WindowChanged on the current front end, if any
void FrontEndPollInput();            // PollInput on the current front end, if any
void FrontEndSuspend();  // Suspend / Resume on the current front end, if any
void FrontEndResume();
bool FrontEndOwnsTerminal();  // OwnsTerminal of the current front end; false without one

// True when a program should run headless: VN_HEADLESS=1, or standard input or output is not
// a terminal.
bool FrontEndHeadlessWanted();

}  // namespace plat
