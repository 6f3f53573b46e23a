// Transfer layouts over a small dictionary. Byte 0 picks the layout and the separator; the rest
// is split at NUL bytes into the values of the record's fields, or, with bit 7 of byte 0, is
// parsed as an external line with a STRUCT$ taken from its first line. The oracle: a record
// that its layout can carry, exported, imports back to the same record; any line parses
// without a crash or a leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/transfer.h"
#include "tests/fuzz/fuzzrt.h"

namespace {

struct Field {
  const char* name;
  uint16_t length;
  char type;
};
constexpr Field kFields[] = {{"CODE", 6, 'A'}, {"QTY", 8, 'N'}, {"TEXT", 30, 'A'}, {"AMT", 12, '2'}, {"DAY", 8, 'D'}};

void _defineDictionary() {
  if (rt::DictAddFile(0, fz::Pair("Items"), rt::kStrEmpty) != rt::kStatusOk) std::abort();
  for (const Field& f : kFields) {
    if (rt::DictAddField(fz::Pair(f.name), f.length, f.type) != rt::kStatusOk) std::abort();
  }
  rt::KeySegment key[] = {{0, 6}};
  if (rt::DictAddKey(1, 1, key) != rt::kStatusOk || rt::BufAlloc(1) != rt::kStatusOk) std::abort();
  rt::DictSetCurrentFile(1);
}

void _define(const std::string& structure, const std::string& delimiter) {
  for (uint16_t n = rt::kTransParamCount; n >= 1; --n) rt::DynStrSet(rt::kSlotTransfer, n, rt::kStrEmpty);
  rt::DynStrSet(rt::kSlotTransfer, rt::kTransStruct, fz::Pair(structure));
  rt::DynStrSet(rt::kSlotTransfer, rt::kTransFlDelim, fz::Pair(delimiter));
}

std::string _record() {
  const uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  std::string r(rt::StrView(rt::BufGet(1, rt::kBufCurrent)));
  rt::TmpMark(m);
  return r;
}

// Whether a delimited file can carry the text values as they are: no double quote, no line end,
// no blank at either end (values are trimmed when written).
bool _delimitedCarries(const std::string& value) {
  if (value.find_first_of("\"\r\n") != std::string::npos) return false;
  return value.empty() || (value.front() != ' ' && value.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fz::Text(data + 1, size - 1);
  fz::SelfTestCrash(text);
  fz::Begin();
  rt::ExpInit();
  fz::Builtins();
  rt::BufExpDoorsInstall();
  rt::DataFileDoorsInstall();
  rt::DictReset();
  _defineDictionary();
  static const rt::TransFlags kLayouts[][2] = {{4, 5}, {20, 21}, {52, 53}, {52, 53}};
  static const char* kDelimiters[] = {"", "';'", "'||'", "'\t'"};
  const rt::TransFlags exportFlags = kLayouts[data[0] & 3][0];
  const rt::TransFlags importFlags = kLayouts[data[0] & 3][1];
  const std::string delimiter = kDelimiters[(data[0] >> 2) & 3];
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  if ((data[0] & 0x80) != 0) {
    // A line of an external file with a layout of its own.
    const size_t end = text.find('\n');
    const std::string structure(end == std::string_view::npos ? std::string_view() : text.substr(0, end));
    const std::string line(end == std::string_view::npos ? text : text.substr(end + 1));
    _define(structure, delimiter);
    rt::TransParseRecord(1, fz::Pair(line), static_cast<rt::TransFlags>(importFlags | ((data[0] & 0x40) ? 0x8000 : 0)));
  } else {
    _define("", delimiter);
    rt::BufClear(1, rt::kBufBoth);
    bool carried = true;
    size_t from = 0;
    for (uint16_t f = 1; f <= 5 && from <= text.size(); ++f) {
      size_t to = text.find('\0', from);
      if (to == std::string_view::npos) to = text.size();
      const std::string value(text.substr(from, to - from));
      from = to + 1;
      const uint16_t m = rt::TmpMark(rt::kTmpCurrent);
      const rt::Status st = rt::BufFieldSet(1, f, fz::Pair(value));
      rt::TmpMark(m);
      if (st != rt::kStatusOk) carried = false;
    }
    const std::string before = _record();
    // What the delimited layout cannot carry is left out of the oracle.
    if ((exportFlags & rt::kTransDelimited) != 0) {
      for (uint16_t f = 1; f <= 5; ++f) {
        const Field& d = kFields[f - 1];
        uint16_t offset = 0;
        for (uint16_t g = 1; g < f; ++g) offset = static_cast<uint16_t>(offset + kFields[g - 1].length);
        std::string value = before.substr(offset, d.length);
        const size_t last = value.find_last_not_of(' ');
        value = last == std::string::npos ? std::string() : value.substr(0, last + 1);
        if (d.type == 'A' && !_delimitedCarries(value)) carried = false;
      }
    }
    std::string out;
    if (carried && rt::TransFormatRecord(1, &out, rt::kTransBufferDefault, exportFlags) == rt::kStatusOk) {
      rt::BufClear(1, rt::kBufBoth);
      const rt::Status st = rt::TransParseRecord(1, fz::Pair(out), importFlags);
      const std::string after = _record();
      if (st != rt::kStatusOk || after != before) {
        std::fprintf(stderr, "vnfuzz: layout %u: the record [%s] exported as [%s] imports as [%s] (status %u)\n",
                     exportFlags, before.c_str(), out.c_str(), after.c_str(), st);
        std::abort();
      }
    }
  }
  rt::TmpMark(mark);
  rt::TransReset();
  rt::VarSysSet(rt::kSysAuxStat, 0);
  rt::DictReset();
  fz::End();
  return 0;
}
