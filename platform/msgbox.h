// Message boxes: the modal question with OK, OK/Cancel, Abort/Retry/Ignore, Yes/No/Cancel,
// Yes/No or Retry/Cancel buttons and an information, question, exclamation or stop icon.
// The front end shows it and supplies the answer; this module keeps the modality.
// Owns no state.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/winmsg.h"

namespace plat {

// Shows a box owned by owner (null: none; works before any window exists). While it is up
// the owner's top-level window is disabled when it was enabled, and afterwards enabled
// again and the focus given back to the window that had it. With no owner and MB_TASKMODAL,
// every enabled top-level window is disabled meanwhile. Returns IDOK, IDCANCEL, IDABORT,
// IDRETRY, IDIGNORE, IDYES or IDNO; IDNOANSWER when nobody could answer (a headless script
// that ran out) or the owner handle is stale.
int MessageBox(Hwnd owner, std::string_view text, std::string_view caption, uint32_t type);

// The buttons of a box type, e.g. "YES,NO,CANCEL"; and whether an answer is one of them.
std::string_view MsgBoxButtons(uint32_t type);
bool MsgBoxAnswerFits(uint32_t type, int answer);
std::string_view MsgBoxAnswerName(int answer);  // "OK", ... ; "" for none
int MsgBoxAnswerFromName(std::string_view name);  // IDOK ..., IDNOANSWER when unknown
std::string_view MsgBoxIconName(uint32_t type);   // "information", "question", ... or ""

}  // namespace plat
