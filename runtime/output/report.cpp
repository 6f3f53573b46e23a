// The report engine. A body walks the layout lines of string slot 8 in three modes: single lines,
// a group repeating its detail line per record or text line, and the overflow walk that prints
// the page-end lines, wraps to the header lines of the next page and resumes the detail there.
// Every line, column and group pass releases its temporary texts before the next one.
#include "runtime/output/report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/screens/progress.h"

namespace rt {

namespace {

// The last row of an unpaged device: no page ends its detail, however long.
constexpr int32_t kUnpagedLastRow = 0x7FFFFFFF - 0x10000;
// The internal outcome of a detail line that no longer fits the page; it never leaves a group.
constexpr Status kPageFull = kStatusDataOutBound;
// Scan flags of the detail walk: the step callback and the step past the current record.
constexpr uint16_t kDetailScanFlags = 0x10 | kScanAdvance;

std::string _str(StrPair p) { return std::string(StrView(p)); }

std::string _trim(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return std::string();
  size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

int16_t _number(std::string_view text) {
  uint16_t m = TmpMark(kTmpCurrent);
  int16_t n = StrToInt(StrPairView(text));
  TmpMark(m);
  return n;
}

bool _conditional(const std::string& line) {
  int16_t row = 0, column = 0;
  ReportLinePos(StrPairView(line), &row, &column);
  return row == 0;
}

// The text a line's parts are taken from: a conditional line drops its condition.
std::string _partsText(const std::string& line) {
  if (!_conditional(line)) return line;
  size_t tab = line.find('\t');
  std::string rest = tab == std::string::npos ? std::string() : line.substr(tab + 1);
  if (rest.empty()) rest = " ";
  return line.substr(0, kReportContentColumn) + rest;
}

struct LineParts {
  std::string columns;      // text columns, "|"-separated
  std::string expressions;  // ","-separated
  std::string options;      // from " /" on
};

LineParts _lineParts(const std::string& line) {
  const std::string text = _partsText(line);
  LineParts parts;
  size_t t = text.find_first_of(kReportTags, text.size() > kReportContentColumn ? kReportContentColumn : text.size());
  if (t == std::string::npos) t = text.size();
  if (t > kReportContentColumn) parts.columns = text.substr(kReportContentColumn, t - kReportContentColumn);
  if (t < text.size()) {
    size_t after = t + 1;
    if (after < text.size() && text[after] == text[t]) ++after;
    std::string rest = text.substr(after);
    size_t opt = rest.find(" /");
    parts.expressions = _trim(rest.substr(0, opt));
    if (opt != std::string::npos) parts.options = rest.substr(opt);
  }
  return parts;
}

// Text columns split plainly: a column is literal text, where a quote is just a character.
std::string _columnItem(const std::string& columns, uint16_t n) {
  size_t start = 0;
  for (uint16_t i = 1; i < n; ++i) {
    size_t bar = columns.find('|', start);
    if (bar == std::string::npos) return std::string();
    start = bar + 1;
  }
  size_t bar = columns.find('|', start);
  return columns.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
}

uint16_t _columnCount(const std::string& columns) {
  if (columns.empty()) return 0;
  uint16_t n = 1;
  for (char c : columns) n = static_cast<uint16_t>(n + (c == '|'));
  return n;
}

// Expressions split at the commas that stand outside quotes and parentheses.
std::string _expressionItem(const std::string& list, uint16_t n) {
  uint16_t item = 1;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (quote != 0) {
      if (c == quote) quote = 0;
      if (i < list.size()) continue;
    } else if (c == '\'' || c == '"') {
      quote = c;
      continue;
    } else if (c == '(') {
      ++depth;
      continue;
    } else if (c == ')') {
      --depth;
      continue;
    }
    if (c != ',' || (depth > 0 && i < list.size())) continue;
    if (item == n) return _trim(std::string_view(list).substr(start, i - start));
    ++item;
    start = i + 1;
  }
  return std::string();
}

// Compiled lines ----------------------------------------------------------------------------------
// A layout line is taken apart once: its place, tag, condition, text columns with their
// expressions and the values of its options. The parts are kept per line of string slot 8 and
// used again while the slot holds the same text there, so that a detail line printed for every
// record is not parsed for every record.

constexpr uint16_t kOptionFirst = kParmAtEnd;
// Field types the evaluator reads as strings, and the numeric ones it reads in their edited form.
constexpr char kFieldStringTypes[] = "ABCDF";
constexpr char kFieldEditedNumberTypes[] = "NL123456789";
constexpr uint16_t kOptionCount = kParmWd - kParmAtEnd + 1;

// A column expression that is one data field of a numbered file (NAME{n}): read from the record
// buffer as the evaluator reads it, without taking the reference apart for every record.
struct FieldForm {
  uint16_t file = 0;
  uint16_t field = 0;
  char type = 0;
};

struct ColumnForm {
  std::string text;        // the column text: printed as it is, or the mask of the value
  std::string expression;  // trimmed; empty: none written
  bool plainMask = false;  // the text is its own edit mask (no groups, no decimals part)
  bool fieldTried = false;
  bool isField = false;
  FieldForm field;
  ExpKeptRef kept;  // the expression's kept lexed form, once evaluated
  bool keptTried = false;
};

struct CompiledLine {
  std::string text;
  int16_t row = 0;
  int16_t column = 0;
  LineParts parts;
  std::vector<ColumnForm> columns;
  // The group's own field columns (an empty expression on a group line): per file, built once.
  uint16_t fieldsFile = 0;
  std::vector<ColumnForm> fieldColumns;
  // Option values as written (no defaults), read under the module number they were read with,
  // and the same read as numbers, for the options that hold one.
  int16_t optionsAux = -1;
  std::array<std::string, kOptionCount> options;
  std::array<int16_t, kOptionCount> optionNumbers{};
  // The slot generation the text was last found unchanged at: while the slot keeps it, the
  // form holds without comparing the text again.
  uint32_t checkedAt = 0;
  // The last row a detail may use as the footer lines after this line give it, worked out for
  // the layout's end line at a slot generation: kNoFooter without one.
  uint32_t footerAt = 0;
  uint16_t footerEnd = 0;
  int32_t footerRow = 0;
};
using Line = std::shared_ptr<CompiledLine>;

std::vector<Line> gLines;

Line _compile(std::string text) {
  auto line = std::make_shared<CompiledLine>();
  line->text = std::move(text);
  ReportLinePos(StrPairView(line->text), &line->row, &line->column);
  line->parts = _lineParts(line->text);
  const uint16_t count = _columnCount(line->parts.columns);
  line->columns.resize(count);
  for (uint16_t i = 1; i <= count; ++i) {
    ColumnForm& c = line->columns[i - 1];
    c.text = _columnItem(line->parts.columns, i);
    c.expression = _expressionItem(line->parts.expressions, i);
    const bool masked = !c.text.empty() && (c.text[0] == '\\' || c.text[0] == '#' || c.text[0] == '0');
    c.plainMask = masked && c.text.find('[') == std::string::npos && c.text.find(",.") == std::string::npos;
  }
  return line;
}

// The compiled form of layout line index, made again when the slot holds another text there.
// Every use of a line asks for its form, many times a record, so a form the slot has not changed
// since it was last checked is answered without reading the slot.
const Line& _lineForm(uint16_t index) {
  const uint32_t generation = DynStrGeneration(kSlotReport);
  if (generation != 0 && index < gLines.size() && gLines[index] != nullptr && gLines[index]->checkedAt == generation) {
    return gLines[index];
  }
  uint16_t m = TmpMark(kTmpCurrent);
  const StrPair text = DynStrGet(kSlotReport, index);
  const std::string_view now = StrIsStatus(text) ? std::string_view() : StrView(text);
  if (index < gLines.size() && gLines[index] != nullptr && gLines[index]->text == now) {
    TmpMark(m);
    gLines[index]->checkedAt = generation;
    return gLines[index];
  }
  Line line = _compile(std::string(now));
  TmpMark(m);
  line->checkedAt = generation;
  if (index >= gLines.size()) gLines.resize(static_cast<size_t>(index) + 1);
  gLines[index] = std::move(line);
  return gLines[index];
}

// Options ---------------------------------------------------------------------------------------

// The option values of a line, read again when the module number changed since.
void _optionsRead(CompiledLine& line) {
  const int16_t aux = VarSysGet(kSysAux);
  if (line.optionsAux == aux) return;
  uint16_t m = TmpMark(kTmpCurrent);
  for (uint16_t k = 0; k < kOptionCount; ++k) {
    StrPair name = ParmVarName(static_cast<uint16_t>(kOptionFirst + k));
    std::string value;
    if (!line.parts.options.empty() && name.len > 0) {
      const bool text = name.ptr[name.len - 1] == '$';
      value = _str(StrParamValue(StrPairView(line.parts.options), name, text ? kParamUnquote : 0));
    }
    line.options[k] = std::move(value);
    line.optionNumbers[k] = _number(line.options[k]);
    TmpMark(m);
  }
  line.optionsAux = aux;
}

// The built-in ATEND$, BRKEND$ and BREAK$ (item 1 to 3), of a relational file or of any other.
const std::string& _optionDefault(uint16_t item, bool relational) {
  static const std::array<std::array<std::string, 3>, 2> kDefaults = [] {
    std::array<std::array<std::string, 3>, 2> d;
    uint16_t m = TmpMark(kTmpCurrent);
    for (uint16_t i = 1; i <= 3; ++i) {
      d[0][i - 1] = _str(StrListItem(_lit(kReportOptionDefaults), ',', i));
      d[1][i - 1] = _str(StrListItem(_lit(kReportOptionDefaultsRelational), ',', i));
      if (d[1][i - 1].empty()) d[1][i - 1] = d[0][i - 1];
    }
    TmpMark(m);
    return d;
  }();
  return kDefaults[relational ? 1 : 0][item - 1];
}

// Option n (kParmAtEnd to kParmWd) of a line; with defaults, the built-in ATEND$, BRKEND$ and
// BREAK$ when it is absent. Valid until the line's options are read again.
const std::string& _option(CompiledLine& line, uint16_t n, bool withDefault) {
  _optionsRead(line);
  const std::string& value = line.options[n - kOptionFirst];
  if (value.empty() && withDefault && n >= kParmAtEnd && n <= kParmBreak) {
    return _optionDefault(static_cast<uint16_t>(n - kParmAtEnd + 1), (VarSysGet(kSysUpStat) & 4) != 0);
  }
  return value;
}

// Option n of a line read as a number (0 when absent).
int16_t _optionNumber(CompiledLine& line, uint16_t n) {
  _optionsRead(line);
  return line.optionNumbers[n - kOptionFirst];
}

const Line& _currentLine(const ReportRunState* s) { return _lineForm(s->currentLine); }

// Evaluations --------------------------------------------------------------------------------------

Status _cond(const std::string& text) {
  uint16_t m = TmpMark(kTmpCurrent);
  Status st = ExpEvalCond(StrPairView(text));
  TmpMark(m);
  return st;
}

int16_t _evalInt(const std::string& text) {
  if (text.empty()) return 0;
  uint16_t m = TmpMark(kTmpCurrent);
  int16_t n = ExpEvalInt(StrPairView(text));
  TmpMark(m);
  return n;
}

Status _fail(ReportRunState* s, Status status, const char* note) {
  ErrIncidentNote(status, _lit(note), false);
  ErrSet(1, kModDevices, status, status);
  s->status = status;
  return status;
}

// Positions and steps --------------------------------------------------------------------------

int32_t _rowFromEnd(const ReportRunState* s, int32_t n) { return n >= 0 ? n : n + s->device.linesPerPage; }

int16_t _lineStep(const ReportRunState* s) {
  int16_t step = _optionNumber(*_currentLine(s), kParmLineStep);
  return step != 0 ? step : static_cast<int16_t>(s->device.lineStep);
}

constexpr int32_t kNoFooter = -0x10000;

// The row two above the first footer line after the current line, or kNoFooter. Asked for every
// detail line, so it is kept with the line while the layout's slot is unchanged.
int32_t _footerRow(const ReportRunState* s) {
  CompiledLine& current = *_currentLine(s);
  const uint32_t generation = DynStrGeneration(kSlotReport);
  if (generation != 0 && current.footerAt == generation && current.footerEnd == s->endLine) return current.footerRow;
  int32_t found = kNoFooter;
  for (uint16_t i = static_cast<uint16_t>(s->currentLine + 1); i < s->endLine; ++i) {
    const Line& form = _lineForm(i);
    const std::string& line = form->text;
    const int16_t row = form->row;
    if (row == 0) continue;
    size_t t = line.find_first_of(kReportTags, kReportContentColumn < line.size() ? kReportContentColumn : line.size());
    if (t != std::string::npos && line[t] == kReportTagFooter) {
      found = static_cast<int16_t>(row - 2);
      break;
    }
  }
  // The walk checked the later lines at this generation; the current line's form still holds.
  CompiledLine& again = *_currentLine(s);
  again.footerAt = generation;
  again.footerEnd = s->endLine;
  again.footerRow = found;
  return found;
}

// The last row a detail line of the current group may use.
int32_t _lastDetailRow(const ReportRunState* s) {
  int16_t maxLine = _optionNumber(*_currentLine(s), kParmMaxLine);
  if (maxLine != 0) return _rowFromEnd(s, maxLine);
  const int32_t footer = _footerRow(s);
  if (footer != kNoFooter) return footer;
  // Without paging no page ends the detail.
  if (s->device.linesPerPage == 0) return kUnpagedLastRow;
  return s->device.linesPerPage - 3;
}

// Line set-up -------------------------------------------------------------------------------------

Status _lineTag(ReportRunState* s) {
  if (s->row == 0) return kStatusOk;
  const Line form = _currentLine(s);
  const std::string& line = form->text;
  size_t t = line.find_first_of(kReportTags, kReportContentColumn < line.size() ? kReportContentColumn : line.size());
  if (t == std::string::npos) return kStatusOk;
  switch (line[t]) {
    case kReportTagFooter: s->flags |= kReportFlagFooter; break;
    case kReportTagRelative: s->flags |= kReportFlagRelative; break;
    default: s->flags |= kReportFlagGroup; break;
  }
  if (t + 1 < line.size() && line[t + 1] == line[t]) s->flags |= kReportFlagDoubled;
  return kStatusOk;
}

// 0 printable, 1 skipped (a false condition), or the status of the condition.
Status _lineSetup(ReportRunState* s) {
  s->flags &= kReportFlagsKept;
  const Line form = _currentLine(s);
  const std::string& line = form->text;
  const int16_t row = form->row;
  s->row = row;
  s->column = form->column;
  if (row == 0) {
    size_t tab = line.find('\t');
    const size_t from = line.size() > kReportContentColumn ? kReportContentColumn : line.size();
    const std::string cond = _trim(std::string_view(line).substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    Status st = _cond(cond);
    if (st == 0) return 1;
    if (st >= kStatusCancelled) return st;
  } else {
    _lineTag(s);
  }
  if (row == 0 || (s->flags & kReportFlagRelative)) {
    const DeviceDesc& d = s->device;
    int32_t r = d.line;
    if (d.column == 1) r -= d.lineStep;
    if (row != 0) {
      int16_t before = 0;
      if (s->currentLine > s->firstLine) before = _lineForm(static_cast<uint16_t>(s->currentLine - 1))->row;
      r += row - before;
    } else {
      r += d.lineStep;
    }
    // A row that computes to 0 or less would ask the device for a line it never reaches.
    if (r < 1) r = 1;
    if (r > kUnpagedLastRow) r = kUnpagedLastRow;
    s->row = r;
  }
  return kStatusOk;
}

Status _nextLine(ReportRunState* s) {
  // In overflow mode the walk wraps; a layout whose every condition stays false would then turn
  // for ever, so one round without a printable line ends it.
  uint32_t walked = 0;
  const uint32_t lines = static_cast<uint32_t>(s->endLine - s->firstLine) + 1;
  for (;;) {
    ++s->currentLine;
    if (s->currentLine >= s->endLine) {
      if (s->flags & kReportFlagPageFull) {
        s->currentLine = s->firstLine;
      } else {
        s->flags |= kReportFlagPastEnd;
        return kStatusOk;
      }
    }
    if (++walked > lines) {
      s->flags |= kReportFlagPastEnd;
      return kStatusOk;
    }
    Status st = _lineSetup(s);
    if (st == 1) continue;
    if (st >= kStatusCancelled) {
      s->status = st;
      return st;
    }
    break;
  }
  return _lineTag(s);
}

// Printing -------------------------------------------------------------------------------------

// A column's expression of the form NAME{n} (a field of a numbered file, never the current file's
// empty braces) as the field it names; false for any other expression.
bool _fieldOf(const std::string& expression, FieldForm* out) {
  const size_t open = expression.find('{');
  if (open == 0 || open == std::string::npos || expression.back() != '}' || open + 2 >= expression.size()) return false;
  for (size_t i = 0; i < open; ++i) {
    const char c = expression[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  for (size_t i = open + 1; i + 1 < expression.size(); ++i) {
    if (expression[i] < '0' || expression[i] > '9') return false;
  }
  // Only what the evaluator itself reads as a field (not a file's number).
  uint16_t m = TmpMark(kTmpCurrent);
  char type = 0;
  const bool field = gCoreDoors.expFieldRead != nullptr &&
                     gCoreDoors.expFieldRead(StrPairView(expression), &type, nullptr) == kStatusOk && type != 0;
  const DataFieldDescriptor d = field ? DictParseFieldRef(StrPairView(expression)) : DataFieldDescriptor{};
  TmpMark(m);
  if (!field || d.status != kStatusOk || d.file == 0 || d.field == 0 || d.type != type) return false;
  *out = FieldForm{d.file, d.field, d.type};
  return true;
}

// Characters of a number the edited-input pass reads; the rest of a longer text is dropped.
constexpr uint16_t kFieldNumberInputMax = 20;

// Whether a number field's stored bytes read as the number they write: blanks around an
// optional '-', digits, and an optional point followed by digits, under a language whose
// numeric characters take every digit and the sign, and short enough for the edited-input pass to
// read whole. That pass would then only trim them and drop leading zeros, which the reading of a
// number passes over as well.
bool _plainStoredNumber(StrPair raw) {
  uint16_t b = 0, e = raw.len;
  while (b < e && raw.ptr[b] == ' ') ++b;
  while (e > b && raw.ptr[e - 1] == ' ') --e;
  if (e - b > kFieldNumberInputMax) return false;
  if (b < e && raw.ptr[b] == '-') ++b;
  const uint16_t digits = b;
  while (b < e && raw.ptr[b] >= '0' && raw.ptr[b] <= '9') ++b;
  if (b == digits) return false;
  if (b < e && raw.ptr[b] == '.') {
    const uint16_t fraction = ++b;
    while (b < e && raw.ptr[b] >= '0' && raw.ptr[b] <= '9') ++b;
    if (b == fraction) return false;
  }
  if (b != e) return false;
  const FmtLocale locale = FmtLocaleGet();
  const StrPair accepted = FmtLocaleItem(locale, kLocaleNumericChars);
  if (StrIsStatus(accepted) || accepted.len == 0) return true;
  const std::string_view chars = StrView(accepted);
  const std::string_view needed = "-0123456789";
  return std::all_of(needed.begin(), needed.end(), [&](char c) { return chars.find(c) != std::string_view::npos; });
}

// The value of a field column as the evaluator gives it: *kind kExpString with the text in
// *text, or kExpNumber with the number; false when the field cannot be read this way (the text
// is then evaluated as usual, which reports what went wrong). A kind can be neither the answer
// "not read": kExpNumber is 0.
bool _fieldValue(const FieldForm& f, Status* kind, StrPair* text, int64_t* number) {
  if (std::strchr(kFieldEditedNumberTypes, f.type) != nullptr) {
    const StrPair raw = BufFieldRaw(f.file, f.field, kBufCurrent);
    if (!StrIsStatus(raw) && _plainStoredNumber(raw)) {
      *number = NumFromText(raw);
      *kind = kExpNumber;
      return true;
    }
  }
  StrPair value = BufFieldText(f.file, f.field);
  if (StrIsStatus(value)) return false;
  if (std::strchr(kFieldStringTypes, f.type) != nullptr) {
    *text = value;
    *kind = kExpString;
    return true;
  }
  if (std::strchr(kFieldEditedNumberTypes, f.type) != nullptr) value = FmtNumberInput(value);
  if (StrIsStatus(value)) return false;
  *number = NumFromText(StrTrim(value, kTrimBoth));
  *kind = kExpNumber;
  return true;
}

// The columns of a line gathered for the device of a file. A line's columns and the blanks
// between them go to the device as one text where that writes the same bytes and leaves the
// device where the separate writes would: up to the next expression (which may read the
// device's place, so what comes before it is written first), and without a line end in a
// column (a line filled by the text after that end is ended differently).
struct LineText {
  bool gathers = false;
  std::string text;
};

Status _lineTextWrite(ReportRunState* s, LineText* pending) {
  if (pending == nullptr || pending->text.empty()) return kStatusOk;
  const Status st = DevWrite(&s->device, StrPairView(pending->text));
  pending->text.clear();
  if (st != kStatusOk) s->status = st;
  return st;
}

// Writes text, or gathers it into pending.
Status _lineTextPut(ReportRunState* s, LineText* pending, StrPair text) {
  const bool joins = pending->gathers && !StrIsStatus(text) && std::memchr(text.ptr, '\r', text.len) == nullptr &&
                     pending->text.size() + text.len < kStreamFailed;
  if (!joins) {
    if (Status st = _lineTextWrite(s, pending); st != kStatusOk) return st;
    const Status st = DevWrite(&s->device, text);
    if (st != kStatusOk) s->status = st;
    return st;
  }
  pending->text.append(text.ptr, text.len);
  return kStatusOk;
}

// Prints column c, or gathers it into pending.
Status _columnPrint(ReportRunState* s, ColumnForm& c, uint16_t accumulator, bool takeVars, LineText* pending) {
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string& columnText = c.text;
  const std::string& expression = c.expression;
  StrPair out = StrPairView(columnText);
  if (!expression.empty()) {
    if (!c.fieldTried) {
      c.fieldTried = true;
      c.isField = _fieldOf(expression, &c.field);
    }
    StrPair text = kStrEmpty;
    int64_t n = 0;
    Status st = kExpNumber;
    if (!c.isField || !_fieldValue(c.field, &st, &text, &n)) {
      if (Status written = _lineTextWrite(s, pending); written != kStatusOk) {
        TmpMark(m);
        return written;
      }
      st = c.kept != nullptr ? ExpEvaluateKept(StrPairView(expression), c.kept) : ExpEvaluate(StrPairView(expression));
      if (!c.keptTried) {
        c.keptTried = true;
        c.kept = ExpKeptFind(StrPairView(expression));
      }
      if (st == kExpString) {
        text = TmpTop();
      } else if (st == kExpNumber) {
        StrPair top = TmpTop();
        if (top.len == 8) std::memcpy(&n, top.ptr, 8);
      }
    }
    StrPair value = StrPairView(columnText);
    bool numeric = false;
    if (st == kExpString) {
      value = text;
    } else if (st == kExpNumber) {
      numeric = true;
      if (accumulator != 0) {
        Status add = VarArrayAdd(_lit(kReportTotals), accumulator, n);
        if (add != kStatusOk) {
          TmpMark(m);
          s->status = add;
          return add;
        }
      }
      value = NumToText(n);
    } else if (st >= kStatusFatal) {
      TmpMark(m);
      s->status = st;
      return st;
    }
    if (value.len > 0 || !numeric) {
      StrPair mask = StrPairView(columnText);
      if (!c.plainMask) {
        // A mask of its own may name variables.
        if (Status written = _lineTextWrite(s, pending); written != kStatusOk) {
          TmpMark(m);
          return written;
        }
        mask = FmtMaskOf(FmtExpandWith(ReportDecimalsMask(StrPairView(columnText)), kStrEmpty));
      }
      out = FmtApplyMask(mask, value);
      if (StrIsStatus(out)) {
        TmpMark(m);
        s->status = StrStatus(out);
        return s->status;
      }
    } else {
      out = TmpAlloc(static_cast<uint16_t>(columnText.size()), ' ');
    }
  }
  if (takeVars) DevVarsSync(&s->device, true);
  Status st = _lineTextPut(s, pending, out);
  TmpMark(m);
  if (st != kStatusOk) s->status = st;
  return st;
}

// Whether the progress shown is an expression of the report's own.
bool _progressEvaluates(const ReportRunState* s) {
  const std::string_view mode = StrView(s->progressMode);
  return !mode.empty() && mode != "NONE" && mode != "PROGRESS";
}

Status _linePrint(ReportRunState* s, uint16_t progressColumn) {
  const Line form = _currentLine(s);
  CompiledLine& line = *form;
  const uint16_t count = static_cast<uint16_t>(line.columns.size());
  const int16_t totalBase = _optionNumber(line, kParmTotalBase);
  const bool hasWd = !_option(line, kParmWd, false).empty();
  const int16_t wd = _optionNumber(line, kParmWd);
  const uint16_t width = s->device.width;
  if (hasWd) {
    // Mirrored at once, so that the first column's read-back of _DEVWID keeps the line's width.
    s->device.width = static_cast<uint16_t>(wd);
    DevVarsSync(&s->device, false);
  }
  Status st = DevMoveToRow(&s->device, s->row, s->column);
  if (st != kStatusOk) s->status = st;
  const bool group = (s->flags & (kReportFlagGroup | kReportFlagPageFull)) == kReportFlagGroup;
  if (group && s->file != 0 && s->textStream == 0 && line.fieldsFile != s->file) {
    // The fields that the group's columns without an expression print, named once per file.
    line.fieldColumns.assign(line.columns.begin(), line.columns.end());
    for (uint16_t i = 1; i <= count; ++i) {
      ColumnForm& c = line.fieldColumns[i - 1];
      if (!c.expression.empty()) continue;
      uint16_t m = TmpMark(kTmpCurrent);
      StrPair field = DictFieldName(s->file, i);
      if (field.len > 0) c.expression = _str(field) + "{" + std::to_string(s->file) + "}";
      TmpMark(m);
    }
    line.fieldsFile = s->file;
  }
  std::vector<ColumnForm>& columns =
      group && s->file != 0 && s->textStream == 0 ? line.fieldColumns : line.columns;
  // Only a file's device takes a line's pieces together; an expression shown as progress may
  // read the device's place, so its line is written piece by piece.
  LineText pending;
  const uint8_t kind = s->device.kind;
  pending.gathers = (kind & kDevKindStream) && !(kind & (kDevKindSerial | kDevKindPdf)) && !_progressEvaluates(s);
  for (uint16_t i = 1; i <= count && st == kStatusOk; ++i) {
    const bool takeVars = i == 1 && s->device.line == 1;
    const uint16_t accumulator = totalBase != 0 ? static_cast<uint16_t>(totalBase + i - 1) : 0;
    st = _columnPrint(s, columns[i - 1], accumulator, takeVars, &pending);
    if (st == kStatusOk && i == progressColumn) ReportProgress(s);
    if (st == kStatusOk && i < count) st = _lineTextPut(s, &pending, _lit(" "));
  }
  // What was gathered before a column that failed is printed, as it would have been.
  if (Status written = _lineTextWrite(s, &pending); st == kStatusOk) st = written;
  if (hasWd) {
    s->device.width = width;
    DevVarsSync(&s->device, false);
  }
  return s->status;
}

// Detail items ------------------------------------------------------------------------------------

// The popup shows the key of every record the walk reads. The file being walked, and the file
// whose walk showed the key of the record it stopped on, until something else is shown: the
// record's first column then need not work out and show the same key again.
uint16_t gScanFile = 0;
uint16_t gKeyShownFile = 0;

Status _scanStep(StrPair keyText) {
  gKeyShownFile = gScanFile;
  return MsgProgressScanText(keyText);
}

// 1 another detail item is current, 0 the detail is over, or a status of 122 and above.
Status _nextItem(ReportRunState* s, const std::string& detailCondition) {
  const std::string atEnd = _option(*_currentLine(s), kParmAtEnd, true);
  if (!atEnd.empty()) {
    Status st = _cond(atEnd);
    return st;
  }
  if (s->textStream != 0) {
    DynStrPop(kSlotSaved);
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair line = StreamReadLine(s->textStream, kStreamHere, kStreamLine);
    Status st = StrIsStatus(line) ? StrStatus(line) : DynStrPush(kSlotSaved, line);
    TmpMark(m);
    if (StrIsStatus(line)) return st == kStatusDiskIo ? 0 : st;
    return st == kStatusOk ? 1 : st;
  }
  if (s->file == 0) return 0;
  if (DataFileKeyPast(s->file, 0, s->keyText) >= 2) return 0;
  const bool quiet = StrView(s->progressMode) == "NONE";
  gScanFile = s->file;
  gKeyShownFile = 0;
  Status st = DataFileScanNext(s->file, kDetailScanFlags, StrPairView(detailCondition), s->keyText,
                               quiet ? nullptr : _scanStep);
  gScanFile = 0;
  // Only a record the walk stopped on is the one whose key it showed last.
  if (st != kStatusOk) gKeyShownFile = 0;
  if (st >= kStatusCancelled) return st;
  return st == kStatusOk ? 1 : 0;
}

// Groups ------------------------------------------------------------------------------------------

Status _group(ReportRunState* s);

bool _hasNested(const ReportRunState* s) {
  if (s->continueLine != 0) return true;
  ReportRunState copy = *s;
  copy.flags = 0;
  const uint16_t before = copy.currentLine;
  if (_nextLine(&copy) != kStatusOk) return false;
  if (copy.flags & kReportFlagPastEnd) return false;
  return copy.currentLine == before + 1 && (copy.flags & kReportFlagGroup);
}

Status _nestedGroup(ReportRunState* s) {
  const uint16_t outer = s->currentLine;
  s->continueLine = 0;
  const ReportRunState saved = *s;
  _nextLine(s);
  if (s->status != kStatusOk) return s->status;
  s->row = saved.row + _lineStep(s);
  _group(s);
  if (s->status != kStatusOk) return s->status;
  if (s->flags & kReportFlagPageFull) {
    s->continueLine = outer;
  } else {
    const int32_t reached = s->row;
    const DeviceDesc device = s->device;
    const uint32_t details = s->detailLines;
    *s = saved;
    s->device = device;
    s->detailLines = details;
    s->currentLine = outer;
    s->row = reached;
  }
  return kStatusOk;
}

Status _group(ReportRunState* s) {
  const uint16_t groupLine = s->currentLine;
  const uint16_t pageLevel = s->file != 0 && s->textStream == 0 ? DataFilePageLevel(s->file) : 0;
  const bool nested = _hasNested(s);
  const Line form = _currentLine(s);
  CompiledLine& line = *form;
  std::string detailCondition;
  {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair screen = DynStrGet(kSlotRuntime, kRtScreenCommand);
    // Named, because the join may answer the line's own condition as it is.
    const std::string lineCondition = _option(line, kParmCond, false);
    StrPair joined =
        FmtCondJoin(FmtCondJoin(screen, s->detailCondition, kStrEmpty), StrPairView(lineCondition), kStrEmpty);
    detailCondition = _str(joined);
    TmpMark(m);
  }
  // The group's end condition with the run's key text in it, made once for all its rounds.
  std::string brkEnd;
  {
    // Named: the fill may answer the condition itself when it holds no key mark.
    const std::string written = _option(line, kParmBrkEnd, true);
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair filled = ReportKeyFill(StrPairView(written), s->keyText);
    brkEnd = StrIsStatus(filled) ? std::string() : _str(filled);
    const Status fillStatus = StrIsStatus(filled) ? StrStatus(filled) : kStatusOk;
    TmpMark(m);
    if (fillStatus != kStatusOk) {
      s->status = fillStatus;
      return fillStatus;
    }
  }
  const std::string brk = _option(line, kParmBreak, true);
  // A BREAK$ of digits alone (the built-in "0") answers the same after every record: it is
  // evaluated the first time it is asked, and that answer kept for the group.
  const bool brkConstant = !brk.empty() && std::all_of(brk.begin(), brk.end(), [](char c) { return c >= '0' && c <= '9'; });
  int32_t brkKept = -1;
  const auto brkTrue = [&] {
    if (!brkConstant) return _cond(brk) == 1;
    if (brkKept < 0) brkKept = _cond(brk);
    return brkKept == 1;
  };
  const int16_t extraStep = _optionNumber(line, kParmExtraStep);
  int16_t step = 0;
  bool printed = false;
  Status outcome = kStatusOk;
  do {
    uint16_t m = TmpMark(kTmpCurrent);
    outcome = _cond(detailCondition);
    if (outcome == 1) {
      outcome = kStatusOk;
      printed = true;
      s->row = s->row + step + extraStep;
      if (s->row > _lastDetailRow(s)) {
        outcome = kPageFull;
      } else {
        outcome = _linePrint(s, 1);
        if (outcome == kStatusOk) {
          ++s->detailLines;
          step = _lineStep(s);
        }
      }
    } else if (outcome == 0) {
      outcome = kStatusOk;
      // A record the detail condition refuses is passed over without printing.
    }
    if (outcome == kStatusOk && nested) {
      outcome = _nestedGroup(s);
    }
    // A line that failed to print ends the group with its failure. Its status may equal the
    // page-full mark (168, a totals item out of bounds), which would print it again on the next
    // page for ever.
    if (s->status != kStatusOk) {
      TmpMark(m);
      return s->status;
    }
    if (!(s->flags & kReportFlagPageFull)) {
      if (outcome == kPageFull) {
        outcome = 1;
      } else if (outcome == kStatusOk) {
        outcome = _nextItem(s, detailCondition);
      }
      if (outcome < kStatusCancelled) {
        bool ends = outcome == 0;
        if (outcome == 1) {
          Status b = _cond(brkEnd);
          if (b >= kStatusCancelled) {
            outcome = b;
          } else {
            ends = b == 1;
          }
        }
        if (outcome < kStatusCancelled) {
          if (ends) {
            s->flags &= 0x7FC7;
            if (s->file != 0 && s->textStream == 0 && DataFilePageLevel(s->file) > pageLevel) DataFileClosePage(s->file);
          } else if ((printed && brkTrue()) || s->row >= _lastDetailRow(s)) {
            s->flags |= kReportFlagPageFull;
          }
        }
      }
    }
    TmpMark(m);
    // Every round looks for the user's Esc: a detail that prints nothing and reads no record
    // (its own ATEND$ finds the items) would otherwise never see it.
    if (MsgProgressPoll() == kStatusCancelled) s->flags |= kReportFlagCancel;
  } while (outcome < kStatusCancelled && (s->flags & kReportFlagsKept) == kReportFlagGroup);
  if (outcome >= kStatusCancelled) {
    s->status = outcome;
    return outcome;
  }
  if (nested) {
    if (s->continueLine != 0) {
      s->currentLine = s->continueLine;
    } else if (!(s->flags & kReportFlagGroup)) {
      // On the nested group line, so that the body goes on after it.
      s->currentLine = static_cast<uint16_t>(groupLine + 1);
    }
  }
  return kStatusOk;
}

// Page overflow -------------------------------------------------------------------------------------

// Whether the detail resumes at the line just printed (CONTINUE%).
Status _continue(ReportRunState* s, bool* resumed) {
  *resumed = false;
  const Line form = _currentLine(s);
  std::string value = _option(*form, kParmContinue, false);
  if (value.empty()) return kStatusOk;
  {
    uint16_t m = TmpMark(kTmpCurrent);
    value = _str(StrUnquote(StrPairView(value)));
    TmpMark(m);
  }
  size_t colon = value.find(':');
  const int16_t r = _evalInt(value.substr(0, colon));
  const int16_t n = colon == std::string::npos ? 0 : _evalInt(value.substr(colon + 1));
  if (!(static_cast<int64_t>(s->device.line) < _rowFromEnd(s, r))) return kStatusOk;
  s->flags &= static_cast<uint16_t>(~kReportFlagGroup);
  const int16_t step = _lineStep(s);
  if (n >= 0) {
    // To the nearest group line above, then n lines further up.
    uint16_t at = s->currentLine;
    bool found = false;
    while (!found) {
      if (at <= s->firstLine) return _fail(s, kStatusProcedureExec, kReportContinueNote);
      --at;
      const Line aboveForm = _lineForm(at);
      const std::string& above = aboveForm->text;
      size_t t = above.find_first_of(kReportTags, kReportContentColumn < above.size() ? kReportContentColumn : above.size());
      found = t != std::string::npos && above[t] == kReportTagGroup;
    }
    if (at < s->firstLine + n) return _fail(s, kStatusProcedureExec, kReportContinueNote);
    at = static_cast<uint16_t>(at - n);
    s->currentLine = at;
  }
  s->row = s->row + step;
  s->column = _currentLine(s)->column;
  s->flags |= kReportFlagGroup;
  *resumed = true;
  return kStatusOk;
}

Status _pageOverflow(ReportRunState* s) {
  // Each page polls the cancel, also where no detail line would.
  if (MsgProgressPoll() == kStatusCancelled) {
    s->flags |= kReportFlagCancel;
    s->flags &= static_cast<uint16_t>(~kReportFlagPageFull);
    return kStatusOk;
  }
  if (s->overflowed && s->detailLines == s->detailLinesAtOverflow) {
    s->flags &= static_cast<uint16_t>(~kReportFlagPageFull);
    return _fail(s, kStatusProcedureExec, kReportNoProgressNote);
  }
  s->overflowed = true;
  s->detailLinesAtOverflow = s->detailLines;
  const uint16_t overflowLine = s->currentLine;
  bool passed = false;  // the walk has wrapped to the lines before the overflow line
  bool resumed = false;
  while (!resumed) {
    const uint16_t before = s->currentLine;
    if (_nextLine(s) != kStatusOk || s->status != kStatusOk) break;
    if (s->flags & kReportFlagPastEnd) break;
    if (s->currentLine <= before) passed = true;
    if (s->currentLine == overflowLine) break;
    bool print = true;
    if (!passed) {
      const int16_t maxLine = _optionNumber(*_currentLine(s), kParmMaxLine);
      const int32_t last = maxLine != 0 ? _rowFromEnd(s, maxLine) : static_cast<int32_t>(s->device.linesPerPage);
      print = (s->flags & kReportFlagDoubled) && static_cast<int64_t>(s->device.line) < last;
    }
    if (!print) continue;
    // The lines print as single lines, whatever their tag.
    const uint16_t flags = s->flags;
    s->flags &= static_cast<uint16_t>(~kReportFlagGroup);
    if (_linePrint(s, 0) != kStatusOk) break;
    s->flags = flags;
    if (_continue(s, &resumed) != kStatusOk) break;
  }
  s->flags &= static_cast<uint16_t>(~kReportFlagPageFull);
  return s->status;
}

}  // namespace

void ReportFormsReset() {
  gLines.clear();
  gScanFile = gKeyShownFile = 0;
}

// Pieces ----------------------------------------------------------------------------------------

void ReportLinePos(StrPair line, int16_t* row, int16_t* column) {
  *row = StrToInt(StrMid(line, 0, 2));
  *column = StrToInt(StrMid(line, 2, 3));
}

StrPair ReportLiteral(StrPair text) {
  if (StrIsStatus(text)) return text;
  std::string_view v = StrView(text);
  const bool apostrophe = v.find('\'') != std::string_view::npos;
  const bool doubleQuote = v.find('"') != std::string_view::npos;
  if (!(apostrophe && doubleQuote)) return StrQuote(text, '\'');
  // Runs of apostrophes in double quotes, everything else in apostrophes, added together.
  std::string out = "(";
  size_t i = 0;
  while (i < v.size()) {
    const bool run = v[i] == '\'';
    size_t j = i;
    while (j < v.size() && (v[j] == '\'') == run) ++j;
    if (out.size() > 1) out += '+';
    const char q = run ? '"' : '\'';
    out += q;
    out.append(v.substr(i, j - i));
    out += q;
    i = j;
  }
  out += ')';
  if (out.size() > 0xFFFF) return _statusPair(kStatusStringTooLong);
  return TmpPush(StrPairView(out));
}

StrPair ReportKeyFill(StrPair condition, StrPair keyText) {
  if (StrIsStatus(condition)) return condition;
  std::string_view c = StrView(condition);
  if (c.find(kReportKeyMark) == std::string_view::npos) return condition;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair literal = ReportLiteral(keyText);
  if (StrIsStatus(literal)) return TmpReturn(m, literal);
  const std::string lit(StrView(literal));
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c.compare(i, 3, kReportKeyMark) == 0) {
      // Inside a quoted part the quote closes before the literal and opens again after it.
      out += quote != 0 ? std::string(1, quote) + "+" + lit + "+" + std::string(1, quote) : "(" + lit + ")";
      i += 2;
      continue;
    }
    const char ch = c[i];
    if (quote == 0 && (ch == '\'' || ch == '"')) {
      quote = ch;
    } else if (quote != 0 && ch == quote) {
      quote = 0;
    }
    out += ch;
  }
  if (out.size() > 0xFFFF) return TmpReturn(m, _statusPair(kStatusStringTooLong));
  return TmpReturn(m, TmpPush(StrPairView(out)));
}

StrPair ReportDecimalsMask(StrPair columnText) {
  if (StrIsStatus(columnText)) return columnText;
  std::string_view t = StrView(columnText);
  size_t at = t.find(",.");
  if (at == std::string_view::npos || at + 2 >= t.size()) return columnText;
  bool other = false;
  for (size_t i = at + 2; i < t.size() && !other; ++i) other = t[i] != '#';
  if (!other) return columnText;
  const int16_t n = StrToInt(StrMid(columnText, static_cast<int32_t>(at + 2), 0xFFFF));
  char type = 0;
  int16_t number = 0;
  if (VarFormatLookup(n, &type, &number) == kStatusOk) return columnText;
  size_t last = t.find_last_of("#00123456789");
  if (last == std::string_view::npos || last < at + 2) return columnText;
  const size_t width = last - (at + 2) + 1;
  int16_t decimals = VarSysGet(kSysDX);
  if (decimals == 0) decimals = VarSysGet(kSysPrecis);
  std::string digits = std::to_string(decimals < 0 ? 0 : decimals);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  std::string out(t.substr(0, at + 2));
  out += digits;
  out.append(t.substr(last + 1));
  return TmpPush(StrPairView(out));
}

// The engine ------------------------------------------------------------------------------------

void ReportProgress(ReportRunState* s) {
  const std::string_view mode = StrView(s->progressMode);
  if (mode == "NONE") return;
  uint16_t m = TmpMark(kTmpCurrent);
  Status st = kStatusOk;
  if (mode.empty()) {
    if (s->textStream == 0 && s->file != 0 && gKeyShownFile == s->file) {
      // The walk showed this record's key as it read it.
      st = MsgProgressPoll();
    } else {
      StrPair text = s->textStream != 0 ? DynStrTop(kSlotSaved) : s->file != 0 ? DataFileKeyText(s->file) : kStrEmpty;
      st = MsgProgressText(TmpPush(text));
    }
    gKeyShownFile = 0;
  } else if (mode == "PROGRESS") {
    st = MsgProgressStep(0, 1, kStrEmpty);
  } else {
    StrPair text = ExpEvalStr(s->progressMode);
    st = StrIsStatus(text) ? StrStatus(text) : MsgProgressText(text);
  }
  TmpMark(m);
  if (st == kStatusCancelled) s->flags |= kReportFlagCancel;
}

Status ReportBody(ReportRunState* s) {
  s->flags = 0;
  gKeyShownFile = 0;
  s->currentLine = s->firstLine;
  DevVarsSync(&s->device, false);
  if (s->firstLine >= s->endLine) {
    s->flags |= kReportFlagPastEnd;
  } else {
    Status st = _lineSetup(s);
    if (st >= kStatusCancelled) {
      s->status = st;
      return st;
    }
    if (st == 1) {
      _nextLine(s);
    } else {
      _lineTag(s);
    }
  }
  if (s->status == kStatusOk && !(s->flags & kReportFlagPastEnd)) {
    for (;;) {
      const uint16_t remembered = s->flags;
      if (s->flags & kReportFlagPageFull) {
        _pageOverflow(s);
      } else if (s->flags & kReportFlagGroup) {
        _group(s);
      } else {
        _linePrint(s, 0);
      }
      if (s->status != kStatusOk || (s->flags & kReportFlagCancel)) break;
      if ((remembered | s->flags) & kReportFlagPageFull) continue;
      if (_nextLine(s) != kStatusOk || (s->flags & kReportFlagsStop)) break;
    }
  }
  if (s->status == kStatusOk) {
    if (s->flags & kReportFlagCancel) {
      s->status = kStatusCancelled;
    } else {
      Status st = DevMoveTo(&s->device, 1, 1);
      if (st != kStatusOk) s->status = st;
    }
  }
  return s->status;
}

}  // namespace rt
