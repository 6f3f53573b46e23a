// Conditions to SQL over a small dictionary. The translation must be one search condition:
// outside its quoted literals and names no statement end, comment or dollar quote, and every
// quote closed.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/cond.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "tests/fuzz/fuzzrt.h"

namespace {

void _defineDictionary() {
  struct Field {
    const char* name;
    uint16_t length;
    char type;
  };
  const Field items[] = {{"CODE", 6, 'A'}, {"QTY", 8, 'N'}, {"TEXT", 30, 'A'}, {"DAY", 8, 'D'}};
  if (rt::DictAddFile(0, fz::Pair("Items"), rt::kStrEmpty) != rt::kStatusOk) std::abort();
  for (const Field& f : items) {
    if (rt::DictAddField(fz::Pair(f.name), f.length, f.type) != rt::kStatusOk) std::abort();
  }
  rt::KeySegment key[] = {{0, 6}};
  if (rt::DictAddKey(1, 1, key) != rt::kStatusOk || rt::BufAlloc(1) != rt::kStatusOk) std::abort();
}

// Why the SQL text is not one search condition, or nullptr.
const char* _notOneCondition(std::string_view sql) {
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      if (c == quote) {
        if (i + 1 < sql.size() && sql[i + 1] == quote) {
          ++i;  // a doubled quote stays inside
        } else {
          quote = 0;
        }
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return "a statement end";
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      return "a line comment";
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      return "a block comment";
    } else if (c == '$' && i + 1 < sql.size() && (sql[i + 1] == '$' || std::isalpha(static_cast<unsigned char>(sql[i + 1])))) {
      // A dollar quote opens with $$ or $tag$; no name or number of ours starts that way.
      const size_t close = sql.find('$', i + 1);
      if (close != std::string_view::npos) return "a dollar quote";
    } else if (c == '\\') {
      return "a backslash outside a literal";
    }
  }
  return quote != 0 ? "an unclosed quote" : nullptr;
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
  const uint16_t mark = rt::TmpMark(rt::kTmpCurrent);
  bool exact = false;
  const rt::StrPair sql = (data[0] & 1) != 0
                              ? rt::DataFileCondListToSql(1, fz::Pair(text))
                              : rt::DataFileCondTranslate(1, fz::Pair(text), (data[0] >> 1) & 1, &exact);
  if (!rt::StrIsStatus(sql)) {
    const std::string translated(rt::StrView(sql));
    if (const char* why = _notOneCondition(translated)) {
      std::fprintf(stderr, "vnfuzz: the condition's SQL holds %s: %s\n", why, translated.c_str());
      std::abort();
    }
  }
  rt::TmpMark(mark);
  rt::VarSysSet(rt::kSysAuxStat, 0);
  rt::DictReset();
  fz::End();
  return 0;
}
