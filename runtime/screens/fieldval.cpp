// Screen field values: getting a field's text by the refresh flags, storing it through the type
// into the control, the values buffer and the record, PERFORM$ and the UPDFIELDS$ closure,
// ALARM$ checks, the accessor of expressions and the buffer stack of string slot 32.
// Owns the grid doors and the field-choice door; every call reads the current window afresh.
#include "runtime/screens/fieldval.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/number.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"

namespace rt {

namespace {

// Message number whose text _noteFieldParams fills in with the field number and its ASSIGN$.
constexpr char kMsgFieldParams[] = "0017";
constexpr uint16_t kMsgFieldParamsMax = 512;
// The key to the left of the '=' that ScreenBackup looks for; text with another key is passed over
// without an error.
constexpr char kScrBackName[] = "SCRBACK";
constexpr uint32_t kTextMax = 0xFFFE;  // longest text a pair holds


// A negative counter means no screen is open and gives null, so callers test the pointer first. It
// points at the live record, not a copy: code that can open or close screens makes a fresh call
// necessary.
ScreenRecord* _screen() {
  int32_t n = ScreenCounterGet(kScreenCounterScreen);
  return n < 0 ? nullptr : ScreenRecordAt(static_cast<uint16_t>(n));
}
// Clamps a negative counter to 0 because the slice lookup takes an unsigned index. Unlike _screen
// it cannot report that there is no screen.
uint16_t _screenIndex() { return static_cast<uint16_t>(std::max<int32_t>(ScreenCounterGet(kScreenCounterScreen), 0)); }

StrPair _sliceOf(ScreenSlice slice) { return ScreenTextSlice(_screenIndex(), slice); }

// L counts as numeric: it is right-aligned, an expression's binary number is turned into text for
// it, and ScreenFieldVarHook reads it as "0" when blank.
bool _isNumericType(char type) { return type == 'N' || type == 'L' || (type >= '1' && type <= '9'); }
bool _isRightAligned(char type) { return _isNumericType(type); }

uint16_t _curFile() { return static_cast<uint16_t>(VarSysGet(kSysCurFil)); }

// A record-buffer field padded by type to the display width.
StrPair _recordField(const ScreenFieldDef& def) {
  StrPair text = BufFieldText(def.file, def.field);
  if (StrIsStatus(text)) return text;
  return FmtPadField(def.type, text, def.displayWidth);
}

// The text of a window buffer at the field's place, copied to the temporary stack.
StrPair _bufferText(const ScreenFieldDef& def, const char* buffer) {
  // The slice has a fixed width and no terminator: with valueOffset 12 and displayWidth 5 it is
  // bytes 12 to 16, padding included. Callers trim it when they need the bare value.
  if (buffer == nullptr) return _statusPair(kStatusScreenStructError);
  return TmpPush(StrPair{buffer + def.valueOffset, def.displayWidth});
}

// Judged by the first character after trimming: blank text or a leading 0 is false, anything else
// true.
bool _truth(StrPair stored) {
  StrPair t = StrTrim(stored, kTrimBoth);
  return t.len != 0 && t.ptr[0] != '0' && t.ptr[0] != ' ';
}

// "0017" with the field number and its ASSIGN$ text, as the incidents text.
void _noteFieldParams(uint16_t field, StrPair assign) {
  TmpScope scope;
  StrPair number = StrFormat(16, _lit("%u"), {field});
  StrPair note = StrFormat(kMsgFieldParamsMax, MsgText(_lit(kMsgFieldParams)), {number, assign});
  // A note that could not be formatted is dropped, so the caller still reports the failure it came
  // with.
  if (!StrIsStatus(note)) ErrIncidentNote(kStatusOk, note, false);
}

// Fields named by a comma list, appended to out when not there yet.
void _appendNamed(StrPair names, std::vector<uint16_t>* out) {
  std::vector<uint16_t> found(kFieldListMax);
  uint16_t n = ScreenFieldNumbers(names, found.data(), kFieldListMax);
  for (uint16_t i = 0; i < n; ++i) {
    // Keeps the first place of a repeated name, so a field listed twice is refreshed once, in list
    // order.
    if (std::find(out->begin(), out->end(), found[i]) == out->end()) out->push_back(found[i]);
  }
}

}  // namespace

// Expanded application text ----------------------------------------------------------------------

StrPair ScreenExpandLiteral(StrPair text, uint16_t flags) {
  return FmtExpand(text, static_cast<uint16_t>(flags | kFmtExpandLiteral));
}

// Values ----------------------------------------------------------------------------------------

StrPair ScreenFieldGet(uint16_t flags, uint16_t field) {
  // With flags 0 this reads the values buffer, and kRefreshSaved reads the saved one whatever else
  // is set. Otherwise the value is worked out afresh from one source: the record, ASSIGN$ or
  // another file. When none of them applies the result is empty text, not the value the field
  // holds now.
  ScreenFieldDef def = ScreenFieldAt(field);
  if (def.status != kStatusOk) return _statusPair(def.status);
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr) return _statusPair(kStatusScreenStructError);
  if (flags == 0) return _bufferText(def, w->values);
  if ((flags & kRefreshSaved) != 0) return _bufferText(def, w->savedValues);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair result = kStrEmpty;
  StrPair assign = kStrEmpty;
  // The sources are tried in this order and the first that applies wins. A bound field of the
  // current file thus ignores its ASSIGN$ when both flags are given, and a field of another file
  // is read from that file only without kRefreshPlain.
  if ((flags & kRefreshRecord) != 0 && (def.flags & kScrFldBound) != 0 && def.file == _curFile()) {
    result = _recordField(def);
  } else if ((flags & kRefreshAssign) != 0 && def.assign != kScreenSliceNone) {
    assign = TmpPush(_sliceOf(def.assign));
    StrPair expanded = ScreenExpandLiteral(assign, 0);
    result = StrIsStatus(expanded) ? expanded : ExpEvalStr(expanded);
  } else if ((flags & kRefreshPlain) == 0 && def.file != 0 && def.file != _curFile()) {
    result = _recordField(def);
  }
  // The note is written before the mark is released, since the ASSIGN$ text lies on the temporary
  // stack. When a record read failed, that text is empty and the note carries just the field
  // number.
  if (StrIsStatus(result)) {
    _noteFieldParams(field, assign);
    TmpMark(m);
    return result;
  }
  return TmpReturn(m, result);
}

