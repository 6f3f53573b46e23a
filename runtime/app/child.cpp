// Child programs over the platform's processes. A child is started from an argument list, never
// through a shell, so that nothing in a menu command is read as a shell word; the command is one
// argument and the child's option reader sees it as one quoted value. The connection travels in
// a file that only this child is named (in its environment, not on its command line, which
// every user of the machine can read).
#include "runtime/app/child.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/proc.h"
#include "platform/winfront.h"
#include "runtime/app/appmain.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/sqllogin.h"

namespace rt {
namespace {

// A slot's child. A program that ends leaves its children running, as they were started to
// outlive the menu that chose them: the holder gives its child up instead of killing it.
struct ChildSlot {
  plat::ProcHandle process;
  std::string handOff;  // the child's hand-off file, until the child has ended
  ChildSlot() = default;
  ChildSlot(const ChildSlot&) = delete;
  ChildSlot& operator=(const ChildSlot&) = delete;
  ~ChildSlot() { process.Release(); }
};

void _handOffsOfEndedDelete();

struct ChildSlots {
  std::array<ChildSlot, kChildSlotCount> slots;
  uint16_t used = 0;  // the highest slot ever taken, plus one
  // A program that leaves by any way that runs its exit handlers (an assertion, a fatal box)
  // still takes the hand-offs of its ended children with it.
  ~ChildSlots() { _handOffsOfEndedDelete(); }
};

ChildSlots gChildren;

std::string _text(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

// The name of an option word ("/PASSW='x'" gives "PASSW"); "" for a word that is no option.
std::string _optionName(StrPair word) {
  std::string_view w = StrView(word);
  size_t start = 0;
  while (start < w.size() && (w[start] == '/' || w[start] == '-')) ++start;
  if (start == 0) return {};
  size_t end = w.find_first_of("=:", start);
  std::string name(w.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// The words of a stored command line: split at blanks outside quoted parts, each word as it
// stands (its quotes kept), so that a value holding a blank or a '/' stays one quoted value.
std::vector<std::string> _words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    word += c;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Whether a word holds the password key anywhere the option reader would find one (such as
// after a '/' inside an unquoted value): such a word never goes onto a child's command line.
bool _holdsPasswordKey(const std::string& word) {
  std::string upper = word;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  TmpScope scope;
  const bool found = StrParamFind(StrPairOf(upper), CmdOptionName(kCmdPassw), 0) != kNotFound2;
  return found;
}

// A child that ended before it read its hand-off (it failed early, or was killed) must not
// leave the password file behind; one that read it has deleted it already.
void _slotFree(ChildSlot& slot) {
  if (!slot.handOff.empty()) unlink(slot.handOff.c_str());
  slot.handOff.clear();
}

// The hand-offs of children that ended without taking theirs (a child that failed or was
// killed before its start-up read it); a child still running takes its own, even after we end.
void _handOffsOfEndedDelete() {
  for (uint16_t i = 0; i < gChildren.used; ++i) {
    ChildSlot& slot = gChildren.slots[i];
    if (slot.handOff.empty()) continue;
    if (slot.process.valid() && slot.process.Running()) continue;
    _slotFree(slot);
  }
}

Status _spawnFailed(int error, const std::string& handOff) {
  if (!handOff.empty()) unlink(handOff.c_str());
  TmpScope scope;
  std::string note = std::string("child program not started: ") + std::strerror(error);
  ErrIncidentNote(kStatusChildExecError, StrMake(note.data(), static_cast<uint16_t>(note.size())), true);
  return kStatusChildExecError;
}

}  // namespace

// Starting ------------------------------------------------------------------------------------------

StrPair ChildRunOption(StrPair command) {
  if (StrIsStatus(command)) return command;
  std::string_view text = StrView(command);
  const bool apostrophe = text.find('\'') != std::string_view::npos;
  const bool doubleQuote = text.find('"') != std::string_view::npos;
  if ((apostrophe && doubleQuote) || text.find('\0') != std::string_view::npos) {
    // Either quote mark would end the value early and let the rest of the command pass for
    // options of the child's own.
    ErrIncidentNote(kStatusChildExecError,
                    _lit("a command holding both kinds of quote mark cannot be run as a child program"), true);
    return StrMake(nullptr, kStatusChildExecError);
  }
  const char quote = apostrophe ? '"' : '\'';
  uint16_t m = TmpMark(kTmpCurrent);
  std::string option = "/" + _text(CmdOptionName(kCmdRun)) + ":" + quote + std::string(text) + quote;
  if (option.size() > 0xFFFF) {
    TmpMark(m);
    return StrMake(nullptr, kStatusChildExecError);
  }
  return TmpReturn(m, StrMake(option.data(), static_cast<uint16_t>(option.size())));
}

StrPair ChildParentOptions() {
  StrPair line = CmdLine();
  if (StrIsStatus(line)) return kStrEmpty;
  TmpScope scope;
  const std::string password = _text(CmdOptionName(kCmdPassw));
  const std::string run = _text(CmdOptionName(kCmdRun));
  const std::string input = _text(CmdOptionName(kCmdInput));
  std::string options;
  std::vector<std::string> words = _words(StrView(line));
  // Word 1 is our own executable.
  for (size_t n = 1; n < words.size(); ++n) {
    const std::string& word = words[n];
    const std::string name = _optionName(StrPairOf(word));
    // The password travels in the hand-off only; the child has a run command of its own; and a
    // command file would be replayed again by every child, doing its work once more each time.
    if (name.empty() || name == password || name == run || name == input) continue;
    if (_holdsPasswordKey(word)) continue;
    if (!options.empty()) options += ' ';
    options += word;
  }
  if (options.size() > 0xFFFF) return kStrEmpty;
  return scope.Keep(StrMake(options.data(), static_cast<uint16_t>(options.size())));
}

Status ChildSpawn(StrPair executable, StrPair runOption, StrPair parentOptions) {
  if (StrIsStatus(executable)) return StrStatus(executable);
  if (StrIsStatus(runOption)) return StrStatus(runOption);
  uint16_t slot = 0;
  while (slot < gChildren.used && gChildren.slots[slot].process.valid()) ++slot;
  if (slot == kChildSlotCount) {
    // Children that ended since the last count still hold their slots: count before refusing.
    ChildRunningCount();
    slot = 0;
    while (slot < gChildren.used && gChildren.slots[slot].process.valid()) ++slot;
  }
  if (slot == kChildSlotCount) {
    ErrIncidentNote(kStatusDataOutBound, _lit("32 child programs are running already"), true);
    return kStatusDataOutBound;
  }

  plat::ProcOptions options;
  // Each child reads its own input (a headless child its own script), never ours.
  options.stdinFromNull = true;
  options.environment = plat::HeadlessChildEnvironment();
  std::string handOff;
  StrPair connection = DynStrGet(kSlotIdentity, kIdentConnection);
  if (!StrIsStatus(connection) && connection.len != 0) {
    uint16_t m = TmpMark(kTmpCurrent);
    Status s = sqlRunParamWrite(StrCopy(connection), &handOff);
    TmpMark(m);
    if (s != kStatusOk) return s;
    options.environment.push_back(std::string(kSqlRunEnv) + "=" + handOff);
  } else {
    // A name of our own environment would hand the child a file that is not its own.
    options.environment.emplace_back(kSqlRunEnv);
  }

  std::vector<std::string> argv{_text(executable), _text(runOption)};
  if (!StrIsStatus(parentOptions)) {
    for (std::string& word : _words(StrView(parentOptions))) argv.push_back(std::move(word));
  }
  int error = 0;
  plat::ProcHandle process = argv.front().empty() ? plat::ProcHandle{} : plat::ProcSpawn(argv, options, &error);
  if (!process.valid()) return _spawnFailed(error != 0 ? error : ENOENT, handOff);
  gChildren.slots[slot].process = std::move(process);
  gChildren.slots[slot].handOff = handOff;
  if (slot == gChildren.used) ++gChildren.used;
  return kStatusOk;
}

Status ChildProgramRun(StrPair command) {
  TmpScope scope;
  const ProgCommand parsed = ProgKindParse(command);
  const uint16_t kind = ProgCodeKind(parsed.code);
  Status s = kStatusFeatureRemoved;
  StrPair output = CmdOption(kCmdOutput);
  if (ProgCodeStatus(parsed.code) != kStatusOk) {
    // Run here, where the parse gives its answer to the user at once.
  } else if (output.len != 0) {
    StreamAppendLine(output, command);
  } else if (VarSysGet(kSysOutHnd) != 0 || kind == kProgHelp || kind == kProgFontSet) {
  } else if (plat::FrontEndOwnsTerminal()) {
    // One screen and one keyboard: the command takes them over in this process, as a child
    // would in a window of its own.
  } else {
    const std::string self = plat::ProcSelfPath();
    StrPair runOption = ChildRunOption(command);
    StrPair options = ChildParentOptions();
    s = ChildSpawn(StrFromText(self.c_str()), runOption, options);
  }
  return s;
}

// Running children ---------------------------------------------------------------------------------

uint16_t ChildRunningCount() {
  uint16_t running = 0;
  for (uint16_t i = 0; i < gChildren.used; ++i) {
    plat::ProcHandle& process = gChildren.slots[i].process;
    if (!process.valid()) continue;
    if (process.Running()) {
      ++running;
    } else {
      process = plat::ProcHandle{};  // reaped already: nothing is killed
      _slotFree(gChildren.slots[i]);
    }
  }
  return running;
}

int32_t ChildPid(uint16_t slot) {
  if (slot >= kChildSlotCount || !gChildren.slots[slot].process.valid()) return 0;
  return gChildren.slots[slot].process.pid();
}

void ChildProgramsEnd() { _handOffsOfEndedDelete(); }

// Installing --------------------------------------------------------------------------------------

void ChildProgramsInstall() {
  if (gAppChildProgramRun == nullptr) gAppChildProgramRun = &ChildProgramRun;
  if (gAppChildRunningCount == nullptr) gAppChildRunningCount = &ChildRunningCount;
}

void ChildReset() {
  for (ChildSlot& slot : gChildren.slots) {
    slot.process = plat::ProcHandle{};  // kills a running one
    _slotFree(slot);
  }
  gChildren.used = 0;
}

}  // namespace rt
