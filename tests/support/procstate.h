// The process-wide state a test may change on purpose (environment variables and the current
// folder), taken when a test starts and put back when it ends, so that the next test of the same
// process starts where a fresh process would.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace vntest {

class ProcessState {
 public:
  ProcessState() {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env_.emplace_back(*e);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) cwd_ = cwd;
  }
  ~ProcessState() {
    clearenv();
    for (const std::string& entry : env_) {
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) (void)!chdir("/");
  }
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

 private:
  std::vector<std::string> env_;
  std::string cwd_;
};

}  // namespace vntest
