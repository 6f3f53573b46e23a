// The message queue: posted FIFO, sending, peeking, the blocking get, translation, dispatch,
// timers, key state and the clock. The rules callers rely on are in winqueue.h.
#include "platform/winqueue.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

#include "platform/window.h"
#include "platform/winfront.h"

namespace plat {
namespace {

// SetTimer raises shorter intervals to this value. Since taking a WM_TIMER moves the due time on
// by the interval, an interval of zero would leave that timer due for good.
inline constexpr uint32_t kTimerMinimumMs = 10;
inline constexpr uint64_t kFirstThreadTimerId = 0x7F00;

struct Timer {
  Hwnd hwnd;
  uint64_t id = 0;
  uint32_t interval = 0;
  uint64_t due = 0;
  uint64_t order = 0;  // ties on the due time go in the order timers were set
  // Null means the WM_TIMER goes to the window procedure through SendMessage instead.
  TimerProc proc = nullptr;
};

struct QueueState {
  std::deque<Msg> posted;
  std::vector<Timer> timers;
  uint64_t timerOrder = 0;
  // Counts up and is not taken back when a timer is killed, so an old id cannot hit a newer
  // windowless timer. Only WinQueueReset starts it over.
  uint64_t nextThreadTimerId = kFirstThreadTimerId;
  std::array<bool, 256> keyDown{};
  // Counts the window procedures now running inside SendMessage, one within the other.
  int sendDepth = 0;
  bool manualClock = false;
  uint64_t manualNow = 0;
};

// The state is built on first use. WinQueueReset assigns over the same object, so a reference to
// it stays valid, but pointers to its timers and iterators into its queue do not.
QueueState& Q() {
  static QueueState state;
  return state;
}

// Time counts from the first call, which reads about 0. The steady clock does not jump when the
// system time is set, so due times stay comparable.
uint64_t RealMs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

bool InRange(uint32_t message, uint32_t first, uint32_t last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

bool MatchesWindow(Hwnd msgWindow, Hwnd filter) {
  return !filter || msgWindow == filter || IsChild(filter, msgWindow);
}

bool Matches(const Msg& m, Hwnd filter, uint32_t first, uint32_t last) {
  if (m.message == WM_QUIT) return true;
  return InRange(m.message, first, last) && MatchesWindow(m.hwnd, filter);
}

// Called only when a message leaves the queue, so the key state follows what the program has taken
// and not what is still waiting. The low byte of wParam keeps the index within the 256 entries.
void NoteKey(const Msg& m) {
  const uint32_t vk = static_cast<uint32_t>(m.wParam & 0xFF);
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) Q().keyDown[vk] = true;
  if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) Q().keyDown[vk] = false;
}

// The earliest due timer that the filter would take; with dueOnly, only one already due.
Timer* NextTimer(Hwnd filter, uint32_t first, uint32_t last, bool dueOnly) {
  // The result points into the timer vector, so it must not be used after a timer is added or
  // removed.
  QueueState& q = Q();
  if (!InRange(WM_TIMER, first, last)) return nullptr;
  const uint64_t now = WinClockMs();
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    if (t.hwnd && !MatchesWindow(t.hwnd, filter)) continue;
    // A timer without a window is found only when there is no window filter.
    if (!t.hwnd && filter) continue;
    if (dueOnly && t.due > now) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.order < best->order)) best = &t;
  }
  return best;
}

// Waits for something the filter would take; false when nothing can arrive.
bool WaitFor(Hwnd filter, uint32_t first, uint32_t last) {
  QueueState& q = Q();
  for (;;) {
    Msg probe;
    // Nothing is taken here: the caller peeks again to remove what was found.
    if (PeekMessage(&probe, filter, first, last, PM_NOREMOVE)) return true;
    Timer* next = NextTimer(filter, first, last, false);
    std::optional<uint64_t> deadline;
    if (next && !q.manualClock) deadline = next->due;
    // Copied before the front end runs. After the wait, next is only tested for null and no longer
    // followed, as the timer table may have changed meanwhile.
    const uint64_t nextDue = next ? next->due : 0;
    FrontEnd::WaitResult r = FrontEndCurrent().WaitForInput(deadline);
    if (r == FrontEnd::WaitResult::kNoInput) {
      if (next && q.manualClock) {
        // Nobody will type: let the manual clock run to the timer instead of waiting.
        if (q.manualNow < nextDue) q.manualNow = nextDue;
        // The next peek finds the timer due. With the clock at 100 and a timer due at 150, the
        // clock is set to 150 and the loop ends there.
        continue;
      }
      if (next) continue;  // a real clock reaches the timer by itself
      std::fputs("plat: waiting for a window message, but nothing can arrive: no timer is set "
                 "and the front end has no more input (headless: the script has run out)\n",
                 stderr);
      return false;
    }
  }
}

}  // namespace

