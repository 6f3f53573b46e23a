// Document screens, the window side: the status-line texts, the column titles of the lines
// grid, the document key of the current window, the find verb, and the doors this module fills.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"

namespace rt {

namespace {

// A status in place of text becomes an empty string. The text is copied, so the result stays
// usable after the temporaries behind the pair are released.
std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }

// Item n of a message's comma list, owned.
std::string _msgItem(const char* code, uint16_t n) {
  // The mark is taken before the message text is fetched and restored only after the item has been
  // copied out, so callers may fetch several items in one expression without piling up
  // temporaries.
  const uint16_t m = TmpMark(kTmpCurrent);
  std::string out = _str(StrListItem(MsgText(code), ',', n));
  TmpMark(m);
  return out;
}

// Trims spaces only; tabs and other characters stay. Text made only of spaces gives an empty
// string.
std::string _trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The label lines of one screen-file read (the reader's callback has no context of its own).
std::vector<MovsTitleText>* gTitleTexts = nullptr;

// Appends to the vector gTitleTexts points at, so it may run only while MovsColumnTitles has that
// pointer set. Skipped lines answer kStatusOk too, so that the read goes on to the next one.
Status _collectTitle(StrPair body) {
  const std::string_view b = StrView(body);
  // Only label lines: the kind is 0 or blank; lines of a non-zero digit are something else.
  if (b.size() < kScreenBodyText || (b[kScreenBodyKind] >= '1' && b[kScreenBodyKind] <= '9')) return kStatusOk;
  // Reads exactly two digits: "07" gives 7, while " 7" gives 0 because one character that is no
  // digit voids the whole number. MovsColumnTitlesOf drops a text whose column is 0.
  auto number = [&](size_t at) {
    uint16_t v = 0;
    for (size_t i = at; i < at + 2; ++i) {
      if (b[i] < '0' || b[i] > '9') return uint16_t{0};
      v = static_cast<uint16_t>(v * 10 + (b[i] - '0'));
    }
    return v;
  };
  std::string text(b.substr(kScreenBodyText));
  // Just one closing bar is removed, so a title that itself ends in a bar keeps its own.
  if (!text.empty() && text.back() == '|') text.pop_back();
  gTitleTexts->push_back({number(kScreenBodyRow), number(kScreenBodyColumn), std::move(text)});
  return kStatusOk;
}

}  // namespace

StrPair MovsModeText(uint8_t gridMode, uint16_t windowFlags) {
  std::string text;
  if (gridMode == kGridModeNavigation) {
    text = _msgItem("0027", (windowFlags & kDocFlagLoaded) ? 11 : 10);
  } else {
    uint16_t item = 8;
    // Consultation is tested before the stored flag, so a stored document opened for consultation
    // shows item 14 and not 9. A stored document with the print flag (4 + 1) gives items 9 and 13
    // around the slash.
    if (windowFlags & kDocFlagConsult) {
      item = 14;
    } else if (windowFlags & kDocFlagExists) {
      item = 9;
    }
    text = _msgItem("0027", item) + "/" + _msgItem("0027", (windowFlags & kDocFlagPrint) ? 13 : 12);
  }
  return TmpPush(StrPairOf(text));
}

std::string MovsLineCounterText(uint16_t row, uint16_t rows) {
  std::string text = " " + std::to_string(row) + " / " + std::to_string(rows);
  // Row 3 of 12 gives " 3 / 12", exactly 7 characters, and keeps its blanks; row 10 of 12 would
  // take 8 and becomes "10/12".
  if (text.size() > 7) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// Lays the texts into one blank line and walks it once from left to right, with pos as the running
// cut position. Each field yields one title, possibly empty, so the comma list stays in step with
// the grid's columns.
std::string MovsColumnTitlesOf(const std::vector<MovsTitleText>& texts, uint16_t firstLineRow,
                               const std::vector<MovsTitleField>& fields) {
  constexpr size_t kTitleLine = 384;
  std::string line(kTitleLine, ' ');
  for (const MovsTitleText& t : texts) {
    // A text counts only when its row plus 2 is the first line field's row. Column 0 must be left
    // out before the subtraction below, which would wrap around.
    if (t.row + 2 != firstLineRow || t.column == 0) continue;
    const size_t at = t.column - 1u;
    if (at >= kTitleLine) continue;
    // Where texts overlap, the later one overwrites the earlier, its blanks included. A text
    // reaching past the line's end is clipped, so the line keeps its fixed length.
    line.replace(at, std::min(t.text.size(), kTitleLine - at), t.text.substr(0, kTitleLine - at));
  }
  std::string out;
  size_t pos = fields.empty() || fields.front().column == 0 ? 0 : fields.front().column - 1u;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A title may use the room up to the next field's column. The last field, or one whose
    // successor is not further right, has only its own width.
    const size_t span = i + 1 < fields.size() && fields[i + 1].column > fields[i].column
                            ? fields[i + 1].column - fields[i].column
                            : fields[i].width;
    std::string taken;
    // A title that ran on can push pos past the line's end, where substr would throw; such a field
    // gets an empty title.
    if (pos < kTitleLine) {
      const std::string over = line.substr(pos, span);
      // The cut needs text ahead of the last blank. A right-aligned title such as "   Qty" has
      // only leading blanks, so it takes the other branch and is kept whole.
      const size_t blank = over.find_last_of(' ');
      if (blank != std::string::npos && over.find_first_not_of(' ') < blank) {
        taken = over.substr(0, blank);
      } else {
        // No blank to cut at: the title runs on to the first blank after the width.
        const size_t end = line.find(' ', std::min(kTitleLine, pos + span));
        // With "Description" at pos and a span of 5, no blank lies within the span, so all 11
        // characters up to the next blank are taken.
        taken = line.substr(pos, (end == std::string::npos ? kTitleLine : end) - pos);
      }
    }
    if (i > 0) out += ',';
    out += _trim(taken);
    // A title longer than its span moves the next cut behind itself, so its tail is not repeated
    // in the following column. A shorter one still advances by the full span.
    pos += std::max(taken.size(), span);
  }
  return out;
}

Status MovsColumnTitles(StrPair screenFile, int16_t code, uint16_t first, uint16_t last, std::string* out) {
  out->clear();
  std::vector<ScreenFieldDef> fields(kScreenMaxFields);
  std::vector<MovsTitleText> texts;
  // The pointer refers to a local vector, so it is cleared straight after the read, before the
  // status is looked at; no path returns with it still set.
  gTitleTexts = &texts;
  uint16_t count = 0;
  const Status st =
      ScreenFileRead(screenFile, code, 0, fields.data(), static_cast<uint16_t>(fields.size()), &_collectTitle, &count);
  gTitleTexts = nullptr;
  if (st != kStatusOk) return st;
  // A range that does not fit the fields read is no error: the answer is kStatusOk with *out
  // empty.
  if (first == 0 || last < first || last > count) return kStatusOk;
  std::vector<MovsTitleField> lineFields;
  for (uint16_t f = first; f <= last; ++f) lineFields.push_back({fields[f - 1].column, fields[f - 1].length});
  *out = MovsColumnTitlesOf(texts, fields[first - 1].row, lineFields);
  return kStatusOk;
}

Status MovsFastFind(StrPair fastFind) {
  if (StrIsStatus(fastFind) || fastFind.len == 0) {
    const uint16_t m = TmpMark(kTmpCurrent);
    MsgBox(MsgText("0010"), MsgText("0012"), kMsgBoxWarning);
    TmpMark(m);
    return kStatusOk;
  }
  // Tested after the empty text, so a screen without a fast find shows its message even when no
  // runner is installed.
  if (gScreensDoors.movsAcceptEntryRun == nullptr) {
    ErrIncidentNote(kStatusFeatureRemoved, _lit("AcceptEntryRun"), false);
    return ErrSet(1, kModScreens, kStatusFeatureRemoved, kStatusFeatureRemoved);
  }
  const Status st = gScreensDoors.movsAcceptEntryRun(fastFind, kMovsFindFlags, kMovsFindHook);
  // Success becomes kStatusTrue so that the caller can tell a find that ran from an empty
  // FASTFIND$, which answers kStatusOk.
  return st == kStatusOk ? kStatusTrue : st;
}

std::string MovsFastFindTitle(StrPair fastFind) {
  if (StrIsStatus(fastFind)) return std::string();
  const std::string spec(StrView(fastFind));
  const size_t comma = spec.find(',');
  const std::string first = spec.substr(0, comma);
  // "ART;Articles,X" gives "Articles". Without a semicolon in item 1, "ART,LIST,3" gives
  // "ARTLIST", the two items joined with nothing between them.
  if (const size_t semi = first.find(';'); semi != std::string::npos) return first.substr(semi + 1);
  if (comma == std::string::npos) return first;
  const size_t next = spec.find(',', comma + 1);
  return first + spec.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
}

// When the answer is false, *out is untouched. When the text ends after the value, bound and
// condition are not assigned, so callers should pass a fresh place.
bool MovsFastFindPlaceOf(uint16_t file, std::string_view text, MovsFastFindPlace* out) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma == 0) return false;
  int key = 0;
  for (char c : text.substr(0, comma)) {
    // The limit is tested before each multiplication, so the number never exceeds 9999 and fits
    // the 16-bit key.
    if (c < '0' || c > '9' || key > 999) return false;
    key = key * 10 + (c - '0');
  }
  if (key == 0 || DictCheckKey(file, static_cast<uint16_t>(key)) != kStatusOk) return false;
  out->key = static_cast<uint16_t>(key);
  std::string_view rest = text.substr(comma + 1);
  // The key value has the key's width, commas and all; a shorter one ends at the next comma.
  const size_t width = DictKeyLength(file, out->key, -1);
  // With a key 6 wide, "2,A,0012,B,cond" gives the value "A,0012": position 6 of the rest holds a
  // comma, so the one inside the value does not end it.
  size_t end = rest.size() > width && rest[width] == ',' ? width : rest.find(',');
  out->value = std::string(rest.substr(0, end));
  if (end == std::string_view::npos) return true;
  rest = rest.substr(end + 1);
  end = rest.find(',');
  out->bound = std::string(rest.substr(0, end));
  // The condition is the last part and takes everything left, so it may contain commas of its own.
  out->condition = end == std::string_view::npos ? std::string() : std::string(rest.substr(end + 1));
  return true;
}

