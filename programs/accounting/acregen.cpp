// Balance rebuilding and entry renumbering.
#include "programs/accounting/acregen.h"

#include <string>
#include <string_view>

#include "programs/accounting/acbalance.h"
#include "programs/accounting/actext.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screen.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

Status _note(Status status, const std::string& what) {
  rt::ErrIncidentNote(status, _pair(what), true);
  return status;
}

// The rows of a SELECT of columns columns, each a list of cell texts with trailing blanks removed.
Status _rows(const std::string& sql, uint16_t columns, std::vector<std::vector<std::string>>* out) {
  out->clear();
  const int16_t kept = rt::VarSysGet(rt::kSysSqlStk);
  const int16_t slot = rt::sqlFreeResultSlot();
  if (slot < 0) return _note(rt::kStatusDataOutBound, "no free SQL slot");
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status st = rt::sqlExec(_pair(sql), slot);
  rt::TmpMark(m);
  if (st == kStatusOk) {
    const uint32_t rows = rt::sqlRowCount(slot);
    for (uint32_t r = 0; r < rows; ++r) {
      std::vector<std::string> row;
      for (uint16_t c = 0; c < columns; ++c) row.push_back(_trimRight(_tmpText([&] { return rt::sqlValue(r, c, slot); })));
      out->push_back(std::move(row));
    }
  }
  rt::sqlClearResult(slot);
  rt::VarSysSet(rt::kSysSqlStk, kept);
  return st >= rt::kStatusFatal ? st : kStatusOk;
}

std::string _table(uint16_t file) {
  return _tmpText([&] { return rt::sqlQuoteIdent(rt::sqlTableName(file)); });
}
std::string _column(const std::string& name) {
  return _tmpText([&] { return rt::sqlQuoteIdent(_pair(name)); });
}
// Rows of file whose key begins with low .. high (each compared over the fields it covers).
std::string _keyRange(uint16_t file, uint16_t key, const std::string& low, const std::string& high) {
  std::string a = _tmpText([&] { return rt::sqlKeyWhere(_pair(low), file, key, rt::kSqlOpGe); });
  std::string b = _tmpText([&] { return rt::sqlKeyWhere(_pair(high), file, key, rt::kSqlOpLe); });
  return _tmpText([&] { return rt::sqlCombineWhere(_pair(a), 1, _pair(b)); });
}

// The dates of file between from and to that have rows, in order.
Status _dates(uint16_t file, uint16_t key, const std::string& from, const std::string& to,
              std::vector<std::string>* dates) {
  dates->clear();
  // Nothing is at or before an empty end.
  if (to.empty()) return kStatusOk;
  const std::string date = _tmpText([] { return AcColumnName(kAcColEntryDate); });
  std::vector<std::vector<std::string>> rows;
  const std::string where = _keyRange(file, key, from, to);
  Status st = _rows("SELECT DISTINCT " + _column(date) + " FROM " + _table(file) +
                        (where.empty() ? std::string() : " WHERE " + where) + " ORDER BY 1;",
                    1, &rows);
  for (auto& row : rows) {
    if (!row[0].empty()) dates->push_back(row[0]);
  }
  return st;
}

// Takes the tables of the files, in this order, for the open transaction: others may read them,
// and their writes (a save's relation updates, another rebuild or renumbering) wait until it
// ends, so that nothing written meanwhile is deleted, counted twice or renumbered half. The
// order is that of an entry save's updates (accounts, then periods), so the two never wait
// for each other.
Status _lockTables(const std::vector<uint16_t>& files) {
  for (uint16_t file : files) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    const std::string sql = "LOCK TABLE " + _table(file) + " IN EXCLUSIVE MODE;";
    Status st = rt::sqlExecText(_pair(sql));
    rt::TmpMark(m);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status _progressDate(const std::string& date) {
  return rt::MsgProgressText(_pair(_tmpText([&] { return rt::FmtDate(_pair(date), 2); })));
}

// A whole number of a number field's text; false when the text is none.
bool _whole(const std::string& text, int64_t* out) {
  Status st = kStatusOk;
  const int64_t scaled = rt::NumFromText(_pair(text), &st);
  const int64_t scale = rt::VarPrecisScale();
  if (st != kStatusOk || scaled % scale != 0) return false;
  *out = scaled / scale;
  return true;
}

}  // namespace

// Rebuild -------------------------------------------------------------------------------------------

