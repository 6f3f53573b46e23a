// The raw printer sink: a device whose name leads to a printer (an installed printer, or a port
// that the device-name map sends to CUPS) writes its bytes, printer codes included, as one raw
// document. One document per process; it belongs to the device that opened it until that
// device closes. Owns that document.
#pragma once
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// 0 when a printer of that name (or of the port it names) can be reached, else 163.
Status SpoolPrinterCheck(StrPair name);
// Starts the raw document named document on the printer (empty: the default printer; none:
// 141). A printer that cannot be reached: 163 with its name noted. A document already open:
// 168, and that document goes on undisturbed. A document the printer refuses to start is
// reported by the first write (172).
Status SpoolDevOpen(StrPair printer, StrPair document);
// Sends the text; 172 when it cannot be sent (the job is then cancelled at the printer). Once
// the run's finish has ended the document, what the close still writes (the reset codes, sent
// already) is taken and dropped.
Status SpoolDevWrite(StrPair text);
// Ends the document of a finished run: 0 when the printer took it, else 172 (and the job is
// cancelled).
Status SpoolDevFinish();
// Ends the document if it is still open and frees the sink for the next one.
void SpoolDevClose();
// Whether a document is open.
bool SpoolDevBusy();
// The printer job number of the last document started (0 before any).
int SpoolLastJob();

// Fills the spooler entry of the device sinks and the installed-printer question.
void SpoolInstall();
// Tests: cancels an open document and forgets the sink.
void SpoolReset();

}  // namespace rt
