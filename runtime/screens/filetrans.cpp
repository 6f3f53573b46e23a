// The FileTrans program: the definition file (its names, saving and loading definitions, the
// atomic rewrite of a parameter file), the dialogs that build a definition, and its run.
// Owns nothing beyond a run; the definition being built is string slot 10.
#include "runtime/screens/filetrans.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/filelock.h"
#include "platform/fname.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/data/transfer.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/filedlg.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/progress.h"

namespace rt {

namespace {

// The engine's run with the progress popup (its text line shows each record's key, its Cancel
// stops the run); the count, or the failure, is shown afterwards unless in batch mode.
Status _engineRun(StrPair name, uint16_t mode, uint16_t flags) {
  TmpScope scope;
  std::string base(StrIsStatus(name) ? std::string_view() : StrView(name));
  if (const size_t slash = base.find_last_of("\\/"); slash != std::string::npos) base = base.substr(slash + 1);
  const bool batch = (flags & kTransBatchMode) != 0;
  if (!batch) {
    MsgProgressText(kStrEmpty);
    const std::string caption = std::string(StrView(MsgText("0016"))) + base;
    MsgProgressCaption(StrPair{caption.data(), static_cast<uint16_t>(std::min<size_t>(caption.size(), 0xFFFF))});
  }
  Status s = TransRun(name, mode, flags, batch ? nullptr : &MsgProgressTextStep, nullptr);
  if (!batch) MsgProgressClose();
  if (s != kStatusCancelled && !batch) {
    if (s == kStatusOk) {
      // The count of records the run moved, in the current file.
      std::string text(StrView(MsgText("0101")));
      const std::string count = std::to_string(TransLastCounts().accepted);
      const int16_t current = VarSysGet(kSysCurFil);
      const std::string file = current > 0 ? std::string(StrView(DictFileName(static_cast<uint16_t>(current), 1))) : "";
      if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, count);
      if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, file);
      ErrIncidentNote(kStatusQuiet, StrPair{text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF))},
                      true);
      s = kStatusQuiet;
    }
    s = MsgBoxStatus(s);
  }
  return s;
}

}  // namespace

TransEngineRunFn gTransEngineRun = &_engineRun;

namespace {

// String slot 10 entries the program fills.
constexpr uint16_t kSlotDefinition = kTransDefinitionSlot;
constexpr uint16_t kParamCount = kTransParamCount;
constexpr char kParamNames[] =
    "FILE,BUFFSIZE,SET$,MERGE$,COND$,UNICKEY$,UNICCRI$,STRUCT$,RESETS$,INICS$,FINS$,RSTCRIS$,FLDELIM$,RCDELIM$,"
    "WREXP$,TRIGGER$,ACBOUND$,ACCONFIRM$,HEADER$,SQLTABLE$,TARPATH$,LIMITS$,INDEX$";
static_assert(sizeof(kParamNames) == sizeof(kTransParamNames));
constexpr uint16_t kFlagImport = kTransImport;
constexpr uint16_t kFlagUpdate = kTransUpdate;
constexpr uint16_t kFlagExternFile = kTransExternFile;
constexpr uint16_t kFlagDeleting = kTransDeleting;
constexpr uint16_t kFlagAppend = kTransAppend;
constexpr uint16_t kFlagIndexChk = kTransIndexChk;
constexpr uint16_t kFlagBatchMode = kTransBatchMode;
constexpr uint16_t kParamFile = kTransFile;
constexpr uint16_t kParamStruct = kTransStruct;
constexpr uint16_t kParamWrExp = kTransWrExp;
constexpr uint16_t kParamTrigger = kTransTrigger;
constexpr uint16_t kParamAcBound = kTransAcBound;
constexpr uint16_t kParamIndex = kTransIndex;

constexpr uint16_t kBoundFields = 8;  // the bound letters are asked for the first eight fields
constexpr uint16_t kDefinitionKind = 1;  // the definition file's line layout
constexpr uint16_t kLineQueue = 37;
constexpr char kChosenPathVar[] = "_TRANSFILE$";  // the chosen external file, as the dialog's default

std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

std::string _msg(const char* code) { return _str(MsgText(code)); }

// Incidents and the error record take the refusal with its reason.
Status _refuse(Status status, const std::string& why) {
  TmpScope scope;
  ErrIncidentNote(status, TmpPush(StrPairOf(why)), false);
  return status;
}

// The lines of a text file, without their ends; none for a missing file.
std::vector<std::string> _lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(plat::FileNameToPosix(path), std::ios::binary);
  if (!in) return out;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

int16_t _lineCode(uint16_t kind, const std::string& line) {
  TmpScope scope;
  const int16_t code = ParmLineKind(kind, TmpPush(StrPairOf(line)));
  return code;
}

std::string _lineContent(uint16_t kind, const std::string& line) {
  TmpScope scope;
  std::string content = _str(ParmLineContent(kind, TmpPush(StrPairOf(line))));
  return content;
}

// The ':' items of text, quotes protecting their content.
std::vector<std::string> _items(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string item;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == sep) {
      out.push_back(item);
      item.clear();
      continue;
    }
    item += c;
  }
  out.push_back(item);
  return out;
}

