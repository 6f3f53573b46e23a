// Report runs. A run's texts live in one block of the devices module for the run's length; its
// layout lines sit in string slot 8 above whatever the slot held and go when it ends. The slots
// that other work shares with a run (30 for the current text line, the line queue 37) are
// measured on entry and cut back to that depth on every way out.
#include "runtime/output/reportrun.h"

#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "runtime/core/apppath.h"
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
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/screens/progress.h"

namespace rt {

namespace {

constexpr uint16_t kMainScanFlags = 0x10;
// A round of the record loop that leaves one of these bits in the run's flags is the last one. The
// status it reached is kept.
constexpr uint16_t kLoopStopFlags = 0x7800;
// _AUXSTAT bits a run leaves cleared: 1 keeps the totals between records, 2 and 4 are the
// launcher's.
constexpr uint16_t kAuxStatReportBits = 1 | 2 | 4;
constexpr uint16_t kAuxStatKeepTotals = 1;
constexpr uint16_t kKeyPrefixFilterTexts = 2;

// Copies a temporary text into a string of its own, so that it outlives the TmpMark that releases
// the temporaries.
std::string _str(StrPair p) { return std::string(StrView(p)); }

uint16_t _currentFile() {
  uint16_t n = 0;
  return DataFileValid(kDictCurrentFile, &n) ? n : 0;
}

// Cuts a slot back to depth, taking entries off its end (also for the queues, whose front
// belongs to whoever queued before the run).
void _cutTo(uint16_t slot, uint16_t depth) {
  for (uint16_t n = DynStrCount(slot); n > depth; --n) DynStrDelete(slot, static_cast<uint16_t>(n - 1));
}

// Holds the two depths for the length of a scope. It is declared first in ReportExecute and
// ReportPrintFile, so its destructor runs after all their other work, early returns included, and
// takes off whatever that work left above the depths.
class SlotDepthKeep {
 public:
  SlotDepthKeep() : saved_(DynStrCount(kSlotSaved)), lines_(DynStrCount(kSlotFileLines)) {}
  ~SlotDepthKeep() {
    _cutTo(kSlotSaved, saved_);
    _cutTo(kSlotFileLines, lines_);
  }
  SlotDepthKeep(const SlotDepthKeep&) = delete;
  SlotDepthKeep& operator=(const SlotDepthKeep&) = delete;