Status MovsFastFindShow(plat::Hwnd window) {
  (void)window;  // the current window record is the one shown
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  const ScreenRecord s = ScreenCurrent();
  ErrAssert(w != nullptr && s.file != 0, "MovsFastFindShow");
  if (w == nullptr || s.file == 0) return kStatusScreenStructError;
  const uint16_t key = w->keyNumber == 0 ? 1 : w->keyNumber;
  // A document-type field may lie outside the key, so the fields up to it are filled from the
  // record separately from the key fields.
  if (s.docTypeField > 0) ScreenFieldRangeRefresh(kRefreshLoad, 1, static_cast<int16_t>(s.docTypeField));
  std::vector<uint16_t> fields(kDictMaxSegments);
  fields.resize(MantKeyFields(key, fields.data(), static_cast<uint16_t>(fields.size())));
  if (!fields.empty()) {
    ScreenFieldsRefresh(kRefreshLoad, static_cast<uint16_t>(fields.size()), fields.data());
    // The window record is looked up again after the refresh instead of reusing the earlier
    // pointer.
    if ((w = WinRecordAt(kWinRecCurrent)) == nullptr) return kStatusScreenStructError;
    w->currentField = fields.back();
  }
  MantPositionSet(kMantClassify);
  // On the way from MovsFastFindNext the page it selected is still open here; it is closed before
  // the document read begins.
  DataFileClosePage(s.file);
  // What Enter in the last key field does: the document of the key shown is read.
  return MovsAction(kMantActKeyRead);
}

