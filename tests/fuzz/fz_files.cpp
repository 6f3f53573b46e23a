// The application's own files as a user may hand them over: dictionary, message, module
// parameter, screen and menu files. The first byte chooses the file kind and a code; the rest is the
// file's bytes, written into the scratch folder and read by the runtime's reader.
#include <array>
#include <cstdint>

#include "platform/headless.h"
#include "runtime/core/apphelp.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/data/dict.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/menubar.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "tests/fuzz/fuzzrt.h"

namespace {

enum FileKind : uint8_t { kDictionary, kMessages, kParameters, kScreen, kMenu, kKinds };

void _dictionary(std::string_view bytes) {
  fz::WriteFile("FZDICC.DAT", bytes);
  rt::DictLoad(fz::Pair(fz::Scratch()), fz::Pair("FZ"), rt::kStrEmpty);
  for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) {
    rt::DictFileNameList(rt::kDictNameFd);
    for (uint16_t m = 1; m <= rt::DictFieldCount(n); ++m) rt::DictFieldName(n, m);
  }
  rt::DictReset();
}

void _messages(std::string_view bytes, uint8_t code) {
  fz::WriteFile("VN_LANG_FZ.MSJ", bytes);
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, fz::Pair("FZ"));
  rt::MsgFileForget();
  char number[5];
  for (int i = 0; i < 4; ++i) number[i] = static_cast<char>('0' + ((code * (i + 7)) >> i) % 10);
  number[4] = '\0';
  rt::MsgText(number);
  rt::MsgText("0040");
  rt::MsgText("0019");
  rt::MsgFileForget();
}

void _parameters(std::string_view bytes, uint8_t code) {
  fz::WriteFile("FZ.PPN", bytes);
  const uint16_t kind = static_cast<uint16_t>(code % 11);
  if (rt::ParmLoad(fz::Pair("FZ.PPN"), kind, static_cast<int16_t>(code >> 4)) == rt::kStatusOk) {
    rt::ParmValue(fz::Pair("sqlhost"));
    rt::ParmValue(fz::Pair("FD$"));
    rt::ParmGet(1);
    rt::ParmUnload();
  }
  const uint16_t lines = rt::ParmReadLines(fz::Pair("FZ.PPN"), kind, static_cast<int16_t>(code >> 4));
  if (lines != rt::kParmNone && lines != 0) rt::ParmJoinLines(lines, fz::Pair(":"));
}

void _screen(std::string_view bytes, uint8_t code) {
  fz::WriteFile("FZ.PAN", bytes);
  static std::array<rt::ScreenFieldDef, 64> fields;
  uint16_t count = 0;
  rt::ScreenFileRead(fz::Pair("FZ.PAN"), static_cast<int16_t>(code >> 4), 0, fields.data(),
                     static_cast<uint16_t>(fields.size()), nullptr, &count);
  rt::ScreenResetAll();
}

// A menu file read by the menu reader into a menu bar; the bar and its message box (an empty
// menu shows one) go again with the window system.
void _menu(std::string_view bytes) {
  fz::WriteFile("FZ.PMT", bytes);
  rt::AppHelpReset();
  rt::MenuBarBuild(fz::Pair("FZ"), &rt::AppMenuReadOpen, &rt::AppMenuLineParse, &rt::AppMenuReadLine);
  rt::DynStrClear(rt::kSlotFileLines);
  rt::AppHelpReset();
  plat::HeadlessOptions options;
  options.echoToStderr = false;
  plat::HeadlessStart(options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  fz::SelfTestCrash(bytes);
  fz::Begin();
  rt::ExpInit();
  fz::Builtins();
  rt::DictReset();
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, fz::Pair(fz::Scratch()));
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  switch (data[0] % kKinds) {
    case kDictionary: _dictionary(bytes); break;
    case kMessages: _messages(bytes, data[0]); break;
    case kParameters: _parameters(bytes, data[0]); break;
    case kMenu: _menu(bytes); break;
    default: _screen(bytes, data[0]); break;
  }
  rt::TmpMark(mark);
  fz::End();
  return 0;
}