 private:
  uint16_t saved_;
  uint16_t lines_;
};

// The lines of a file (kind 0: unchanged), read through a slot and taken back off it; false when
// the file gives none.
bool _fileLines(StrPair name, uint16_t slot, std::deque<std::string>* lines, bool front) {
  const uint16_t depth = DynStrCount(slot);
  // The lines arrive above the depth measured before, so line i of the file is entry depth + i.
  // Entries already in the slot are neither read nor cut.
  const uint16_t n = ParmReadLinesTo(name, 0, 0, slot);
  if (n == kParmNone || n == 0) {
    _cutTo(slot, depth);
    return false;
  }
  std::deque<std::string> read;
  for (uint16_t i = 0; i < n; ++i) {
    // One mark per line, so a long file does not pile up a temporary for every line.
    uint16_t m = TmpMark(kTmpCurrent);
    read.push_back(_str(DynStrGet(slot, static_cast<uint16_t>(depth + i))));
    TmpMark(m);
  }
  _cutTo(slot, depth);
  if (front) {
    lines->insert(lines->begin(), read.begin(), read.end());
  } else {
    lines->insert(lines->end(), read.begin(), read.end());
  }
  return true;
}

// The file a directive names: its second word, a string expression or a plain name.
std::string _directiveFile(std::string_view rest) {
  size_t b = rest.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::string();
  size_t e = rest.find(' ', b);
  size_t word = rest.find_first_not_of(' ', e == std::string_view::npos ? rest.size() : e);
  if (word == std::string_view::npos) return std::string();
  // The name runs to the end of the line, not to the next blank, so an expression may contain
  // blanks. ":WORD  NAME.PPN " has its first blank at 5 and the name at 7, and gives "NAME.PPN". A
  // directive without a second word gives "", and so does an expression that fails.
  std::string_view name = rest.substr(word);
  size_t end = name.find_last_not_of(" \t");
  name = name.substr(0, end + 1);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair value = ExpEvalIfStr(StrPairView(name));
  std::string out = StrIsStatus(value) ? std::string() : _str(StrTrim(value, kTrimBoth));
  TmpMark(m);
  return out;
}

// Evaluates a condition and drops its temporaries. Callers take 1 as true and 0 as false; high
// values are failures, and each caller sets its own bound for them.
Status _condition(StrPair text) {
  uint16_t m = TmpMark(kTmpCurrent);
  Status st = ExpEvalCond(text);
  TmpMark(m);
  return st;
}

Status _scanText(StrPair keyText) { return MsgProgressScanText(keyText); }

// The record loop ---------------------------------------------------------------------------------

Status _mainLoop(ReportRunState* s, StrPair selection, StrPair copies) {
  // Each round finds a record, prints it with its copies, decides whether the next scan has to
  // step on, and then asks the while condition. Without a while condition there is a single round.
  // The status is left for ReportExecute, which turns everything up to kStatusCancelled into
  // success.
  uint16_t scanFlags = kMainScanFlags;
  const uint16_t file = s->file;
  const uint16_t key = file != 0 ? DataFileKey(file) : 0;
  // The page number before the first record. Every copy of every record starts from it again.
  const uint16_t page = s->device.page;
  const bool quiet = StrView(s->progressMode) == "NONE";
  std::string keyFilter;
  if (file != 0) {
    uint16_t m = TmpMark(kTmpCurrent);
    // The default while condition, built by the same call as in ReportRunStateInit. Comparing it
    // with the run's while condition further down tells whether the caller gave one of its own.
    keyFilter = _str(ReportCondItem(kStrEmpty, 3, s->keyText, file));
    TmpMark(m);
  }
  std::string saved;
  Status st = kStatusOk;
  for (;;) {
    // Evaluated again in each round, so the number may depend on the data at hand. It counts the
    // copies beyond the first: 2 prints a record three times, and an empty text prints it once.
    const int16_t extra = copies.len == 0 ? 0 : ExpEvalInt(copies);
    st = kStatusOk;
    // A record condition takes the place of the scan: the loop then tests the condition where the
    // file stands. Scan statuses 0 and 1 mean there is a record to print.
    if (file != 0 && s->recordCondition.len == 0) {
      st = DataFileScanNext(file, scanFlags, selection, s->keyText, quiet ? nullptr : _scanText);
      if (st < 2) {
        uint16_t m = TmpMark(kTmpCurrent);
        saved = _str(BufKeyValue(file, key));
        TmpMark(m);
      }
    }
    bool bodyDone = false;
    if (st < 2) {
      Status rc = _condition(s->recordCondition);
      if (rc >= kStatusCancelled) {
        st = rc;
      } else if (rc == 1) {
        // The counter is wider than the limit, so it can pass 32767 and end the loop.
        for (int32_t copy = 0; copy <= extra; ++copy) {
          s->device.page = page;
          if (TmpReserveCheck(kReportTmpReserve) != kStatusOk) ErrAssert(false, "Out of Memory");
          // Totals start from zero for each copy unless the bit is set. The bit is read every
          // time, because the layout may change it while printing.
          if (!(VarSysGet(kSysAuxStat) & kAuxStatKeepTotals)) {
            uint16_t m = TmpMark(kTmpCurrent);
            Status cls = ExpExecStmt(_lit(kReportTotalsClear));
            TmpMark(m);
            if (cls != kStatusOk) {
              st = cls;
              break;
            }
          }
          s->status = kStatusOk;
          st = ReportBody(s);
          if (st != kStatusOk) break;
          // The body may have moved the file, so before another copy the record is read again by
          // its saved key, and the scan is repeated without kScanAdvance to settle on that record
          // rather than the next. After the last copy the file stays where the body left it.
          if (copy < extra && file != 0) {
            DataFileClosePage(file);
            uint16_t m = TmpMark(kTmpCurrent);
            Status rd = DataFileReadKey(file, key, StrPairView(saved), 0);
            TmpMark(m);
            if (rd != kStatusOk) {
              st = kStatusInternal;
              break;
            }
            DataFileScanNext(file, scanFlags & static_cast<uint16_t>(~kScanAdvance), selection, s->keyText, nullptr);
          }
        }
        bodyDone = st == kStatusOk && (s->flags & kReportFlagPastEnd);
      }
    }
    // The loop moves the file itself only under the default key filter or without a while
    // condition. With a while condition of the caller's own, no advance is asked for here.
    if (bodyDone && file != 0 && (s->whileCondition.len == 0 || StrView(s->whileCondition) == keyFilter)) {
      uint16_t m = TmpMark(kTmpCurrent);
      const bool same = _str(BufKeyValue(file, key)) == saved;
      TmpMark(m);
      // An unchanged key means the body did not move, so the next scan must step past this record
      // or it would be printed again. If the body did move, a step is needed only when the
      // selection rejects the record it stopped on.
      if (same || _condition(selection) == 0) {
        ReportProgress(s);
        scanFlags |= kScanAdvance;
      }
    } else if (bodyDone && file == 0) {
      ReportProgress(s);
    }
    if (s->flags & kLoopStopFlags) break;
    if (st >= kStatusCancelled || s->whileCondition.len == 0) break;
    if (MsgProgressPoll() == kStatusCancelled) {
      st = kStatusCancelled;
      break;
    }
    Status w = _condition(s->whileCondition);
    // A false while condition ends the loop with the status it has. Only a failing one replaces
    // it.
    if (w != 1) {
      if (w >= kStatusCancelled) st = w;
      break;
    }
  }
  // A cancel noted in the flags outranks whatever status the loop ended with.
  if (s->flags & kReportFlagCancel) st = kStatusCancelled;
  return st;
}

}  // namespace

// Run state --------------------------------------------------------------------------------------

Status ReportRunStateInit(ReportRunState* s, StrPair reportFile, StrPair conditions, StrPair selection, StrPair keyText,
                          uint16_t textStream, StrPair progressMode) {
  *s = ReportRunState{};
  ReportFormsReset();
  // A run over a text stream has no data file, which also switches off the default key text and
  // the default key filter.
  s->file = textStream != 0 ? 0 : _currentFile();
  s->textStream = textStream;
  uint16_t m = TmpMark(kTmpCurrent);
  std::string key = _str(keyText);
  // Without a key text, field 1 of the current record serves, less its trailing blanks. It has to
  // be settled before the condition items, since the third may be built from it.
  if (key.empty() && s->file != 0) {
    key = _str(BufFieldText(s->file, 1));
    size_t end = key.find_last_not_of(' ');
    key = end == std::string::npos ? std::string() : key.substr(0, end + 1);
  }
  // The order must match the fields array below, as the texts are paired with the state's fields
  // by position. They are copied to strings first because the temporaries go before the block is
  // allocated.
  const std::string texts[] = {
      _str(reportFile),
      key,
      _str(ReportCondItem(conditions, 1, StrPairView(key), s->file)),
      _str(ReportCondItem(conditions, 2, StrPairView(key), s->file)),
      _str(ReportCondItem(conditions, 3, StrPairView(key), s->file)),
      _str(FmtCondJoin(selection, ReportCondItem(conditions, 4, StrPairView(key), s->file), kStrEmpty)),
      _str(progressMode),
  };
  TmpMark(m);
  uint32_t size = 0;
  for (const std::string& t : texts) size += static_cast<uint32_t>(t.size());
  // At least one byte is asked for, so a null answer can only mean that memory ran out.
  char* block = static_cast<char*>(MemAlloc(kModDevices, size == 0 ? 1 : size));
  if (block == nullptr) return kStatusOutOfMemory;
  s->textBlock = block;
  StrPair* fields[] = {&s->reportFile,      &s->keyText,        &s->startCondition, &s->recordCondition,
                       &s->whileCondition,  &s->detailCondition, &s->progressMode};
  uint32_t at = 0;
  // The fields point into the block and own nothing, so none of them may be used after
  // ReportRunStateFree.
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::memcpy(block + at, texts[i].data(), texts[i].size());
    *fields[i] = StrPair{block + at, static_cast<uint16_t>(texts[i].size())};
    at += static_cast<uint32_t>(texts[i].size());
  }
  // The block already belongs to the state here, so the caller has to free the state after a
  // failure too.
  if (s->reportFile.len == 0) {
    ErrIncidentNote(kStatusFileNotFound, _lit(kReportUndefinedNote), false);
    return kStatusFileNotFound;
  }
  return kStatusOk;
}

