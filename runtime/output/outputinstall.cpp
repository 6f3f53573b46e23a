// The output layer's installer.
#include "runtime/output/outputinstall.h"

#include "runtime/output/devsel.h"
#include "runtime/output/docprint.h"
#include "runtime/output/gdidev.h"
#include "runtime/output/pdfdev.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/output/screendev.h"
#include "runtime/output/serial.h"
#include "runtime/output/spool.h"

namespace rt {

void OutputInstall() {
  ReportLaunchInstall();  // the program kind Report and the REPORT statement
  MovsDocPrintInstall();  // a document saved in print mode is printed through the launcher
  DevSelInstall();  // reports without a device ask it in the device selection window
  SerialInstall();  // serial ports as devices, and the screens' barcode scanners
  ScreenDevInstall();  // "CON" prints into the report window
  PdfDevInstall();  // a name ending in ".pdf" prints into a PDF document
  SpoolInstall();  // printers written raw through CUPS, and which names are printers
  GdiInstall();    // "WINPRN": the print dialog and pages sent as PDF
}

}  // namespace rt
