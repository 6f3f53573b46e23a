// A real IPP printer for the printer suites: ippeveprinter on a private port of 127.0.0.1,
// keeping every job's document in a spool folder of its own, with a private message bus when
// the printer needs one for its (switched off) service announcements. Stopped and removed with
// its holder. The suites skip, saying so, only when ippeveprinter is not installed.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"
#include "platform/proc.h"

namespace vntest {

// Why the printer suites cannot run here: "" when ippeveprinter is installed.
std::string TestPrinterMissing();

class TestPrinter {
 public:
  TestPrinter() = default;
  TestPrinter(const TestPrinter&) = delete;
  TestPrinter& operator=(const TestPrinter&) = delete;
  ~TestPrinter();

  // Starts the printer taking the document formats (a comma list); false with the reason in
  // *why when it did not come up.
  bool Start(std::string_view formats, std::string* why);
  // The printer's address (ipp://127.0.0.1:<port>/ipp/print).
  const std::string& uri() const { return uri_; }
  // The kept document of job id, once the printer has it (waits up to timeoutMs); "" when none.
  std::string Document(int id, int timeoutMs = 5000) const;
  // The kept document's file name (without the folder); "" when none.
  std::string DocumentName(int id) const;
  // Job id as the printer tells it once it has ended (cancelled, aborted or completed), or as
  // it stands after timeoutMs; id 0 when the printer does not know the job.
  plat::PrinterJobInfo EndedJob(int id, int timeoutMs = 5000) const;
  // Ends the printer at once, as a printer that is switched off mid-job.
  void Kill();
  // How many documents the printer kept.
  size_t DocumentCount() const;

 private:
  std::string dir_;
  std::string uri_;
  plat::ProcHandle bus_;
  plat::ProcHandle printer_;
};

}  // namespace vntest
