// Viewer programs: the five kinds of document viewer the runtime opens (text, browser,
// PDF, word processor, office), each a configured command. Owns no state; the settings are
// read from the environment at each use.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Viewer numbers, as the runtime numbers them.
constexpr int kViewerText = 1;
constexpr int kViewerBrowser = 2;
constexpr int kViewerPdf = 3;
constexpr int kViewerWord = 4;
constexpr int kViewerOffice = 5;

// The command of viewer n: the environment variable VN_VIEWER_TEXT, VN_VIEWER_BROWSER,
// VN_VIEWER_PDF, VN_VIEWER_WORD or VN_VIEWER_OFFICE when set and not blank, else
// "xdg-open". The command is split into words at blanks (ProcArgsSplit: quotes keep a
// word with blanks together); no shell reads it. Empty for an unknown n.
std::vector<std::string> ViewerCommand(int n);

// The name of the setting of viewer n ("" for an unknown n).
std::string_view ViewerSetting(int n);

// The argument list that opens document in viewer n: the command's words, then the
// document as ONE argument (a path with blanks stays whole). A file name goes through
// FileNameToPosix; an address with a scheme ("http://...", "mailto:...") is passed as it
// is; a name beginning with '-' gets "./" in front, so that no viewer reads it as an
// option. An empty document adds no argument (the viewer starts empty).
std::vector<std::string> ViewerArgs(int n, std::string_view document);

// Starts viewer n on document without waiting for it to be closed (ProcStartDetached: the
// viewer is never left as a zombie). It is watched for kViewerWatchMs: a viewer that ends
// within that time with a failure opened nothing (a desktop opener in a terminal with no
// desktop, or with no program for the document) and gives kViewerFailed. 0 once it has
// started (and still runs, or ended well), EINVAL for an unknown n, else the errno of the
// failed start (ENOENT for a command that does not exist).
inline constexpr int kViewerWatchMs = 1000;
inline constexpr int kViewerFailed = -1;
int ViewerOpen(int n, std::string_view document);

}  // namespace plat
