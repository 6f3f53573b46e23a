// Procedure files and their compiler, the table of loaded procedures (numbered table 10), CALL
// with LOCALVARS, and the PrcExec program. Compiled procedures live in memory blocks of owner 7;
// the table keeps one CompiledProc record per loaded procedure, newest last.
#include "runtime/core/prc.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/apppath.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/var.h"

namespace rt {

namespace {

constexpr uint16_t kKeywordCount = kPrcLastCommand;

// The keywords as views into kPrcStatementNames, index code - 1.
const std::array<std::string_view, kKeywordCount>& _keywords() {
  static const std::array<std::string_view, kKeywordCount> words = [] {
    std::array<std::string_view, kKeywordCount> w{};
    std::string_view all(kPrcStatementNames);
    for (uint16_t i = 0; i < kKeywordCount; ++i) {
      size_t comma = all.find(',');
      w[i] = all.substr(0, comma);
      all = comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
    }
    return w;
  }();
  return words;
}

uint16_t _keywordCode(std::string_view word) {
  const auto& words = _keywords();
  for (uint16_t i = 0; i < kKeywordCount; ++i) {
    if (words[i] == word) return static_cast<uint16_t>(i + 1);
  }
  // Only the letters a-z change case.
  std::string upper(word);
  if (!StrAsciiUpper(upper)) return 0;
  for (uint16_t i = 0; i < kKeywordCount; ++i) {
    if (words[i] == upper) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

// Compiler -------------------------------------------------------------------------------------

constexpr char kLabelNotFound[] = "\r\nLabel '%s' in line %u (+ remmarks) not found";
constexpr char kCloserWithoutOpener[] =
    "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line %u (+ remmarks)";
constexpr char kOpenerWithoutCloser[] =
    "\r\nBegin of Conditional or loop without \r\nFinal (Endif, Loop...): %s in line %u (+ remmarks)";
constexpr char kTooMany[] = "\r\nProcedure too large: %s";
constexpr char kTooManyArgs[] = "CALL: more than 16 arguments";
constexpr char kNulInLine[] = "\r\nNUL byte in line %u of the file";
constexpr char kCloserOfAnotherKind[] =
    "\r\n%s in line %u (+ remmarks) does not close %s in line %u (+ remmarks)";

bool _isBlank(char c) { return c == ' ' || c == '\t'; }

bool _isIfOpener(uint16_t code) { return code == kPrcIf || code == kPrcIfTrue || code == kPrcIfFalse; }
bool _isLoopOpener(uint16_t code) { return code == kPrcDoWhile || code == kPrcDoUntil || code == kPrcDo; }

// Whether a block closer may end the block its opener began: ENDIF ends an IF kind or its ELSE,
// ELSE an IF kind, and the LOOP kinds a DO kind. Any other pair would jump where neither block
// means to go (a DO ended by ENDIF runs once, an IF ended by LOOP repeats).
bool _closes(uint16_t closer, uint16_t opener) {
  switch (closer) {
    case kPrcEndif: return _isIfOpener(opener) || opener == kPrcElse;
    case kPrcElse: return _isIfOpener(opener);
    default: return _isLoopOpener(opener);
  }
}

std::string_view _trim(std::string_view s) {
  while (!s.empty() && _isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (_isBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct NameList {
  std::string names;                // comma list
  std::vector<std::string> items;
  std::vector<uint16_t> positions;
};

struct Source {
  std::vector<ProcStatement> statements;
  std::string texts;  // NUL-separated
  NameList labels;
  NameList entries;
};

Status _fail(Status status, StrPair note) {
  if (!StrIsStatus(note)) ErrIncidentNote(status, note, true);
  return ErrSet(1, kModExecCompiler, status, status);
}

Status _failText(Status status, const char* format, std::initializer_list<StrFmtArg> args) {
  uint16_t m = TmpMark(kTmpCurrent);
  Status st = _fail(status, StrFormat(1024, _lit(format), args));
  TmpMark(m);
  return st;
}

// Registers a label or an entry at statement index i. A list that holds kPrcMaxLabels names
// already is full (145). A label that would pass kPrcNameListMax bytes is not registered (a
// GOTO to it then fails as not found); an entry is refused with 145, since a missing entry would
// only show when some CALL looks for it.
Status _register(NameList& list, std::string_view name, uint16_t i, uint16_t limit, bool mustFit) {
  if (list.items.size() >= limit) {
    return _failText(kStatusOutOfMemory, kTooMany, {mustFit ? "DEF_FN" : "labels"});
  }
  size_t bytes = list.names.size() + (list.items.empty() ? 0 : 1) + name.size();
  if (bytes > kPrcNameListMax) {
    if (!mustFit) return kStatusOk;
    return _failText(kStatusOutOfMemory, kTooMany, {StrPairView(name)});
  }
  if (!list.items.empty()) list.names.push_back(',');
  list.names.append(name);
  list.items.emplace_back(name);
  list.positions.push_back(i);
  return kStatusOk;
}

Status _firstPass(const std::vector<std::string>& lines, Source& src) {
  if (lines.size() > kPrcMaxLines) return _failText(kStatusOutOfMemory, kTooMany, {"lines"});
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& raw = lines[n];
    // The statement texts are kept NUL-separated: a NUL inside a line would end its statement
    // early and hand the rest of the line to the next statement. Nothing of such a file runs.
    if (raw.find('\0') != std::string::npos) {
      return _failText(kStatusSyntaxError, kNulInLine, {static_cast<unsigned>(n + 1)});
    }
    std::string_view line = _trim(raw);
    if (line.empty() || std::strchr(";#/", line.front()) != nullptr) continue;
    size_t blank = 0;
    while (blank < line.size() && !_isBlank(line[blank])) ++blank;
    std::string_view word = line.substr(0, blank);
    std::string_view rest = _trim(line.substr(blank));
    auto i = static_cast<uint16_t>(src.statements.size());
    if (word.front() == ':') {
      if (Status s = _register(src.labels, word.substr(1), i, kPrcMaxLabels, false); s != kStatusOk) return s;
      continue;
    }
    uint16_t code = _keywordCode(word);
    if (code == kPrcDefFn) {
      if (Status s = _register(src.entries, rest, i, kPrcMaxEntries, true); s != kStatusOk) return s;
      continue;
    }
    if (!src.statements.empty()) src.texts.push_back('\0');
    src.texts.append(code == kPrcExpression ? line : rest);
    src.statements.push_back(ProcStatement{code, 0});
  }
  return kStatusOk;
}

Status _secondPass(Source& src) {
  std::array<uint16_t, kPrcMaxNesting> open{};
  uint16_t depth = 0;
  std::vector<std::string_view> texts;
  std::string_view all(src.texts);
  for (size_t k = 0; k < src.statements.size(); ++k) {
    size_t nul = all.find('\0');
    texts.push_back(all.substr(0, nul));
    all = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
  }
  for (uint16_t i = 0; i < src.statements.size(); ++i) {
    ProcStatement& st = src.statements[i];
    const unsigned number = i + 1u;
    if (st.code == kPrcGoto || st.code == kPrcGosub) {
      uint16_t found = 0xFFFF;
      for (size_t k = 0; k < src.labels.items.size(); ++k) {
        if (src.labels.items[k] == texts[i]) {
          found = src.labels.positions[k];
          break;
        }
      }
      if (found == 0xFFFF) return _failText(kStatusSyntaxError, kLabelNotFound, {StrPairView(texts[i]), number});
      st.target = found;
    }
    if (st.code >= kPrcEndif && st.code <= kPrcElse) {
      if (depth == 0) return _failText(kStatusSyntaxError, kCloserWithoutOpener, {number});
      uint16_t opener = open[--depth];
      if (!_closes(st.code, src.statements[opener].code)) {
        return _failText(kStatusSyntaxError, kCloserOfAnotherKind,
                         {PrcKeyword(st.code), number, PrcKeyword(src.statements[opener].code), opener + 1u});
      }
      src.statements[opener].target = static_cast<uint16_t>(i + 1);
      st.target = opener;
    }
    if (st.code >= kPrcElse && st.code <= kPrcDo) {
      if (depth == kPrcMaxNesting) return _failText(kStatusOutOfMemory, kTooMany, {"nested blocks"});
      open[depth++] = i;
    }
  }
  // An opener left open would jump to its target 0 and start the procedure over: refuse it.
  if (depth != 0) {
    uint16_t opener = open[depth - 1];
    return _failText(kStatusSyntaxError, kOpenerWithoutCloser,
                     {PrcKeyword(src.statements[opener].code), opener + 1u});
  }
  return kStatusOk;
}

// Lays the compiled parts out in one block: GOSUB stack, statements, entry positions, entry
// names, texts.
Status _build(const Source& src, CompiledProc* proc) {
  const size_t count = src.statements.size();
  const size_t entries = src.entries.items.size();
  const size_t size = entries * 2 + count * 4 + src.entries.names.size() + src.texts.size() + kPrcBlockExtra;
  if (size > kPrcMaxBytes) return _failText(kStatusOutOfMemory, kTooMany, {"text"});
  auto* block = static_cast<uint8_t*>(MemAlloc(kPrcOwner, static_cast<uint32_t>(size)));
  if (block == nullptr) return _fail(kStatusOutOfMemory, kStrEmpty);
  std::memset(block, 0, size);
  size_t off = 0;
  CompiledProc p{};
  p.block = block;
  p.gosub = reinterpret_cast<uint16_t*>(block + off);
  off += kPrcGosubDepth * 2;
  p.statements = reinterpret_cast<ProcStatement*>(block + off);
  if (count != 0) std::memcpy(block + off, src.statements.data(), count * sizeof(ProcStatement));
  off += count * sizeof(ProcStatement);
  p.entryPositions = reinterpret_cast<uint16_t*>(block + off);
  if (entries != 0) std::memcpy(block + off, src.entries.positions.data(), entries * 2);
  off += entries * 2;
  char* names = reinterpret_cast<char*>(block + off);
  std::memcpy(names, src.entries.names.data(), src.entries.names.size());
  p.entryNames = names;
  p.entryNamesLength = static_cast<uint16_t>(src.entries.names.size());
  off += src.entries.names.size();
  char* texts = reinterpret_cast<char*>(block + off);
  std::memcpy(texts, src.texts.data(), src.texts.size());
  p.texts = texts;
  p.textsLength = static_cast<uint16_t>(src.texts.size());
  p.count = static_cast<uint16_t>(count);
  p.entryCount = static_cast<uint16_t>(entries);
  static uint32_t serials = 0;
  p.serial = ++serials;
  *proc = p;
  return kStatusOk;
}

Status _compileLines(const std::vector<std::string>& lines, CompiledProc* proc) {
  // Every procedure that may run EXEC$ needs the runner in its hook slot.
  PrcInstall();
  *proc = CompiledProc{};
  Source src;
  Status status = _firstPass(lines, src);
  if (status == kStatusOk) status = _secondPass(src);
  if (status == kStatusOk) status = _build(src, proc);
  return status;
}

// Reads a file's lines through a stream, one temporary line at a time, so that a long file does
// not depend on the room left in the shared string slots. 164 when the file cannot be opened.
Status _readLines(StrPair path, std::vector<std::string>* lines) {
  uint16_t handle = StreamOpen(path, kStreamNoUpdate | kStreamQuiet | kStreamSkipMark);
  if (handle >= kStreamCount) return kStatusFileNotFound;
  Status status = kStatusOk;
  for (;;) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair line = StreamReadLine(handle, kStreamHere, kStreamLine);
    if (StrIsStatus(line)) {
      Status s = StrStatus(line);
      TmpMark(m);
      if (s != kStatusDiskIo) status = s;  // 130 is the end of the file
      break;
    }
    lines->emplace_back(line.ptr, line.len);
    TmpMark(m);
  }
  StreamClose(handle);
  return status;
}

uint16_t _append(const CompiledProc& proc) {
  uint16_t n = PrcCount();
  if (n >= kPrcIndexLimit || !PrcPut(n, proc)) {
    CompiledProc copy = proc;
    PrcDiscard(&copy, kPrcOwner);
    return ErrSet(1, kModExecCompiler, kStatusInternal, kStatusInternal);
  }
  return n;
}

bool _empty(StrPair s) { return StrIsStatus(s) || s.len == 0; }

// The statement position of an entry in a procedure; 0xFFFF when it defines none of that name.
uint16_t _entryPosition(const CompiledProc& p, StrPair entry) {
  StrPair names{p.entryNames, p.entryNamesLength};
  uint16_t off = 0;
  for (uint16_t k = 0; k < p.entryCount; ++k) {
    uint16_t end = off;
    while (end < names.len && names.ptr[end] != ',') ++end;
    uint16_t len = static_cast<uint16_t>(end - off);
    if (len == entry.len && std::memcmp(names.ptr + off, entry.ptr, len) == 0) {
      uint16_t pos;
      std::memcpy(&pos, p.entryPositions + k, sizeof pos);
      return pos;
    }
    off = static_cast<uint16_t>(end + 1);
  }
  return 0xFFFF;
}

// The arguments of the entry being run: what its CALL left on the argument stack from base on,
// with their kinds. An entry run any other way (EXEC$, the PrcExec program) has none, so that
// its LOCALVARS never takes the arguments of a function call it runs inside.
FnArgKinds gArgFrame{};

bool _isEmptyArg(StrPair v) { return v.len == 1 && v.ptr[0] == kFnEmptyMarker; }

// A LOCALVARS name with its argument (kind 0 number, 1 string; the empty value of the name's
// kind when the argument is missing or empty), assigned as an assignment statement would: a
// number for a "$" name or a text for another name gives 128.
Status _localAssign(StrPair name, uint16_t kind, uint16_t n, const FnArgKinds& frame) {
  const uint16_t nameKind = kind == kVarKindStr ? kExpKindString : kExpKindNumber;
  StrPair value = kStrEmpty;
  uint16_t valueKind = nameKind;
  if (n <= frame.Count()) {
    StrPair arg = DynStrGet(kSlotArgs, static_cast<uint16_t>(frame.base + n - 1));
    if (!_isEmptyArg(arg)) {
      // A copy: the assignment may move the string slots the argument lives in.
      value = TmpPush(arg);
      if (StrIsStatus(value)) return StrStatus(value);
      valueKind = frame.kind[n - 1];
    }
  }
  if (valueKind != nameKind) {
    ErrIncidentNote(kStatusIncompatibleTypes, name, true);
    return ErrSet(1, kModExecCompiler, kStatusIncompatibleTypes, kStatusIncompatibleTypes);
  }
  if (value.len == 0 && nameKind == kExpKindNumber) value = NumToBin(0);
  return VarAssign(name, value);
}

// _localAssign of a number name through its kept lookup: a number argument (or none) is read
// where it lies and assigned as a number; false leaves the name to _localAssign (a text, an
// argument of another kind, or a stack without room for the copies the usual way makes).
bool _localAssignNumber(StrPair name, uint16_t n, const FnArgKinds& frame, VarFound* found, Status* status) {
  int64_t number = 0;
  if (n <= frame.Count()) {
    StrPair arg = DynStrGet(kSlotArgs, static_cast<uint16_t>(frame.base + n - 1));
    if (!_isEmptyArg(arg)) {
      if (frame.kind[n - 1] != kExpKindNumber || arg.len != sizeof number) return false;
      std::memcpy(&number, arg.ptr, sizeof number);
    }
  }
  // Two copies of 8 bytes the usual way makes: of the argument (or of the 0 that stands for
  // none), and the assignment's of the value.
  if (!TmpHasRoom(2, 2 * sizeof number)) return false;
  *status = VarAssignNumberKept(name, number, found);
  return true;
}

// Where the search for an entry (without a file) ended, and the state of the table it searched:
// its count and the serial of its newest procedure. Procedures are only appended (each with a
// serial never given before) or removed, so while the count and the newest serial are the same
// the table is too, and the search would end at the same place.
// While the table's generation is the one kept, not even those are read again: the procedure
// found is used as it was copied.
struct PrcEntryFound {
  uint16_t procs = 0;
  uint32_t newest = 0;
  uint16_t index = 0;
  uint32_t serial = 0;  // of the procedure found; 0: nothing kept
  uint16_t position = 0;
  uint32_t table = 0;   // VarTableGeneration of the procedures when proc was copied
  CompiledProc proc{};
};

// Runs an entry with frame as the arguments its LOCALVARS takes (PrcCallEntry's steps); found,
// when given, keeps where the search for the entry ended.
Status _callEntry(StrPair entry, StrPair file, uint16_t flags, const FnArgKinds& frame,
                  PrcEntryFound* found = nullptr);

// The serial of the newest loaded procedure; 0 when none is loaded.
uint32_t _newestSerial(uint16_t count) {
  CompiledProc p;
  return count != 0 && PrcGet(static_cast<uint16_t>(count - 1), &p) ? p.serial : 0;
}

uint16_t _findByBlock(const void* block) {
  for (uint16_t i = PrcCount(); i-- > 0;) {
    CompiledProc p;
    if (PrcGet(i, &p) && p.block == block) return i;
  }
  return 0xFFFF;
}

}  // namespace

// Statement codes --------------------------------------------------------------------------------

StrPair PrcKeyword(uint16_t code) {
  if (code == 0 || code > kKeywordCount) return kStrEmpty;
  return StrPairView(_keywords()[code - 1]);
}

uint16_t PrcKeywordCode(StrPair word) {
  if (StrIsStatus(word)) return 0;
  return _keywordCode(StrView(word));
}

StrPair PrcStatementList() {
  static const std::string list = [] {
    std::string s(kPrcStatementNames);
    for (char& c : s) {
      if (c == ',') c = '\0';
    }
    return s;
  }();
  return StrPairView(list);
}

// Compiling and the table -------------------------------------------------------------------------

Status PrcCompileText(StrPair text, CompiledProc* proc) {
  if (StrIsStatus(text)) return StrStatus(text);
  std::vector<std::string> lines;
  std::string_view all = StrView(text);
  while (!all.empty()) {
    size_t lf = all.find('\n');
    lines.emplace_back(all.substr(0, lf));
    all = lf == std::string_view::npos ? std::string_view() : all.substr(lf + 1);
  }
  return _compileLines(lines, proc);
}

Status PrcCompile(uint16_t slot, uint16_t first, uint16_t count, CompiledProc* proc) {
  std::vector<std::string> lines;
  for (uint16_t i = 0; i < count; ++i) {
    StrPair line = DynStrGet(slot, static_cast<uint16_t>(first + i));
    lines.emplace_back(StrView(line));
  }
  return _compileLines(lines, proc);
}

Status PrcDiscard(CompiledProc* proc, uint16_t owner) {
  if (proc->block == nullptr) return kStatusOk;
  Status status = MemFree(owner, proc->block);
  *proc = CompiledProc{};
  return status;
}

uint16_t PrcLoad(StrPair file) {
  if (_empty(file)) return _fail(kStatusFileNotFound, _lit("PrcLoad: (no file)"));
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair name = TmpPush(file);
  StrPair folders = TmpPush(DynStrGet(kSlotIdentity, kIdentDefaultFolders));
  StrPair path = AppFileSearch(folders, name);
  std::vector<std::string> lines;
  Status status = _empty(path) ? kStatusFileNotFound : _readLines(path, &lines);
  if (status == kStatusOk && lines.empty()) status = kStatusFileNotFound;
  if (status != kStatusOk) {
    status = _fail(status, name);
    TmpMark(m);
    return status;
  }
  TmpMark(m);
  CompiledProc proc;
  status = _compileLines(lines, &proc);
  if (status != kStatusOk) return status;
  return _append(proc);
}

uint16_t PrcLoadText(StrPair text) {
  CompiledProc proc;
  Status status = PrcCompileText(text, &proc);
  if (status != kStatusOk) return status;
  return _append(proc);
}

Status PrcFree(uint16_t index, uint16_t owner) {
  if (index >= kPrcIndexLimit) return index;
  CompiledProc p;
  if (!PrcGet(index, &p)) return ErrSet(1, kModExecCompiler, kStatusInternal, kStatusInternal);
  Status status = MemFree(owner, p.block);
  Status removed = VarTableRemove(kTabProcs, index);
  return status != kStatusOk ? status : removed;
}

Status PrcUnload(uint16_t index) { return PrcFree(index, kPrcOwner); }

uint16_t PrcCount() { return VarTableCount(kTabProcs, kVarTableCountOf); }

bool PrcGet(uint16_t index, CompiledProc* out) {
  const void* p = VarTableAt(kTabProcs, index);
  if (p == nullptr) return false;
  std::memcpy(out, p, sizeof *out);
  return true;
}

bool PrcPut(uint16_t index, const CompiledProc& proc) {
  return VarTableSet(kTabProcs, index, &proc, sizeof proc) != nullptr;
}

StrPair PrcText(const CompiledProc& proc, uint16_t n) {
  if (n == 0 || n > proc.count) return kStrEmpty;
  uint16_t off = 0;
  for (uint16_t k = 1; k < n; ++k) {
    while (off < proc.textsLength && proc.texts[off] != '\0') ++off;
    ++off;
  }
  uint16_t end = off;
  while (end < proc.textsLength && proc.texts[end] != '\0') ++end;
  return StrPair{proc.texts + off, static_cast<uint16_t>(end - off)};
}

// Calls -------------------------------------------------------------------------------------------

void PrcInstall() { HookInstall<kHookProcRunner>(&PrcCallEntry); }

Status PrcCallEntry(StrPair entry, StrPair file, uint16_t flags) {
  FnArgKinds none{};
  none.base = DynStrCount(kSlotArgs);
  return _callEntry(entry, file, flags, none);
}

namespace {

Status _callEntry(StrPair entry, StrPair file, uint16_t flags, const FnArgKinds& frame, PrcEntryFound* kept) {
  uint16_t m = TmpMark(kTmpCurrent);
  VarScope scope = VarSnapshot();
  bool withEntry = !_empty(entry);
  bool withFile = !_empty(file);
  CompiledProc run{};
  // The procedures are as they were when the entry was found: it is where it was (a CALL in a
  // loop), and its name is not read.
  bool found = kept != nullptr && withEntry && !withFile && kept->serial != 0 &&
               kept->table == VarTableGeneration(kTabProcs);
  if (found) {
    run = kept->proc;
    run.position = kept->position;
  }
  // Keep our own copies: the caller's texts may live in a string slot.
  if (!found) entry = withEntry ? TmpPush(entry) : kStrEmpty;
  const void* loaded = nullptr;
  if (withFile) {
    uint16_t index = PrcLoad(file);
    if (index >= kPrcIndexLimit) {
      TmpMark(m);
      return index;
    }
    CompiledProc p;
    PrcGet(index, &p);
    loaded = p.block;
  } else if (!withEntry) {
    TmpMark(m);
    return ErrSet(1, kModExecCompiler, kStatusSyntaxError, kStatusSyntaxError);
  }

  Status status = kStatusOk;
  const uint16_t count = PrcCount();
  if (!found && kept != nullptr && withEntry && !withFile && kept->serial != 0 && kept->procs == count &&
      kept->newest == _newestSerial(count) && PrcGet(kept->index, &run) && run.serial == kept->serial) {
    kept->table = VarTableGeneration(kTabProcs);
    kept->proc = run;
    run.position = kept->position;
    found = true;
  }
  for (uint16_t i = count; i-- > 0 && !found;) {
    CompiledProc p;
    if (!PrcGet(i, &p)) continue;
    if (!withEntry) {
      run = p;
      run.position = 0;
      found = true;
    } else if (uint16_t pos = _entryPosition(p, entry); pos != 0xFFFF) {
      run = p;
      run.position = pos;
      found = true;
      if (kept != nullptr && !withFile && p.serial != 0) {
        *kept = PrcEntryFound{count, _newestSerial(count), i, p.serial, pos, VarTableGeneration(kTabProcs), p};
      }
    }
  }
  if (!found) {
    ErrIncidentNote(kStatusSyntaxError, entry, true);
    status = ErrSet(1, kModExecCompiler, kStatusSyntaxError, kStatusSyntaxError);
  } else {
    uint16_t runFlags = static_cast<uint16_t>((run.position == 0 ? kPrcRunRestore : 0) | (flags & kPrcRunValue));
    const FnArgKinds outer = gArgFrame;
    gArgFrame = frame;
    status = PrcRun(run, runFlags);
    gArgFrame = outer;
  }

  if (loaded != nullptr) {
    uint16_t index = _findByBlock(loaded);
    Status freed = index == 0xFFFF ? kStatusInternal : PrcFree(index, kPrcOwner);
    if (status == kStatusOk) status = freed;
  }
  if (flags & kPrcRunRestore) {
    Status restored = VarRestore(scope);
    if (status == kStatusOk) status = restored;
  }
  TmpMark(m);
  return status;
}

}  // namespace

// The parts of a CALL's text before its arguments are run: entry, file, whether the call's
// variables go at its end, and the inside of its argument group. A head whose entry and file
// are plain names and which gives no third item depends on nothing but its text.
struct PrcCallHead {
  std::string entry;
  std::string file;
  std::string inside;
  bool local = true;
  bool group = false;
  // The numeric form of a group that is one plain numeric expression, looked for once the
  // group has run the usual way: its one argument is worked out without the value stack. It
  // follows its text as any numeric form does; a form gone stale is looked for again.
  mutable ExpNumFormRef numeric;
  mutable bool numericTried = false;
  // Where the entry was found last time, for as long as the loaded procedures are the same.
  mutable PrcEntryFound found;
};

namespace {

// Works out the head of a CALL (texts in the temporary area); *constant tells whether the
// answer may be kept for the same text.
Status _callHead(StrPair text, StrPair* entry, StrPair* file, StrPair* inside, bool* local, bool* group, bool* constant) {
  text = StrTrim(text, kTrimBoth);
  uint16_t blank = StrFindChar(text, ' ', kQuoteSkip);
  StrPair head = blank == kNotFound ? text : StrMid(text, 0, blank);
  StrPair args = blank == kNotFound ? kStrEmpty : StrTrim(StrMid(text, blank, 0xFFFF), kTrimBoth);

  uint16_t items = StrListCount(head, ',');
  *local = items < 3 || ExpEvalInt(StrListItem(head, ',', 3)) != 0;
  StrPair entryText = StrTrim(StrListItem(head, ',', 1), kTrimBoth);
  StrPair fileText = StrTrim(StrListItem(head, ',', 2), kTrimBoth);
  *entry = ExpEvalIfStr(entryText);
  *file = ExpEvalIfStr(fileText);
  if (StrIsStatus(*entry)) return StrStatus(*entry);
  if (StrIsStatus(*file)) return StrStatus(*file);
  // An entry or file taken as it stands is the very text of the head.
  *constant = items < 3 && entry->ptr == entryText.ptr && file->ptr == fileText.ptr;
  *group = args.len != 0;
  // The group is written "(a;b)"; its inside is an argument list of an expression call.
  *inside = args;
  if (args.len >= 2 && args.ptr[0] == '(' && args.ptr[args.len - 1] == ')') {
    *inside = StrMid(args, 1, static_cast<uint16_t>(args.len - 2));
  }
  return kStatusOk;
}

}  // namespace

Status PrcCallStmt(StrPair text) { return PrcCallStmtKept(text, nullptr); }

Status PrcCallStmtKept(StrPair text, PrcCallHeadRef* kept) {
  if (StrIsStatus(text)) return StrStatus(text);
  uint16_t m = TmpMark(kTmpCurrent);
  // Held for the whole call: a nested run may drop the kept head of its own statement.
  PrcCallHeadRef held = kept != nullptr ? *kept : nullptr;
  StrPair entry, file, inside;
  bool local = true, hasGroup = false;
  if (held != nullptr) {
    entry = StrPairView(held->entry);
    file = StrPairView(held->file);
    inside = StrPairView(held->inside);
    local = held->local;
    hasGroup = held->group;
  } else {
    bool constant = false;
    Status st = _callHead(text, &entry, &file, &inside, &local, &hasGroup, &constant);
    if (st != kStatusOk) {
      TmpMark(m);
      return st;
    }
    if (kept != nullptr && constant) {
      auto made = std::make_shared<PrcCallHead>();
      made->entry.assign(entry.ptr, entry.len);
      made->file.assign(file.ptr, file.len);
      made->inside.assign(inside.ptr, inside.len);
      made->local = local;
      made->group = hasGroup;
      *kept = made;
      held = made;
    }
  }

  const uint16_t depth = DynStrCount(kSlotArgs);
  Status status = kStatusOk;
  FnArgKinds kinds{};
  kinds.base = depth;
  int64_t number = 0;
  if (hasGroup && held != nullptr && held->numeric != nullptr && ExpNumRun(*held->numeric, &number)) {
    // Pushed as the usual evaluation pushes a number argument: its 8 bytes (as NumToBin writes
    // them), of kind number; the stack is checked to have room for the copy that makes.
    std::array<char, kNumBinSize> bytes{};
    const auto bits = static_cast<uint64_t>(number);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
    status = TmpHasRoom(1, kNumBinSize) ? DynStrPush(kSlotArgs, StrPair{bytes.data(), kNumBinSize}) : kStatusOutOfMemory;
    if (status == kStatusOk) {
      kinds.kind[0] = kExpNumber;
      kinds.bytes = 2;
    }
  } else if (hasGroup) {
    if (held != nullptr && held->numeric != nullptr && ExpNumStale(*held->numeric)) held->numericTried = false;
    // The argument text is kept lexed like any expression text, for the next run of this CALL.
    const uint16_t keptDepth = ExpKeptDepth();
    ExpLexState prepared = ExpLexKept(inside);
    status = prepared.status;
    const StrPair args{prepared.text, prepared.length};
    // An argument past the last one a call can pass would be dropped unseen: refuse it. (The
    // item exists when the answer is a part of the text itself.)
    StrPair surplus = status == kStatusOk ? ExpSkipArgs(args, kFnMaxArgs + 1) : kStrEmpty;
    if (surplus.ptr >= args.ptr && surplus.ptr <= args.ptr + args.len) {
      ErrIncidentNote(kStatusSyntaxError, _lit(kTooManyArgs), true);
      status = ErrSet(1, kModExecCompiler, kStatusSyntaxError, kStatusSyntaxError);
    }
    if (status == kStatusOk) status = FnArgsEval(args, kFnMaxArgs, &kinds);
    ExpKeptRelease(keptDepth);
    if (held != nullptr && !held->numericTried && status == kStatusOk) {
      held->numericTried = true;
      held->numeric = ExpNumCompile(ExpKeptFind(inside));
    }
  }
  if (status == kStatusOk) {
    status = _callEntry(entry, file, local ? kPrcRunRestore : 0, kinds, held != nullptr ? &held->found : nullptr);
  }
  if (status == kStatusOk && DynStrCount(kSlotArgs) != depth) {
    ErrIncidentNote(kStatusSyntaxError, _lit("LOCALVARS"), true);
    status = ErrSet(1, kModExecCompiler, kStatusSyntaxError, kStatusSyntaxError);
  }
  // Whatever happened, the caller's next CALL must not find these arguments.
  DynStrPopTo(kSlotArgs, depth);
  TmpMark(m);
  return status;
}

// The names of a LOCALVARS statement with their kinds, in list order; they depend on nothing
// but the statement's text.
struct PrcLocalNames {
  std::vector<std::string> names;
  std::vector<uint16_t> kinds;
  // The lookup of each name, kept across calls (each checked by the store when used).
  mutable std::vector<VarFound> found;
};

Status PrcLocalVars(StrPair list) { return PrcLocalVarsKept(list, nullptr); }

Status PrcLocalVarsKept(StrPair list, PrcLocalNamesRef* kept) {
  if (StrIsStatus(list)) return StrStatus(list);
  uint16_t m = TmpMark(kTmpCurrent);
  // Held for the whole statement: an assignment offered to a hook may run other procedures.
  PrcLocalNamesRef held = kept != nullptr ? *kept : nullptr;
  if (held == nullptr) {
    auto made = std::make_shared<PrcLocalNames>();
    const uint16_t count = StrListCount(list, ',');
    for (uint16_t n = 1; n <= count; ++n) {
      StrPair name = StrTrim(StrListItem(list, ',', n), kTrimBoth);
      made->names.emplace_back(StrView(name));
      made->kinds.push_back(VarKindOf(name));
    }
    made->found.assign(made->names.size(), VarFound{0, kVarNoIndex, 0, 0});
    TmpMark(m);
    held = made;
    if (kept != nullptr) *kept = made;
  }
  // The run's arguments are taken once: a second LOCALVARS of the same run finds none.
  const FnArgKinds frame = gArgFrame;
  gArgFrame.bytes = 0;
  const auto names = static_cast<uint16_t>(held->names.size());
  Status status = kStatusOk;
  if (frame.Count() > names) {
    ErrIncidentNote(kStatusSyntaxError, _lit("LOCALVARS"), true);
    status = ErrSet(1, kModExecCompiler, kStatusSyntaxError, kStatusSyntaxError);
  }
  // The first argument goes to the first name; names past the last argument get their empty value.
  for (uint16_t n = 1; n <= names && status == kStatusOk; ++n) {
    StrPair name = StrPairView(held->names[n - 1]);
    uint16_t kind = held->kinds[n - 1];
    if (kind != kVarKindInt && kind != kVarKindStr && kind != kVarKindNum) {
      ErrIncidentNote(kStatusIncompatibleTypes, name, true);
      status = ErrSet(1, kModExecCompiler, kStatusIncompatibleTypes, kStatusIncompatibleTypes);
    } else if (kind == kVarKindStr || !_localAssignNumber(name, n, frame, &held->found[n - 1], &status)) {
      // The usual assignment leaves its copies on the stack (a number's kept way leaves none).
      const TmpScope step;
      status = _localAssign(name, kind, n, frame);
    }
  }
  if (frame.Count() != 0) {
    Status popped = DynStrPopTo(kSlotArgs, frame.base);
    if (status == kStatusOk) status = popped;
  }
  TmpMark(m);
  return status;
}

// The PrcExec program ------------------------------------------------------------------------------

Status PrcRunProgram(StrPair command, PrcInitFn init) {
  if (StrIsStatus(command)) return StrStatus(command);
  uint16_t m = TmpMark(kTmpCurrent);
  command = TmpPush(command);
  if (init != nullptr) init();

  Status status = kStatusOk;
  uint16_t items = StrListCount(command, ',');
  for (uint16_t n = 3; n <= items && status == kStatusOk; ++n) {
    uint16_t step = TmpMark(kTmpCurrent);
    status = ExpRunFile(StrNormalize(StrListItem(command, ',', n)), kExpRunMustExist);
    TmpMark(step);
  }

  StrPair files = StrTrim(StrListItem(command, ',', 1), kTrimBoth);
  StrPair entry = StrTrim(StrListItem(command, ',', 2), kTrimBoth);
  const uint16_t before = PrcCount();
  if (status == kStatusOk) {
    for (uint16_t n = StrListCount(files, ';'); n >= 2 && status == kStatusOk; --n) {
      uint16_t index = PrcLoad(StrTrim(StrListItem(files, ';', n), kTrimBoth));
      if (index >= kStatusFatal) status = index;
    }
  }
  if (status == kStatusOk) {
    status = PrcCallEntry(entry, StrTrim(StrListItem(files, ';', 1), kTrimBoth), kPrcRunRestore);
  }
  while (PrcCount() > before) {
    Status freed = PrcUnload(static_cast<uint16_t>(PrcCount() - 1));
    if (freed != kStatusOk) {
      if (status == kStatusOk) status = freed;
      break;
    }
  }
  if (gCoreDoors.prc.pumpMessages != nullptr) gCoreDoors.prc.pumpMessages();
  TmpMark(m);
  return status;
}

}  // namespace rt
