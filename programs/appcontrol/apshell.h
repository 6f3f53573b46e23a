// The application-control program's shell: the administrator's menu, or the company creation
// in batch form from the command line. Owns the program's identity and the batch answers given
// to the creation's questions.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ap {

using rt::Status;
using rt::StrPair;

inline constexpr char kApAppId[] = "AP";
inline constexpr char kApTitle[] = "Control de Aplication";
inline constexpr uint16_t kApTmpPool = 512;
inline constexpr uint16_t kApExitMax = 255;  // what a process exit code can carry
inline constexpr uint16_t kApDefaultLanguage = 2;  // "ES"
// The option naming the owner of the company's tables (the first user). Without it the tables
// stay the administrator's and no rights are granted, since no users exist yet.
inline constexpr char kApOwnerOption[] = "OWNER";

// The whole run for a command-line text. With /DATABASE: creates that company from the
// "??DICC.DAT" dictionaries along the default folders (else /DPATH), connecting as /HOST,
// /USER, /PASSW give, else as "sqlparams.dat" of the working folder gives, else as the
// remembered administrator line gives; when the files give none that the server takes, the
// administrator's login form asks (the window system's, a script's in a headless run). Statuses, questions and every refusal's reason go to
// the standard error (in a terminal, each is first shown in a message box, and written to the
// standard error once the terminal is given back); the incidents file is removed after a clean run and named otherwise.
// Without /DATABASE: the administrator's menu, as the administrator /HOST, /USER and /PASSW
// give (else the login form asks at the first operation). The process exit code (at most 255).
int ApMain(std::string& commandLine);

}  // namespace ap