// Fits a state whose init failed before the block existed, and a second call frees nothing twice.
void ReportRunStateFree(ReportRunState* s) {
  if (s->textBlock != nullptr) MemFree(kModDevices, s->textBlock);
  s->textBlock = nullptr;
  VarSysSetBits(kSysAuxStat, kAuxStatReportBits, false);
}


// Steps ----------------------------------------------------------------------------------------------

StrPair ReportCondItem(StrPair conditions, uint16_t n, StrPair keyText, uint16_t file) {
  // Items 1 to 4 are the start, record, while and detail conditions. Only the third has a default,
  // and only over a data file.
  StrPair item = StrTrim(StrListItem(conditions, ',', n), kTrimBoth);
  if (n != 3 || item.len != 0 || file == 0) return item;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair literal = ReportLiteral(keyText);
  if (StrIsStatus(literal)) return TmpReturn(m, literal);
  // Keeps the loop on keys that begin with the key text: for AB the limit is ABz, so AB12 passes
  // and AC ends the loop. The IER() part ends it once the status reaches 2, the bound at which the
  // record loop also stops printing.
  std::string filter = "(IER()<" + std::to_string(kKeyPrefixFilterTexts) + "&&KEY$()<=" + _str(literal) + "+'z')";
  return TmpReturn(m, TmpPush(StrPairView(filter)));
}

