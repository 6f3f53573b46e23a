// Environment variables, with the Windows names the runtime expands answered from their
// Linux counterparts when they are not set. Owns no state of its own (the process
// environment is the state). Values are passed as bytes: folder names stay usable on disk.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The value of a variable. A variable set in the environment always wins (for a Windows
// name: under the name as given, else under its usual spelling, e.g. "temp" finds TEMP).
// The Windows names below are matched without regard to ASCII case and, when unset, are
// answered from Linux:
//   TEMP, TMP             $TMPDIR when it names a folder, else /tmp
//   USERPROFILE, HOMEPATH the home folder: $HOME, else the password entry's folder
//   HOMEDRIVE, SYSTEMDRIVE "C:" (a drive prefix maps to the drive root, "/" by default,
//                          so HOMEDRIVE + HOMEPATH names the home folder there)
//   APPDATA               $XDG_CONFIG_HOME, else <home>/.config
//   LOCALAPPDATA          $XDG_DATA_HOME, else <home>/.local/share
//   ALLUSERSPROFILE       /var/lib (data shared by all users)
//   ProgramFiles          /opt
//   CommonProgramFiles    /usr/share
//   SystemRoot, windir    /usr (there is no system folder of programs to name better)
//   COMPUTERNAME          the host name
//   USERNAME              $USER, else $LOGNAME, else the password entry's name
// Any other name is looked up exactly as given (Linux names are case-sensitive).
std::optional<std::string> EnvLookup(std::string_view name);

// EnvLookup, "" when there is no value.
std::string EnvGet(std::string_view name);

// Sets (overwriting) or removes a variable of this process; 0 or the errno.
int EnvSet(std::string_view name, std::string_view value);
int EnvUnset(std::string_view name);

}  // namespace plat
