// The PDF device: a device whose name ends in ".pdf" writes its lines into a PDF document, one
// fixed-pitch text line per printed line below a page image, a new page whenever the device's
// counters start one or the text would run below the bottom margin. The document is written
// to the device's file when the device closes. Owns the eight PDF channels.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/output/device.h"

namespace rt {

inline constexpr uint16_t kPdfChannelCount = 8;
// The default page image, searched in the default folders when a report set none.
inline constexpr char kPdfHeaderImage[] = "pdf_header.png";
// Text geometry in points: the first baseline 80 below the top of the page at x 80, one line
// every 10, and no baseline below the bottom margin (a line that would go there starts a page).
inline constexpr float kPdfTextLeft = 80;
inline constexpr float kPdfTextTop = 80;
inline constexpr float kPdfLineStep = 10;
inline constexpr float kPdfBottomMargin = 40;
inline constexpr float kPdfDefaultSize = 10;
inline constexpr char kPdfFontName[] = "Courier";
inline constexpr char kPdfEncoding[] = "CP1252";

// The sink operations (gOutputDoors.devSinks[kDevSinkPdf]) ------------------------------------------

// A free channel with a new document and its first page: the channel, or 145 when all eight
// are busy, 0xFFFF when no document can be made, 164 when there is no page image.
uint16_t PdfDevOpen(DeviceDesc* d, StrPair name);
// Shows the lines the text ends (CR LF) and keeps what follows the last one pending; a leading
// size code sets the size of the line, a trailing one the size of the lines that follow.
Status PdfDevWrite(DeviceDesc* d, StrPair text);
// Saves the document to the device's file and frees the channel; with /VW the PDF viewer opens
// the file once it is saved. A save that fails is noted, leaves 172 in the descriptor's status
// (which DevClose answers) and opens no viewer.
void PdfDevClose(DeviceDesc* d);
// Frees the channel of an output that failed without saving anything to its file.
void PdfDevDiscard(DeviceDesc* d);

// Installs the PDF sink in the device table.
void PdfDevInstall();
// Frees every channel without saving (tests).
void PdfDevReset();

}  // namespace rt
