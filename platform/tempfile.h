// Temporary files, always created exclusively: O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, so a
// planted file or link at the chosen name is refused rather than followed or reused.
// Owns nothing process-wide; each TempFile holds one open descriptor.
#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace plat {

// An open, newly created file: its path and its descriptor. The descriptor is closed when
// the holder goes; the file itself stays on disk (delete it by name when it is done with).
class TempFile {
 public:
  TempFile() = default;
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  bool valid() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Closes the descriptor; 0, or the errno of a failed close (a late write error).
  int Close();
  // Gives up the descriptor to the caller, who closes it.
  int Release();

 private:
  std::string path_;
  int fd_ = -1;
};

// The folder for temporary files: $TMPDIR when it names a folder, else "/tmp".
std::string TempFileFolder();

// Creates a new file named prefix + a random part of 10 letters and digits + ("." +
// extension when one is given) in folder (TempFileFolder() when folder is empty). Names
// already taken are skipped. An invalid holder and the errno in *error on failure.
// folder is a POSIX path; prefix and extension are used as given.
TempFile TempFileCreate(std::string_view prefix = {}, std::string_view extension = {},
                        std::string_view folder = {}, int* error = nullptr);

// Whether path has the form of a name that TempFileCreate(prefix, extension) makes in the
// temporary folder: that folder, prefix, the random part, the extension. Lets a reader that is
// handed a name trust only its own kind of file, never any file the name could point at.
bool TempFileNameIsOwn(std::string_view path, std::string_view prefix, std::string_view extension);

// Creates exactly path (a POSIX path), failing with EEXIST when anything, a link
// included, already holds that name.
TempFile TempFileCreateExact(const std::string& path, int* error = nullptr);

}  // namespace plat