std::string _unquote(const std::string& s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) return s.substr(1, s.size() - 2);
  return s;
}

std::string _trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A value of the definition file: in double quotes, or in apostrophes when it holds a double
// quote (a value holding both is refused before it gets here).
std::string _quoted(const std::string& value) {
  const char q = value.find('"') != std::string::npos ? '\'' : '"';
  return q + value + q;
}

std::string _param(uint16_t n) { return _str(DynStrGet(kSlotDefinition, n)); }

Status _paramSet(uint16_t n, const std::string& value) {
  TmpScope scope;
  Status s = DynStrSet(kSlotDefinition, n, TmpPush(StrPairOf(value)));
  return s;
}

std::string _paramName(uint16_t n) {
  TmpScope scope;
  std::string name = _str(StrListItem(StrFromText(kParamNames), ',', n));
  return name;
}

// An accept dialog: the values of an accepted one, split; status 122 for a cancelled one.
Status _ask(const std::string& title, const std::string& specs, std::vector<std::string>* values) {
  TmpScope scope;
  AcceptResult r = AcceptDialogRun(TmpPush(StrPairOf(title)), TmpPush(StrPairOf(specs)));
  if (r.status == kStatusOk) *values = AcceptValuesSplit(TmpPush(StrPairOf(r.values)));
  return r.status;
}

}  // namespace

// Parameter files -------------------------------------------------------------------------------------

StrPair ParmCodeText(uint16_t type, int16_t code) {
  TmpScope scope;
  std::string number = std::to_string(code);
  std::string out;
  switch (type) {
    case kParmCodeKind1:
      out = std::string(number.size() < 2 ? 2 - number.size() : 0, ' ') + number + " ";
      break;
    case kParmCodeQuote:
      out = "\"" + std::string(number.size() < 2 ? 2 - number.size() : 0, ' ') + number;
      break;
    case kParmCodeKind3:
      out = std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + " ";
      break;
    default:
      out = number;
      break;
  }
  return scope.Keep(StrPairOf(out));
}

Status ParmQueueLines(uint16_t type, StrPair text, int16_t code) {
  TmpScope scope;
  const std::string prefix = _str(ParmCodeText(type, code));
  Status s = kStatusOk;
  for (const std::string& item : _items(_str(text), ':')) {
    s = DynStrPush(kLineQueue, TmpPush(StrPairOf(prefix + _unquote(item))));
    if (s != kStatusOk) break;
  }
  return s;
}