namespace {

Status _regenReset(const AcParamFn& param) {
  rt::ParmModuleSet(kAcRegenReset, _pair(kAcRegenModules));
  const std::string cond = param(rt::kParmCond);
  // Without a condition every period record would go, and only the range would come back.
  if (_trim(cond).empty()) return _note(rt::kStatusDataError, "COND$");
  // The records are walked with the condition checked on each as the 4GL reads it (its SQL
  // form only narrows the walk): a condition on dates, which the SQL form cannot say exactly,
  // still deletes exactly what it selects.
  const uint16_t file = AcFileChannel(kAcFilePeriods);
  const uint16_t level = rt::DataFilePageLevel(file);
  rt::DataFileSetKey(file, 1);
  {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    rt::BufClear(file, rt::kBufBoth);
    rt::TmpMark(m);
  }
  Status st = kStatusOk;
  for (uint16_t flags = 0;; flags = rt::kScanAdvance) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    st = rt::DataFileScanNext(file, flags, _pair(cond), rt::kStrEmpty, nullptr);
    if (st == kStatusOk) st = rt::DataFileDelete(file, 0);
    rt::TmpMark(m);
    if (st != kStatusOk) break;
  }
  while (rt::DataFilePageLevel(file) > level) rt::DataFileClosePage(file);
  return st == rt::kStatusEndOfFile ? kStatusOk : st;
}

Status _regenBuild(const std::string& from, const std::string& to, const AcParamFn& param) {
  rt::ParmModuleSet(kAcRegenBuild, rt::kStrEmpty);
  const uint16_t file = AcFileChannel(kAcFileEntries);
  const std::string option = param(rt::kParmRelOpt);
  std::vector<std::string> dates;
  if (Status st = _dates(file, 1, from, to, &dates); st != kStatusOk) return st;
  if (dates.empty()) return kStatusOk;
  if (Status st = rt::RelUpdateLoad(file, _pair(option)); st != kStatusOk) return st;
  rt::VarSysSet(rt::kSysCurFil, static_cast<int16_t>(file));
  for (const std::string& date : dates) {
    if (Status st = _progressDate(date); st != kStatusOk) return st;
    Status st = rt::DataFileSelectPage(file, 1, _pair(date), _pair(date), 65535, rt::kSqlOpGe, rt::kStrEmpty);
    if (st == rt::kStatusEndOfFile) continue;
    if (st != kStatusOk) return st;
    const uint32_t rows = rt::DataFilePageRows(file);
    for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
      st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
      if (st == kStatusOk) {
        uint16_t m = rt::TmpMark(rt::kTmpCurrent);
        st = rt::DataFileWrite(rt::kWriteApply, file, _pair(option), rt::kStrEmpty);
        rt::TmpMark(m);
      }
    }
    rt::DataFileClosePage(file);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status _regenFit(const AcParamFn& param) {
  rt::ParmModuleSet(kAcRegenFit, rt::kStrEmpty);
  const std::string set = param(rt::kParmSet);
  const uint16_t file = AcFileChannel(kAcFileAccounts);
  const size_t length = AcCodeLength();
  Status st = rt::DataFileSelectPage(file, 1, rt::kStrEmpty, rt::kStrEmpty, 65535, rt::kSqlOpGe, rt::kStrEmpty);
  if (st == rt::kStatusEndOfFile) return kStatusOk;
  if (st != kStatusOk) return st;
  const uint32_t rows = rt::DataFilePageRows(file);
  for (uint32_t r = 0; r < rows && st == kStatusOk; ++r) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
    if (st != kStatusOk) break;
    const std::string code = _tmpText([&] { return rt::DataFileKeyText(file); });
    // A group (a code shorter than the accounts', blank-padded) keeps what it has.
    if (code.size() != length || code.back() == ' ') continue;
    st = rt::MsgProgressText(_pair(code));
    if (st == kStatusOk && !set.empty()) {
      uint16_t m = rt::TmpMark(rt::kTmpCurrent);
      st = rt::DataFileAssignWrite(file, _pair(set), 0);
      rt::TmpMark(m);
    }
  }
  rt::DataFileClosePage(file);
  return st;
}

}  // namespace

Status AcBalanceRegen(StrPair fromPair, StrPair toPair, const AcParamFn& param) {
  const std::string from = _str(fromPair), to = _str(toPair);
  // Period records hold whole months: a range that cuts one would delete (or keep) the month's
  // record and write back only part of its lines.
  auto edge = [](const std::string& date, uint16_t mode) { return _tmpText([&] { return AcMonthEdge(_pair(date), mode); }); };
  // A text that is no date has no month edges: it comes back from both.
  const bool firstDay = edge(from, 2) == from && edge(from, 3) != from;
  const bool lastDay = edge(to, 3) == to && edge(to, 2) != to;
  if (!firstDay || !lastDay || from > to) {
    return _note(rt::kStatusDataError, from + "-" + to);
  }
  const std::string context = _tmpText([] { return rt::ParmModuleSave(); });
  Status st = kStatusOk;
  {
    // Deleted and written again as one: a failure or a cancel brings the old records back.
    rt::SqlTransaction tx;
    st = tx.status();
    if (st == kStatusOk) st = _lockTables({AcFileChannel(kAcFileAccounts), AcFileChannel(kAcFilePeriods)});
    if (st == kStatusOk) st = _regenReset(param);
    if (st == kStatusOk) st = _regenBuild(from, to, param);
    if (st == kStatusOk) st = _regenFit(param);
    if (st == kStatusOk) st = tx.Commit();
  }
  rt::ParmModuleRestore(_pair(context));
  rt::MsgProgressClose();
  return st >= rt::kStatusFatal || st == rt::kStatusCancelled ? st : kStatusOk;
}

