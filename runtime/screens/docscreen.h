// Document screens: a document made of a header and numbered lines (a journal entry, an
// invoice), kept as records of one data file whose key ends with the field N_LINE: the header
// has a blank line number, line n has n (a screen whose NUMCAB$ is 0 keeps no header record:
// the key's header part and the header fields of every line are the header). This module
// holds the document's records side: the key texts of a document, reading a header with its
// lines, the save that replaces the stored lines as one transaction with the relation updates
// of every line, and the delete. The window side (the verbs, the states, the lines grid) hands
// its lines over as MovsLines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"

namespace rt {

// Flags of a document window (the window record's flag word).
inline constexpr uint16_t kDocFlagPrint = 1;       // print after saving (PRN)
inline constexpr uint16_t kDocFlagLoaded = 2;      // a document was loaded
inline constexpr uint16_t kDocFlagExists = 4;      // stored: a save first deletes its old lines
inline constexpr uint16_t kDocFlagLineLeft = 8;
inline constexpr uint16_t kDocFlagSelecting = 0x10;
inline constexpr uint16_t kDocFlagConsult = 0x20;  // consultation only: nothing is written

// _DOCST bits.
inline constexpr int16_t kDocStHeader = 1;    // the header of a loaded document is shown
inline constexpr int16_t kDocStComplete = 2;  // the document was loaded completely

// VOIDMODE% bit of a consultation-only screen.
inline constexpr int16_t kVoidModeConsult = 0x400;
// MAXLIN% when the screen gives none.
inline constexpr uint16_t kDocDefaultMaxLines = 100;

// Document events, numbered by kMovsEventNames.
enum MovsEvent : uint16_t { kMovsInit = 1, kMovsLoad = 2, kMovsCheck = 3, kMovsSave = 4, kMovsDelete = 5 };
inline constexpr char kMovsEventNames[] = "INIT,LOAD,CHECK,SAVE,DELETE";

// Items of message "0023" shown for document outcomes.
inline constexpr Status kDocOutcomeChanged = 7;  // "Datos Cambiados. Grabación canceleda"

// What the records side needs of a document screen. The texts are the screen's parameters as
// they run (placeholders already expanded as literals by the caller).
struct MovsDoc {
  uint16_t file = 0;
  uint16_t key = 1;                  // the window's key; its last segment is N_LINE
  std::vector<uint16_t> columns;     // the lines file's field shown in each column, 0 none
  uint16_t maxLines = kDocDefaultMaxLines;  // MAXLIN%
  std::string relOption;             // RELOPT%
  std::string compare;               // the first item of IK$(1)
  std::string readCabs[2];           // READCABS$: each further header row; after the header read
  std::string readLins[2];           // READLINS$: before and after a row is filled
  std::string numCab, writeCab0;     // NUMCAB$, WRITECAB0$
  std::string writeCabs[4];          // WRITECABS$: initial, condition, step, write test
  std::string writeLins;             // WRITELINS$ item 1
  std::string saved;                 // SAVED$
};

// A document's lines as the grid shows them: one text per column, in display form.
struct MovsLines {
  std::vector<std::vector<std::string>> rows;
  // False when the file holds more lines than were loaded (more than MAXLIN%): such a document
  // is never saved over, since the save replaces every stored line by the rows in hand.
  bool complete = true;
  // The stored records of the document as they were read (header rows first), so that a save
  // replaces exactly what the user saw and refuses when another user changed it meanwhile.
  std::vector<std::string> stored;
};

// The document key text of key k of file for line n, from the window's key text: n = -1 the
// header part alone, 0 the header part with a blank line number, other n the header part with
// n as a number of N_LINE's width. Without N_LINE the key text without its trailing blanks;
// with N_LINE not last, the key text unchanged. Temporary.
StrPair MovsLinsKeyOf(uint16_t file, uint16_t key, StrPair keyText, int16_t n);

// Reads the document of keyText: its header into both record buffers (READCABS$ item 1: every
// header row, the first kept), then its lines into lines->rows, at most doc.maxLines. 0 with a
// header, 1 or 2 without one (lines may still be there; with NUMCAB$ 0 the first line is the
// header), or an error. The header's buffers are
// left current when it was found; otherwise both buffers are as before.
Status MovsDocRead(const MovsDoc& doc, StrPair keyText, MovsLines* lines);

// Writes the document of keyText from the header in the current record and lines->rows, as one
// transaction: the stored document is deleted with the reversal of each record (existing), or
// checked to be absent (7 when a document of that key is stored); the header records and then
// every row are inserted with their relation updates; then the commit. Rows whose cells are all
// blank are dropped first, wherever they are; a document left without rows writes nothing (127).
// Any failure, of SQL or not, rolls it back whole and is the answer: 7 when the stored document
// is no longer the one read, 127 for a document not loaded whole or without lines. On success
// lines->stored holds what was written and SAVED$ has run.
Status MovsDocWrite(const MovsDoc& doc, StrPair keyText, MovsLines* lines, bool existing);

// Deletes the stored document of keyText with the reversal of each record, in one
// transaction; 7 when it is no longer the one read into lines, 2 when there is none.
Status MovsDocErase(const MovsDoc& doc, StrPair keyText, const MovsLines& lines);

// Whether a row of cells holds any text: a row of blanks is no line of the document.
bool MovsRowHolds(const std::vector<std::string>& row);

// What a save does with the document in the window (the checks before anything is written).
enum class MovsSavePlan : uint8_t {
  kWrite,           // write the document
  kSkip,            // nothing to write (NAVIGATION lines were written one by one, or unchanged)
  kNoData,          // no row holds text: "No hay datos"
  kConsultChanged,  // consultation only and changed: "Datos Cambiados. Grabación canceleda"
  kLinesCut,        // the rows are not the whole stored document: refused, nothing written
};
struct MovsSaveState {
  uint16_t rows;          // rows of the grid that hold text
  bool navigation;        // MODE$ NAVIGATION
  uint16_t windowFlags;   // kDocFlag...
  bool linesChanged;      // the grid's changed flag
  bool recordChanged;     // the header record differs from the one read
  bool cursorInHeader;    // at or before the first line field
  bool linesCut;          // more lines stored than the grid holds
};
MovsSavePlan MovsSavePlanOf(const MovsSaveState& s);

// The window side ------------------------------------------------------------------------------

// The mode text of the status line from the items of "0027": DOCUMENT mode "Nueva alta",
// "Modificación" (window flag 4) or "Solo Consulta" (flag 0x20), "/", then the print state;
// NAVIGATION mode "Modo Inserción", or "Modo Mantenimiento" with window flag 2. Temporary.
StrPair MovsModeText(uint8_t gridMode, uint16_t windowFlags);
// The line counter (static control 1480): " row / rows", without blanks when longer than 7.
std::string MovsLineCounterText(uint16_t row, uint16_t rows);

// A text line of a screen file (label kind) and a line field, for the column titles.
struct MovsTitleText {
  uint16_t row, column;  // 1-based cell
  std::string text;
};
struct MovsTitleField {
  uint16_t column, width;
};
// The column titles of the lines grid: the text lines two rows above the first line field laid
// into one line, cut over each line field (see the module), trimmed and joined with ",".
std::string MovsColumnTitlesOf(const std::vector<MovsTitleText>& texts, uint16_t firstLineRow,
                               const std::vector<MovsTitleField>& fields);
// MovsColumnTitlesOf over the screen file's lines of code and its fields first to last (1-based).
// 164 for a missing file.
Status MovsColumnTitles(StrPair screenFile, int16_t code, uint16_t first, uint16_t last, std::string* out);

// The find verb's accept command runner (AcceptEntryRun with its flags and hook slot). Null
// until the accept commands are installed: FND then answers 148 with a note.
using MovsAcceptEntryRunFn = Status (*)(StrPair command, uint16_t flags, uint16_t hookSlot);
// The door: gScreensDoors.movsAcceptEntryRun (screensdoors.h).
inline constexpr uint16_t kMovsFindFlags = 2;
inline constexpr uint16_t kMovsFindHook = 8;
// FND: FASTFIND$ through the accept command runner (1 when it succeeds); an empty FASTFIND$
// shows "No definido". 
Status MovsFastFind(StrPair fastFind);

// The title of the FASTFIND$ window command: the text after ";" in its item 1, else item 1
// followed by item 2. The fast find's hook leaves it in the accept-spec text of the runtime slot.
std::string MovsFastFindTitle(StrPair fastFind);
// Where a fast find stands (the accept-values text of the runtime slot): "key,value,bound,condition".
struct MovsFastFindPlace {
  uint16_t key = 0;
  std::string value, bound, condition;
};
// false when the text names no key of file.
bool MovsFastFindPlaceOf(uint16_t file, std::string_view text, MovsFastFindPlace* out);
// The record read by a fast find shown: the fields before the document-type field and the key
// fields from the record, the cursor in the last key field, and its document loaded.
Status MovsFastFindShow(plat::Hwnd window);
// PgDn (back: PgUp) in the key fields after a fast find of this screen: the next (previous)
// document of the list by its key, bound and condition, shown; at the end "Fin de fichero".
Status MovsFastFindNext(bool back);
// TOP, PRV, NXT, BOT: a field's own PgUp/PgDn action when it has one; else in the key fields the
// fast find's list walked (TOP and PRV back); nothing in the other states.
Status MovsVerbMove(KeyCode code);

// The key text of key k of the current document window: IK$(k) evaluated when set, else the
// key value of the record with the key fields' values stored into it. Temporary.
StrPair MovsDocKeyText(uint16_t key);
// MovsLinsKey (n) of the current document window: its key number and key text.
StrPair MovsLinsKey(int16_t n);
// Fills the doors of the lines grid and the relation layer with this module's functions.
void MovsInstall();
// Tests: the doors this module filled are emptied.
void MovsReset();

// The document window ----------------------------------------------------------------------------

// Verbs of the document toolbar beside the maintenance ones (numbers in the 18-verb list).
inline constexpr uint8_t kMovsVerbImp = 14;
inline constexpr uint8_t kMovsVerbDde = 16;
inline constexpr uint8_t kMovsVerbPrn = 17;
// The static control of the line counter.
inline constexpr int32_t kMovsIdLineCounter = 1480;

// Opens the document window of a window command (item 1 the screen name, ";" the title, item 2
// the code, items 3 and 4 the columns and rows): the screen with its files and relation updates,
// the lines grid under the header, the document toolbar, event INIT and SET$ item 3; then a new
// document with the cursor in the key fields. *window gets it. MovsWindow runs it until closed.
Status MovsWindowShow(StrPair command, plat::Hwnd* window);
Status MovsWindow(StrPair command);
// Closes the current document window's grid and window record.
Status MovsWindowClose();
// The lines grid of the current screen (when it has line fields) with the column titles of
// the command's screen file, rows from the screen, MAXLIN% rows at most, MODE$ and title widths;
// then the toolbar by flags.
Status MovsLinsSetControls(StrPair command, uint16_t flags, GridActionFn gridAction);
// When the current document window's frame is narrower than its lines grid, the window is
// widened to the grid's width and 120 % of a cell more (never past the work area), at the same
// place and height; then the top window is shown.
void MovsLinsWindowFit();

// The document dispatcher of the window's actions (see the module).
Status MovsAction(KeyCode code);
// Status line (the mode text), the line counter and a pending grid redraw; the status passes.
Status MovsStateShow(Status status, plat::Hwnd window);
// Document event n (kMovsInit...): PRCNAME$ ("slot:argument"), looked up first under the
// event's prefix ("SAVE.PRCNAME$"), runs when USR_COND$ (looked up the same way) is empty or
// true, with _AUX = n and the event names as the module list; its status is the event's.
Status MovsEventRun(uint16_t n);
// Action 41: the document of the key typed, its header into the fields and its lines into the
// grid. A key with no document leaves a new one under that key. 2 for a blank key.
Status MovsDocLoad();
// SVE: the checks of MovsSavePlanOf, FTCLC$ and ALARMLINS$, event CHECK, the write, event SAVE,
// printing, then a new document. A failed write leaves the window's document as it was.
Status MovsDocSave();
// DDE: a stored document deleted after "0025" is answered Yes; 127 for a document not stored.
Status MovsDocDelete();
// A new document: records, fields and grid emptied, SET$ item 2, the cursor in the key fields.
Status MovsDocNew();
// FTCLC$ (flag 0x20), the fields after the lines refreshed by flags, ALARMLINS$ item 2 (0x20).
Status MovsSummaryRefresh(uint16_t flags);
// Print mode and DOC$ set: the document printed through gScreensDoors.movsDocPrint.
Status MovsDocPrint();
// Esc (closes in the key fields without a document-type field) and NEW: a changed document is
// lost only after "0018" is answered Yes; then a new document.
Status MovsCancel(bool fromNew);
// IMP, in the lines only (else 127): the import chosen from MNU_IMPORT$ (else the first), its
// parameter lines loaded from LOAD_IMPORT$ item n ("file,code" items separated by ';'), its
// ACBOUND$ asked in a dialog titled "0058", then MovsImportRun with its SET$, TARGET$, EOT_EXP$
// and RD_COND$; the rows land in the grid from the current row on, unsaved. 1 when the import
// ran; 0 when nothing was chosen, the dialog was cancelled or LOAD_IMPORT$ names nothing.
Status MovsImport();
// Entering the lines of a document not read yet (_SCRSTAT bit 32 clear): the import AUTO_IMPORT$
// names runs once from row 1, bounded by the TARGET$ items whose screen field at the same
// position holds something (joined with "&&"); the file's last read status is put back.
// _SCRSTAT bit 32 is set afterwards in every case. Only statuses above 128 are returned.
Status MovsAutoImport();
// The record loop over the current file with statements as its start, condition as its filter
// and end as its step to the next record; each record that also meets readCondition fills a
// grid row from row on (a row that holds something is pushed down, never overwritten). Both
// record buffers of the file are put back after. *added gets the rows filled. Statuses of 128
// and more (a grid already full gives 168), and the cancel of the progress popup (122), are
// returned; the rows filled before stay.
Status MovsImportRun(StrPair statements, StrPair condition, StrPair end, StrPair readCondition, uint16_t row,
                     uint16_t* added);

// Prints a document: DOC$ (its limits 1 and 2), DOCSETS$ and the document key. The report
// layer fills it; null: a print-mode save notes that nothing was printed (148).
using MovsDocPrintFn = Status (*)(StrPair doc, StrPair docSets, StrPair key);
// The door: gScreensDoors.movsDocPrint (screensdoors.h).

}  // namespace rt