// The walk keeps its place in the accept-values text: it is parsed, one step is made from it, and
// the text is rewritten with the new key value before the document is shown.
Status MovsFastFindNext(bool back) {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  const ScreenRecord s = ScreenCurrent();
  if (w == nullptr || s.file == 0) return kStatusOk;
  std::string title;
  std::string shown;
  std::string kept;
  {
    TmpScope scope;
    title = MovsFastFindTitle(ScreenParam(kParmFastFind, 0));
    shown = _str(DynStrGet(kSlotRuntime, kRtAcceptSpec));
    kept = _str(DynStrGet(kSlotRuntime, kRtAcceptValues));
  }
  // Only the list this document's own fast find left behind gives the order to walk.
  if (title.empty() || shown != title) return kStatusOk;
  MovsFastFindPlace place;
  if (!MovsFastFindPlaceOf(s.file, kept, &place)) return kStatusOk;
  // A document's rows share its header part: the walk starts past (or before) all of them, so
  // that the next row is another document and not a line of the one shown.
  std::string from;
  {
    TmpScope scope;
    from = _str(MovsLinsKeyOf(s.file, place.key, StrPairOf(place.value), -1));
  }
  // For an all-blank text find_last_not_of gives npos, and npos + 1 is 0, so everything is erased
  // and the full key value serves as the start instead.
  from.erase(from.find_last_not_of(' ') + 1);
  if (from.empty()) from = place.value;
  // Backwards the kept bound (the end of the list) is not a limit: there is none below.
  const std::string bound = back ? std::string() : place.bound;
  Status st = DataFileSelectPage(s.file, place.key, StrPairOf(from), StrPairOf(bound), 1, back ? kSqlOpLt : kSqlOpGt,
                                 StrPairOf(place.condition));
  if (st == kStatusOk) st = DataFileLoadPageRow(s.file, kLoadBoth, 0);
  if (st != kStatusOk) {
    DataFileClosePage(s.file);
    // Both statuses mean the list has ended, and the status number itself picks the message item.
    // The kept place is not changed, so the user can still walk the other way from the same
    // document.
    if (st == kStatusOtherKey || st == kStatusEndOfFile) {
      const std::string item = _msgItem("0023", st);
      {
        TmpScope scope;
        MsgBox(StrPairOf(item), kStrEmpty, kMsgBoxWarning);
      }
      return kStatusOk;
    }
    return st;
  }
  std::string value;
  {
    TmpScope scope;
    value = _str(BufKeyValue(s.file, place.key));
  }
  // The original bound is written back even after a backward step that ignored it, so a later
  // forward walk still stops at the end of the list.
  const std::string next = std::to_string(place.key) + "," + value + "," + place.bound + "," + place.condition;
  DynStrSet(kSlotRuntime, kRtAcceptValues, StrPairOf(next));
  return MovsFastFindShow(w->window);
}

