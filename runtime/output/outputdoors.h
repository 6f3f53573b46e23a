// The output layer's one table of doors: the services of start-up that the output layer calls,
// and those that break a cycle inside the layer (the sinks and the device choice, filled by the
// modules built on the devices). Declared once below; the struct and the start-up check that
// every door is filled are generated from the same list, so they cannot drift apart.
#pragma once
#include <array>

#include "runtime/core/coredoors.h"
#include "runtime/output/device.h"
#include "runtime/output/devsel.h"
#include "runtime/output/reportlaunch.h"

namespace rt {

#define RT_OUTPUT_DOORS(X, XOPT)                                                                      \
  /* An entry of an accept screen whose process launches its report (ReportAcceptEntryFn), from   */ \
  /* the screens' accept commands. Null: 148 (noted "ReportEntryRun accept").                     */ \
  X(ReportAcceptEntryFn, reportAcceptEntry)                                                           \
  /* The innermost open DEVICE of the running procedure, from the context stacks                  */ \
  /* (ReportDeviceTopFn). Null: none is open.                                                     */ \
  X(ReportDeviceTopFn, reportDeviceTop)                                                               \
  /* The file dialog of a PDF or text device, from the screens (DevFileSelectFn). Null: the       */ \
  /* device text becomes "", which is a cancel.                                                   */ \
  X(DevFileSelectFn, devFileSelect)                                                                   \
  /* The device choice when no device is given: the device selection window                       */ \
  /* (ReportDevicePromptFn). Cycle inside the layer: the selection window is built on the report  */ \
  /* launcher's device texts. Null: the screen ("CON").                                           */ \
  X(ReportDevicePromptFn, reportDevAsk)                                                               \
  /* Whether a name is an installed printer (only asked with _SYSCOMPAT bit 128). Cycle inside    */ \
  /* the layer: the printers are a sink of the devices. Null: none is.                            */ \
  X(bool (*)(StrPair name), devPrinterInstalled)

struct OutputDoors {
  RT_OUTPUT_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
  // The sinks that are not streams opened by name (DevSink, DevSinkKind). Cycle inside the
  // layer: the screen popup, PDF, printers and serial ports are built on the devices. A null
  // member makes the operation answer 148 (noted "Devices <sink>"); start-up must fill every
  // sink's open.
  std::array<DevSink, kDevSinkCount> devSinks;
};
extern OutputDoors gOutputDoors;

// The first door of the table that start-up must fill and is still empty, as
// "gOutputDoors.member" (a sink as "gOutputDoors.devSinks[kDevSinkPdf]"); null when there is none.
const char* OutputDoorMissing();

}  // namespace rt
