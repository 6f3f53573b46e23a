// What every harness shares: a private scratch folder that is the working, temporary and home
// folder of the run and the only folder any file name may reach; no program may be started;
// a fresh variable store per input whose blocks must all come back (a leak stops the run).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fname.h"
#include "platform/headless.h"
#include "platform/proc.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"

namespace fz {

inline constexpr uint16_t kTmpPoolKb = 512;  // the programs' pool of temporary text
// FN#ACUM rounds of one evaluation: enough to walk every kind of loop, few enough that an input
// ends well within the run's 5 s limit for a hang under the sanitizers.
inline constexpr uint32_t kAcumRounds = 10000;

// The run's scratch folder, made and entered on first use.
inline const std::string& Scratch() {
  static const std::string folder = [] {
    char name[] = "/tmp/vnfuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) {
      std::perror("vnfuzz scratch folder");
      std::abort();
    }
    for (const char* variable : {"TMPDIR", "TEMP", "TMP", "HOME", "APPDATA", "XDG_CONFIG_HOME"}) {
      setenv(variable, name, 1);
    }
    setenv("VN_HEADLESS", "1", 1);
    unsetenv("VN_SCRIPT");
    plat::FileNameConfine(name);
    plat::ProcSpawnRefuse(true);
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    return std::string(name);
  }();
  // The folder goes with a run that ends; a crash leaves it, with what the input made, to look at.
  static const struct Remove {
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remove;
  return folder;
}

// A fresh store for one input, in the scratch folder (a procedure may have changed folder).
inline void Begin() {
  if (chdir(Scratch().c_str()) != 0) std::abort();
  rt::MemSetLimits(kTmpPoolKb, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) std::abort();
  rt::ErrSet(2, 0, 0, 0);
  rt::ErrIncidentNote(0, rt::kStrEmpty, false);
}

// The built-in functions, with loops kept short.
inline void Builtins() {
  rt::FnBuiltinsInstall();
  rt::FnAcumLimitSet(kAcumRounds);
}

// Frees the store; a block still held after the input is a leak of the runtime's own.
inline void End() {
  const uint16_t owner = rt::VarStoreFree();
  if (owner != 0) {
    std::fprintf(stderr, "vnfuzz: memory block of owner %u not given back\n", owner);
    std::abort();
  }
}

// The input as a text the runtime takes (at most a pair's length).
inline std::string_view Text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size < 0xFFFF ? size : 0xFFFF);
}
inline rt::StrPair Pair(std::string_view text) {
  return rt::StrPair{text.data(), static_cast<uint16_t>(text.size() < 0xFFFF ? text.size() : 0xFFFF)};
}

// Writes bytes to a file of the scratch folder.
inline void WriteFile(const std::string& name, std::string_view bytes) {
  FILE* f = std::fopen((Scratch() + "/" + name).c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The self-check of the test command: with VN_FUZZ_SELFTEST set, an input that starts with
// this marker crashes the harness, so that the run is shown to fail on a crash. Never set
// outside that check.
inline void SelfTestCrash(std::string_view text) {
  static const bool armed = std::getenv("VN_FUZZ_SELFTEST") != nullptr;
  if (armed && text.substr(0, 14) == "VN-FUZZ-CRASH!") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
}

}  // namespace fz
