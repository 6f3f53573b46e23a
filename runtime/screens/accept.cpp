// Accept windows: the field list, the dialog and the collection of its values. The values
// kept for the next dialog are keyed by the whole list and never hold a password; the condition
// a dialog builds takes each value as one literal, so that typed text never becomes code.
#include "runtime/screens/accept.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/parm.h"
#include "runtime/core/prc.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/dict.h"
#include "runtime/data/sqllogin.h"
#include "runtime/screens/screensdoors.h"

namespace rt {

namespace {

// Entry (9,1) holds the condition of the last accept window collected.
constexpr uint16_t kAcceptConditionText = kRtScreenCommand;
// An exit key that closed the window without choosing an exit; it reads as no key.
constexpr KeyCode kAcceptKeyNoExit = 32;

// The comparison operators a target may carry, longest first so that ">=" is not read as ">".
constexpr const char* kAcceptOperators[] = {"==", ">=", "<=", "<>", ">", "<", "="};
// Captions of the operators after a data-field reference.
struct OperatorCaption {
  const char* op;
  const char* caption;
};
constexpr OperatorCaption kOperatorCaptions[] = {
    {"=", ""},          {">", "(Mayor que)"}, {"<", "(Menor que)"},      {"==", " (Igual a)"},
    {">=", "(Desde)"},  {"<=", "(Hasta)"},    {"<>", "(Distinto de)"},
};

// The list and values of the last accepted dialog: the next dialog of the same list opens
// with them. Password fields are kept blank.
std::string gKeptList;
std::vector<std::string> gKeptValues;

// The last dialog of AcceptDialogRunCallback, which its callback collects.
struct AcceptLastRun {
  std::vector<std::string> texts;
  bool accepted;
};
AcceptLastRun gLastRun{};

std::string _str(StrPair p) { return std::string(StrView(p)); }

std::string _trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string _trimLeft(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}
bool _blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Splits at sep outside quotes and braces: a caption may hold ':' inside its quotes.
std::vector<std::string> _splitQuoted(const std::string& text, char sep) {
  std::vector<std::string> parts(1);
  char quote = 0;
  int depth = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && depth > 0) {
      --depth;
    } else if (c == sep && depth == 0) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

// Where what first stands outside quotes in text (npos when nowhere): a quoted value holding
// " /" or "/ROW" is a value, never the options or a placement.
size_t _findUnquoted(const std::string& text, std::string_view what) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (text.compare(i, what.size(), what) == 0) {
      return i;
    }
  }
  return std::string::npos;
}

// The number that starts five characters after a placement option ("/ROW 3", "/COL=12").
uint16_t _placementNumber(const std::string& item, size_t at) {
  size_t p = at + 5;
  uint32_t n = 0;
  while (p < item.size() && item[p] >= '0' && item[p] <= '9' && n < 10000) n = n * 10 + (item[p++] - '0');
  return static_cast<uint16_t>(n);
}

// The first token of a target and the comparison operator written right after it.
void _targetSplit(const std::string& target, std::string* token, std::string* op) {
  size_t i = 0;
  while (i < target.size() && target[i] == ' ') ++i;
  size_t start = i;
  while (i < target.size() && (std::isalnum(static_cast<unsigned char>(target[i])) != 0 ||
                               std::strchr("_$%#.", target[i]) != nullptr)) {
    ++i;
  }
  if (i < target.size() && target[i] == '{') {
    size_t close = target.find('}', i);
    i = close == std::string::npos ? target.size() : close + 1;
  }
  *token = target.substr(start, i - start);
  op->clear();
  std::string rest = _trimLeft(target.substr(i));
  for (const char* o : kAcceptOperators) {
    if (rest.compare(0, std::strlen(o), o) == 0) {
      *op = o;
      return;
    }
  }
}