// Renumbering -----------------------------------------------------------------------------------------

// The number each entry is to receive is n for the day's first, n + 1 for any other. Before an
// entry is given it, a later entry of the day that already carries it would be merged with it by
// the replacement: the rest of the day is then moved above the day's highest number first.
Status AcDayRenumber(const std::vector<int64_t>& numbers, int64_t* n, std::vector<AcRenumberStep>* steps) {
  steps->clear();
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int64_t old = numbers[i];
    const bool first = i == 0;
    if (old == *n) continue;
    if (!first && old == *n + 1) {
      ++*n;
      continue;
    }
    const int64_t target = first ? *n : *n + 1;
    bool taken = false;
    if (old <= *n + 1) {
      for (size_t j = i + 1; j < numbers.size() && numbers[j] <= target; ++j) taken = taken || numbers[j] == target;
    }
    if (taken) {
      int64_t high = numbers.back();
      for (size_t j = i; j < numbers.size(); ++j) {
        if (j == i || numbers[j] != numbers[j - 1]) steps->push_back({numbers[j], ++high});
      }
      return kAcDayAgain;
    }
    *n = target;
    steps->push_back({old, target});
    while (i + 1 < numbers.size() && numbers[i + 1] == old) ++i;
  }
  return kStatusOk;
}