Status MovsVerbMove(KeyCode code) {
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr) return kStatusOk;
  const int16_t lastKey = VarSysGet(kSysLastKey);
  const ScreenFieldDef current = ScreenFieldAt(w->currentField);
  // This comes before the state test, so a field with its own paging action answers PgUp and PgDn
  // in any state, not just in the key fields.
  if ((lastKey == kKeyPgUp || lastKey == kKeyPgDn) && current.status == kStatusOk &&
      (current.flags & kScrFldUpdFields) != 0) {
    ScreenFieldPageUpdate(w->currentField);
    MantPositionSet(kMantClassify);
    return kStatusOk;
  }
  if ((w->recordState & 7) != kMantSearch) return kStatusOk;
  const uint8_t verb = KeyCodeSub(code);
  // TOP steps one document back just as PRV does, and BOT one forward just as NXT does; neither
  // jumps to an end of the list.
  return MovsFastFindNext(verb == kMantVerbTop || verb == kMantVerbPrv);
}

// Asking for the key text can change the current record: without an IK$ text for the key, the
// typed key fields are stored into it first.
StrPair MovsDocKeyText(uint16_t key) {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr || w->file == 0) return TmpPush(kStrEmpty);
  if (key >= 1 && key <= 3 && ScreenParam(static_cast<uint16_t>(kParmIk1 + key - 1), 0).len != 0) {
    return ScreenKeyText(key);
  }
  // The key fields as typed go into the record first: the key value is in the stored form
  // (numbers aligned as the file keeps them), whatever the fields show.
  const ScreenRecord s = ScreenCurrent();
  std::vector<uint16_t> fields(kDictMaxSegments);
  fields.resize(MantKeyFields(key, fields.data(), static_cast<uint16_t>(fields.size())));
  const uint16_t m = TmpMark(kTmpCurrent);
  for (uint16_t f : fields) {
    // Field numbers are 1-based, so 0 has to be skipped before the index is formed. Fields
    // belonging to another file must not be written into this file's record.
    if (f == 0 || s.fields[f - 1].file != w->file) continue;
    const StrPair value = ScreenFieldValue(f);
    if (!StrIsStatus(value)) BufFieldSet(w->file, s.fields[f - 1].field, value);
  }
  // The field values are released before the key value is fetched; in the other order the release
  // would take the returned temporary with it.
  TmpMark(m);
  return BufKeyValue(w->file, key);
}