// The caption of part 1: a quoted text or a string variable evaluated, a data-field reference
// named by its field with the caption of its operator, anything else as written. A placement
// group may lead it; the text shown is the part after the last '}'.
std::string _caption(const std::string& label, size_t index) {
  std::string text = _trimLeft(_trimRight(label));
  std::string caption;
  if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
    TmpScope scope;
    StrPair v = ExpEvalStr(StrPairOf(text));
    caption = StrIsStatus(v) ? text : _str(v);
  } else if (size_t brace = text.find('{'); brace != std::string::npos) {
    std::string token, op;
    _targetSplit(text, &token, &op);
    if (op.empty() && index == 0) op = ">=";
    if (op.empty() && index == 1) op = "<=";
    caption = text.substr(0, brace);
    for (const OperatorCaption& oc : kOperatorCaptions) {
      if (op == oc.op) caption += oc.caption;
    }
    caption += ":";
  } else if (!text.empty() && text.back() == '$') {
    TmpScope scope;
    StrPair v = ExpEvalStr(StrPairOf(text));
    caption = StrIsStatus(v) ? text : _str(v);
  } else {
    caption = text;
  }
  return caption;
}

// A caption's placement group "{row,col}" at its start: true with the cell when it has one.
bool _placementGroup(const std::string& caption, uint16_t* row, uint16_t* column) {
  if (caption.empty() || caption[0] != '{') return false;
  size_t comma = caption.find(',');
  size_t close = caption.find('}');
  if (comma == std::string::npos || close == std::string::npos || comma > close) return false;
  *row = static_cast<uint16_t>(std::clamp(std::atoi(caption.c_str() + 1), 1, 255));
  *column = static_cast<uint16_t>(std::clamp(std::atoi(caption.c_str() + comma + 1), 1, 255));
  return true;
}

// The number a user typed as a literal of the language ("1234.5" for "1.234,5" in a decimal-comma
// locale); "" when the text holds anything but a number, so that it never reaches a condition.
std::string _numberLiteral(const std::string& typed) {
  if (typed.find_first_not_of(" +-.,0123456789") != std::string::npos) return std::string();
  TmpScope scope;
  StrPair number = FmtNumberInput(StrPairOf(typed));
  std::string literal = StrIsStatus(number) ? std::string() : _str(number);
  // The input form drops leading zeros, so a typed zero ("0", "00", "-0") comes back with no
  // digit left; it is still the number 0.
  if (literal.find_first_of("0123456789") == std::string::npos && typed.find('0') != std::string::npos &&
      typed.find_first_of("123456789") == std::string::npos) {
    literal = "0";
  }
  Status status = kStatusOk;
  NumFromText(StrPairOf(literal), &status);
  if (status != kStatusOk || literal.empty()) return std::string();
  return literal;
}

Status _refuse(Status status, const std::string& message) {
  TmpScope scope;
  ErrIncidentNote(status, StrPairOf(message), false);
  return status;
}

}  // namespace

// Field lists ----------------------------------------------------------------------------

bool AcceptFieldNumeric(const AcceptField& field) {
  return field.type == 'N' || (field.type >= '1' && field.type <= '9');
}

