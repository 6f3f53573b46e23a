// Printers through libcups: destinations by name (through the scheduler) or by address
// (spoken to directly), their default medium, and jobs of one document.
#include "platform/printer.h"

#include <cups/cups.h>
#include <signal.h>

#include <cstdio>
#include <fstream>

#include "platform/clock.h"
#include "platform/text1252.h"

namespace plat {

namespace {

constexpr int kConnectTimeoutMs = 10000;
// A printer that handles one job at a time answers "busy" while it prints; it is asked again
// for this long before the job counts as refused.
constexpr int64_t kBusyWaitMs = 20000;
constexpr int64_t kBusyRetryMs = 100;
constexpr char kFormatCupsRaw[] = "application/vnd.cups-raw";
constexpr char kFormatOctets[] = "application/octet-stream";
constexpr int kHmmPerInch = 2540;

// The schemes are matched in lower case only; other texts are looked up as queue names.
bool _isAddress(std::string_view dest) {
  for (std::string_view scheme : {"ipp://", "ipps://", "http://", "https://"}) {
    if (dest.substr(0, scheme.size()) == scheme) return true;
  }
  return false;
}

// A destination found by name or address, with the connection to its printer.
struct Dest {
  cups_dest_t* dest = nullptr;
  http_t* http = nullptr;
  cups_dinfo_t* info = nullptr;

  Dest() = default;
  Dest(const Dest&) = delete;
  Dest& operator=(const Dest&) = delete;
  ~Dest() {
    if (info != nullptr) cupsFreeDestInfo(info);
    if (http != nullptr) httpClose(http);
    if (dest != nullptr) cupsFreeDests(1, dest);
  }

  // Finds and connects; false when the destination is unknown or does not answer.
  bool Open(std::string_view text) {
    std::string name = Utf8From1252(text);
    unsigned flags = CUPS_DEST_FLAGS_NONE;
    if (_isAddress(name)) {
      dest = cupsGetDestWithURI(nullptr, name.c_str());
      // Without a scheduler in between, the job goes to the address itself.
      flags = CUPS_DEST_FLAGS_DEVICE;
    } else if (!name.empty()) {
      std::string instance;
      // "Office/draft" is split into the queue "Office" and its instance "draft", the two parts
      // the library asks for separately. An empty text leaves dest null and so fails below.
      if (size_t slash = name.find('/'); slash != std::string::npos) {
        instance = name.substr(slash + 1);
        name.resize(slash);
      }
      dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), instance.empty() ? nullptr : instance.c_str());
    }
    if (dest == nullptr) return false;
    char resource[1024];
    http = cupsConnectDest(dest, flags, kConnectTimeoutMs, nullptr, resource, sizeof resource, nullptr, nullptr);
    if (http == nullptr) return false;
    // Asks the printer for its attributes, so a host that accepts the connection but does not
    // answer for a printer still fails here.
    info = cupsCopyDestInfo(http, dest);
    return info != nullptr;
  }

  // Needs a successful Open, since it uses the connection and the printer's attributes.
  bool Supports(const char* format) const {
    return cupsCheckDestSupported(http, dest, info, "document-format", format) != 0;
  }
};

// The client library writes to the printer's socket with plain send(): a printer that goes away
// mid-document would end the whole program with SIGPIPE. While a holder lives the signal is
// blocked for this thread, and one raised meanwhile is taken off before it is unblocked, so the
// write fails with EPIPE instead.
class PipeSignalHold {
 public:
  // The previous mask is kept and put back later, so a caller that had the signal blocked already
  // finds it blocked afterwards.
  PipeSignalHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~PipeSignalHold() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      // The zero timeout makes this take the pending signal without waiting. It has to happen
      // before the mask is restored, or the signal would be delivered at that moment.
      timespec zero{};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalHold(const PipeSignalHold&) = delete;
  PipeSignalHold& operator=(const PipeSignalHold&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
};

// IPP numbers its success statuses below its errors, so one comparison covers them.
bool _ippOk(ipp_status_t s) { return s <= IPP_STATUS_OK_EVENTS_COMPLETE; }

}  // namespace

// Destinations ----------------------------------------------------------------------------

bool PrinterExists(std::string_view dest) {
  Dest d;
  return d.Open(dest);
}

// With neither name nor instance given, the library looks up the default destination. An instance
// is joined with '/', the form Dest::Open takes apart again.
std::string PrinterDefault() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) return {};
  std::string name = dest->name != nullptr ? dest->name : "";
  if (dest->instance != nullptr) name += std::string("/") + dest->instance;
  cupsFreeDests(1, dest);
  return Utf8To1252(name);
}