// ---- Posting and sending -------------------------------------------------------------------

bool PostMessage(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (h && !IsWindow(h)) return false;
  Q().posted.push_back(Msg{h, message, wParam, lParam, WinClockMs()});
  return true;
}

void PostQuitMessage(int exitCode) {
  Q().posted.push_back(Msg{Hwnd{}, WM_QUIT, static_cast<WPARAM>(exitCode), 0, WinClockMs()});
}

LRESULT SendMessage(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WndProc proc = GetWindowProc(h);
  if (!proc) return 0;
  QueueState& q = Q();
  // With 400 sends running, the next one is refused and its window procedure is not called.
  if (q.sendDepth >= kSendDepthLimit) {
    std::fprintf(stderr, "plat: message 0x%04X refused: sends nested deeper than %d\n", message,
                 kSendDepthLimit);
    return 0;
  }
  ++q.sendDepth;
  LRESULT r = proc(h, message, wParam, lParam);
  --Q().sendDepth;
  return r;
}

// ---- Taking messages -----------------------------------------------------------------------

bool PeekMessage(Msg* msg, Hwnd filter, uint32_t first, uint32_t last, uint32_t flags) {
  QueueState& q = Q();
  // Polling comes before the scan, so input the front end has ready can be found by this same
  // call.
  FrontEndCurrent().Poll();
  for (auto it = q.posted.begin(); it != q.posted.end();) {
    // Stale messages met before the first match are erased even with PM_NOREMOVE and even when the
    // filter would not take them.
    if (it->message != WM_QUIT && it->hwnd && !IsWindow(it->hwnd)) {
      NoteKey(*it);  // the key was still pressed or released, whoever it was for
      it = q.posted.erase(it);  // its window is gone
      continue;
    }
    if (Matches(*it, filter, first, last)) {
      // Copied first, because erasing ends the life of the element the iterator points to.
      Msg m = *it;
      if (flags & PM_REMOVE) {
        q.posted.erase(it);
        NoteKey(m);
      }
      if (msg) *msg = m;
      return true;
    }
    ++it;
  }
  if (Timer* t = NextTimer(filter, first, last, true)) {
    // An lParam of 1 tells DispatchMessage to call the timer's own procedure rather than the
    // window's.
    Msg m{t->hwnd, WM_TIMER, t->id, t->proc ? 1 : 0, WinClockMs()};
    // Counting from the old due time keeps the rhythm. A timer due at 100 with interval 50, read
    // at 260, is delivered for 100, 150, 200 and 250, and is next due at 300.
    if (flags & PM_REMOVE) t->due += t->interval;
    if (msg) *msg = m;
    return true;
  }
  return false;
}

int GetMessage(Msg* msg, Hwnd filter, uint32_t first, uint32_t last) {
  for (;;) {
    Msg m;
    if (PeekMessage(&m, filter, first, last, PM_REMOVE)) {
      if (msg) *msg = m;
      return m.message == WM_QUIT ? 0 : 1;
    }
    // A true answer only says that something is there, so the loop goes round and takes it with
    // PM_REMOVE.
    if (!WaitFor(filter, first, last)) return -1;
  }
}

bool WaitMessage() { return WaitFor(Hwnd{}, 0, 0); }

