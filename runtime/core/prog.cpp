// Program kinds and command dispatch: parsing a command into its kind and rest, the installed
// dispatcher with the default one behind it, command lists, and the PrcExec program with its
// choice among procedure files.
#include "runtime/core/prog.h"

#include <array>
#include <cstring>
#include <string>

#include "runtime/core/apppath.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysserv.h"

namespace rt {

namespace {


// A command's text becomes a kind code and a rest in ProgKindParse, and ProgRun hands both to the
// dispatcher kept here. ProgDispatch has the dispatcher's signature and routes by kind to the
// procedure runner, the expression evaluator or a function from gKindDoors, which ProgKindInstall
// must have filled before. ProgListRun evaluates and parses each item it reaches but calls
// ProgDispatch directly, so an installed dispatcher does not see list items. Failures travel as
// statuses packed into the command code or returned.
ProgDispatchFn gDispatcher = nullptr;
// Indexed by the 1-based kind, hence the extra slot; slot 0 stays null because kind 0 means no
// kind was found.
std::array<ProgKindFn, kProgKindCount + 1> gKindDoors{};

// The separator of a command: a blank when one stands outside quotes, else a comma.
char _separator(StrPair text) { return StrFindChar(text, ' ', kQuoteSkip) != kNotFound ? ' ' : ','; }

Status _undefined() {
  ErrIncidentNote(kStatusDataError, MsgText(kProgUndefinedMsg), false);
  return kStatusDataError;
}

// ProgDispatch looks in gKindDoors only for these kinds; a function installed for another kind is
// not reached through it.
bool _runsHere(uint16_t kind) {
  switch (kind) {
    case kProgAcceptRun:
    case kProgMantAux:
    case kProgReport:
    case kProgReorg:
    case kProgCopy:
    case kProgFileTrans:
    case kProgHelp:
    case kProgFontSet:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The result starts as kind 0 with a data error, so the early returns for a status pair and for an
// unknown kind need set nothing. A failed expansion keeps its own status instead.
ProgCommand ProgKindParse(StrPair command) {
  ProgCommand parsed{ProgCode(0, kStatusDataError), kStrEmpty};
  if (StrIsStatus(command)) return parsed;
  StrPair text = FmtExpand(StrTrim(command, kTrimBoth), 0);
  if (StrIsStatus(text)) {
    parsed.code = ProgCode(0, StrStatus(text));
    return parsed;
  }
  // Chosen after trimming, since a leading blank would otherwise count as the separator. "K a,b"
  // splits at the blank and leaves "a,b"; "K,a,b" splits at the first comma and leaves the same
  // rest.
  char sep = _separator(text);
  uint16_t kind = StrListFind(_lit(kProgKinds), StrListItem(text, sep, 1), ',');
  if (kind == 0) return parsed;
  parsed.code = ProgCode(kind, kStatusOk);
  parsed.rest = StrTrim(StrListNext(text, sep), kTrimBoth);
  return parsed;
}

// The default is stored only while no dispatcher is set, and then stays for later calls whatever
// default they pass. Parse failures other than a data error are returned without an incident note
// from here.
Status ProgRun(StrPair command, ProgDispatchFn defaultDispatcher) {
  if (gDispatcher == nullptr) gDispatcher = defaultDispatcher;
  TmpScope scope;
  ProgCommand parsed = ProgKindParse(command);
  Status status = ProgCodeStatus(parsed.code);
  if (status == kStatusOk) {
    status = gDispatcher != nullptr ? gDispatcher(parsed.code, parsed.rest) : _undefined();
  } else if (status == kStatusDataError) {
    _undefined();
  }
  return status;
}

void ProgSetDispatcher(ProgDispatchFn fn) { gDispatcher = fn; }

ProgDispatchFn ProgGetDispatcher() { return gDispatcher; }

// Only the kind is read from code; a caller must have checked the status part first, as ProgRun
// and ProgListRun do.
Status ProgDispatch(uint32_t code, StrPair rest) {
  uint16_t kind = ProgCodeKind(code);
  if (kind == kProgPrcExec) return ProgExecRun(rest, nullptr);
  if (kind == kProgExpEval) return ExpExecStmt(rest);
  if (_runsHere(kind)) {
    if (gKindDoors[kind] != nullptr) return gKindDoors[kind](rest);
    TmpScope scope;
    ErrIncidentNote(kStatusFeatureRemoved,
                    StrJoin(_lit("ProgDispatch"), _lit(" "), StrListItem(_lit(kProgKinds), ',', kind)), true);
    return kStatusFeatureRemoved;
  }
  return _undefined();
}

// A command that already begins with a known kind comes back unchanged. Otherwise the added blank
// becomes the separator ProgKindParse finds, so "a,b" turned into "K a,b" keeps its comma in the
// rest.
StrPair ProgKindPrefix(StrPair command, uint16_t kind) {
  if (StrIsStatus(command)) return command;
  StrPair first = StrListItem(command, _separator(command), 1);
  if (StrListFind(_lit(kProgKinds), first, ',') != 0) return command;
  return StrJoin(StrListItem(_lit(kProgKinds), ',', kind), _lit(" "), command);
}

// A null or zero index starts at item 1. On return the index names the last item taken, including
// one that failed or stopped the list: starting at 2 with item 3 failing gives 3. A start past the
// end runs nothing and leaves the index as it was.
Status ProgListRun(StrPair list, uint16_t* index, StrPair stopKinds) {
  if (StrIsStatus(list)) return StrStatus(list);
  uint16_t m = TmpMark(kTmpCurrent);
  list = TmpPush(list);
  uint16_t n = (index != nullptr && *index != 0) ? *index : 1;
  uint16_t last = n;
  Status status = kStatusOk;
  for (uint16_t count = StrListCount(list, ','); n <= count && status == kStatusOk; ++n) {
    // Taken after the list was pushed, so releasing an item's temporaries leaves the list in
    // place.
    uint16_t step = TmpMark(kTmpCurrent);
    last = n;
    StrPair command = ExpEvalStr(StrListItem(list, ',', n));
    ProgCommand parsed = StrIsStatus(command) ? ProgCommand{ProgCode(0, StrStatus(command)), kStrEmpty}
                                              : ProgKindParse(command);
    status = ProgCodeStatus(parsed.code);
    if (status == kStatusOk) {
      auto kind = static_cast<char>(ProgCodeKind(parsed.code));
      // stopKinds holds kind numbers as raw bytes, not digits: kind 3 matches a byte of value 3. A
      // matching command is not run; the warning status ends the loop with the index on it.
      bool stop = !StrIsStatus(stopKinds) && std::memchr(stopKinds.ptr, kind, stopKinds.len) != nullptr;
      status = stop ? kStatusUndefinedWarning : ProgDispatch(parsed.code, parsed.rest);
    }
    TmpMark(step);
  }
  if (index != nullptr) *index = last;
  TmpMark(m);
  return status;
}

// The PrcExec program -----------------------------------------------------------------------------

Status ProgExecRun(StrPair text, PrcInitFn hook) {
  if (StrIsStatus(text)) return StrStatus(text);
  // Without a wildcard the text goes straight to the procedure runner, and no choice is offered.
  if (StrFindChar(text, '*', kQuotePlain) == kNotFound) return PrcRunProgram(text, hook);

  uint16_t m = TmpMark(kTmpCurrent);
  StrPair names = SysFilesList(AppPathJoin(text, kAppPathDefault));
  if (StrIsStatus(names) || names.len == 0) {
    ErrIncidentNote(kStatusFileNotFound, MsgText(kProgUndefinedMsg), false);
    TmpMark(m);
    return kStatusFileNotFound;
  }
  // Names come NUL-separated; the titles and the choice work on a comma list.
  std::string list(StrView(names));
  for (char& c : list) {
    if (c == '\0') c = ',';
  }
  StrPair files = TmpPush(StrPair{list.data(), static_cast<uint16_t>(list.size())});
  StrPair titles = ParmTitles(files);
  Status status = kStatusOk;
  if (gCoreDoors.progChoose == nullptr) {
    ErrIncidentNote(kStatusFeatureRemoved, _lit("ProgExecRun choice window"), true);
    status = kStatusFeatureRemoved;
  }
  // The choice is offered again after each successful run. Zero or a number past the list leaves
  // with an OK status, while a failing run ends the loop with its own.
  while (status == kStatusOk) {
    uint16_t choice = gCoreDoors.progChoose(MsgText(kProgChooseFileMsg), titles);
    if (choice == 0 || choice > StrListCount(files, ',')) break;
    uint16_t step = TmpMark(kTmpCurrent);
    status = PrcRunProgram(StrListItem(files, ',', choice), hook);
    TmpMark(step);
  }
  TmpMark(m);
  return status;
}

// Gives one quoted title per file in the same order, so a chosen title's number also picks its
// file in ProgExecRun.
StrPair ParmTitles(StrPair files) {
  if (StrIsStatus(files)) return files;
  uint16_t m = TmpMark(kTmpCurrent);
  std::string joined;
  const uint16_t count = StrListCount(files, ',');
  for (uint16_t n = 1; n <= count; ++n) {
    uint16_t step = TmpMark(kTmpCurrent);
    StrPair name = StrTrim(StrListItem(files, ',', n), kTrimBoth);
    StrPair path = AppPathJoin(name, kAppPathDefault);
    // The name is the fallback, also when the file cannot be opened; a first line starting with
    // ';' replaces it, and a nonempty keyed value below overrides both.
    StrPair title = name;
    uint16_t handle = StreamOpen(path, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark);
    if (handle < kStreamCount) {
      StrPair line = StreamReadLine(handle, kStreamHere, kStreamLine);
      if (!StrIsStatus(line) && line.len != 0 && line.ptr[0] == ';') title = StrMid(line, 1, 0xFFFF);
      StreamClose(handle);
    }
    StrPair keyed = StrParamValue(path, ParmVarName(80), kParamNormalize);
    if (!StrIsStatus(keyed) && keyed.len != 0) title = keyed;
    StrPair quoted = StrQuote(title, '\'');
    // A title that cannot be quoted gives way to the file name, which keeps the positions aligned.
    if (StrIsStatus(quoted)) quoted = StrQuote(name, '\'');
    if (n > 1) joined.push_back(',');
    joined.append(StrView(quoted));
    TmpMark(step);
  }
  // The pair's length has 16 bits: uncut, 65540 bytes would be recorded as 4.
  if (joined.size() > 0xFFFF) joined.resize(0xFFFF);
  return TmpReturn(m, StrPair{joined.data(), static_cast<uint16_t>(joined.size())});
}

// A kind out of range is ignored. Installing null empties the slot, and ProgDispatch then answers
// kStatusFeatureRemoved for a kind it looks up there.
void ProgKindInstall(uint16_t kind, ProgKindFn fn) {
  if (kind >= 1 && kind <= kProgKindCount) gKindDoors[kind] = fn;
}

ProgKindFn ProgKindGet(uint16_t kind) { return kind >= 1 && kind <= kProgKindCount ? gKindDoors[kind] : nullptr; }

}  // namespace rt
