// The Copy program (program kind 13: back up every table, restore one, edit the server paths)
// and the Reorg program (program kind 12: rebuild the key indexes of one table). The rows travel
// through this workstation over the server's copy protocol, so the login role needs no rights on
// the server's files. Owns nothing beyond a run.
//
// A backup file is one table in the server's COPY text form followed by the end-of-data line
// "\.", named exactly as the table; it is written under a hidden temporary name in the same
// folder and renamed when the table is complete, so a file under a table's name is always whole.
// A restore is one transaction, and a file without its end line is refused before anything is
// deleted.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr char kCopyPathsFile[] = "ServerPaths.dat";
// The variable of ServerPaths.dat for a host whose name is not a variable name (a socket folder,
// an address with dots, no host at all): every such host shares it.
inline constexpr char kCopyHostFallback[] = "servidor";
inline constexpr char kCopyEndLine[] = "\\.\n";  // the end-of-data line of a backup file
inline constexpr char kCopyPartSuffix[] = ".part";  // hidden temporary: "." table ".part" 6 letters
// The folder dialog's title: message 0049 of the message file, else this text.
inline constexpr char kCopyFolderTitle[] = "0049 Carpeta de las copias de seguridad";
// The backup and restore poll the user this often (the progress popup's Cancel and Esc).
inline constexpr uint64_t kCopyPollMs = 32;

// What CopyProgram does with its mode.
enum CopyMode : uint16_t {
  kCopyBackup = 0,
  kCopyRestore = 1,
  kCopyEditPaths = 2,
};

// Server paths ----------------------------------------------------------------------------------

// The variable of the current host in ServerPaths.dat: the host item of the connection line,
// unquoted and lower-cased, when it is a variable name (a letter, then letters, digits and "_"),
// else kCopyHostFallback; then "$". Temporary.
StrPair CopyHostVariable();
// The value of the host's variable in the text of a paths file ("" when absent): the file's
// statements are separated by ";" outside quotes.
std::string CopyPathsValue(std::string_view fileText, std::string_view variable);
// The current host's "server folder,LAN folder" from ServerPaths.dat in the current folder. When
// none is stored, or in mode kCopyEditPaths, asks for both in a dialog and saves them (each folder
// written as a literal of the expression language, never as statement text). Temporary; "" when
// none and the dialog was cancelled.
StrPair CopyServerPaths(uint16_t mode);

// Tables ----------------------------------------------------------------------------------------

// True for a table name that can be a file name as it is: not empty, not "." or "..", no "/",
// "\" or NUL.
bool CopyTableNamePlain(std::string_view name);
// The tables of the current database (schema public, tables only), sorted by name.
std::vector<std::string> CopyTableNames();

// A poll of the user while rows travel: 0 to go on, 122 to stop. Null: never stops.
using CopyPollFn = Status (*)();

// Writes table to folder/table: 0; 163 for a table name that is not plain (noted); 137 when the
// file cannot be written; 162 when the server refused (its SQLSTATE noted); 122 when poll
// stopped it. Only a complete file ever stands under the table's name. *rows gets the rows.
Status CopyTableBackup(std::string_view table, std::string_view folder, CopyPollFn poll, int64_t* rows);
// Replaces every row of table by the rows of file, in one transaction: 0; 163 for a file that
// is not a whole backup file (noted); 164 when it cannot be read; 162 when the server refused a
// row or the statements; 122 when poll stopped it. On any failure the table is as it was.
Status CopyTableRestore(std::string_view table, std::string_view file, CopyPollFn poll, int64_t* rows);

// The programs -----------------------------------------------------------------------------------

// Mode kCopyBackup: every table to a folder chosen in the folder dialog, under the progress
// popup; kCopyRestore: the table named by a backup file chosen in the open dialog; kCopyEditPaths:
// the server paths dialog. 122 for nothing chosen; 163 for a file named after no table.
Status CopyProgram(uint16_t mode);
// Makes the key indexes of dictionary file n that are missing or of an older form, rebuilds all
// of the table's indexes and compares the rows before and after: 0, 141 for a different count,
// or the server's refusal (162).
Status ReorgTable(uint16_t n);
// ReorgTable of a file chosen from the dictionary's files, under the progress popup; 122 when
// none was chosen.
Status ReorgProgram();

// Installs the programs as program kinds 12 and 13.
void CopyProgramInstall();

}  // namespace rt