AcceptFields AcceptFieldsParse(StrPair fieldList) {
  AcceptFields dialog{{}, {}, _str(fieldList), kStatusOk};
  std::string list = dialog.list;
  // A list written with ';' alone (no ':' anywhere) is the older form of the same list.
  if (list.find(':') == std::string::npos && list.find(';') != std::string::npos) {
    std::replace(list.begin(), list.end(), ';', ':');
  }
  if (size_t cut = _findUnquoted(list, " /"); cut != std::string::npos) {
    dialog.options = list.substr(cut + 2);
    list.resize(cut);
  }
  std::vector<std::string> items = _splitQuoted(list, ',');
  uint16_t labelWidth = 1;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    size_t rowAt = _findUnquoted(item, "/ROW");
    size_t colAt = _findUnquoted(item, "/COL");
    std::string body = item.substr(0, std::min(rowAt, colAt));
    std::vector<std::string> parts = _splitQuoted(body, ':');
    AcceptField f{};
    const std::string full = _caption(parts[0], i);
    f.caption = full.rfind('}') == std::string::npos ? full : full.substr(full.rfind('}') + 1);
    uint16_t groupRow = 0, groupColumn = 0;
    const bool placed = _placementGroup(full, &groupRow, &groupColumn);
    if (parts.size() > kAcceptMaxParts) {
      dialog.status = _refuse(kStatusSyntaxError, "Campo sin tipo: " + item);
      return dialog;
    }
    std::string type;
    if (parts.size() == 1) {
      // A data-field reference alone takes the dictionary's type and length.
      std::string token, op;
      _targetSplit(parts[0], &token, &op);
      DataFieldDescriptor d = DictParseFieldRef(StrPairOf(token));
      if (d.status != kStatusOk) {
        dialog.status = d.status;
        return dialog;
      }
      type = std::string(1, d.type) + std::to_string(d.length);
    } else {
      TmpScope scope;
      StrPair typeText = ExpEvalIfStr(StrPairOf(_trimLeft(_trimRight(parts[1]))));
      type = StrIsStatus(typeText) ? std::string() : _str(typeText);
    }
    if (type.empty()) {
      dialog.status = _refuse(kStatusSyntaxError, "Campo sin tipo: " + item);
      return dialog;
    }
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    f.length = static_cast<uint16_t>(std::min(std::atoi(type.c_str() + 1), 255));
    if (f.length == 0) f.length = 1;
    f.displayLength = f.type == 'D' ? std::min(f.length, kAcceptDateDisplay) : f.length;
    f.target = parts.size() > 2 ? _trimLeft(_trimRight(parts[2])) : std::string();
    f.targetIsLabel = f.target.empty();
    if (f.targetIsLabel) f.target = _trimLeft(_trimRight(parts[0]));
    std::string token;
    _targetSplit(f.target, &token, &f.op);
    if (parts.size() > 3) f.defaultExpr = _trimLeft(_trimRight(parts[3]));
    if (parts.size() > 4) f.assignTo = _trimLeft(_trimRight(parts[4]));
    f.row = static_cast<uint16_t>(i + 1);
    if (placed) {
      // The caption stands at its group and the field right after it.
      f.labelRow = groupRow;
      f.labelColumn = groupColumn;
      f.row = groupRow;
      f.column = static_cast<uint16_t>(groupColumn + f.caption.size());
    }
    if (rowAt != std::string::npos) f.row = _placementNumber(item, rowAt);
    if (colAt != std::string::npos) f.column = _placementNumber(item, colAt);
    if (!placed) labelWidth = std::max<uint16_t>(labelWidth, static_cast<uint16_t>(f.caption.size()));
    dialog.fields.push_back(f);
  }
  // Fields start right of the longest caption unless placed by /COL.
  for (AcceptField& f : dialog.fields) {
    if (f.column == 0) f.column = static_cast<uint16_t>(labelWidth + 1);
  }
  return dialog;
}

std::string AcceptScreenName(const AcceptFields& dialog) {
  std::string name;
  if (dialog.fields.empty()) return name;
  size_t each = std::max<size_t>(1, kAcceptNameLength / dialog.fields.size());
  for (const AcceptField& f : dialog.fields) {
    if (name.size() >= kAcceptNameLength) break;
    name += f.caption.substr(0, each);
  }
  return name;
}

// Values -----------------------------------------------------------------------------------------

Status AcceptValueCheck(const AcceptField& field, StrPair value) {
  std::string text = _str(value);
  if (text.find('\'') != std::string::npos && text.find('"') != std::string::npos) {
    return _refuse(kStatusDataError, "Un valor no puede llevar comillas simples y dobles: " + field.caption);
  }
  if (AcceptFieldNumeric(field) && !_blank(text) && _numberLiteral(text).empty()) {
    return _refuse(kStatusBadData, "N\xFAmero no v\xE1lido en " + field.caption);
  }
  return kStatusOk;
}

