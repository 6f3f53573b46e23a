// The device-name map: where the Windows device names LPTn, COMn and PRN lead on this machine.
// Each maps to a CUPS destination (a queue name or an ipp:// address), a device node or a file.
// Read from a settings file of "NAME=target" lines on every lookup (it is small and rarely
// asked), with the environment setting VN_PORT_<NAME> overriding one name. Owns no state.
//
// The file: named by VN_PORT_MAP, else $XDG_CONFIG_HOME/vn4gl/ports.map, else
// ~/.config/vn4gl/ports.map. Lines: blank and '#' lines are skipped; NAME is matched without
// regard to case and a trailing ':' is ignored (COM1: and com1 are one name); a target is
//   cups:<queue or ipp:// address>   a printer through CUPS, written as raw jobs
//   file:<path>                      a file (a Windows-form or POSIX name)
//   <path>                           a device node or file, e.g. /dev/usb/lp0, /dev/ttyUSB0
// The first line for a name wins. Example:
//   LPT1=cups:Office
//   LPT2=/dev/usb/lp0
//   PRN=file:/tmp/prn.txt
//   COM1=/dev/ttyUSB0
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class PortTargetKind { kNone, kPrinter, kPath };

struct PortTarget {
  PortTargetKind kind = PortTargetKind::kNone;
  std::string target;  // the CUPS destination or the path, as written (prefix taken off)
};

// Whether a device name is one the map can hold: LPT, COM followed by digits (COM with an
// optional trailing ':'), or PRN, in any case.
bool PortMapIsPortName(std::string_view name);
// The name in the map's spelling: upper-cased, without the trailing ':'.
std::string PortMapKey(std::string_view name);
// Where a device name leads: VN_PORT_<KEY> when set and not blank, else the file's line, else
// kNone (also for a name that is no port name).
PortTarget PortMapFind(std::string_view name);
// The map file in use (a POSIX path; it need not exist).
std::string PortMapFile();
// Every name of the file that leads to a printer, in file order (the print dialog lists them).
std::vector<std::pair<std::string, std::string>> PortMapPrinters();
// A target text read: "cups:X" is a printer, "file:P" and anything else a path; blank: none.
PortTarget PortTargetParse(std::string_view text);

}  // namespace plat