// Changes the values buffer only: the control, the record and the dependent fields stay as they
// were. ScreenFieldSet and expression writes both end here. A window without a values buffer
// answers ok with nothing stored.
Status ScreenFieldStore(uint16_t field, StrPair text) {
  ScreenRecord* screen = _screen();
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (screen == nullptr || w == nullptr || field == 0 || field > screen->fieldCount) return kStatusDataError;
  if (StrIsStatus(text)) return StrStatus(text);
  const ScreenFieldDef& def = screen->fields[field - 1];
  TmpScope scope;
  StrPair padded = FmtPadField(def.type, text, def.displayWidth);
  Status s = StrIsStatus(padded) ? StrStatus(padded) : kStatusOk;
  // The copy is held to displayWidth because the next field's bytes may follow directly; a longer
  // text would run into them.
  if (s == kStatusOk && w->values != nullptr) std::memcpy(w->values + def.valueOffset, padded.ptr, std::min(padded.len, def.displayWidth));
  return s;
}

// The text takes two forms: the display form goes to the control, and the stored form to the
// values buffer, then the record, then the dependent fields. A failing step ends the call, leaving
// the earlier ones done. Each exit after the mark goes through done, which releases the
// temporaries.
Status ScreenFieldSet(uint16_t flags, uint16_t field, StrPair text) {
  ScreenFieldDef def = ScreenFieldAt(field);
  if (def.status != kStatusOk) return def.status;
  if (StrIsStatus(text)) return StrStatus(text);
  uint16_t m = TmpMark(kTmpCurrent);
  auto done = [&](Status s) {
    TmpMark(m);
    return s;
  };
  StrPair value = text;
  StrPair display = kStrEmpty;
  // Both the caller and the field must ask for plain handling; then the text is shown and stored
  // without being formatted or read back.
  const bool plain = (flags & kRefreshPlain) != 0 && (def.flags & kScrFldPlain) != 0;
  if (!plain) {
    display = FmtFieldText(def.type, text, def.length);
    // A whole stored date is kept as it is: its display form may carry a two-digit year, which
    // read back would land in the century window instead of the year given.
    const StrPair trimmed = StrTrim(text, kTrimBoth);
    const bool storedDate = (def.type == 'D' || def.type == 'F') && trimmed.len == kDateTextLength &&
                            StrOnlyChars(trimmed, StrPair{"0123456789", 10}) && DateValid(DateTextPart(trimmed, kDateWhole));
    // A date field that shows blanks (type F, empty) keeps blanks, not the today that the
    // blank display would read back as.
    const bool blankDate = def.type == 'F' && StrTrim(display, kTrimBoth).len == 0;
    // Other values are read back from their display form, so what is stored agrees with what the
    // user sees.
    value = storedDate || blankDate ? FmtPadField(def.type, blankDate ? kStrEmpty : trimmed, def.displayWidth)
                                    : FmtParseField(def.type, display, def.displayWidth);
    if (StrIsStatus(value)) return done(StrStatus(value));
  }
  // The control shows the display form; the values buffer keeps the stored one.
  StrPair shown = plain ? value : display;
  if (StrIsStatus(shown)) return done(StrStatus(shown));
  // Numbers lose the padding on both sides. Other text loses only its trailing blanks, since
  // leading ones may belong to the value. Type F goes to the control untrimmed, so an empty date
  // still shows its blanks.
  if (def.type != 'F') shown = StrTrim(shown, _isRightAligned(def.type) ? kTrimBoth : kTrimTrailing);
  uint16_t showFlags = 0;
  if (def.type == 'L' && VarSysTest(kSysAuxStat, kAuxStatCheckboxes)) {
    // The low bit carries the tick, next to the flag that makes the control show a check box.
    showFlags = static_cast<uint16_t>(kControlShowCheck | (_truth(value) ? 1 : 0));
  }
  // A hidden field has no control to show, yet its value is still stored below. For the others the
  // control comes first, so a failure there leaves the buffer untouched.
  if (def.editOrder != kScreenEditHidden) {
    Status s = ScreenControlShow(field, shown, showFlags);
    if (s != kStatusOk) return done(s);
  }
  // Both sides are padded to the display width before they are compared, so "5" and "    5" in a
  // numeric field are no change. An unreadable current value counts as changed.
  StrPair current = ScreenFieldGet(0, field);
  StrPair padded = FmtPadField(def.type, value, def.displayWidth);
  if (StrIsStatus(padded)) return done(StrStatus(padded));
  const bool changed = StrIsStatus(current) || StrCompare(current, padded) != 0;
  // An unchanged value stops here, which also skips the write to the record, PERFORM$ and
  // UPDFIELDS$. A caller that needs those regardless must pass kRefreshForce.
  if ((flags & kRefreshForce) == 0 && !changed) return done(kStatusOk);
  Status s = ScreenFieldStore(field, value);
  if (s == kStatusOk && (flags & kRefreshWriteBack) != 0 && (def.flags & kScrFldOwnFile) != 0) {
    s = BufFieldSet(def.file, def.field, value);
  }
  // The field's flags use the same bits as the refresh flags here, so the three-way AND is nonzero
  // only when the caller asks for a step and the field has it. Changing one set of bits means
  // changing the other.
  if (s == kStatusOk && (flags & def.flags & (kRefreshPerform | kRefreshUpdFields)) != 0) {
    s = ScreenFieldPost(flags, field);
  }
  return done(s);
}

