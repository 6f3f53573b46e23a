// Temporary files: exclusive creation with a random name in the temporary folder.
#include "platform/tempfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace plat {
namespace {

// The fallback when TMPDIR is unset, empty or names no folder.
constexpr std::string_view kDefaultTempFolder = "/tmp";
// TempFileNameIsOwn checks for exactly this many characters, so making and recognising names must
// share the one constant.
constexpr size_t kRandomLength = 10;
// Collisions of 36^10 names only come from planted files; give up well before looping for ever.
constexpr int kCreateAttempts = 100;
constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Each random byte picks one alphabet character by remainder: byte 40 gives 40 % 36 = 4, the
// letter E.
std::string _randomPart() {
  std::array<unsigned char, kRandomLength> bytes{};
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on from what
  // it already has.
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got < bytes.size()) {
    // No kernel randomness: the clock and the process id still give a name that the
    // exclusive open protects; predictability costs retries, not safety.
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<uint64_t>(getpid()) << 32);
    for (auto& b : bytes) {
      // One generator step for each byte; the top eight bits are taken because the low bits of
      // such a generator repeat with short periods.
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string part;
  for (unsigned char b : bytes) part += kNameAlphabet[b % kNameAlphabet.size()];
  return part;
}

int _openExclusive(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  // Without this test a self-move would close the very descriptor the object is meant to keep.
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TempFile::~TempFile() { Close(); }

int TempFile::Close() {
  if (fd_ < 0) return 0;
  // fd_ becomes -1 before the result is known, so a failed close is reported once and the number
  // is not closed again by the destructor, when it may already belong to another file.
  const int rc = close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

// The path stays readable afterwards, but valid() turns false and the destructor has nothing left
// to close.
int TempFile::Release() { return std::exchange(fd_, -1); }

std::string TempFileFolder() {
  const char* env = std::getenv("TMPDIR");
  struct stat st;
  if (env != nullptr && *env != '\0' && stat(env, &st) == 0 && S_ISDIR(st.st_mode)) return env;
  return std::string(kDefaultTempFolder);
}

TempFile TempFileCreate(std::string_view prefix, std::string_view extension,
                        std::string_view folder, int* error) {
  std::string base = folder.empty() ? TempFileFolder() : std::string(folder);
  // base is not empty here: TempFileFolder returns either a non-empty TMPDIR or the default.
  if (base.back() != '/') base += '/';
  int lastError = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = base;
    path += prefix;
    path += _randomPart();
    if (!extension.empty()) {
      path += '.';
      path += extension;
    }
    const int fd = _openExclusive(path);
    if (fd >= 0) {
      if (error) *error = 0;
      return TempFile(std::move(path), fd);
    }
    lastError = errno;
    // A taken name is worth another draw; a missing folder or a refused permission would fail the
    // same way for every name.
    if (lastError != EEXIST) break;
  }
  if (error) *error = lastError;
  return {};
}

bool TempFileNameIsOwn(std::string_view path, std::string_view prefix, std::string_view extension) {
  std::string folder = TempFileFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  if (path.substr(0, folder.size()) != folder) return false;
  std::string_view name = path.substr(folder.size());
  std::string suffix = extension.empty() ? std::string() : "." + std::string(extension);
  // With prefix "ab" and extension "tmp" the name must have 2 + 10 + 4 = 16 characters. The exact
  // length also keeps the substr calls below in range and the three parts from overlapping.
  if (name.size() != prefix.size() + kRandomLength + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view random = name.substr(prefix.size(), kRandomLength);
  // The alphabet has no slash, dot or lower-case letter, so the random part cannot lead into
  // another folder.
  return random.find_first_not_of(kNameAlphabet) == std::string_view::npos;
}

// Unlike TempFileCreate this makes one attempt, since the caller needs this very name.
TempFile TempFileCreateExact(const std::string& path, int* error) {
  const int fd = _openExclusive(path);
  if (fd < 0) {
    if (error) *error = errno;
    return {};
  }
  if (error) *error = 0;
  return TempFile(path, fd);
}

}  // namespace plat
