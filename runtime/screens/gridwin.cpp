// Grid windows, grid pads and list views. Being built: every operation answers 141 (internal)
// until its body lands, so a caller sees a clear failure rather than a silent success.
#include "runtime/screens/gridwin.h"

namespace rt {

namespace {
constexpr Status kNotBuilt = kStatusInternal;
}  // namespace

MovsActionFn gMovsAction = nullptr;
MovsStateShowFn gMovsStateShow = nullptr;
MovsAutoImportFn gMovsAutoImport = nullptr;
MovsVerbMoveFn gMovsVerbMove = nullptr;

int16_t ListViewCreate(plat::Hwnd, int32_t, int32_t, int32_t, int32_t) { return -1; }
void ListViewDestroy(int16_t) {}
ListViewSlot* ListViewSlotGet(int16_t) { return nullptr; }
Status ListViewColumnAdd(int16_t, uint16_t, StrPair, char, int32_t) { return kNotBuilt; }
bool ListViewTypeRight(char) { return false; }
Status ListViewClear(int16_t) { return kNotBuilt; }
Status ListViewCellSet(int16_t, uint16_t, uint16_t, StrPair) { return kNotBuilt; }
uint16_t ListViewSelection(int16_t) { return kListViewNoSelection; }
Status ListViewSelect(int16_t, uint16_t, bool) { return kNotBuilt; }
plat::Rect ListViewCellRect(int16_t, uint16_t, uint16_t) { return plat::Rect{}; }
int32_t ListViewScroll(int16_t, int32_t) { return 0; }
int32_t ListViewTopRow(int16_t) { return 0; }
uint16_t ListViewColumnAtCursor(int16_t) { return 0; }
int32_t ListViewColumnWidth(int16_t, uint16_t) { return 0; }
plat::Point ListViewItemPosition(int16_t, uint16_t) { return plat::Point{}; }
plat::Rect ListViewClientRect(int16_t) { return plat::Rect{}; }
void ListViewShow(int16_t, bool) {}
Status MovsActionWin(KeyCode) { return kNotBuilt; }
Status MovsGridAction(plat::Hwnd, uint16_t, uint16_t) { return kNotBuilt; }
Status MovsDocTypeCombo(uint16_t, plat::Hwnd) { return kNotBuilt; }
Status MovsGridLineSelect(uint16_t) { return kNotBuilt; }
Status MovsGridRowEnter(plat::Hwnd, uint16_t) { return kNotBuilt; }
uint16_t GridPopupChoose(plat::Hwnd) { return 0; }
Status LinsGridPadCreate(StrPair, StrPair, uint16_t, uint16_t, GridPadExtraFn, GridActionFn) { return kNotBuilt; }
Status LinsGridPadRun(int16_t) { return kNotBuilt; }
Status LinsGridPadRowSet(int16_t, StrPair) { return kNotBuilt; }
Status LinsGridPadRowsFill(int16_t, uint16_t, StrPair, StrPair, StrPair) { return kNotBuilt; }
Status LinsGridPadConfirm() { return kNotBuilt; }
Status LinsGridPadClose() { return kNotBuilt; }
StrPair LinsGridPadTable(int16_t) { return StrPair{}; }
Status LinsGridPadAction(plat::Hwnd, uint16_t, uint16_t) { return kNotBuilt; }
Status LinsGridPadActionWin(KeyCode) { return kNotBuilt; }
void GridWinResetAll() {
  gMovsAction = nullptr;
  gMovsStateShow = nullptr;
  gMovsAutoImport = nullptr;
  gMovsVerbMove = nullptr;
}

}  // namespace rt
