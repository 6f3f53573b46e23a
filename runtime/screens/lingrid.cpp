// Line grids and the line editor. Being built: every operation answers 141 (internal) until its
// body lands, so a caller sees a clear failure rather than a silent success.
#include "runtime/screens/lingrid.h"

#include "platform/window.h"

namespace rt {

namespace {
constexpr Status kNotBuilt = kStatusInternal;
}  // namespace

MovsLinsKeyFn gMovsLinsKey = nullptr;

uint8_t GridScreenMode() { return kGridModeDocument; }
Status GridSlot(StrPair, StrPair, StrPair, uint16_t, uint16_t, uint16_t, GridActionFn) { return kNotBuilt; }
GridRecord* GridSlotGet(int16_t) { return nullptr; }
int16_t GridCurrentNumber() { return -1; }
Status GridPop(int16_t) { return kNotBuilt; }
StrPair GridCellGet(int16_t, int16_t, uint16_t) { return StrPair{}; }
Status GridCellSet(int16_t, int16_t, uint16_t, StrPair) { return kNotBuilt; }
StrPair GridRowText(int16_t, uint16_t) { return StrPair{}; }
Status GridRowsShift(int16_t, int16_t) { return kNotBuilt; }
Status GridRowInsert(int16_t, StrPair) { return kNotBuilt; }
Status GridRowDelete(int16_t, StrPair) { return kNotBuilt; }
Status GridRowsMakeRoom(int16_t, uint16_t, StrPair) { return kNotBuilt; }
Status GridKeyRowsDelete(int16_t, StrPair, StrPair, StrPair) { return kNotBuilt; }
Status GridEmpty(int16_t) { return kNotBuilt; }
void GridTrailingBlankRowsDrop(int16_t) {}
Status GridRowEditOpen(int16_t, uint16_t) { return kNotBuilt; }
Status GridRowEditClose(int16_t) { return kNotBuilt; }
bool GridRowEditIsOpen(int16_t) { return false; }
Status GridFieldsTransfer(uint16_t, int16_t) { return kNotBuilt; }
Status GridRowTake(int16_t) { return kNotBuilt; }
Status GridRowFetch(int16_t) { return kNotBuilt; }
Status GridRowRedraw(int16_t) { return kNotBuilt; }
Status GridRowsRedraw(int16_t, uint16_t, uint16_t) { return kNotBuilt; }
Status LinsGridRefresh(plat::Hwnd) { return kNotBuilt; }
int32_t GridRowVisible(int16_t, uint16_t) { return 0; }
Status MovsLinsControlLine(KeyCode) { return kNotBuilt; }
Status MovsLinsLineStep(KeyCode) { return kNotBuilt; }
Status MovsLinsLineEnter(KeyCode) { return kNotBuilt; }
Status MovsLinsLeaveLine(int16_t) { return kNotBuilt; }
Status MovsLinsDeleteLine(int16_t, uint16_t) { return kNotBuilt; }
Status MovsLinsInsertLine() { return kNotBuilt; }
Status MovsLinsGoToLine(int16_t, uint16_t) { return kNotBuilt; }
Status MovsLinsLineNew(int16_t) { return kNotBuilt; }
Status MovsFldUpdateRun(StrPair) { return kNotBuilt; }
Status MovsLinsRowWrite(uint16_t, int16_t, StrPair) { return kNotBuilt; }
Status MovsLinsRowSave(uint16_t, int16_t) { return kNotBuilt; }
Status MovsLinsLoad(int16_t, StrPair, StrPair) { return kNotBuilt; }
Status GridRowRead(uint16_t, StrPair, uint16_t, uint16_t, int16_t) { return kNotBuilt; }
Status GridNavScroll(int16_t) { return kNotBuilt; }
plat::LRESULT GridWndProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  return plat::DefWindowProc(h, message, wParam, lParam);
}
StrPair GridVarHook(StrPair, int16_t) { return StrPair{}; }
void GridVarHookInstall() {}
void GridResetAll() { gMovsLinsKey = nullptr; }

}  // namespace rt
