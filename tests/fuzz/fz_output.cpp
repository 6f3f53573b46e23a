// The output layer's readers of outside text: report layouts with their :INCLUDE and
// :DYNAMIC_LINE directives printed over a small text file, the printer parameter file, and
// device texts. The first byte chooses what is read; the rest is cut at each unit separator
// (0x1F) into the parts that reader takes. Every file lies in the scratch folder, and so does
// every device a text can name (the confinement of file names), so an input writes nowhere else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/output/device.h"
#include "runtime/output/prnparm.h"
#include "runtime/output/reportrun.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/winstack.h"
#include "tests/fuzz/fuzzrt.h"

namespace {

enum Kind : uint8_t { kReport, kPrinterParams, kDevice, kKinds };

// Polls of the progress popup a report may make before the harness's Esc reaches it: a run
// that still goes on after that many is stopped as a user would stop it.
constexpr int kPollsBeforeEsc = 200;

std::vector<std::string_view> _parts(std::string_view bytes, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t cut = bytes.find('\x1F');
    if (cut == std::string_view::npos) break;
    parts.push_back(bytes.substr(0, cut));
    bytes.remove_prefix(cut + 1);
  }
  parts.push_back(bytes);
  parts.resize(count);
  return parts;
}

void _fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "vnfuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// A fresh window system whose input holds, after some harmless keys, the Esc that cancels the
// progress popup: the only input a report run takes is the popup's, polled as it goes.
void _windows() {
  plat::HeadlessOptions options;
  options.echoToStderr = false;
  plat::HeadlessStart(options);
  rt::WinStackReset();
  rt::WinCellReset();
  static const std::string script = [] {
    std::string s;
    for (int i = 0; i < kPollsBeforeEsc; ++i) s += "KEY SHIFT\n";
    return s + "KEY ESC\n";
  }();
  plat::HeadlessScript(script);
}

// A layout (part 1) over a text file (part 2) on a device whose options come from part 3, the
// files that the seeds' layouts include (part 4, "body.lay") and take dynamic lines from
// (part 5, "dyn.txt"). The run ends by itself, by its cancel or by a failure; after it the
// layout slots are as they were found.
void _report(std::string_view bytes) {
  const std::vector<std::string_view> parts = _parts(bytes, 5);
  fz::WriteFile("FZ.LAY", parts[0]);
  fz::WriteFile("FZ.TXT", parts[1]);
  fz::WriteFile("body.lay", parts[3]);
  fz::WriteFile("dyn.txt", parts[4]);
  _windows();
  const uint16_t reportLines = rt::DynStrCount(rt::kSlotReport);
  const std::string device = "out.txt " + std::string(parts[2].substr(0, 200));
  rt::ReportPrintFile(fz::Pair(device), fz::Pair("FZ.TXT"), fz::Pair("FZ.LAY"));
  if (rt::DynStrCount(rt::kSlotReport) != reportLines) {
    _fail("report lines left behind", std::to_string(rt::DynStrCount(rt::kSlotReport)));
  }
  rt::MsgProgressReset();
}

// The printer parameter file (the whole input), looked up for every port and parameter, and
// what a printer port prints with it. A parameter is at most its eight bytes without the NUL
// bytes that pad it; a port whose record the file holds whole reads its own bytes, a port of
// which the file holds nothing reads the built-in record.
void _printerParams(std::string_view bytes) {
  fz::WriteFile(rt::kPrnParamFile, bytes);
  rt::PrnParamReset();
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  const rt::StrPair loaded = rt::PrnParamLoad();
  const bool whole = !rt::StrIsStatus(loaded) && bytes.size() + rt::kPrnRecordSize <= 0xFFFF;
  const std::string defaults(rt::StrView(rt::PrnParamDefaults()));
  for (uint16_t lpt = 0; lpt <= rt::kPrnPortCount + 1; ++lpt) {
    for (uint16_t n = 0; n <= rt::kPrnFieldCount; ++n) {
      const uint16_t m = rt::TmpMark(rt::kTmpCurrent);
      const rt::StrPair got = rt::PrnParamGet(n, lpt);
      const std::string value(rt::StrIsStatus(got) ? std::string_view("<status>") : rt::StrView(got));
      rt::TmpMark(m);
      const std::string where = "LPT" + std::to_string(lpt) + " parameter " + std::to_string(n);
      if (value.size() > rt::kPrnFieldSize || (!value.empty() && value.back() == '\0')) {
        _fail("printer parameter beyond its field", where);
      }
      if (n >= rt::kPrnFieldCount) {
        if (!value.empty()) _fail("printer parameter past the last", where);
        continue;
      }
      std::string_view record;
      const size_t start = rt::kPrnHeaderSize + static_cast<size_t>(lpt - 1) * rt::kPrnRecordSize;
      if (lpt == 0 || bytes.size() <= start) {
        record = defaults;
      } else if (whole && bytes.size() >= start + rt::kPrnRecordSize) {
        record = bytes.substr(start, rt::kPrnRecordSize);
      } else {
        continue;
      }
      std::string expected(record.substr(n * rt::kPrnFieldSize, rt::kPrnFieldSize));
      while (!expected.empty() && expected.back() == '\0') expected.pop_back();
      if (value != expected) _fail("printer parameter not the file's", where);
    }
  }
  rt::TmpMark(mark);
  // The codes of the port's record in a printed text: control characters and accented letters.
  rt::DeviceDesc d = rt::DevOpen(fz::Pair("LPT1 /LP:5 /WD:20"));
  if (d.status == rt::kStatusOk) {
    const std::string_view text = bytes.substr(0, 300);
    rt::DevWrite(&d, fz::Pair(text));
    rt::DevMoveTo(&d, 3, 4);
    rt::DevWrite(&d, fz::Pair("\x0E\x0F\x12\x14\xE1\xF1 fin\r\n"));
    rt::DevFinish(&d);
  }
  rt::DevClose(&d);
  rt::PrnParamReset();
}

// A device text (part 1) opened, written (part 2), moved in and closed. A closed device holds
// no name any more.
void _device(std::string_view bytes) {
  const std::vector<std::string_view> parts = _parts(bytes, 2);
  _windows();
  rt::DeviceDesc d = rt::DevOpen(fz::Pair(parts[0]));
  if (d.status == rt::kStatusOk) {
    rt::DevWrite(&d, fz::Pair(parts[1]));
    rt::DevMoveTo(&d, static_cast<int16_t>(parts[1].size() % 90), static_cast<int16_t>(parts[1].size() % 13));
    rt::DevWrite(&d, fz::Pair(parts[1].substr(0, 40)));
    rt::DevFinish(&d);
  } else if (d.opened || d.name.len != 0) {
    _fail("a device that failed to open holds its sink", std::string(parts[0]));
  }
  rt::DevClose(&d);
  if (d.name.len != 0) _fail("a closed device keeps its name", std::string(parts[0]));
  rt::MsgProgressReset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  fz::SelfTestCrash(bytes);
  fz::Begin();
  rt::ExpInit();
  fz::Builtins();
  rt::DevSinksReset();
  rt::PrnParamReset();
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, fz::Pair(fz::Scratch()));
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  switch (data[0] % kKinds) {
    case kReport: _report(bytes); break;
    case kPrinterParams: _printerParams(bytes); break;
    default: _device(bytes); break;
  }
  rt::TmpMark(mark);
  rt::PrnParamReset();
  fz::End();
  return 0;
}