Status ParmFileReplace(StrPair file, uint16_t kind, int16_t code) {
  std::vector<std::string> queued;
  for (uint16_t i = 0, n = DynStrCount(kLineQueue); i < n; ++i) queued.push_back(_str(DynStrGet(kLineQueue, i)));
  DynStrClear(kLineQueue);
  const std::string name = _str(file);
  std::string out;
  bool written = false;
  bool dropping = false;
  auto writeQueued = [&] {
    for (const std::string& q : queued) out += q + "\r\n";
    written = true;
  };
  for (const std::string& line : _lines(name)) {
    const int16_t k = _lineCode(kind, line);
    if (k == code) {
      dropping = true;
      continue;
    }
    if (!written && (dropping || k > code)) writeQueued();
    out += line + "\r\n";
  }
  if (!written) writeQueued();
  const int error = plat::DirFileReplace(plat::FileNameToPosix(name), out);
  if (error != 0) return _refuse(kStatusFileNotFound, "ParmFileReplace " + name);
  return kStatusOk;
}

// Definitions ---------------------------------------------------------------------------------------

StrPair TransDefinitionFile() {
  TmpScope scope;
  const std::string id = _str(DynStrGet(kSlotIdentity, kIdentAppId));
  const std::string name = id.substr(0, std::min<size_t>(2, id.size())) + kTransDefinitionSuffix;
  return scope.Keep(AppPathJoin(TmpPush(StrPairOf(name)), kAppPathData));
}

std::vector<std::string> TransDefinitionNames(StrPair file) {
  std::vector<std::string> names;
  const std::string key = std::string(kTransNamesKey) + "=";
  for (const std::string& line : _lines(_str(file))) {
    if (_lineCode(kDefinitionKind, line) != 0) continue;
    const std::string content = _trim(_lineContent(kDefinitionKind, line));
    if (content.compare(0, key.size(), key) != 0) continue;
    for (const std::string& item : _items(content.substr(key.size()), ',')) {
      const std::string n = _unquote(_trim(item));
      if (!n.empty()) names.push_back(n);
    }
  }
  return names;
}

Status TransDefinitionSave(StrPair file, StrPair name, uint16_t mode) {
  const std::string n = _trim(_str(name));
  if (n.empty() || n.find_first_of(",\"'") != std::string::npos) {
    return _refuse(kStatusDataError, "TransSaveDefinition " + n);
  }
  // The names are read, the next code taken and both written under one lock: two programs saving
  // at once would otherwise take the same code, and one name list would overwrite the other.
  plat::FileLock lock(plat::FileNameToPosix(_str(file)));
  std::vector<std::string> names = TransDefinitionNames(file);
  if (std::find(names.begin(), names.end(), n) != names.end()) return _refuse(kStatusFileExists, n);
  for (uint16_t i = 1; i <= kParamCount; ++i) {
    const std::string v = _param(i);
    if (v.find('"') != std::string::npos && v.find('\'') != std::string::npos) {
      return _refuse(kStatusDataError, "TransSaveDefinition " + _paramName(i));
    }
  }
  const auto code = static_cast<int16_t>(names.size() + 1);
  TmpScope scope;
  DynStrClear(kLineQueue);
  // Each line is queued whole: a value may hold the ':' that separates queued items.
  const std::string prefix = _str(ParmCodeText(kParmCodeKind1, code));
  Status s = DynStrPush(kLineQueue, TmpPush(StrPairOf(prefix + kTransModeKey + "=" + std::to_string(mode))));
  for (uint16_t i = 1; i <= kParamCount && s == kStatusOk; ++i) {
    const std::string v = _param(i);
    if (!v.empty()) s = DynStrPush(kLineQueue, TmpPush(StrPairOf(prefix + _paramName(i) + "=" + _quoted(v))));
  }
  // The definition's own lines first: should the list fail after them, the name is simply not
  // saved, and the next save takes the same code again.
  if (s == kStatusOk) s = ParmFileReplace(file, kDefinitionKind, code);
  if (s == kStatusOk) {
    names.push_back(n);
    std::string list;
    for (const std::string& each : names) list += (list.empty() ? "" : ",") + ("\"" + each + "\"");
    DynStrClear(kLineQueue);
    s = DynStrPush(kLineQueue, TmpPush(StrPairOf(_str(ParmCodeText(kParmCodeKind1, 0)) + kTransNamesKey + "=" + list)));
    if (s == kStatusOk) s = ParmFileReplace(file, kDefinitionKind, 0);
  }
  DynStrClear(kLineQueue);
  return s;
}

