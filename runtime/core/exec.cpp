// Statement layers: the chain of 16 handler levels, the evaluated arguments of a command
// statement, the six standard layers, and the statements that run here (KILL, SYSTEM, MESSAGE,
// WAIT, and CONNECT, SHELL and REMOTE, which are not available). The other statements, LOADSTRUCT
// among them, run through the bodies their modules install.
#include "runtime/core/exec.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/proc.h"
#include "runtime/core/apppath.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/prc.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {

namespace {

// Handlers by level, null where none is installed. ExecRunStatement enters at the lowest filled
// level and each standard layer hands on a code it does not own, so levels are tried in ascending
// order and gaps cost nothing.
std::array<ExecLayerFn, kExecLevels> gChain{};
// Indexed directly by statement code, hence one element more than the last code. A body stored
// here wins over the built-in one in _layer.
std::array<ExecStmtFn, kPrcLastCommand + 1> gStmtDoors{};

// _argFail fills the places of either note format in a fixed order: argument number, argument
// count, item text. A changed format must keep that order and those types.
constexpr char kSplitNote[] =
    "Argument %u of %u: %s\r\nStatement arguments are split at every comma, also inside quotes: "
    "a text with a comma must come from a variable, and function arguments are separated by ';'";
constexpr char kArgNote[] = "Argument %u of %u: %s";
constexpr char kTooManyArgs[] = "More than 16 statement arguments";

// Arguments ------------------------------------------------------------------------------------

// True when the item leaves a quote open: the only way a comma can have cut it.
bool _quoteOpen(std::string_view item) {
  // Holds the quote character that is open, or 0. The other kind of quote inside it is plain text:
  // 'a"b' ends closed, while "it's stays open because only a double quote can close it. A doubled
  // quote closes and reopens, which leaves the answer unchanged.
  char open = 0;
  for (char c : item) {
    if (open != 0) {
      if (c == open) open = 0;
    } else if (c == '\'' || c == '"') {
      open = c;
    }
  }
  return open != 0;
}

Status _argFail(Status status, const char* format, uint16_t n, uint16_t count, StrPair item) {
  TmpScope scope;
  // Appended, not set, so that earlier incident lines and their details survive.
  ErrIncidentNote(status, StrFormat(1024, _lit(format), {n, count, item}), true);
  // Flag 1 keeps a fatal status recorded earlier, yet the answer is still this call's status,
  // which the caller can return directly.
  return ErrSet(1, kModExecRunTime, status, status);
}

// Statements that run here -----------------------------------------------------------------------

Status _unavailable(const char* layer, uint16_t code) {
  TmpScope scope;
  ErrIncidentNote(kStatusFeatureRemoved, StrJoin(_lit(layer), _lit(" "), PrcKeyword(code)), true);
  return ErrSet(1, kModExecRunTime, kStatusFeatureRemoved, kStatusFeatureRemoved);
}

// A path that fails to expand or comes out empty counts as kStreamFailed without any removal being
// tried. The statement itself answers OK in every case, so the procedure runs on.
Status _kill(const ExecArgs& a) {
  TmpScope scope;
  StrPair name = AppPathExpand(ExecArgText(a, 1));
  // A file that cannot be deleted is the procedure's to judge: only _STAT tells.
  Status result = StrIsStatus(name) || name.len == 0 ? kStreamFailed : StreamFileRemove(name);
  VarSysSet(kSysStat, static_cast<int16_t>(result));
  return kStatusOk;
}

Status _system(const ExecArgs& a) {
  TmpScope scope;
  int16_t result;
  // The document form needs a numeric first argument (kind 0) that does not round to 0. A text "2"
  // has another kind and is therefore taken as a command.
  if (a.count >= 1 && a.kinds[0] == 0 && a.ints[0] != 0) {
    // A viewer gets the document as one argument of its own: no shell is involved.
    StrPair document = FmtExpand(ExecArgText(a, 2), kFmtExpandPlain);
    if (StrIsStatus(document)) return StrStatus(document);
    result = static_cast<int16_t>(SysDocumentOpen(static_cast<uint16_t>(a.ints[0]), document));
  } else {
    // The scope keeps the built command on the temporary stack until ExecSystemRun has used it.
    // Only a failed expansion ends the statement with a status; a failed run is reported through
    // _STAT as -1.
    StrPair command = ExecSystemCommand(ExecArgText(a, 1));
    if (StrIsStatus(command)) return StrStatus(command);
    result = ExecSystemRun(command);
  }
  VarSysSet(kSysStat, result);
  return kStatusOk;
}

Status _message(const ExecArgs& a) {
  StrPair text = ExecArgText(a, 1);
  // The content of the second argument does not matter, only that it is not empty: it turns the
  // box into a question answered in _STAT. Without it _STAT keeps its old value.
  if (ExecArgText(a, 2).len != 0) {
    VarSysSet(kSysStat, MsgBoxAsk(text) ? 1 : 0);
  } else {
    MsgBox(text, kStrEmpty, kMsgBoxWarning);
  }
  return kStatusOk;
}

Status _wait(const ExecArgs& a) {
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair what = StrCase(StrTrim(ExecArgText(a, 1), kTrimBoth), 1);
  // Compared before the mark is released, because the text in what may lie on the temporary stack
  // above it.
  bool key = StrView(what) == "KEY";
  TmpMark(m);
  if (key) {
    if (gCoreDoors.execWaitKey == nullptr) return _unavailable("ExecRunScreens", kPrcWait);
    VarSysSet(kSysLastKey, gCoreDoors.execWaitKey());
    return kStatusOk;
  }
  // Milliseconds of the monotonic clock: a sleeping process uses no processor time.
  // A number argument arrives as its text too, so a text of digits waits as well.
  int64_t scaled = NumFromText(ExecArgText(a, 1));
  // Scaled numbers carry the decimals as an integer, so dividing by the scale gives whole
  // milliseconds: with a scale of 100, 25000 means 250 ms. Zero and negative results do not sleep.
  int64_t ms = NumDivRound(scaled, VarPrecisScale());
  if (ms > 0) plat::ClockSleepMs(ms);
  return kStatusOk;
}

// The statements of each layer and the bodies that run here.
struct Owned {
  uint16_t code;
  // Null for a statement whose body comes from ExecStmtInstall; until one is installed, _layer
  // answers that the statement is unavailable.
  ExecStmtFn builtin;
};

Status _connect(const ExecArgs&) { return _unavailable("ExecRunTrans", kPrcConnect); }
Status _remote(const ExecArgs&) { return _unavailable("ExecRunTrans", kPrcRemote); }
Status _shell(const ExecArgs&) { return _unavailable("ExecRunUtils", kPrcShell); }

// Each table is searched in full, so order within it is free. A code listed in two tables would be
// run by the layer at the lower level, and the other entry would never be reached.
constexpr Owned kDevices[] = {{kPrcDevice, nullptr},    {kPrcDLocate, nullptr}, {kPrcDPrint, nullptr},
                              {kPrcEndDevice, nullptr}, {kPrcKill, &_kill},     {kPrcSystem, &_system}};
constexpr Owned kRecords[] = {{kPrcLoadStruct, nullptr}, {kPrcRcDelete, nullptr}, {kPrcRcInsert, nullptr},
                              {kPrcRcUpdate, nullptr},        {kPrcRcWrite, nullptr},  {kPrcFileStruct, nullptr}};
constexpr Owned kScreens[] = {{kPrcAccept, nullptr},   {kPrcBounds, nullptr},    {kPrcColor, nullptr},
                              {kPrcLocate, nullptr},   {kPrcMessage, &_message}, {kPrcPrint, nullptr},
                              {kPrcRead, nullptr},     {kPrcWait, &_wait},       {kPrcWinMenu, nullptr},
                              {kPrcWinOpen, nullptr},  {kPrcWinClose, nullptr},  {kPrcWinSelect, nullptr},
                              {kPrcWinProg, nullptr}};
constexpr Owned kReports[] = {{kPrcReport, nullptr}, {kPrcDocPrint, nullptr}};
constexpr Owned kTrans[] = {{kPrcConnect, &_connect}, {kPrcExport, nullptr}, {kPrcImport, nullptr},
                            {kPrcRemote, &_remote}};
constexpr Owned kUtils[] = {{kPrcFileSelect, nullptr}, {kPrcShell, &_shell}, {kPrcFileScan, nullptr},
                            {kPrcStatSteps, nullptr}};

// A layer runs its own statements (an installed body first, else the one of this module, else
// 148) and passes every other code up the chain; past the last layer the code is unknown.
template <size_t N>
Status _layer(uint16_t level, const char* name, const Owned (&owned)[N], uint16_t code, const ExecArgs& args) {
  for (const Owned& o : owned) {
    if (o.code != code) continue;
    // Looked up at each call, so a body installed or removed later takes effect with the next
    // statement, even for codes with a built-in body.
    if (ExecStmtFn door = ExecStmtGet(code); door != nullptr) return door(args);
    if (o.builtin != nullptr) return o.builtin(args);
    return _unavailable(name, code);
  }
  // Searching from level + 1 keeps a layer from finding itself, so the calls climb strictly and
  // end after at most kExecLevels handlers.
  if (ExecLayerFn next = ExecChainGet(static_cast<uint16_t>(level + 1)); next != nullptr) return next(code, args);
  TmpScope scope;
  ErrIncidentNote(kStatusSyntaxError, PrcKeyword(code).len ? PrcKeyword(code) : _lit("?"), true);
  return ErrSet(1, kModExecRunTime, kStatusSyntaxError, kStatusSyntaxError);
}

Status ExecRunDevices(uint16_t code, const ExecArgs& a) { return _layer(kExecDevices, "ExecRunDevices", kDevices, code, a); }
Status ExecRunRecords(uint16_t code, const ExecArgs& a) { return _layer(kExecRecords, "ExecRunRecords", kRecords, code, a); }
Status ExecRunScreens(uint16_t code, const ExecArgs& a) { return _layer(kExecScreens, "ExecRunScreens", kScreens, code, a); }
Status ExecRunReports(uint16_t code, const ExecArgs& a) { return _layer(kExecReports, "ExecRunReports", kReports, code, a); }
Status ExecRunTrans(uint16_t code, const ExecArgs& a) { return _layer(kExecTrans, "ExecRunTrans", kTrans, code, a); }
Status ExecRunUtils(uint16_t code, const ExecArgs& a) { return _layer(kExecUtils, "ExecRunUtils", kUtils, code, a); }

}  // namespace