Status ReportLoad(ReportRunState* s) {
  // Both marks start at the slot's present depth, so a run started inside another puts its lines
  // above the outer run's and cuts only its own.
  s->firstLine = s->endLine = DynStrCount(kSlotReport);
  std::deque<std::string> pending;
  if (!_fileLines(s->reportFile, kSlotFileLines, &pending, false)) {
    ErrIncidentNote(kStatusFileNotFound, s->reportFile, false);
    return kStatusFileNotFound;
  }
  uint16_t includes = 0;
  Status st = kStatusOk;
  while (!pending.empty() && st == kStatusOk) {
    std::string line = std::move(pending.front());
    pending.pop_front();
    bool ordinary = true;
    // A directive has its colon in the sixth column. The word compared includes that colon, and a
    // line with an unknown word is kept as ordinary layout text.
    if (line.size() > 5 && line[5] == ':') {
      std::string_view rest = std::string_view(line).substr(5);
      size_t end = rest.find(' ');
      std::string_view word = rest.substr(0, end);
      if (word == kReportDirectiveInclude) {
        ordinary = false;
        // Counts all the includes of the layout, not their nesting. Included lines are scanned for
        // directives as well, so this is what stops a file that includes itself.
        if (++includes > kReportIncludeMax) {
          std::string note = std::string(kReportIncludeNote) + _str(s->reportFile);
          ErrIncidentNote(kStatusDataOutBound, StrPairView(note), false);
          st = kStatusDataOutBound;
          break;
        }
        // A file that cannot be read is left out.
        const std::string name = _directiveFile(rest);
        if (!name.empty()) _fileLines(StrPairView(name), kSlotFileLines, &pending, true);
      } else if (word == kReportDirectiveDynamic) {
        ordinary = false;
        std::deque<std::string> dynamic;
        const std::string name = _directiveFile(rest);
        if (name.empty() || !_fileLines(StrPairView(name), kSlotWindowTexts, &dynamic, false)) {
          st = 0xFFFF;
          break;
        }
        // These lines go straight to the layout with their prefix and are not searched for
        // directives. Unlike an include, a dynamic file that gives no lines makes the whole load
        // fail.
        for (const std::string& d : dynamic) {
          const std::string text = kReportDynamicPrefix + d;
          if (DynStrSet(kSlotReport, s->endLine, StrPairView(text)) != kStatusOk) {
            st = 0xFFFF;
            break;
          }
          ++s->endLine;
        }
      }
    }
    if (ordinary) {
      st = DynStrSet(kSlotReport, s->endLine, StrPairView(line));
      if (st == kStatusOk) ++s->endLine;
    }
  }
  // A failed load leaves no partial layout behind: the range is empty and the slot is back at its
  // old depth.
  if (st != kStatusOk) {
    _cutTo(kSlotReport, s->firstLine);
    s->endLine = s->firstLine;
  }
  return st;
}

