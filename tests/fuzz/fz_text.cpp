// Text at the edges: Windows-1252 to UTF-8 and back loses no byte (and UTF-8 typed by a user
// comes in without a crash), the command line and its options, and the list and text helpers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/proc.h"
#include "platform/text1252.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "tests/fuzz/fuzzrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fz::Text(data, size);
  fz::SelfTestCrash(text);
  const std::string utf8 = plat::Utf8From1252(text);
  if (plat::Utf8To1252(utf8) != text) {
    std::fprintf(stderr, "vnfuzz: Windows-1252 text changed on its way through UTF-8\n");
    std::abort();
  }
  plat::Utf8To1252(text);
  plat::ProcArgsSplit(text);
  plat::ProcShellQuote(text);
  fz::Begin();
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  if (rt::CmdLineStore(fz::Pair(text)) == rt::kStatusOk) {
    for (uint16_t n = 1; n <= 12; ++n) rt::CmdOption(n);
    rt::CmdValue(fz::Pair("PASSW"));
    rt::CmdLine();
  }
  const rt::StrPair p = fz::Pair(text);
  const uint16_t count = rt::StrListCount(p, ',');
  for (uint16_t n = 1; n <= count && n <= 64; ++n) rt::StrUnquote(rt::StrListItem(p, ',', n));
  rt::StrTrim(p, rt::kTrimBoth);
  rt::StrCase(p, 0);
  rt::StrCase(p, 1);
  rt::TmpMark(mark);
  rt::CmdLineStore(rt::kStrEmpty);
  fz::End();
  return 0;
}