std::vector<std::string> AcceptDefaults(const AcceptFields& dialog) {
  std::vector<std::string> values(dialog.fields.size());
  const bool kept = dialog.list == gKeptList;
  // An empty date stays empty while the defaults are set instead of taking today's date.
  const bool auxWas = (static_cast<uint16_t>(VarSysGet(kSysAuxStat)) & kAuxStatNoToday) != 0;
  VarSysSetBits(kSysAuxStat, kAuxStatNoToday, true);
  for (size_t i = 0; i < dialog.fields.size(); ++i) {
    const AcceptField& f = dialog.fields[i];
    if (!f.defaultExpr.empty()) {
      TmpScope scope;
      StrPair v = ExpEvalStr(StrPairOf(f.defaultExpr));
      if (!StrIsStatus(v)) values[i] = _str(v);
    } else if (kept && i < gKeptValues.size() && !AcceptFieldSecret(f)) {
      values[i] = gKeptValues[i];
    }
  }
  VarSysSetBits(kSysAuxStat, kAuxStatNoToday, auxWas);
  return values;
}

std::vector<std::string> AcceptValuesSplit(StrPair line) {
  std::vector<std::string> items;
  if (StrIsStatus(line) || line.len == 0) return items;
  for (std::string item : _splitQuoted(_str(line), ',')) {
    item = _trimLeft(_trimRight(item));
    if (item.size() >= 2 && (item[0] == '\'' || item[0] == '"') && item.back() == item[0]) {
      item = item.substr(1, item.size() - 2);
    }
    items.push_back(item);
  }
  return items;
}

Status AcceptExitRun(const AcceptFields& dialog, bool confirm) {
  TmpScope scope;
  StrPair stmt = ParmVarValue(confirm ? kParmOnConfirm : kParmOnCancel, 0, StrPairOf(dialog.options));
  Status status = kStatusOk;
  if (!StrIsStatus(stmt) && stmt.len != 0) {
    // The statement is the application's code; what its [...] groups insert is data.
    StrPair expanded = FmtExpand(stmt, kFmtExpandPlain | kFmtExpandLiteral);
    status = StrIsStatus(expanded) ? StrStatus(expanded) : ExpExecStmt(expanded);
  }
  return status;
}

Status AcceptConfirmCheck(const AcceptFields& dialog, const std::vector<std::string>& texts) {
  for (size_t i = 0; i < dialog.fields.size(); ++i) {
    Status status = AcceptValueCheck(dialog.fields[i], StrPairOf(i < texts.size() ? texts[i] : std::string()));
    if (status != kStatusOk) return status;
  }
  return AcceptExitRun(dialog, true);
}