void ReportPdfImage(StrPair reportFile) {
  // Cleared first, so that an image found for an earlier report is not used when this one has
  // none.
  DynStrSet(kSlotRuntime, kReportPdfImageEntry, kStrEmpty);
  uint16_t m = TmpMark(kTmpCurrent);
  const StrPair folders = DynStrGet(kSlotIdentity, kIdentDefaultFolders);
  const std::string folderList = _str(folders);
  const std::string report = _str(AppPathSplit(reportFile, kPathName));
  std::string database = _str(StrUnquote(StrListItem(DynStrGet(kSlotIdentity, kIdentConnection), ',', 2)));
  std::string found;
  auto search = [&](const std::string& name) {
    if (!found.empty() || name.empty()) return;
    found = _str(AppFileSearch(StrPairView(folderList), StrPairView(name)));
  };
  auto imageName = [](const std::string& part) {
    std::string f = kReportPdfImageFormat;
    return f.replace(f.find("%s"), 2, part);
  };
  // The name with the database goes through all the folders before the plain one is tried. For
  // database MAIN and report SALES, MAIN_SALES in the last folder wins over SALES in the first.
  if (!database.empty()) search(imageName(database + "_" + report));
  search(imageName(report));
  if (found.empty()) {
    // A file whose name matches the report's ignoring case, each "@" in it standing for any
    // one character.
    const std::string wanted = imageName(report);
    uint16_t items = StrListCount(StrPairView(folderList), ',');
    // An empty folder list still gets one pass, with an empty folder name.
    for (uint16_t i = 1; i <= (items == 0 ? 1 : items) && found.empty(); ++i) {
      const std::string folder = _str(StrListItem(StrPairView(folderList), ',', i));
      StrPair list = SysFilesList(AppPathConcat(StrPairView(folder), StrPairView(imageName("*"))));
      if (StrIsStatus(list)) continue;
      std::string_view names = StrView(list);
      size_t start = 0;
      // The names in the list are separated by zero bytes. An empty name cannot match, since the
      // lengths have to be equal.
      while (start <= names.size() && found.empty()) {
        size_t end = names.find('\0', start);
        std::string_view name = names.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool match = name.size() == wanted.size();
        for (size_t k = 0; match && k < name.size(); ++k) {
          auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
          // The "@" counts in the name found on disk, not in the one wanted: A@C matches ABC. Only
          // the letters a to z are folded.
          match = name[k] == '@' || up(name[k]) == up(wanted[k]);
        }
        if (match) found = _str(AppPathConcat(StrPairView(folder), StrPairView(name)));
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    }
  }
  TmpMark(m);
  if (!found.empty()) DynStrSet(kSlotRuntime, kReportPdfImageEntry, StrPairView(found));
}

// Runs ---------------------------------------------------------------------------------------------

Status ReportExecute(StrPair deviceText, StrPair reportFile, StrPair conditions, StrPair selection, StrPair keyText,
                     uint16_t textStream, StrPair progressMode, StrPair copies, DeviceDesc* openDevice) {
  SlotDepthKeep depths;
  VarAccumEnsure(_lit(kReportTotals));
  const int16_t aux = VarSysGet(kSysAux);
  // The run starts with this variable at 0, and the caller's value is put back at the end,
  // whatever the outcome.
  VarSysSet(kSysAux, 0);
  ReportRunState s{};
  Status st = ReportRunStateInit(&s, reportFile, conditions, selection, keyText, textStream, progressMode);
  if (st == kStatusOk) ReportPdfImage(s.reportFile);
  if (st == kStatusOk) {
    // Tested before the device is opened, so a run with nothing to print does not open one.
    Status start = _condition(s.startCondition);
    if (start == 0) {
      st = kStatusNoData;
    } else if (start >= kStatusFatal) {
      st = start;
    }
  }
  bool deviceOpen = false;
  bool deviceUsed = false;
  if (st == kStatusOk) {
    if (openDevice != nullptr) {
      // The run works on a copy of the caller's descriptor and hands it back below, even after a
      // failure, so the page and other device state carry on. Finishing and closing remain the
      // caller's task.
      s.device = *openDevice;
      deviceUsed = true;
    } else {
      uint16_t m = TmpMark(kTmpCurrent);
      s.device = DevOpen(deviceText);
      TmpMark(m);
      deviceOpen = s.device.status == kStatusOk;
    }
    st = s.device.status;
  }
  if (st == kStatusOk) st = ReportLoad(&s);
  if (st == kStatusOk) {
    const bool quiet = StrView(s.progressMode) == "NONE";
    ReportProgress(&s);
    s.flags = 0;
    const uint16_t m = TmpMark(kTmpCurrent);
    st = _mainLoop(&s, selection, copies);
    TmpMark(m);
    // The end of the records and a cancel by the user both count as a successful run, so the
    // device is finished as usual and what was printed is kept.
    if (st <= kStatusCancelled) st = kStatusOk;
    _cutTo(kSlotReport, s.firstLine);
    if (!quiet) MsgProgressClose();
  }
  if (deviceUsed) {
    *openDevice = s.device;
  } else if (deviceOpen) {
    // A failed run closes the device without finishing it. After a good one the close is done even
    // if finishing fails, and the earlier failure is the one reported.
    if (st != kStatusOk) {
      DevClose(&s.device);
    } else {
      Status finish = DevFinish(&s.device);
      Status close = DevClose(&s.device);
      st = finish != kStatusOk ? finish : close;
    }
  }
  // The page image belongs to a PDF device, which takes it when it closes.
  if ((s.device.kind & kDevKindPdf) == 0) DynStrSet(kSlotRuntime, kReportPdfImageEntry, kStrEmpty);
  // Comes after the last use of the state's texts, which lie in the block released here.
  ReportRunStateFree(&s);
  VarSysSet(kSysAux, aux);
  return st;
}

Status ReportPrintFile(StrPair deviceText, StrPair textFile, StrPair layoutFile) {
  SlotDepthKeep depths;
  uint16_t m = TmpMark(kTmpCurrent);
  DeviceDesc d = DevOpen(deviceText);
  TmpMark(m);
  if (d.status != kStatusOk) return d.status;
  const uint16_t stream = StreamOpen(textFile, kStreamNoUpdate | kStreamQuiet);
  Status st = kStatusOk;
  // StreamOpen answers with a stream number or, from kStatusFatal up, a status. The device is
  // already open by then and has to be closed.
  if (stream >= kStatusFatal) {
    // Nothing to print is a failure of the printing, not an empty success.
    st = stream == kStreamFailed ? kStatusFileNotFound : stream;
    ErrIncidentNote(st, textFile, false);
    DevClose(&d);
    return st;
  }
  if (layoutFile.len > 0) {
    m = TmpMark(kTmpCurrent);
    // The first line is read here and put on slot 30, where the run finds its current text line;
    // the run gets the stream for the rest. A file without a first line skips the layout and ends
    // as a success.
    StrPair first = StreamReadLine(stream, kStreamHere, kStreamLine);
    if (!StrIsStatus(first)) {
      st = DynStrPush(kSlotSaved, first);
      TmpMark(m);
      if (st == kStatusOk) {
        // The open device is passed along, so ReportExecute neither finishes nor closes it; that
        // happens once, at the end of this function.
        st = ReportExecute(kStrEmpty, layoutFile, _lit(kReportTextConditions), kStrEmpty, kStrEmpty, stream, kStrEmpty,
                           kStrEmpty, &d);
      }
    } else {
      TmpMark(m);
    }
  } else {
    for (;;) {
      m = TmpMark(kTmpCurrent);
      StrPair line = StreamReadLine(stream, kStreamHere, kStreamLine);
      if (StrIsStatus(line)) {
        TmpMark(m);
        // kStatusDiskIo is how the end of the text shows, so it ends the copy as a success. Any
        // other status is a real failure.
        if (StrStatus(line) != kStatusDiskIo) st = StrStatus(line);
        break;
      }
      st = DevWrite(&d, line);
      if (st == kStatusOk) st = DevWrite(&d, _lit("\r\n"));
      TmpMark(m);
      if (st != kStatusOk) break;
    }
  }
  StreamClose(stream);
  if (st != kStatusOk) {
    DevClose(&d);
    return st;
  }
  Status finish = DevFinish(&d);
  Status close = DevClose(&d);
  return finish != kStatusOk ? finish : close;
}

}  // namespace rt