Status TransDefinitionLoad(StrPair file, int16_t code) { return ParmLoad(file, kDefinitionKind, code); }

// The program ------------------------------------------------------------------------------------

StrPair TransBoundSpecs(uint16_t file, StrPair letters, uint16_t* key) {
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string l = _str(letters);
  const std::string labels = _msg("0080");
  const std::string from = _trim(_unquote(_items(labels, ',').size() > 3 ? _items(labels, ',')[3] : std::string()));
  const std::string to = _trim(_unquote(_items(labels, ',').size() > 4 ? _items(labels, ',')[4] : std::string()));
  std::string specs;
  uint16_t first = 0;
  auto add = [&specs](const std::string& field, const std::string& suffix, char type, uint16_t length,
                      const char* op) {
    if (!specs.empty()) specs += ",";
    specs += "'" + field + " " + suffix + ":':'" + std::string(1, type) + std::to_string(length) + "':" + field + "{}" + op;
  };
  for (uint16_t f = 1; f <= l.size() && f <= DictFieldCount(file); ++f) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(l[f - 1])));
    if (letter != 'L' && letter != 'S') continue;
    if (first == 0) first = f;
    const std::string field = _str(DictFieldName(file, f));
    const char type = DictFieldType(file, f);
    const uint16_t length = DictFieldLength(file, f);
    if (letter == 'L') {
      add(field, from, type, length, ">=");
      add(field, to, type, length, "<=");
    } else {
      add(field, "", type, length, "==");
    }
  }
  *key = first == 0 ? 0 : DictKeyByFirstField(file, first);
  return TmpReturn(m, StrPairOf(specs));
}

Status TransSaveDefinition(uint16_t mode) {
  TmpScope scope;
  StrPair file = TransDefinitionFile();
  const std::string fileName = _str(file);
  if (!MsgBoxAsk(MsgText("0097"))) return kStatusOk;
  Status s = kStatusOk;
  while (true) {
    std::vector<std::string> values;
    s = _ask(_msg("0097"), _msg("0056"), &values);
    if (s != kStatusOk) break;
    const std::string name = values.empty() ? std::string() : _trim(values[0]);
    // A name already saved, or one the name list could not hold, is shown and asked again.
    const std::vector<std::string> names = TransDefinitionNames(TmpPush(StrPairOf(fileName)));
    if (name.empty() || name.find_first_of(",\"'") != std::string::npos) {
      MsgBoxStatus(_refuse(kStatusDataError, "TransSaveDefinition " + name));
      continue;
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      MsgBoxStatus(_refuse(kStatusFileExists, name));
      continue;
    }
    s = TransDefinitionSave(TmpPush(StrPairOf(fileName)), TmpPush(StrPairOf(name)), mode);
    break;
  }
  // A refusal or failure is shown; a save that went through needs no word.
  if (s != kStatusCancelled && s != kStatusOk) MsgBoxStatus(s);
  return s == kStatusCancelled ? kStatusOk : s;
}

