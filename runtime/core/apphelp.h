// Help and the menu-file reader: the application's help pages (a web site, or a local index
// opened in the browser), the About box, help texts kept in help files, and the reader that
// hands the menu builder the main menu's lines one at a time with their level changes.
// Owns the reader's state (the queue it reads, the previous line) and the help site setting.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Settings and texts ------------------------------------------------------------------------

// The help site: an installation setting with no built-in value (no site, no help pages on it).
inline constexpr char kHelpSiteSetting[] = "VN_HELP_SITE";
// The maker's wording on the first line of the About box.
inline constexpr char kAboutMakerSetting[] = "VN_ABOUT_MAKER";
inline constexpr char kAboutMakerDefault[] = "vn4gl";
inline constexpr char kHelpSitePath[] = "/ftp/help/Windows";
inline constexpr char kHelpIndexName[] = "index.html";
inline constexpr char kHelpFileTemplate[] = "%sHELP.HLP";
inline constexpr char kAboutVersion[] = "2.20";
inline constexpr char kAboutYear[] = "2017";
inline constexpr uint16_t kAboutBuild = 1700;
inline constexpr uint16_t kAboutMax = 1024;  // characters of the formatted About text
// A help text of code n is read as kind 1 ("NN text") up to this code, as kind 3 above.
inline constexpr int16_t kHelpShortCodeMax = 100;

inline constexpr char kMsgHelp[] = "0070 Ayuda";
inline constexpr char kMsgHelpPages[] = "0071 P\xE1ginas de Ayuda";
inline constexpr char kMsgHelpUndefined[] = "0072 Pagina de Ayuda no definida";
inline constexpr char kMsgHelpUnknownWindow[] = "0073 Ventana Desconocida %s";
inline constexpr char kMsgAboutCaption[] = "0075 Acerca de";
// The About text: maker and year, title, version line (language, extra, build), the
// executable, the default folder and the data folder.
inline constexpr char kMsgAbout[] =
    "0076 %s (%s)\r\n\r\n%s\r\n\r\nVersion %s (%s %s %u)\r\n\r\nEjecutable:%s\r\nCarpeta Def:%s\r\nCarpeta "
    "Comun:%s";

// Help pages and the About box ------------------------------------------------------------------

// The help pages when text is empty; the About box (with _PRECIS as its extra) otherwise. 0.
Status AppHelp(StrPair text);
// The About text for extra (temporary); AppAbout shows it.
StrPair AppAboutText(StrPair extra);
Status AppAbout(StrPair extra);
// The address of the help pages of product-family word w: the site and the help path and w,
// joined with '/' (an address, never a file name). "" without a site setting. Temporary.
StrPair AppHelpAddress(StrPair word);
// Opens the local help index ("<short>index.html", else "index.html") in the browser; without
// one, the "0071"/"0072" box. 0.
Status AppHelpIndex(StrPair shortName);
// The help file of name along the default folder and the help folder (identity entries 5 and
// 7), as given and then with the language suffix; an empty name is "%sHELP.HLP" of the short
// name. A name without a folder is made absolute against the current folder. "" when none.
// Temporary.
StrPair AppHelpFile(StrPair name);
// Identity entry 7 = template with the lower-case language code for its %s.
Status AppHelpFolderSet(StrPair templ);
// Shows the help text "file,n": its first line the caption, the others the text. 164 when the
// file or the code is not found.
Status AppTextFileShow(StrPair entry);
// MsgBox(text, caption, information). 0.
Status AppInfoBox(StrPair caption, StrPair text);

// The browser start (viewer 2, one argument, no shell): a door, so that tests see the address.
// 0 when started; a failed start is silent for the user.
using AppBrowserOpenFn = int (*)(StrPair document);
extern AppBrowserOpenFn gAppBrowserOpen;

// The menu-file reader ----------------------------------------------------------------------------

// One line of a menu as the reader gives it.
struct MenuLine {
  int16_t levelChange = 0;  // its level less the previous line's
  int16_t end = 0;          // 0, or -1 when no line was left
  StrPair text;             // without its leading TABs; valid until the next reader call
  bool multiItem = false;   // the text holds more than one comma item (a command)
};
inline constexpr int16_t kMenuLineEnd = -1;

// Queues the lines of the menu file (the first comma item of name, extension PMT) on the line
// queue and resets the level: 0, or kParmNone (0xFFFF) when the file gave no line.
Status AppMenuReadOpen(StrPair name);
// The MenuLine of the queue's front line.
MenuLine AppMenuLineParse();
// Drops the front line and answers the MenuLine of the new front (an empty line after the
// last); when none was left, the previous MenuLine again with end kMenuLineEnd.
MenuLine AppMenuReadLine();
// Reads from the queue of slot (the file lines, or the lines a menu-module walk pushed) from
// level 0.
void AppMenuReadFrom(uint16_t slot);
// Whether the queue being read still holds lines.
bool AppMenuLinesLeft();

// Tests: the reader back on the file lines, no previous line.
void AppHelpReset();

}  // namespace rt