// Arguments ---------------------------------------------------------------------------------------

StrPair ExecArgText(const ExecArgs& args, uint16_t n) {
  // Arguments are numbered from 1. A missing one reads as empty text, so statement bodies can test
  // optional arguments without looking at the count.
  return n >= 1 && n <= args.count ? args.texts[n - 1] : kStrEmpty;
}

// Answers 0 for a missing argument and also for a text argument, since ExecArgsFetch stores 0
// there; check kinds where the difference matters.
int16_t ExecArgInt(const ExecArgs& args, uint16_t n) { return n >= 1 && n <= args.count ? args.ints[n - 1] : 0; }

// On success the values wait in the argument slot, first argument lowest, with their kinds in
// args; ExecArgsFetch must then take them off. On failure the slot is back at its earlier height
// and the count is 0.
Status ExecArgsParse(StrPair text, char separator, ExecArgs* args) {
  args->count = 0;
  if (StrIsStatus(text)) return StrStatus(text);
  std::string_view all = StrView(text);
  while (!all.empty() && (all.front() == ' ' || all.front() == '\t')) all.remove_prefix(1);
  if (all.empty()) return kStatusOk;
  // Items are split plainly: a separator inside quotes separates too.
  uint16_t count = 1;
  // One item more than there are separators, so "A,,B" makes three, the middle one empty. Counting
  // first means that a list that is too long fails before any item is evaluated, with no side
  // effects.
  for (char c : all) count = static_cast<uint16_t>(count + (c == separator));
  if (count > kExecMaxArgs) {
    ErrIncidentNote(kStatusSyntaxError, _lit(kTooManyArgs), true);
    return ErrSet(1, kModExecRunTime, kStatusSyntaxError, kStatusSyntaxError);
  }
  // The slot may already hold entries of statements still under way; undoing a failure down to
  // this height leaves those alone.
  const uint16_t base = DynStrCount(kSlotArgs);
  Status status = kStatusOk;
  for (uint16_t n = 1; n <= count && status == kStatusOk; ++n) {
    size_t sep = all.find(separator);
    std::string_view item = all.substr(0, sep);
    all = sep == std::string_view::npos ? std::string_view() : all.substr(sep + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    // The text "a,b" in quotes splits into "a and b", and the first half is caught here, so the
    // user gets the note on commas instead of an expression error.
    if (_quoteOpen(item)) {
      status = _argFail(kStatusSyntaxError, kSplitNote, n, count, StrPairOf(item));
      break;
    }
    uint16_t m = TmpMark(kTmpCurrent);
    Status st = ExpEvaluate(StrPairOf(item));
    // Answers below 2 tell the kind of the value, 0 being a number; from 2 on the answer is a
    // failure status.
    if (st >= 2) {
      args->kinds[n - 1] = st;
      TmpMark(m);
      status = _argFail(st, kArgNote, n, count, StrPairOf(item));
      break;
    }
    args->kinds[n - 1] = st;
    // The push must come before the mark is released, as the value is still the top of the
    // temporary stack. A full slot ends the loop through status.
    status = DynStrPush(kSlotArgs, TmpTop());
    TmpMark(m);
    if (status == kStatusOk) args->count = n;
  }
  if (status != kStatusOk) {
    DynStrPopTo(kSlotArgs, base);
    args->count = 0;
  }
  return status;
}

Status ExecArgsFetch(ExecArgs* args) {
  const int64_t scale = VarPrecisScale();
  // The slot is a stack, so the last argument comes off first and the loop must run downwards to
  // put each value at its own index.
  for (uint16_t n = args->count; n >= 1; --n) {
    StrPair value = DynStrPopValue(kSlotArgs);
    if (StrIsStatus(value)) return StrStatus(value);
    if (args->kinds[n - 1] == 0) {
      int64_t number = NumOfBin(value);
      // The integer form is rounded and keeps only the low 16 bits: 70000 becomes 4464 and 65535
      // becomes -1. The text form below keeps the whole number.
      args->ints[n - 1] = static_cast<int16_t>(static_cast<uint16_t>(NumDivRound(number, scale)));
      args->texts[n - 1] = NumToText(number);
      if (StrIsStatus(args->texts[n - 1])) return StrStatus(args->texts[n - 1]);
    } else {
      args->ints[n - 1] = 0;
      args->texts[n - 1] = value;
    }
  }
  return kStatusOk;
}

// The chain ---------------------------------------------------------------------------------------

void ExecChainSet(uint16_t level, ExecLayerFn handler) {
  if (level < kExecLevels) gChain[level] = handler;
}

ExecLayerFn ExecChainGet(uint16_t level) {
  // Starts at the given level itself and skips empty ones; a level past the end gives null, which
  // tells _layer that the chain is exhausted.
  for (uint16_t l = level; l < kExecLevels; ++l) {
    if (gChain[l] != nullptr) return gChain[l];
  }
  return nullptr;
}

void ExecLayersRegister() {
  PrcInstall();  // EXEC$ runs procedures through hook slot 1 from the start
  ExecChainSet(kExecUtils, &ExecRunUtils);
  ExecChainSet(kExecTrans, &ExecRunTrans);
  ExecChainSet(kExecReports, &ExecRunReports);
  ExecChainSet(kExecScreens, &ExecRunScreens);
  ExecChainSet(kExecRecords, &ExecRunRecords);
  ExecChainSet(kExecDevices, &ExecRunDevices);
}

// Clears the layers only. Installed statement bodies stay, and are in force again once layers are
// registered.
void ExecChainReset() { gChain.fill(nullptr); }

Status ExecRunStatement(uint16_t code, const ExecArgs& args) {
  ExecLayerFn first = ExecChainGet(0);
  // With no layer at all the statement counts as unavailable, whereas a code that passes through
  // every layer unclaimed is a syntax error.
  if (first == nullptr) {
    ErrIncidentNote(kStatusFeatureRemoved, PrcKeyword(code), true);
    return ErrSet(1, kModExecRunTime, kStatusFeatureRemoved, kStatusFeatureRemoved);
  }
  return first(code, args);
}

// ExecSystemCommand expands the SYSTEM text itself, because it must still see where each group
// begins and ends to quote its value.
uint16_t ExecExpandFlags(uint16_t code) { return code == kPrcSystem ? 0 : kFmtExpandPlain; }

void ExecStmtInstall(uint16_t code, ExecStmtFn fn) {
  // Codes out of range are ignored. Installing null removes a body, and _layer falls back to the
  // built-in one if there is any.
  if (code < gStmtDoors.size()) gStmtDoors[code] = fn;
}

ExecStmtFn ExecStmtGet(uint16_t code) { return code < gStmtDoors.size() ? gStmtDoors[code] : nullptr; }

// SYSTEM ------------------------------------------------------------------------------------------

StrPair ExecSystemCommand(StrPair command) {
  if (StrIsStatus(command)) return command;
  uint16_t m = TmpMark(kTmpCurrent);
  std::string text(StrView(command));  // our own copy: expansions move the stack
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '[') {
      size_t j = i;
      // Counts nested brackets so that the group ends at its matching one: in [A[1]] the depth
      // runs 1, 2, 1, 0 and the whole text is one group.
      int depth = 0;
      for (; j < text.size(); ++j) {
        if (text[j] == '[') ++depth;
        if (text[j] == ']' && --depth == 0) break;
      }
      // A bracket that is never closed is no group: the rest of the command is copied unchanged. A
      // lone percent sign is treated alike.
      if (j >= text.size()) {
        out.append(text, i, std::string::npos);
        break;
      }
      std::string group = text.substr(i, j - i + 1);
      uint16_t g = TmpMark(kTmpCurrent);
      // A group ending with '%' keeps its text, which names %NAME% groups; any other group is
      // a value and enters as one shell word.
      bool keepsText = group.size() >= 3 && group[group.size() - 2] == '%';
      StrPair value = keepsText ? AppPathExpandMode(StrPairOf(group.substr(1, group.size() - 2)), kExpandShell)
                                : FmtExpand(StrPairOf(group), kFmtExpandPlain);
      if (StrIsStatus(value)) {
        // A status pair carries no text, so it stays valid after the stack is released.
        TmpMark(m);
        return value;
      }
      if (keepsText) {
        out.append(StrView(value));
      } else {
        out.append(plat::ProcShellQuote(StrView(value)));
      }
      // The value is already copied into out, so stack use does not grow with the number of
      // groups.
      TmpMark(g);
      i = j + 1;
    } else if (c == '%') {
      size_t k = text.find('%', i + 1);
      if (k == std::string::npos) {
        out.append(text, i, std::string::npos);
        break;
      }
      std::string group = text.substr(i, k - i + 1);
      uint16_t g = TmpMark(kTmpCurrent);
      // The group goes in with both percent signs and its result is not quoted here; the shell
      // mode of the expansion is what distinguishes it from a plain path.
      StrPair value = AppPathExpandMode(StrPairOf(group), kExpandShell);
      if (StrIsStatus(value)) {
        TmpMark(m);
        return value;
      }
      out.append(StrView(value));
      TmpMark(g);
      i = k + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  TmpMark(m);
  // A pair holds its length in 16 bits, so 65535 bytes is the longest command that can be
  // returned.
  if (out.size() > 0xFFFF) return ErrSetPair(1, kModExecRunTime, kStatusStringTooLong, kStrEmpty);
  // Pushed after the release to the entry mark, so the result is all this call leaves on the
  // stack, for the caller's scope to drop.
  return TmpPush(StrPairOf(out));
}

int16_t ExecSystemRun(StrPair command) {
  if (StrIsStatus(command)) return -1;
  int exitCode = 0;
  // Hidden: standard input empty, the output read and dropped as it comes, so that a command
  // that writes much never blocks on a full pipe.
  int error = plat::ProcRunHidden(plat::ProcShellArgs(StrView(command)),
                                  [](std::string_view) { return false; }, &exitCode);
  // A command that could not be run gives -1; otherwise its exit code is narrowed to the 16 bits
  // that _STAT takes.
  return error != 0 ? -1 : static_cast<int16_t>(exitCode);
}

}  // namespace rt
