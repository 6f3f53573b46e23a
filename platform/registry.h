// Registry: a read-only stand-in for the system registry, kept in a text file. Owns no
// state: the file is read at each lookup (lookups are rare and the file small, and an
// edited file takes effect at once).
//
// The file: lines of
//   [ROOT\key\path]      a section: the key the lines below belong to
//   name=value           a value of that key; "@" or an empty name is the key's default
//   "name"=value         a name in double quotes may hold '=' and blanks
//   ; or # ...           a remark
// ROOT is HKEY_LOCAL_MACHINE or HKLM, HKEY_CURRENT_USER or HKCU, HKEY_CLASSES_ROOT or
// HKCR, HKEY_USERS or HKU, HKEY_CURRENT_CONFIG or HKCC. Roots, key paths and value names
// are compared without regard to ASCII case; blanks around names and values are dropped,
// and so is one pair of double quotes around a value. Backslashes in values are plain
// bytes (no escapes). When a value appears more than once, the last one counts.
//
// Encoding: the file may be written in UTF-8 (a leading byte-order mark is skipped) and is
// then converted to Windows-1252, as every text of the runtime is; a file that is not valid
// UTF-8 is taken as Windows-1252 already. Values come back as Windows-1252 bytes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The registry file: the setting VN_REGISTRY when set, else
// $XDG_CONFIG_HOME/vn4gl/registry.ini, else ~/.config/vn4gl/registry.ini.
std::string RegistryFile();

// The long name of a root given long or short in any case ("hklm" -> "HKEY_LOCAL_MACHINE");
// "" when it names no root.
std::string_view RegistryRootName(std::string_view root);

// The value named by root, key path (backslash-separated, e.g. "SOFTWARE\Vendor\App") and
// value name ("" or "@": the default value); empty when the root is unknown, the file
// cannot be read, or the key or value is not there.
std::optional<std::string> RegistryRead(std::string_view root, std::string_view keyPath,
                                        std::string_view valueName);

}  // namespace plat