AcceptResult AcceptResultCollect(const AcceptFields& dialog, const std::vector<std::string>& texts,
                                 KeyCode exitKey, bool accepted) {
  AcceptResult result{exitKey, {}, {}, accepted ? kStatusOk : kStatusCancelled};
  if (!accepted) return result;
  std::string values, kept, condition;
  std::vector<std::string> keptValues;
  for (size_t i = 0; i < dialog.fields.size() && result.status == kStatusOk; ++i) {
    const AcceptField& f = dialog.fields[i];
    std::string value = i < texts.size() ? texts[i] : std::string();
    if (Status s = AcceptValueCheck(f, StrPairOf(value)); s != kStatusOk) {
      result.status = s;
      break;
    }
    const bool numeric = AcceptFieldNumeric(f);
    std::string typed = numeric ? _trimLeft(_trimRight(value)) : _trimRight(value);
    // The value goes to the assignment target, or to the target itself when it is a plain
    // variable; a reference with an operator is a limit and receives nothing.
    std::string assignTo = f.assignTo;
    const bool plainTarget = !f.target.empty() && f.target.find('{') == std::string::npos &&
                             (std::isalpha(static_cast<unsigned char>(f.target[0])) != 0 || f.target[0] == '_');
    if (assignTo.empty() && f.op.empty() && plainTarget) assignTo = f.target;
    if (!assignTo.empty()) {
      Status s = kStatusOk;
      {
        TmpScope scope;
        s = VarAssignText(StrPairOf(assignTo), StrPairOf(typed), 0);
      }
      // A bare caption that is no variable's name only labels its field.
      if (s == kStatusIncompatibleTypes && f.targetIsLabel && f.assignTo.empty()) s = kStatusOk;
      if (s != kStatusOk) {
        result.status = s;
        break;
      }
    }
    std::string quoted;
    {
      TmpScope scope;
      quoted = _str(StrQuote(StrPairOf(typed), '\''));
    }
    values += (i == 0 ? "" : ",") + quoted;
    kept += (i == 0 ? "" : ",") + (AcceptFieldSecret(f) ? std::string("''") : quoted);
    keptValues.push_back(AcceptFieldSecret(f) ? std::string() : typed);
    if (!f.op.empty() && !_blank(value)) {
      // Every value enters the condition as one literal: a checked number bare, a text quoted.
      std::string literal;
      if (numeric) {
        literal = _numberLiteral(typed);
      } else {
        TmpScope scope;
        literal = _str(StrQuote(StrPairOf(value), '\''));
      }
      condition += (condition.empty() ? "" : "&&") + f.target + literal;
    }
  }
  if (result.status != kStatusOk) return result;
  result.values = values;
  result.condition = condition;
  gKeptList = dialog.list;
  gKeptValues = keptValues;
  DynStrSet(kSlotRuntime, kRtAcceptSpec, StrPairOf(AcceptScreenName(dialog)));
  DynStrSet(kSlotRuntime, kRtAcceptValues, StrPairOf(kept));
  DynStrSet(kSlotRuntime, kAcceptConditionText, StrPairOf(condition));
  if (gScreensDoors.acceptBatchLineWrite != nullptr) gScreensDoors.acceptBatchLineWrite(StrPairOf(kept));
  if (result.exitKey == kAcceptKeyNoExit) {
    result.exitKey = 0;
    VarSysSet(kSysLastKey, 0);
  }
  return result;
}

// Dialogs -----------------------------------------------------------------------------------------

namespace {

// A dialog run: replayed from the batch input line, or shown (in window, or a window of its
// own) and, when collect or not confirmed, collected. *texts and *accepted tell what it left.
AcceptResult _exec(StrPair title, StrPair fieldList, plat::Hwnd window, bool collect, std::vector<std::string>* left,
                   bool* leftAccepted) {
  const int16_t field = VarSysGet(kSysCurEdFld);
  AcceptFields dialog = AcceptFieldsParse(fieldList);
  AcceptResult result{0, {}, {}, dialog.status};
  if (dialog.status != kStatusOk) return result;
  std::string line;
  {
    TmpScope scope;
    line = _str(StreamInputLine());
  }
  if (!line.empty()) {
    // A replay fills the fields from the recorded line and collects them as a confirm does,
    // so that targets, the condition and ON_CONFIRM$ are the same as in the user's run.
    std::vector<std::string> texts = AcceptValuesSplit(StrPairOf(line));
    texts.resize(dialog.fields.size());
    Status status = AcceptConfirmCheck(dialog, texts);
    if (status != kStatusOk) {
      result.status = status;
    } else {
      result = AcceptResultCollect(dialog, texts, 0, true);
    }
  } else if ((window ? gScreensDoors.acceptWindowRunIn == nullptr : gScreensDoors.acceptWindowRun == nullptr)) {
    result.status = kStatusInternal;
  } else {
    std::vector<std::string> texts = AcceptDefaults(dialog);
    bool accepted = false;
    KeyCode key = window ? gScreensDoors.acceptWindowRunIn(window, dialog, &texts, &accepted, &AcceptConfirmCheck)
                         : gScreensDoors.acceptWindowRun(title, dialog, &texts, &accepted, &AcceptConfirmCheck);
    if (!accepted) AcceptExitRun(dialog, false);
    if (collect || key != 0 || !accepted) {
      result = AcceptResultCollect(dialog, texts, key, accepted);
    } else {
      result.exitKey = key;
    }
    if (left != nullptr) *left = std::move(texts);
    if (leftAccepted != nullptr) *leftAccepted = accepted;
  }
  VarSysSet(kSysCurEdFld, field);
  return result;
}

}  // namespace