// The default entry is inserted at the front, the others keep the scheduler's order. A count of
// zero skips the loop and gives an empty list.
std::vector<std::string> PrinterList() {
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string name = dests[i].name != nullptr ? dests[i].name : "";
    if (dests[i].instance != nullptr) name += std::string("/") + dests[i].instance;
    name = Utf8To1252(name);
    if (dests[i].is_default) {
      out.insert(out.begin(), name);
    } else {
      out.push_back(name);
    }
  }
  cupsFreeDests(n, dests);
  return out;
}

void PrinterPagePixels(int widthHmm, int lengthHmm, int* width, int* height) {
  // Adding half an inch's worth before dividing rounds to nearest. For A4, (21000 * 600 + 1270) /
  // 2540 is 4961, which the step to whole bytes lowers to 4960; 29700 gives 7016. The 64-bit
  // product keeps large sizes from overflowing int.
  auto pixels = [](int hmm) { return static_cast<int>((static_cast<int64_t>(hmm) * kPrinterDpi + kHmmPerInch / 2) / kHmmPerInch); };
  *width = pixels(widthHmm) / 8 * 8;
  *height = pixels(lengthHmm);
}

// The outputs are written only on success, so a caller may preset them with its fallback size. A
// medium with a zero or negative side counts as no answer.
bool PrinterMedia(std::string_view dest, int* widthHmm, int* lengthHmm) {
  Dest d;
  if (!d.Open(dest)) return false;
  cups_size_t size{};
  if (!cupsGetDestMediaDefault(d.http, d.dest, d.info, 0, &size) || size.width <= 0 || size.length <= 0) return false;
  *widthHmm = size.width;
  *lengthHmm = size.length;
  return true;
}

std::vector<PrinterJobInfo> PrinterJobs(std::string_view dest) {
  std::vector<PrinterJobInfo> out;
  Dest d;
  if (!d.Open(dest)) return out;
  std::string name = Utf8From1252(dest);
  // An address is its own printer URI; for a queue the scheduler supplies it among the
  // destination's options.
  const char* uri = _isAddress(name) ? name.c_str()
                                     : cupsGetOption("printer-uri-supported", d.dest->num_options, d.dest->options);
  if (uri == nullptr) return out;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // Without this, a printer lists just the jobs that have not ended.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  static const char* const kWanted[] = {"job-id", "job-name", "job-state"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  // The connection is already open, so resource is the one part used from here on: the path the
  // request is posted to.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                      resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    ippDelete(request);
    return out;
  }
  // cupsDoRequest frees the request whatever the outcome, which is why ippDelete is called on it
  // only in the early return above.
  ipp_t* response = cupsDoRequest(d.http, request, resource);
  if (response == nullptr) return out;
  PrinterJobInfo job;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
    const char* attr = ippGetName(a);
    // An attribute without a name separates two groups, so the job gathered so far is complete
    // here. The leading operation group has no job-id and is dropped by the test for 0.
    if (attr == nullptr) {
      if (job.id != 0) out.push_back(job);
      job = PrinterJobInfo{};
      continue;
    }
    std::string_view n(attr);
    if (n == "job-id") job.id = ippGetInteger(a, 0);
    if (n == "job-state") job.state = ippGetInteger(a, 0);
    if (n == "job-name" && ippGetString(a, 0, nullptr) != nullptr) job.name = Utf8To1252(ippGetString(a, 0, nullptr));
  }
  // No separator follows the last group, so its job is added after the loop.
  if (job.id != 0) out.push_back(job);
  ippDelete(response);
  return out;
}

// Jobs --------------------------------------------------------------------------------------

struct PrinterJob::Impl {
  Dest d;
  // Kept so that Cancel can connect to the same destination again.
  std::string destText;
  int job = 0;
  bool open = false;       // a job exists that is neither finished nor cancelled
  bool sending = false;    // its document request is under way
};

// Defined here, where Impl is complete, as the unique_ptr member needs.
PrinterJob::PrinterJob() = default;

PrinterJob::~PrinterJob() { Cancel(); }

bool PrinterJob::open() const { return impl_ != nullptr && impl_->open; }

int PrinterJob::jobId() const { return impl_ != nullptr ? impl_->job : 0; }

