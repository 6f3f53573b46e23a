// The program's command line: stored once, normalised, as identity entry 1, and read from
// there by option number or by name. Also owns the database password given with PASSW, which
// is kept aside for the login while the stored line carries it masked.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// The options by number (1-based), so that option n is item n of this list.
inline constexpr const char kCmdOptionNames[] =
    "?;HELP,APNAME,APSTART,DPATH,SCRWID,SCRHIG,INPUT,OUTPUT,FILE,INDEX,DEVICE,RUN,MODE,TRACE,"
    "CONFIG,HOST,DATABASE,USER,PASSW";
inline constexpr uint16_t kCmdOptionCount = 19;

enum CmdOptionNumber : uint16_t {
  kCmdHelp = 1,
  kCmdApName = 2,
  kCmdApStart = 3,
  kCmdDPath = 4,
  kCmdScrWid = 5,
  kCmdScrHig = 6,
  kCmdInput = 7,
  kCmdOutput = 8,
  kCmdFile = 9,
  kCmdIndex = 10,
  kCmdDevice = 11,
  kCmdRun = 12,
  kCmdMode = 13,
  kCmdTrace = 14,
  kCmdConfig = 15,
  kCmdHost = 16,
  kCmdDatabase = 17,
  kCmdUser = 18,
  kCmdPassw = 19,
};

// What the stored line shows in place of a password value (the same whatever its length).
inline constexpr const char kCmdPasswordMask[] = "*****";

// Arguments 1 to count-1 joined with single blanks (argument 0 is the program itself); a last
// byte of the joined text from 0 to 13 (a stray CR of a script) is dropped. Values that the
// option reader would cut (a blank, '/', ':' or '&' in them) are quoted while joining, as the
// platform's joiner does, so /DPATH=/srv/apps stays one value.
// Temporary; the status pair 158 when the joined text would pass 65535 bytes.
StrPair CmdArgsJoin(int count, const char* const* values);

// Normalises text (trimmed, blank runs outside quotes collapsed, "-NAME" and "--NAME" written
// "/NAME"), keeps the PASSW value aside and stores the line, password masked, as identity
// entry 1. 158 (nothing stored) for a status pair or a quote that is never closed, since such
// a quote would swallow every later option; else the status of the store.
Status CmdLineStore(StrPair text);

// Identity entry 1 (the password masked).
StrPair CmdLine();

// Item n of the options list; "" for 0 and beyond the last option.
StrPair CmdOptionName(uint16_t n);

// The value of a named option, normalised: trimmed, one pair of quotes removed, upper-cased
// when it had neither. Tried with the name as given and then with the name lower-cased (when
// it begins with a byte below 'a') or upper-cased. "" when absent. PASSW (in either case)
// answers the password kept aside, for the login.
StrPair CmdValue(StrPair name);

// CmdValue of option n. Option 1 (the alternatives "?" and "HELP") reads "YES" when given
// without a value.
StrPair CmdOption(uint16_t n);

// 1-based position of option n's value in a comma list; 0 when the option is absent or its
// value is not in the list.
uint16_t CmdOptionIn(uint16_t n, StrPair list);

// The password kept aside by CmdLineStore (normalised like any option value); "" when none.
StrPair CmdPassword();
// Overwrites and forgets the kept password (after the login that needed it).
void CmdPasswordWipe();

}  // namespace rt