Status TransProgramRun(StrPair name, uint16_t mode, uint16_t flags) {
  TmpScope scope;
  std::string target = _str(name);
  if ((flags & kFlagExternFile) != 0 && target.empty()) {
    const std::string before = plat::DirCurrent();
    const std::string chosen =
        _str(FileDlgRun((flags & kFlagImport) == 0, kStrEmpty, kStrEmpty, TmpPush(StrPairOf(std::string("*.*\0*.*\0", 8))), kStrEmpty));
    if (chosen.empty()) {
      // Esc in the file dialog: no file, no transfer.
      if (!before.empty()) plat::DirChange(before);
      return kStatusCancelled;
    }
    // The chosen path reaches the dialog as a variable's value: a path is never expression text.
    Status s = VarAssign(StrFromText(kChosenPathVar), TmpPush(StrPairOf(chosen)));
    std::string specs = _msg("0095");
    const size_t at = specs.find("'%s'");
    if (at != std::string::npos) specs.replace(at, 4, kChosenPathVar);
    std::vector<std::string> values;
    if (s == kStatusOk) s = _ask(_msg("0088"), specs, &values);
    if (!before.empty()) plat::DirChange(before);
    if (s != kStatusOk) return s;
    target = values.empty() ? std::string() : _trim(values[0]);
    if (values.size() > 1 && StrToInt(TmpPush(StrPairOf(values[1]))) != 0) flags |= kFlagAppend;
    if (target.empty()) return kStatusCancelled;
  }
  Status s = gTransEngineRun(TmpPush(StrPairOf(target)), mode, flags);
  return s;
}

Status TransDefinitionsMenu(StrPair file) {
  TmpScope scope;
  const std::string fileName = _str(file);
  Status s = kStatusOk;
  while (true) {
    const std::vector<std::string> names = TransDefinitionNames(TmpPush(StrPairOf(fileName)));
    if (names.empty()) {
      MsgBox(MsgText("0007"), kStrEmpty, 1);
      break;
    }
    std::string items;
    for (const std::string& n : names) items += (items.empty() ? "" : ",") + ("'" + n + "'");
    const uint16_t choice = WinChoosePick(MsgText("0098"), TmpPush(StrPairOf(items)), kChooseCreate | kChooseList);
    if (choice == 0 || choice > names.size()) break;
    s = TransDefinitionLoad(TmpPush(StrPairOf(fileName)), static_cast<int16_t>(choice));
    if (s != kStatusOk) break;
    const std::string targetName = _str(ParmValue(StrFromText("TARGET$")));
    const auto mode = static_cast<uint16_t>(StrToInt(ParmValue(StrFromText(kTransModeKey))));
    DynStrSet(kSlotDefinition, 0, TmpPush(StrPairOf(names[choice - 1])));
    s = TransProgramRun(TmpPush(StrPairOf(targetName)), mode, mode);
    ParmUnload();
    if (s >= kStatusFatal) break;
  }
  return s;
}

