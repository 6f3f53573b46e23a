// Message boxes: modality around the front end's answer.
#include "platform/msgbox.h"

#include <cstdio>
#include <vector>

#include "platform/window.h"
#include "platform/winfront.h"

namespace plat {

// The mask drops the icon and modality bits, so a type with any of those still finds its buttons;
// an unknown button type falls back to a lone OK. The words must match MsgBoxAnswerName's
// spelling, since MsgBoxAnswerFits compares the two.
std::string_view MsgBoxButtons(uint32_t type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return "OK,CANCEL";
    case MB_ABORTRETRYIGNORE: return "ABORT,RETRY,IGNORE";
    case MB_YESNOCANCEL: return "YES,NO,CANCEL";
    case MB_YESNO: return "YES,NO";
    case MB_RETRYCANCEL: return "RETRY,CANCEL";
    default: return "OK";
  }
}

std::string_view MsgBoxAnswerName(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "CANCEL";
    case IDABORT: return "ABORT";
    case IDRETRY: return "RETRY";
    case IDIGNORE: return "IGNORE";
    case IDYES: return "YES";
    case IDNO: return "NO";
    default: return "";
  }
}

// Tries the ids from IDOK to IDNO and compares names without regard to ASCII case, folding the
// given name and not the known one. Lengths are compared first, so a prefix such as "CAN" does not
// match and known[i] stays in range.
int MsgBoxAnswerFromName(std::string_view name) {
  for (int id = IDOK; id <= IDNO; ++id) {
    std::string_view known = MsgBoxAnswerName(id);
    if (known.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = (c == known[i]);
    }
    if (same) return id;
  }
  return IDNOANSWER;
}

// Compares whole comma-separated words: for "YES,NO" the first pass takes positions 0 to 3, the
// second 4 to 6. An answer without a name is refused before the search.
bool MsgBoxAnswerFits(uint32_t type, int answer) {
  std::string_view name = MsgBoxAnswerName(answer);
  if (name.empty()) return false;
  std::string_view buttons = MsgBoxButtons(type);
  size_t start = 0;
  while (start <= buttons.size()) {
    size_t end = buttons.find(',', start);
    if (end == std::string_view::npos) end = buttons.size();
    if (buttons.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

std::string_view MsgBoxIconName(uint32_t type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP: return "stop";
    case MB_ICONQUESTION: return "question";
    case MB_ICONEXCLAMATION: return "exclamation";
    case MB_ICONINFORMATION: return "information";
    default: return "";
  }
}

int MessageBox(Hwnd owner, std::string_view text, std::string_view caption, uint32_t type) {
  if (owner && !IsWindow(owner)) {
    std::fputs("plat: message box refused: its owner window no longer exists\n", stderr);
    return IDNOANSWER;
  }
  // The windows the box keeps waiting: the owner's top-level window, or with no owner and
  // MB_TASKMODAL every enabled top-level window. Only windows enabled now are disabled, and
  // only those are enabled again afterwards.
  std::vector<Hwnd> disabled;
  if (owner) {
    Hwnd root = GetRootWindow(owner);
    if (IsWindowEnabled(root)) disabled.push_back(root);
  } else if (type & MB_TASKMODAL) {
    for (Hwnd t : GetTopLevelWindows()) {
      if (IsWindowEnabled(t)) disabled.push_back(t);
    }
  }
  // Read before the windows are disabled, so a focus change caused by that is undone too.
  const Hwnd hadFocus = GetFocus();
  for (Hwnd h : disabled) EnableWindow(h, false);

  int answer = FrontEndCurrent().ShowMessageBox(MsgBoxRequest{owner, text, caption, type});

  for (Hwnd h : disabled) EnableWindow(h, true);
  // The window may have been destroyed while the box was up. The focus returns after the enabling,
  // when its top-level window can take input again.
  if (hadFocus && IsWindow(hadFocus) && GetFocus() != hadFocus) SetFocus(hadFocus);
  return answer;
}

}  // namespace plat