// Fields are refreshed in the order given, so a later one can use the values just stored by an
// earlier one. The first failure ends the run and the fields before it keep their new values.
Status ScreenFieldsRefresh(uint16_t flags, uint16_t count, const uint16_t* fields) {
  for (uint16_t i = 0; i < count; ++i) {
    // A mark per field keeps the temporary stack from growing with the count. It is released after
    // the set, which still reads the text.
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair text = ScreenFieldGet(flags, fields[i]);
    Status s = StrIsStatus(text) ? StrStatus(text) : ScreenFieldSet(flags, fields[i], text);
    TmpMark(m);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status ScreenFieldRangeRefresh(uint16_t flags, uint16_t first, int16_t last) {
  ScreenRecord* screen = _screen();
  if (screen == nullptr) return kStatusOk;
  // A negative last means up to the final field, and a first of 0 starts at 1. On a screen of 12
  // fields, 0 and -1 give 1 to 12, 5 and 40 give 5 to 12, and 5 and 3 give none.
  const uint16_t end = last < 0 ? screen->fieldCount : std::min<uint16_t>(static_cast<uint16_t>(last), screen->fieldCount);
  std::vector<uint16_t> fields;
  for (uint16_t n = std::max<uint16_t>(first, 1); n <= end; ++n) fields.push_back(n);
  return ScreenFieldsRefresh(flags, static_cast<uint16_t>(fields.size()), fields.data());
}

StrPair ScreenFieldValue(uint16_t field) {
  ScreenFieldDef def = ScreenFieldAt(field);
  if (def.status != kStatusOk) return _statusPair(def.status);
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  // A missing window is passed on as a null buffer, which _bufferText answers with the screen
  // structure error.
  return _bufferText(def, w == nullptr ? nullptr : w->values);
}

StrPair ScreenFieldText(uint16_t field, const char* buffer) {
  ScreenFieldDef def = ScreenFieldAt(field);
  if (def.status != kStatusOk) return _statusPair(def.status);
  return _bufferText(def, buffer);
}

// Joins the values with no separator, each at its full display width: widths 5 and 3 make 8 bytes,
// so a reader can split them by width. The text is gathered outside the temporary stack, which
// lets the single values be released before the result is pushed.
StrPair ScreenFieldsText(uint16_t count, const uint16_t* fields) {
  std::string all;
  uint16_t m = TmpMark(kTmpCurrent);
  for (uint16_t i = 0; i < count; ++i) {
    StrPair v = ScreenFieldValue(fields[i]);
    if (StrIsStatus(v)) return TmpReturn(m, v);
    all.append(v.ptr, v.len);
  }
  TmpMark(m);
  if (all.size() > kTextMax) return _statusPair(kStatusStringTooLong);
  return TmpPush(StrPair{all.data(), static_cast<uint16_t>(all.size())});
}

// Runs what follows from a changed field in three steps: its PERFORM$, the fields its UPDFIELDS$
// names, then those reached through their own UPDFIELDS$.
Status ScreenFieldPost(uint16_t flags, uint16_t field) {
  ScreenFieldDef def = ScreenFieldAt(field);
  if (def.status != kStatusOk) return def.status;
  TmpScope scope;
  Status s = kStatusOk;
  if (def.perform != kScreenSliceNone) {
    StrPair perform = TmpPush(_sliceOf(def.perform));
    StrPair expanded = ScreenExpandLiteral(perform, 0);
    s = StrIsStatus(expanded) ? StrStatus(expanded) : ExpExecStmt(expanded);
  }
  // The named fields are refreshed without kRefreshUpdFields, so they may run their PERFORM$ but
  // do not start a walk of their own; the walk below covers what depends on them.
  const uint16_t less = static_cast<uint16_t>(flags & ~kRefreshUpdFields);
  // The PERFORM$ may have changed the screen: the definitions are read again.
  def = ScreenFieldAt(field);
  // A PERFORM$ status below fatal does not hold back the update, and the status of the refresh
  // then replaces it. The walk below is stricter and needs the named fields refreshed without
  // error.
  if (s < kStatusFatal && (flags & kRefreshUpdFields) != 0 && def.updFields != kScreenSliceNone) {
    std::vector<uint16_t> direct;
    _appendNamed(TmpPush(_sliceOf(def.updFields)), &direct);
    s = ScreenFieldsRefresh(less, static_cast<uint16_t>(direct.size()), direct.data());
  }
  if (s == kStatusOk && (flags & kRefreshUpdFields) != 0 && def.updFields != kScreenSliceNone) {
    // The fields reachable through UPDFIELDS$ of fields that have one, each once; the field
    // itself and those just refreshed are its start.
    std::vector<uint16_t> seen{field};
    std::vector<uint16_t> closure;
    std::vector<uint16_t> queue{field};
    while (!queue.empty()) {
      uint16_t at = queue.front();
      queue.erase(queue.begin());
      ScreenFieldDef d = ScreenFieldAt(at);
      if (d.status != kStatusOk || d.updFields == kScreenSliceNone) continue;
      std::vector<uint16_t> next;
      _appendNamed(TmpPush(_sliceOf(d.updFields)), &next);
      for (uint16_t n : next) {
        // This test is what ends the walk when fields name each other in a circle.
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        ScreenFieldDef nd = ScreenFieldAt(n);
        // Under kRefreshForce a field that belongs to a file is neither refreshed nor followed, so
        // what hangs only on it is not reached either.
        if ((flags & kRefreshForce) != 0 && nd.file != 0) continue;
        if (at != field) closure.push_back(n);
        if (nd.updFields != kScreenSliceNone) queue.push_back(n);
      }
    }
    // The farther fields are recalculated without PERFORM$ and without the record as a source, and
    // they start no update of their own, because the walk has already collected what depends on
    // them.
    const uint16_t closureFlags = static_cast<uint16_t>(flags & ~(kRefreshUpdFields | kRefreshPerform | kRefreshRecord));
    s = ScreenFieldsRefresh(closureFlags, static_cast<uint16_t>(closure.size()), closure.data());
  }
  return s;
}

// Acts only when the last key was a page key and the field has an UPDFIELDS$; the warning status
// tells the caller that nothing was done.
Status ScreenFieldPageUpdate(uint16_t field) {
  ScreenFieldDef def = ScreenFieldAt(field);
  if (!ScreenKeyIsPage(static_cast<uint16_t>(VarSysGet(kSysLastKey))) || def.status != kStatusOk ||
      def.updFields == kScreenSliceNone) {
    return kStatusUndefinedWarning;
  }
  // The bit is up only while the post runs, so code started by it can tell a page update from an
  // ordinary change. There is no return between setting and clearing it.
  VarSysSetBits(kSysScrStat, kScrStatPageUpdate, true);
  Status s = ScreenFieldPost(kRefreshListed, field);
  VarSysSetBits(kSysScrStat, kScrStatPageUpdate, false);
  return s;
}

// kRefreshWriteBack copies the current values to the saved ones; without it the saved values come
// back. Only the buffers change, so the controls need their own refresh. The range follows the
// rules of ScreenFieldRangeRefresh.
Status ScreenBuffersCopy(uint16_t flags, uint16_t first, int16_t last) {
  ScreenRecord* screen = _screen();
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (screen == nullptr || w == nullptr || w->values == nullptr) return kStatusOk;
  const uint16_t end = last < 0 ? screen->fieldCount : std::min<uint16_t>(static_cast<uint16_t>(last), screen->fieldCount);
  const bool toSaved = (flags & kRefreshWriteBack) != 0;
  for (uint16_t n = std::max<uint16_t>(first, 1); n <= end; ++n) {
    const ScreenFieldDef& f = screen->fields[n - 1];
    char* from = (toSaved ? w->values : w->savedValues) + f.valueOffset;
    char* to = (toSaved ? w->savedValues : w->values) + f.valueOffset;
    std::memmove(to, from, f.displayWidth);
  }
  return kStatusOk;
}

// Finding fields ----------------------------------------------------------------------------------

uint16_t ScreenFieldList(uint16_t mask, uint16_t first, uint16_t last, uint16_t* out) {
  ScreenRecord* screen = _screen();
  if (screen == nullptr) return 0;
  uint16_t count = 0;
  if ((mask & kFieldListEditable) != 0) {
    // Edit order first..last; a hidden field (81) has no control to move to.
    std::vector<std::pair<uint16_t, uint16_t>> byOrder;
    for (uint16_t n = 1; n <= screen->fieldCount; ++n) {
      const ScreenFieldDef& f = screen->fields[n - 1];
      if (f.editOrder == 0 || f.editOrder == kScreenEditHidden || (f.flags & kScrFldEditable) == 0) continue;
      if (f.editOrder < first || f.editOrder > last) continue;
      byOrder.emplace_back(f.editOrder, n);
    }
    // With orders 20, 10 and 10 on fields 1, 2 and 3 the list is 2, 3, 1: the stable sort leaves
    // fields of equal order in number order.
    std::stable_sort(byOrder.begin(), byOrder.end(), [](auto a, auto b) { return a.first < b.first; });
    for (auto& [order, n] : byOrder) {
      if (count < kFieldListMax) out[count++] = n;
    }
    return count;
  }
  const uint16_t end = std::min(last, screen->fieldCount);
  for (uint16_t n = std::max<uint16_t>(first, 1); n <= end && count < kFieldListMax; ++n) {
    // Mask 0 takes each field of the range; otherwise one matching bit is enough.
    if (mask == 0 || (screen->fields[n - 1].flags & mask) != 0) out[count++] = n;
  }
  return count;
}

uint16_t ScreenFieldFind(StrPair name) {
  ScreenRecord* screen = _screen();
  if (screen == nullptr || StrIsStatus(name)) return 0;
  name = StrTrim(name, kTrimBoth);
  // Without this test an empty name would match the first field that has no name.
  if (name.len == 0) return 0;
  for (uint16_t n = 1; n <= screen->fieldCount; ++n) {
    StrPair fd = _sliceOf(screen->fields[n - 1].fd);
    // The match is exact, letter case included, and the lowest field number wins when a name
    // occurs twice.
    if (fd.len == name.len && std::memcmp(fd.ptr, name.ptr, name.len) == 0) return n;
  }
  return 0;
}

// Unknown names are left out without an error, so results need not line up with the names: "A,X,C"
// with X unknown gives two numbers. Repeated names are kept.
uint16_t ScreenFieldNumbers(StrPair names, uint16_t* out, uint16_t room) {
  if (StrIsStatus(names) || names.len == 0) return 0;
  uint16_t count = 0;
  const uint16_t items = StrListCount(names, ',');
  for (uint16_t i = 1; i <= items && count < room; ++i) {
    uint16_t n = ScreenFieldFind(StrListItem(names, ',', i));
    if (n != 0) out[count++] = n;
  }
  return count;
}

// Alarms and conditions ---------------------------------------------------------------------------

Status ScreenAlarmEval(StrPair text) {
  if (StrIsStatus(text)) return StrStatus(text);
  StrPair trimmed = StrTrim(text, kTrimBoth);
  if (trimmed.len == 0) return kStatusOk;
  TmpScope scope;
  Status cond = ExpEvalCond(trimmed);
  if (cond >= kStatusCancelled) {
    // The evaluation noted the failing text in the incidents; the status box shows the status
    // with it, which is the full error text.
    return cond;
  }
  if (cond != 0) return kStatusOk;
  // "message" condition: the quoted text before the condition is the alarm's message.
  StrPair message = kStrEmpty;
  const char q = trimmed.ptr[0];
  if (q == '\'' || q == '"') {
    uint16_t close = StrFindCharFrom(trimmed, 1, q, kQuotePlain);
    // In 'No' A#>0 the closing quote is at 3, so the token is the first 4 characters. A quoted
    // text that reaches the end is the condition itself, not a message. If the message cannot be
    // evaluated it stays empty and the alarm still fails.
    if (close != kNotFound && close + 1u < trimmed.len) {
      StrPair token{trimmed.ptr, static_cast<uint16_t>(close + 1)};
      StrPair value = ExpEvalStr(token);
      if (!StrIsStatus(value)) value = FmtExpand(value, 0);
      if (!StrIsStatus(value)) message = value;
    }
  }
  ErrIncidentNote(kStatusBadData, message, false);
  return kStatusBadData;
}

Status ScreenAlarmCheck(uint16_t param, uint16_t item) {
  TmpScope scope;
  StrPair text = ScreenParam(param, static_cast<int16_t>(item));
  Status s = ScreenAlarmEval(text);
  return s;
}

Status ScreenFieldAlarm(uint16_t field) {
  ScreenRecord* screen = _screen();
  if (screen == nullptr || field == 0 || field > screen->fieldCount) return kStatusOk;
  const bool line = screen->firstLineField != 0 && field >= screen->firstLineField && field <= screen->lastLineField;
  // Line fields share one parameter with an item for each: when the lines start at field 5, field
  // 7 uses item 3. The other fields carry their own alarm text. A number outside the screen gives
  // ok, so it does not hold the cursor.
  if (line) return ScreenAlarmCheck(kParmAlarmLins, static_cast<uint16_t>(field - screen->firstLineField + 1));
  TmpScope scope;
  Status s = ScreenAlarmEval(TmpPush(_sliceOf(screen->fields[field - 1].alarm)));
  return s;
}

// Item i belongs to field i and is dropped when that field is blank, so only the fields filled in
// take part. With the second of three fields blank, "a,b,c" becomes a and c with the chosen
// operator between them. Items beyond the last field stay in, and with nothing left the result is
// empty.
StrPair ScreenCondJoin(StrPair list, uint16_t op) {
  if (StrIsStatus(list)) return list;
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair joiner = StrListItem(_lit(kScreenCondOperators), ',', op);
  ScreenRecord* screen = _screen();
  const uint16_t fieldCount = screen == nullptr ? 0 : screen->fieldCount;
  std::string out;
  const uint16_t items = list.len == 0 ? 0 : StrListCount(list, ',');
  for (uint16_t i = 1; i <= items; ++i) {
    if (i <= fieldCount) {
      StrPair v = ScreenFieldValue(i);
      if (StrIsStatus(v) || StrTrim(v, kTrimBoth).len == 0) continue;
    }
    StrPair item = ScreenExpandLiteral(StrTrim(StrListItem(list, ',', i), kTrimBoth), kFmtExpandPlain | kFmtExpandNoTrim);
    // One item that cannot be expanded fails the whole text, as leaving it out would change the
    // condition.
    if (StrIsStatus(item)) return TmpReturn(m, item);
    if (!out.empty()) out.append(joiner.ptr, joiner.len);
    out.append(item.ptr, item.len);
  }
  TmpMark(m);
  if (out.size() > kTextMax) return _statusPair(kStatusStringTooLong);
  return TmpPush(StrPair{out.data(), static_cast<uint16_t>(out.size())});
}

// Expressions reach the fields --------------------------------------------------------------------

StrPair ScreenFieldVarHook(StrPair name, uint16_t mode) {
  uint16_t field = ScreenFieldFind(name);
  if (field == 0) return _statusPair(kStatusDataError);
  ScreenFieldDef def = ScreenFieldAt(field);
  if (mode == kHookVarWrite) {
    // The value to write waits on top of the temporary stack and has to be taken before the scope
    // opens and further temporaries cover it.
    StrPair top = TmpTop();
    TmpScope scope;
    StrPair text = top;
    const uint16_t kind = VarKindOf(name);
    // A numeric name brings a binary number, which must become text before it is stored. Any other
    // name brings text already. An empty conversion is stored as "0".
    if (_isNumericType(def.type) && (kind == kVarKindNum || kind == kVarKindInt)) {
      text = NumToText(NumOfBin(top));
      if (!StrIsStatus(text) && text.len == 0) text = _lit("0");
    }
    Status s = ScreenFieldStore(field, text);
    if (s != kStatusOk) return _statusPair(s);
    // The field is read back, so the expression gets the value padded as it was stored.
    return scope.Keep(ScreenFieldValue(field));
  }
  if (mode == kHookVarReadOld) return ScreenFieldGet(kRefreshSaved, field);
  StrPair value = ScreenFieldValue(field);
  if (!StrIsStatus(value) && def.type == 'L' && StrTrim(value, kTrimBoth).len == 0) return TmpPush(_lit("0"));
  return value;
}

// Buffers ---------------------------------------------------------------------------------------------

Status ScreenBufferOp(uint8_t code) {
  // The low three bits are the operation and the next four the buffer: 0x1A is operation 2 on
  // buffer 0x18. Boundary, unwind and nothing return before a buffer is looked up, so they work
  // without a window.
  const uint8_t op = code & 7;
  const uint8_t which = code & 0x78;
  if (op == kBufOpBoundary) return DynStrPush(kSlotScreenSaved, StrPair{"", 1});
  // Drops entries down to and including the nearest boundary, or the whole stack when there is
  // none. The dropped contents are not put back into any buffer.
  if (op == kBufOpUnwind) {
    for (;;) {
      uint16_t n = DynStrCount(kSlotScreenSaved);
      if (n == 0) return kStatusOk;
      StrPair top = DynStrTop(kSlotScreenSaved);
      const bool boundary = !StrIsStatus(top) && top.len == 1 && top.ptr[0] == '\0';
      DynStrPop(kSlotScreenSaved);
      if (boundary) return kStatusOk;
    }
  }
  if (op == kBufOpNothing) return 0xFFFF;
  ScreenRecord* screen = _screen();
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (screen == nullptr || w == nullptr) return kStatusScreenStructError;
  const uint32_t recordLength = w->file != 0 ? DictRecordLength(w->file) : 0;
  char* buffer = nullptr;
  uint32_t length = 0;
  uint16_t part = 0;
  switch (which) {
    case kBufValues: buffer = w->values; length = screen->valueLength; break;
    case kBufSaved: buffer = w->savedValues; length = screen->valueLength; break;
    case kBufRecord: buffer = w->record; length = recordLength; part = 1; break;
    case kBufOldRecord: buffer = w->oldRecord; length = recordLength; part = 2; break;
    // Relies on the old record lying directly behind the current one: with a record length of 100,
    // bytes 0 to 99 are part 1 and 100 to 199 part 2.
    case kBufBothRecords: buffer = w->record; length = 2 * recordLength; part = 3; break;
    default: return kStatusDataError;
  }
  if (buffer == nullptr && length != 0) return kStatusScreenStructError;
  const StrPair bytes{buffer, static_cast<uint16_t>(std::min<uint32_t>(length, kTextMax))};
  switch (op) {
    case kBufOpPush:
      return DynStrPush(kSlotScreenSaved, bytes);
    // Answers the number of entries left, not a status. An entry does not say which buffer it came
    // from, so pops must mirror the pushes in reverse order. The copy comes before the pop, while
    // the entry is still on the stack.
    case kBufOpPop: {
      if (DynStrCount(kSlotScreenSaved) == 0) return 0;
      StrPair top = DynStrTop(kSlotScreenSaved);
      if (!StrIsStatus(top) && buffer != nullptr) std::memcpy(buffer, top.ptr, std::min<uint32_t>(top.len, length));
      DynStrPop(kSlotScreenSaved);
      return DynStrCount(kSlotScreenSaved);
    }
    case kBufOpLoad: {
      // Part is 0 for the two value buffers, which have no counterpart among the file's record
      // buffers; the store below refuses them too.
      if (part == 0 || w->file == 0) return kStatusDataError;
      TmpScope scope;
      StrPair from = part == 3 ? TmpConcat(BufGet(w->file, 1), BufGet(w->file, 2)) : BufGet(w->file, part);
      Status s = StrIsStatus(from) ? StrStatus(from) : kStatusOk;
      if (s == kStatusOk) std::memcpy(buffer, from.ptr, std::min<uint32_t>(from.len, length));
      return s;
    }
    case kBufOpStore: {
      if (part == 0 || w->file == 0) return kStatusDataError;
      if (part != 3) return BufPut(w->file, part, bytes);
      // Part 1 goes first, and if it fails part 2 is not written.
      Status s = BufPut(w->file, 1, StrPair{buffer, static_cast<uint16_t>(recordLength)});
      return s != kStatusOk ? s : BufPut(w->file, 2, StrPair{buffer + recordLength, static_cast<uint16_t>(recordLength)});
    }
    case kBufOpFromValues: {
      const char* from = w->values != nullptr ? w->values : w->savedValues;
      if (from != nullptr && buffer != nullptr && from != buffer) std::memmove(buffer, from, std::min<uint32_t>(length, screen->valueLength));
      return kStatusOk;
    }
    default:
      return kStatusDataError;
  }
}

// Expects text that evaluates to SCRBACK=name with a string variable's name; anything else is ok
// and does nothing. Mode 1 puts the current values into the variable, and other modes load the
// variable into the saved values, not the current ones.
Status ScreenBackup(StrPair text, uint16_t mode) {
  uint16_t m = TmpMark(kTmpCurrent);
  auto done = [&](Status s) {
    TmpMark(m);
    return s;
  };
  StrPair value = ExpEvalStr(text);
  if (StrIsStatus(value)) return done(StrStatus(value));
  StrPair key = StrTrim(StrListItem(value, '=', 1), kTrimBoth);
  StrPair name = StrTrim(StrListItem(value, '=', 2), kTrimBoth);
  if (StrCompare(key, _lit(kScrBackName)) != 0 || name.len == 0 || VarKindOf(name) != kVarKindStr) return done(kStatusOk);
  ScreenRecord* screen = _screen();
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (screen == nullptr || w == nullptr) return done(kStatusScreenStructError);
  if (mode == 1) return done(VarAssign(name, StrPair{w->values, screen->valueLength}));
  StrPair held = ExpEvalStr(name);
  if (StrIsStatus(held)) return done(StrStatus(held));
  // Text longer than the values area is not loaded, and the answer is still ok. A shorter one
  // replaces only the beginning.
  if (held.len <= screen->valueLength) std::memcpy(w->savedValues, held.ptr, held.len);
  return done(kStatusOk);
}

// No chooser, no items, or a choice of 0 or past the list leaves the field as it is and answers
// ok. From A,'B C' choice 2 stores B C, going through ScreenFieldSet so that the control follows.
Status ScreenFieldPick(uint16_t field, StrPair title, StrPair items) {
  ScreenRecord* screen = _screen();
  if (screen == nullptr || field == 0 || field > screen->fieldCount) return kStatusDataError;
  if (gScreensDoors.fieldChoose == nullptr || StrIsStatus(items) || items.len == 0) return kStatusOk;
  uint16_t choice = gScreensDoors.fieldChoose(field, title, items);
  if (choice == 0 || choice > StrListCount(items, ',')) return kStatusOk;
  TmpScope scope;
  StrPair picked = StrUnquote(StrTrim(StrListItem(items, ',', choice), kTrimBoth));
  Status s = ScreenFieldSet(kRefreshLoad, field, picked);
  return s;
}

// Installing ------------------------------------------------------------------------------------------

void ScreenFieldsInstall() {
  // A door that is already filled is kept, so installing twice, or after another function was put
  // in, changes nothing.
  if (gScreensDoors.screenFieldSet == nullptr) gScreensDoors.screenFieldSet = &ScreenFieldSet;
  if (gScreensDoors.screenFieldRangeRefresh == nullptr) gScreensDoors.screenFieldRangeRefresh = &ScreenFieldRangeRefresh;
}

void ScreenFieldsReset() {
  // Empties only the field-choice door; the two doors filled by ScreenFieldsInstall stay in place.
  gScreensDoors.fieldChoose = nullptr;
}

}  // namespace rt
