// Viewer programs: configured commands started detached with the document as one argument.
#include "platform/viewer.h"

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/fname.h"
#include "platform/proc.h"

namespace plat {
namespace {

// The order must follow the viewer numbers, because ViewerSetting uses n - kViewerText as the
// index: viewer 3 reads entry 2, VN_VIEWER_PDF.
constexpr std::array<std::string_view, 5> kViewerSettings = {
    "VN_VIEWER_TEXT", "VN_VIEWER_BROWSER", "VN_VIEWER_PDF", "VN_VIEWER_WORD", "VN_VIEWER_OFFICE"};
constexpr std::string_view kDefaultViewer = "xdg-open";

bool _isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "http://x", "mailto:a@b": a scheme of two or more characters before ':' (one letter
// and ':' is a drive prefix).
bool _isAddress(std::string_view text) {
  if (text.empty() || !_isLetter(text.front())) return false;
  size_t i = 1;
  while (i < text.size() && (_isLetter(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' ||
                             text[i] == '.' || text[i] == '-')) {
    ++i;
  }
  // The scan stops at the first character that cannot belong to a scheme. "C:\x" stops at i = 1
  // and counts as a file name; "mailto:a@b" stops at i = 6 on the colon and counts as an address.
  return i >= 2 && i < text.size() && text[i] == ':';
}

}  // namespace

std::string_view ViewerSetting(int n) {
  if (n < kViewerText || n > kViewerOffice) return {};
  return kViewerSettings[static_cast<size_t>(n - kViewerText)];
}

std::vector<std::string> ViewerCommand(int n) {
  const std::string_view setting = ViewerSetting(n);
  if (setting.empty()) return {};
  // The copy into a std::string supplies the terminating null that getenv needs and a string_view
  // does not promise.
  const char* value = std::getenv(std::string(setting).c_str());
  if (value != nullptr) {
    std::vector<std::string> words = ProcArgsSplit(value);
    if (!words.empty()) return words;
  }
  return {std::string(kDefaultViewer)};
}

std::vector<std::string> ViewerArgs(int n, std::string_view document) {
  std::vector<std::string> args = ViewerCommand(n);
  // An empty command means an unknown n; it is returned without the document so that ViewerOpen
  // can recognise it and answer EINVAL.
  if (args.empty() || document.empty()) return args;
  if (_isAddress(document)) {
    args.emplace_back(document);
  } else {
    std::string path = FileNameToPosix(document);
    // Tested after the conversion, since the converted path is what the viewer receives. The
    // address branch needs no such test, as _isAddress requires a letter first.
    if (path.front() == '-') path.insert(0, "./");
    args.push_back(std::move(path));
  }
  return args;
}

int ViewerOpen(int n, std::string_view document) {
  const std::vector<std::string> args = ViewerArgs(n, document);
  if (args.empty()) return EINVAL;
  const int started = ProcStartDetached(args, kViewerWatchMs);
  // Only the early failing end is translated to this module's own code; every other result of
  // ProcStartDetached goes to the caller unchanged.
  return started == kProcEndedFailing ? kViewerFailed : started;
}

}  // namespace plat
