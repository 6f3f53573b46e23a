// File names: the one place where the runtime's Windows-form names ("..\APPS\codicc.dat",
// "C:\DATA\X.DAT") become POSIX paths. Owns the folder that a drive prefix stands for.
// Every platform service that takes a file name passes it through FileNameToPosix.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// The folder that every drive prefix ("C:", "d:") stands for: the one given to
// FileNameSetDriveRoot, else the environment variable VN_DRIVE_ROOT, else "/".
// There is one root for all drive letters; a drive-relative name ("C:DATA\X") counts
// as written from that root.
std::string FileNameDriveRoot();

// Fixes the drive root for this process, overriding VN_DRIVE_ROOT; an empty root
// returns to the environment variable (or "/").
void FileNameSetDriveRoot(std::string_view root);

// Keeps every name inside folder (an absolute POSIX path) for a process that runs untrusted
// procedures, such as a fuzzing harness: a name whose path, taken lexically from the current
// folder, leaves that folder becomes the name kFileNameOutside inside it instead, so that no
// write, delete or rename can reach a file outside. An empty folder lifts the confinement.
inline constexpr std::string_view kFileNameOutside = ".outside";
void FileNameConfine(std::string_view folder);

// Turns a Windows-form name into a POSIX path (bytes in, bytes out; no re-encoding):
// - '\' becomes '/', and runs of separators collapse to one;
// - a leading drive prefix "X:" becomes the drive root;
// - each component that does not exist with its exact case is looked up among its
//   folder's entries without regard to ASCII letter case; when several entries differ
//   only in case, the first in byte order wins, so the choice never depends on the
//   order of the folder;
// - a component that does not exist in any case keeps the case given (new files keep
//   their name), and so do the components after it;
// - "." and ".." are kept, so relative names stay relative to the current folder.
// POSIX paths pass through unchanged when they exist as written. "" gives "".
std::string FileNameToPosix(std::string_view name);

}  // namespace plat