// A job still open in this holder is cancelled first, and a fresh Impl replaces the old one, so a
// failed start leaves job id 0 or the id of the job just cancelled.
PrinterError PrinterJob::Start(std::string_view dest, std::string_view title, std::string_view format) {
  Cancel();
  impl_ = std::make_unique<Impl>();
  Impl& j = *impl_;
  j.destText = dest;
  if (!j.d.Open(dest)) return PrinterError::kNoDestination;
  std::string docFormat(format);
  if (format == kPrinterFormatRaw) {
    // The generic byte stream is chosen only when the printer lacks the CUPS raw type and takes
    // octets; a printer that reports neither is offered the CUPS raw type.
    docFormat = !j.d.Supports(kFormatCupsRaw) && j.d.Supports(kFormatOctets) ? kFormatOctets : kFormatCupsRaw;
  }
  std::string name = Utf8From1252(title);
  PipeSignalHold hold;
  int64_t deadline = ClockMonotonicMs() + kBusyWaitMs;
  for (;;) {
    ipp_status_t s = cupsCreateDestJob(j.d.http, j.d.dest, j.d.info, &j.job, name.c_str(), 0, nullptr);
    if (_ippOk(s) && j.job > 0) break;
    // Only "busy" is worth another try; other errors end the start at once. The deadline is tested
    // after an attempt, so at least one is made.
    if (s != IPP_STATUS_ERROR_BUSY || ClockMonotonicMs() >= deadline) return PrinterError::kRefused;
    ClockSleepMs(kBusyRetryMs);
  }
  // Set before the document starts, because Cancel does nothing for a job that is not open and a
  // refused document would leave the empty job at the printer.
  j.open = true;
  // The closing 1 marks this as the job's last document. HTTP "continue" means the printer is
  // ready for the data that Write sends.
  if (cupsStartDestDocument(j.d.http, j.d.dest, j.d.info, j.job, name.c_str(), docFormat.c_str(), 0, nullptr, 1) !=
      HTTP_STATUS_CONTINUE) {
    Cancel();
    return PrinterError::kRefused;
  }
  j.sending = true;
  return PrinterError::kOk;
}

// Valid between a successful Start and Finish. After a failure the job is already cancelled, so
// further calls return false without touching the connection.
bool PrinterJob::Write(const char* data, size_t size) {
  if (!open() || !impl_->sending) return false;
  if (size == 0) return true;
  PipeSignalHold hold;
  if (cupsWriteRequestData(impl_->d.http, data, size) != HTTP_STATUS_CONTINUE) {
    Cancel();
    return false;
  }
  return true;
}

PrinterError PrinterJob::Finish() {
  if (!open()) return PrinterError::kIo;
  Impl& j = *impl_;
  if (!j.sending) {
    Cancel();
    return PrinterError::kIo;
  }
  // Cleared first, so Write is refused from here on. The job stays open until the printer has
  // accepted the document, which lets the failure path below still cancel it.
  j.sending = false;
  PipeSignalHold hold;
  ipp_status_t s = cupsFinishDestDocument(j.d.http, j.d.dest, j.d.info);
  if (!_ippOk(s)) {
    Cancel();
    return PrinterError::kRefused;
  }
  j.open = false;
  return PrinterError::kOk;
}

void PrinterJob::Cancel() {
  if (!open()) return;
  Impl& j = *impl_;
  // Cleared before connecting, so a second call, such as the destructor's after a failed Write,
  // does nothing. When the printer cannot be reached the cancel is not sent, and the holder counts
  // as free all the same.
  j.open = false;
  j.sending = false;
  // The connection of a broken or half-sent document cannot carry another request: the
  // cancel goes over a fresh one.
  Dest fresh;
  if (fresh.Open(j.destText)) cupsCancelDestJob(fresh.http, fresh.dest, j.job);
}

PrinterError PrinterSendFile(std::string_view dest, std::string_view title, std::string_view format,
                             const std::string& path) {
  // The file is opened before the job exists, so a missing file leaves no trace at the printer.
  std::ifstream in(path, std::ios::binary);
  if (!in) return PrinterError::kIo;
  PrinterJob job;
  PrinterError e = job.Start(dest, title, format);
  if (e != PrinterError::kOk) return e;
  char buffer[16384];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the stream's end state, yet its bytes still
    // count: 20000 bytes arrive as 16384 and then 3616. Returning early destroys job, which
    // cancels it if still open.
    if (in.gcount() > 0 && !job.Write(buffer, static_cast<size_t>(in.gcount()))) return PrinterError::kIo;
  }
  // A read error ends the loop just as the end of the file does; without this test a cut-off
  // document would be finished and printed.
  if (in.bad()) {
    job.Cancel();
    return PrinterError::kIo;
  }
  return job.Finish();
}

}  // namespace plat