namespace {

struct NumberField {
  uint16_t file;
  std::string name;
  std::string mask;
};

std::string _numberLiteral(const NumberField& f, int64_t number) {
  const std::string plain = std::to_string(number);
  if (f.mask.empty()) return plain;
  const std::string shown = _tmpText([&] {
    StrPair mask = rt::FmtMaskOf(_pair(f.mask));
    return rt::FmtMaskNumber(mask, _pair(plain), false);
  });
  return _tmpText([&] { return rt::StrQuote(_pair(shown), '\''); });
}

Status _numberReplace(const std::vector<NumberField>& fields, const std::string& date, const AcRenumberStep& step) {
  for (size_t i = fields.size(); i-- > 0;) {
    const NumberField& f = fields[i];
    const std::string ref = f.name + "{" + std::to_string(f.file) + "}";
    const std::string cond = ref + "==" + _numberLiteral(f, step.from);
    const std::string assign = ref + "=" + _numberLiteral(f, step.to);
    int64_t rows = 0;
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    Status st = rt::DataFileUpdateWhere(f.file, 1, _pair(date), _pair(date), _pair(cond), _pair(assign), true, &rows);
    rt::TmpMark(m);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status _renumber(const std::vector<NumberField>& fields, uint16_t key, const std::string& from, const std::string& to,
                 int64_t n) {
  const NumberField& walked = fields.back();
  std::vector<std::string> dates;
  if (Status st = _dates(walked.file, key, from, to, &dates); st != kStatusOk) return st;
  const std::string order = _tmpText([&] { return rt::sqlOrderBy(walked.file, key, false); });
  for (const std::string& date : dates) {
    if (Status st = _progressDate(date); st != kStatusOk) return st;
    const int64_t start = n;
    Status st = kAcDayAgain;
    // A day is moved out of the way at most once per entry it holds; more means no progress.
    for (int round = 0; st == kAcDayAgain; ++round) {
      std::vector<std::vector<std::string>> rows;
      st = _rows("SELECT " + _column(walked.name) + " FROM " + _table(walked.file) + " WHERE " +
                     _keyRange(walked.file, key, date, date) + " ORDER BY " + order + ";",
                 1, &rows);
      if (st != kStatusOk) return st;
      if (round > static_cast<int>(rows.size()) + 1) return _note(rt::kStatusInternal, "renumbering " + date);
      std::vector<int64_t> numbers;
      for (const auto& row : rows) {
        int64_t v = 0;
        if (!_whole(row[0], &v)) return _note(rt::kStatusDataError, walked.name + "=" + row[0]);
        numbers.push_back(v);
      }
      n = start;
      std::vector<AcRenumberStep> steps;
      st = AcDayRenumber(numbers, &n, &steps);
      for (const AcRenumberStep& step : steps) {
        if (Status s2 = _numberReplace(fields, date, step); s2 != kStatusOk) return s2;
      }
    }
    ++n;
  }
  return kStatusOk;
}

}  // namespace

Status AcEntryRenumber(StrPair fromPair, StrPair toPair, int64_t first, StrPair filesPair, StrPair structsPair,
                       uint16_t key) {
  const std::vector<std::string> files = _items(_str(filesPair), ',');
  const std::vector<std::string> structs = _items(_str(structsPair), ',');
  std::vector<NumberField> fields;
  for (size_t i = 0; i < files.size(); ++i) {
    NumberField f{rt::DictFileOfLastItem(_pair(files[i])), {}, {}};
    const std::vector<std::string> parts = i < structs.size() ? _items(structs[i], ';') : std::vector<std::string>{};
    if (!parts.empty()) f.name = _trim(parts[0]);
    if (parts.size() > 1) {
      const std::string mask = _trim(parts[1]);
      f.mask = _tmpText([&] { return rt::StrUnquote(_pair(mask)); });
    }
    if (f.file == 0 || f.name.empty() || rt::DictFieldByName(f.file, _pair(f.name)) == rt::kDictNoField) {
      return _note(rt::kStatusDataError, "OPEN$/STRUCT$ " + files[i]);
    }
    fields.push_back(std::move(f));
  }
  if (fields.empty()) return _note(rt::kStatusDataError, "OPEN$");
  for (const NumberField& f : fields) rt::DataFileSetRelUpdates(f.file, false);
  Status st = kStatusOk;
  {
    // Every file's numbers change together or not at all.
    rt::SqlTransaction tx;
    st = tx.status();
    std::vector<uint16_t> tables;
    for (const NumberField& f : fields) tables.push_back(f.file);
    if (st == kStatusOk) st = _lockTables(tables);
    if (st == kStatusOk) st = _renumber(fields, key == 0 ? 1 : key, _str(fromPair), _str(toPair), first);
    if (st == kStatusOk) st = tx.Commit();
  }
  for (size_t i = fields.size(); i-- > 0;) rt::DataFileSetRelUpdates(fields[i].file, true);
  rt::MsgProgressClose();
  return st >= rt::kStatusFatal || st == rt::kStatusCancelled ? st : kStatusOk;
}

// Process handlers -----------------------------------------------------------------------------------

namespace {

std::string _field(uint16_t n) { return _trim(_tmpText([&] { return rt::ScreenFieldValue(n); })); }

// A parameter that is run, its [..] groups valued as literals of the language.
std::string _screenParam(uint16_t n) { return _tmpText([&] { return rt::ScreenParamExpand(n, 0); }); }

// The ending of both processes. A run that went through says so and closes its window, as the
// year's closing does: the accountant knows it ended and is not left before the same values one
// Ok away from running it again. A refusal is the answer: shown, the window stays for others.
Status _processEnd(uint16_t key, Status st) {
  if (key != rt::kAcceptKeyConfirm || st != kStatusOk) return rt::ScreenExitRestore(key, st, rt::kExitRestoreFiles);
  rt::MsgBoxStatus(kStatusOk);
  return rt::ScreenExitRestore(key, rt::kAcceptAnswerWritten, rt::kExitRestoreFiles);
}

}  // namespace

Status AcBalanceRegenProcess(uint16_t key) {
  Status st = kStatusOk;
  if (key == rt::kAcceptKeyConfirm) {
    const std::string from = _field(1), to = _field(2);
    st = AcBalanceRegen(_pair(from), _pair(to), [](uint16_t n) { return _screenParam(n); });
  }
  return _processEnd(key, st);
}

Status AcRenumberProcess(uint16_t key) {
  Status st = kStatusOk;
  if (key == rt::kAcceptKeyConfirm) {
    const std::string from = _field(1), to = _field(2), first = _field(3);
    int64_t n = 0;
    if (!_whole(first, &n)) n = 1;
    const std::string files = _tmpText([] { return rt::StrUnquote(rt::ScreenParam(rt::kParmOpen, 0)); });
    const std::string structs = _tmpText([] { return rt::StrUnquote(rt::ScreenParam(rt::kParmStruct, 0)); });
    const int16_t index = rt::StrToInt(_pair(_trim(_tmpText([] { return rt::ScreenParam(rt::kParmIndex, 0); }))));
    st = AcEntryRenumber(_pair(from), _pair(to), n, _pair(files), _pair(structs),
                         static_cast<uint16_t>(index > 0 ? index : 1));
  }
  return _processEnd(key, st);
}

}  // namespace ac