bool TranslateMessage(const Msg& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  const uint32_t vk = static_cast<uint32_t>(msg.wParam & 0xFF);
  unsigned ch = static_cast<unsigned>((msg.lParam >> kKeyCharShift) & kKeyCharMask);
  if (ch == 0) {
    // The key state is that of the messages taken so far, so Shift or Ctrl counts here once its
    // own key message has left the queue.
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (vk >= 'A' && vk <= 'Z') {
      // Ctrl wins over Shift: Ctrl+C gives 'C' - 'A' + 1 = 3, with or without Shift.
      ch = ctrl ? vk - 'A' + 1 : (shift ? vk : vk - 'A' + 'a');
    } else if (vk >= '0' && vk <= '9' && !ctrl) {
      ch = vk;
    } else if (vk == VK_SPACE) {
      ch = ' ';
    } else if (vk == VK_RETURN) {
      ch = 13;
    } else if (vk == VK_ESCAPE) {
      ch = 27;
    } else if (vk == VK_TAB) {
      ch = 9;
    } else if (vk == VK_BACK) {
      ch = 8;
    } else if (vk == VK_OEM_6) {
      ch = ctrl ? 29 : ']';
    }
  }
  if (ch == 0) return false;
  const uint32_t charMessage = msg.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  Q().posted.push_front(Msg{msg.hwnd, charMessage, ch, msg.lParam, WinClockMs()});
  return true;
}

LRESULT DispatchMessage(const Msg& msg) {
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    // The timer is looked up again by window and id, since it may have been killed or set anew
    // after its message was taken.
    for (const Timer& t : Q().timers) {
      if (t.hwnd == msg.hwnd && t.id == msg.wParam && t.proc) {
        // Copied because the procedure may kill or set timers, which can move or remove the entry
        // t refers to. The loop is left right after the call for the same reason.
        TimerProc proc = t.proc;
        proc(msg.hwnd, WM_TIMER, msg.wParam, WinClockMs());
        return 0;
      }
    }
    return 0;  // killed between taking and dispatching
  }
  if (!msg.hwnd) return 0;
  return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// ---- Timers --------------------------------------------------------------------------------

uint64_t SetTimer(Hwnd h, uint64_t id, uint32_t intervalMs, TimerProc proc) {
  QueueState& q = Q();
  if (h && !IsWindow(h)) return 0;
  if (h && id == 0) return 0;
  // The id passed in is ignored without a window, so two such calls make two timers.
  if (!h) id = q.nextThreadTimerId++;
  intervalMs = std::max(intervalMs, kTimerMinimumMs);
  const uint64_t due = WinClockMs() + intervalMs;
  for (Timer& t : q.timers) {
    if (t.hwnd == h && t.id == id) {
      t.interval = intervalMs;
      t.due = due;
      t.proc = proc;
      // Setting a timer again puts it behind others with the same due time.
      t.order = q.timerOrder++;
      return id;
    }
  }
  q.timers.push_back(Timer{h, id, intervalMs, due, q.timerOrder++, proc});
  return id;
}

bool KillTimer(Hwnd h, uint64_t id) {
  auto& timers = Q().timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.hwnd == h && t.id == id; });
  if (it == timers.end()) return false;
  timers.erase(it);
  return true;
}

int16_t GetKeyState(uint32_t vk) {
  // -32768 is the value with only bit 0x8000 set, so callers can test for a result below zero.
  return Q().keyDown[vk & 0xFF] ? static_cast<int16_t>(-32768) : 0;
}

// ---- Clock ---------------------------------------------------------------------------------

uint64_t WinClockMs() {
  const QueueState& q = Q();
  return q.manualClock ? q.manualNow : RealMs();
}

void WinClockSetManual(uint64_t startMs) {
  Q().manualClock = true;
  Q().manualNow = startMs;
}

void WinClockSetReal() { Q().manualClock = false; }

bool WinClockIsManual() { return Q().manualClock; }

void WinClockAdvance(uint64_t ms) {
  if (Q().manualClock) Q().manualNow += ms;
}

// ---- Hooks of the window system ------------------------------------------------------------

void WinQueueForgetWindow(Hwnd h) {
  QueueState& q = Q();
  std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == h; });
  // A key released while its window went away (Ctrl+End that closes a dialog) must not stay
  // held down: the dropped key messages still count for the key state.
  for (const Msg& m : q.posted) {
    // Goes through the queue in posted order, so a press followed by its release ends as released.
    // This must come before the messages are erased.
    if (m.hwnd == h) NoteKey(m);
  }
  std::erase_if(q.posted, [&](const Msg& m) { return m.hwnd == h && m.message != WM_QUIT; });
}

// Also returns to the real clock and starts the send depth and the timer ids over.
void WinQueueReset() { Q() = QueueState{}; }

size_t WinQueueSize() { return Q().posted.size(); }

}  // namespace plat