Status TransProgram(StrPair rest) {
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string command = _str(rest);
  const std::vector<std::string> items = _items(command, ',');
  auto item = [&items](size_t n) { return n <= items.size() ? _trim(items[n - 1]) : std::string(); };
  DynStrClear(kSlotDefinition);
  const auto mode = static_cast<uint16_t>(ExpEvalInt(TmpPush(StrPairOf(item(1).empty() ? std::string("0") : item(1)))));
  Status s = kStatusOk;
  if (mode == 0) {
    s = TransDefinitionsMenu(item(2).empty() ? TransDefinitionFile() : TmpPush(StrPairOf(item(2))));
    TmpMark(m);
    return s;
  }
  // The file: named or numbered in the command, else chosen from the dictionary's files.
  uint16_t file = item(2).empty() ? 0 : DictFileByName(TmpPush(StrPairOf(item(2))));
  if (file == 0 && item(2).empty()) {
    file = WinChoosePick(MsgText("0085"), DictFileNameList(1), kChooseCreate | kChooseList);
  }
  if (file == 0 || file > DictFileCount()) {
    TmpMark(m);
    return kStatusCancelled;
  }
  DictSetCurrentFile(file);
  _paramSet(kParamFile, std::to_string(file));
  // The bound letters.
  std::string letters = item(3).empty() ? std::string() : _str(ExpEvalStr(TmpPush(StrPairOf(item(3)))));
  if (letters.empty()) {
    std::string specs;
    for (uint16_t f = 1; f <= kBoundFields && f <= DictFieldCount(file); ++f) {
      specs += (specs.empty() ? "" : ",") + ("'" + _str(DictFieldName(file, f)) + "(L/S):':'A1'");
    }
    std::vector<std::string> values;
    s = _ask(_msg("0086"), specs, &values);
    if (s != kStatusOk) {
      TmpMark(m);
      return kStatusCancelled;
    }
    for (const std::string& v : values) letters += v.empty() ? std::string(" ") : v.substr(0, 1);
  }
  uint16_t key = 0;
  const std::string bounds = _str(TransBoundSpecs(file, TmpPush(StrPairOf(letters)), &key));
  if (!bounds.empty()) _paramSet(kParamAcBound, bounds);
  if (key != 0) _paramSet(kParamIndex, std::to_string(key));
  // The fields of an external file: a check box each, all ticked.
  if ((mode & kFlagExternFile) != 0) {
    std::string specs;
    for (uint16_t f = 1; f <= DictFieldCount(file); ++f) {
      specs += (specs.empty() ? "" : ",") + ("'" + _str(DictFieldName(file, f)) + ":':'L1'::1");
    }
    std::vector<std::string> values;
    s = _ask(_msg("0096"), specs, &values);
    if (s != kStatusOk) {
      TmpMark(m);
      return kStatusCancelled;
    }
    std::string fields;
    bool all = true;
    for (uint16_t f = 1; f <= DictFieldCount(file); ++f) {
      const bool ticked = f <= values.size() && StrToInt(TmpPush(StrPairOf(values[f - 1]))) != 0;
      all = all && ticked;
      if (ticked) fields += (fields.empty() ? "" : ",") + _str(DictFieldName(file, f)) + "{" + std::to_string(file) + "}";
    }
    if (!all) _paramSet(kParamStruct, fields);
  }
  // The update expression of an internal update.
  if ((mode & (kFlagUpdate | kFlagExternFile | kFlagDeleting | kFlagIndexChk)) == 0) {
    std::string expr = item(6).empty() ? std::string() : _str(ExpEvalStr(TmpPush(StrPairOf(item(6)))));
    if (expr.empty()) {
      std::vector<std::string> values;
      s = _ask(_msg("0099"), _msg("0100"), &values);
      if (s != kStatusOk || values.empty() || _trim(values[0]).empty()) {
        TmpMark(m);
        return s == kStatusOk ? kStatusCancelled : s;
      }
      expr = _trim(values[0]);
    }
    _paramSet(kParamWrExp, expr);
  }
  // Relational updates kept on during the transfer.
  if ((mode & (kFlagUpdate | kFlagExternFile)) != 0) {
    std::vector<std::string> values;
    s = _ask(_msg("0087"), _msg("0094"), &values);
    if (s != kStatusOk) {
      TmpMark(m);
      return s;
    }
    if (!values.empty() && StrToInt(TmpPush(StrPairOf(values[0]))) != 0) _paramSet(kParamTrigger, _trim(values[0]));
  }
  // A definition that could not be saved has been shown as such; the transfer the user asked for
  // still runs.
  if ((mode & kFlagBatchMode) == 0) TransSaveDefinition(mode);
  s = TransProgramRun(kStrEmpty, mode, mode);
  TmpMark(m);
  return s;
}

namespace {

// The program as a menu command: what it had to say it has shown already (the count, a refusal),
// and a cancelled dialog needs no word, so only a failure goes back to the caller.
Status _programKind(StrPair rest) {
  const Status s = TransProgram(rest);
  return s == kStatusQuiet || s == kStatusCancelled ? kStatusOk : s;
}

}  // namespace

void TransProgramInstall() { ProgKindInstall(kProgFileTrans, &_programKind); }

}  // namespace rt
