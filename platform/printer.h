// Printers through CUPS: the destinations, their page size, and print jobs (a raw document
// streamed while it is written, or a whole file such as a PDF). A destination is a CUPS queue
// name ("Office", "Office/draft") or an IPP address ("ipp://host:631/ipp/print"), which is
// spoken to directly without a local scheduler. Titles and names are Windows-1252 and reach
// CUPS as IPP attributes (UTF-8), never through a shell. The only module that includes the
// CUPS headers; owns no process-wide state (a job is its holder's).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class PrinterError {
  kOk,
  kNoDestination,  // no printer of that name, or its address does not answer
  kRefused,        // the printer refused the job or its document
  kIo,             // the connection failed while the document was sent
};

// The raw document format: application/vnd.cups-raw, or application/octet-stream when the
// printer takes only that.
inline constexpr std::string_view kPrinterFormatRaw = "raw";
inline constexpr std::string_view kPrinterFormatPdf = "application/pdf";
// The fixed resolution of page canvases: pages are measured in pixels of this size.
inline constexpr int kPrinterDpi = 600;

// Whether the destination can be reached: a queue the scheduler knows, or an address that
// answers for its printer's attributes.
bool PrinterExists(std::string_view dest);
// The default destination's name; "" when there is none.
std::string PrinterDefault();
// The scheduler's destinations, the default first; empty without a scheduler.
std::vector<std::string> PrinterList();

// A page of width x length hundredths of a millimetre in pixels at kPrinterDpi: rounded to the
// nearest pixel, the width then down to whole bytes of a one-bit raster line (A4: 4960x7016).
void PrinterPagePixels(int widthHmm, int lengthHmm, int* width, int* height);
// The destination's default medium in hundredths of a millimetre; false when it cannot be
// asked (the caller takes A4).
bool PrinterMedia(std::string_view dest, int* widthHmm, int* lengthHmm);

// One job with one document. The holder's destruction cancels a job not finished.
class PrinterJob {
 public:
  PrinterJob();
  ~PrinterJob();
  PrinterJob(const PrinterJob&) = delete;
  PrinterJob& operator=(const PrinterJob&) = delete;

  // Creates the job named title on dest and starts its document in format (a busy printer is
  // waited for, up to a bound). kNoDestination when dest cannot be reached; kRefused when the
  // job is refused (nothing stays open then).
  PrinterError Start(std::string_view dest, std::string_view title, std::string_view format);
  // Sends bytes of the document; false when they could not be sent (the job is then
  // cancelled and the holder is free).
  bool Write(const char* data, size_t size);
  // Ends the document: kOk when the printer accepted it; otherwise the job is cancelled.
  PrinterError Finish();
  // Cancels an open job; nothing when none is open.
  void Cancel();
  bool open() const;
  int jobId() const;  // of the last job started; 0 before any

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A job as the printer keeps it.
struct PrinterJobInfo {
  int id = 0;
  std::string name;  // job-name, Windows-1252
  int state = 0;     // job-state: 3 pending, 4 held, 5 processing, 6 stopped, 7 cancelled,
                     // 8 aborted, 9 completed
};
inline constexpr int kPrinterJobCancelled = 7;
inline constexpr int kPrinterJobAborted = 8;
inline constexpr int kPrinterJobCompleted = 9;
// Every job the destination still knows of, ended ones included; empty when it cannot be asked.
std::vector<PrinterJobInfo> PrinterJobs(std::string_view dest);

// Sends a whole file as the one document of a job; the job is cancelled when it fails.
PrinterError PrinterSendFile(std::string_view dest, std::string_view title, std::string_view format,
                             const std::string& path);

}  // namespace plat