StrPair MovsLinsKey(int16_t n) {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr || w->file == 0) return TmpPush(kStrEmpty);
  const uint16_t key = w->keyNumber == 0 ? 1 : w->keyNumber;
  std::string text;
  {
    // The key text is copied out before the scope ends, and the final key is built outside it, so
    // the returned temporary outlives this function's own.
    TmpScope scope;
    text = _str(MovsDocKeyText(key));
  }
  return MovsLinsKeyOf(w->file, key, StrPairOf(text), n);
}

namespace {

// The document lines the relation layer deletes: those of the current document window.
Status _relDocLines(RelDocLines* out) {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr || w->file == 0 || w->gridSlot == kGridNone) return kStatusDataError;
  // The caller receives pairs that point into these strings, so they must outlive the call. The
  // next call overwrites them, which ends the use of an earlier answer.
  static std::string lineKey;
  static std::string option;
  {
    TmpScope scope;
    lineKey = _str(MovsLinsKey(-1));
    option = _str(ScreenParam(kParmRelOpt, 0));
  }
  const GridRecord* g = GridSlotGet(static_cast<int16_t>(w->gridSlot));
  out->file = w->file;
  out->key = w->keyNumber == 0 ? 1 : w->keyNumber;
  out->lineKey = StrPairOf(lineKey);
  out->option = StrPairOf(option);
  // A missing grid record counts as a grid without rows, not as an error.
  out->hasRows = g != nullptr && g->rowCount > 0;
  return kStatusOk;
}

}  // namespace

// The doors for the accept command runner and for document printing are not set here, since other
// modules fill them.
void MovsInstall() {
  gScreensDoors.movsLinsKey = &MovsLinsKey;
  gDataDoors.relDocLines = &_relDocLines;
  gScreensDoors.movsAction = &MovsAction;
  gScreensDoors.movsStateShow = &MovsStateShow;
  gScreensDoors.movsVerbMove = &MovsVerbMove;
  gScreensDoors.movsAutoImport = &MovsAutoImport;
}

void MovsReset() {
  gScreensDoors.movsLinsKey = nullptr;
  gDataDoors.relDocLines = nullptr;
  // MovsInstall does not restore this door: after a reset, MovsFastFind with a text answers
  // kStatusFeatureRemoved until the runner is installed again.
  gScreensDoors.movsAcceptEntryRun = nullptr;
  gScreensDoors.movsAction = nullptr;
  gScreensDoors.movsStateShow = nullptr;
  gScreensDoors.movsVerbMove = nullptr;
  gScreensDoors.movsAutoImport = nullptr;
}

}  // namespace rt
