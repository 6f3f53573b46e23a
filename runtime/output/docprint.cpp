// Document printing: DOC$ names the device and the layout (its limits 1 and 2), DOCSETS$ the
// record selection; the layout runs over the document of the key, on the device chosen through
// the device prompt when DOC$ names none.
#include "runtime/output/docprint.h"

#include <string>

#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/screensdoors.h"

namespace rt {

namespace {

Status _docPrint(StrPair doc, StrPair docSets, StrPair key) {
  const uint16_t m = TmpMark(kTmpCurrent);
  const StrPair device = ReportLimitGet(doc, 1);
  const StrPair layout = ReportLimitGet(doc, 2);
  Status st = kStatusOk;
  if (StrIsStatus(device)) {
    st = StrStatus(device);
  } else if (StrIsStatus(layout)) {
    st = StrStatus(layout);
  } else {
    st = ReportRunOnDevice(device, layout, kStrEmpty, docSets, key, 0, nullptr, gOutputDoors.reportDevAsk);
  }
  TmpMark(m);
  return st;
}

}  // namespace

void MovsDocPrintInstall() { gScreensDoors.movsDocPrint = &_docPrint; }

}  // namespace rt