AcceptResult AcceptDialogRun(StrPair title, StrPair fieldList) {
  return _exec(title, fieldList, plat::Hwnd{}, true, nullptr, nullptr);
}

AcceptResult AcceptDialogRunIn(plat::Hwnd window, StrPair fieldList) {
  return _exec(kStrEmpty, fieldList, window, true, nullptr, nullptr);
}

Status AcceptDialogRunCallback(StrPair title, StrPair fieldList, AcceptExitFn callback) {
  // The list is copied: it may live in a slot that the dialog's own texts move.
  const std::string list = _str(fieldList);
  gLastRun = AcceptLastRun{};
  AcceptResult result = _exec(title, StrPairOf(list), plat::Hwnd{}, false, &gLastRun.texts, &gLastRun.accepted);
  if ((result.status != kStatusOk && result.status != kStatusCancelled) || callback == nullptr) return result.status;
  const uint16_t depth = DynStrCount(kSlotScreenSaved);
  Status status = DynStrPush(kSlotScreenSaved, StrPairOf(list));
  if (status == kStatusOk) status = callback(result.exitKey);
  if (DynStrCount(kSlotScreenSaved) > depth) DynStrPopTo(kSlotScreenSaved, depth);
  return status;
}

AcceptResult AcceptResultCollectLast(StrPair fieldList) {
  AcceptFields dialog = AcceptFieldsParse(fieldList);
  if (dialog.status != kStatusOk) return AcceptResult{0, {}, {}, dialog.status};
  return AcceptResultCollect(dialog, gLastRun.texts, static_cast<KeyCode>(VarSysGet(kSysLastKey)),
                             gLastRun.accepted);
}

Status AcceptLoginForm(StrPair title, StrPair form, StrPair* values) {
  // A login is never recorded: a replay must not hold who logged in, nor how.
  AcceptLineWriteFn recording = gScreensDoors.acceptBatchLineWrite;
  gScreensDoors.acceptBatchLineWrite = nullptr;
  AcceptResult result = AcceptDialogRun(title, form);
  gScreensDoors.acceptBatchLineWrite = recording;
  if (result.status != kStatusOk) return result.status;
  *values = TmpPush(StrPairOf(result.values));
  // The caller's copy is the only one: the local texts that held the password are wiped.
  std::fill(result.values.begin(), result.values.end(), '\0');
  return kStatusOk;
}

void AcceptInstall() {
  gScreensDoors.acceptWindowRun = &AcceptWindowRun;
  gScreensDoors.acceptWindowRunIn = &AcceptWindowRunIn;
  // BOUNDS: the values of the fields, asked in a dialog with no title. Statement arguments are
  // split at every comma, so a list held by several texts is joined again.
  ExecStmtInstall(kPrcBounds, [](const ExecArgs& a) {
    std::string list;
    for (uint16_t n = 1; n <= a.count; ++n) list += (n == 1 ? "" : ",") + _str(ExecArgText(a, n));
    const AcceptResult result = AcceptDialogRun(kStrEmpty, StrPairOf(list));
    return result.status;
  });
  gDataDoors.sqlLoginForm = &AcceptLoginForm;
}

void AcceptReset() {
  gKeptList.clear();
  gKeptValues.clear();
  gScreensDoors.acceptWindowRun = nullptr;
  gScreensDoors.acceptWindowRunIn = nullptr;
  gScreensDoors.acceptBatchLineWrite = nullptr;
  gLastRun = AcceptLastRun{};
}

}  // namespace rt
