// The application-control program's shell, as far as it is built: start-up of the runtime
// pieces it needs, the batch company creation, and the end of the run.
#include "programs/appcontrol/apshell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/core/apppath.h"
#include "runtime/app/appstart.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/var.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/data/sql.h"

namespace ap {

namespace {

using rt::_lit;


void _say(const std::string& line) { std::fprintf(stderr, "appcontrol: %s\n", line.c_str()); }

// The batch answers: a failed table or index is passed over (and counted, so that it shows in
// the final status); the incidents file is named instead of opened.
bool _batchAsk(StrPair question) {
  _say(std::string(rt::StrView(question)) + " -> yes");
  return true;
}
Status _batchShow(Status status) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  _say("status " + std::to_string(status) + ": " + std::string(rt::StrView(rt::ErrFullText(status))));
  rt::TmpMark(m);
  return status;
}
void _batchView(StrPair path) { _say("incidents in " + std::string(rt::StrView(path))); }

// True when a "??DICC.DAT" lies in one of the default folders.
bool _dictionaryFound() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair folders = rt::DynStrGet(rt::kSlotIdentity, rt::kIdentDefaultFolders);
  bool found = false;
  const uint16_t count = rt::StrListCount(folders, ',');
  for (uint16_t i = 1; i <= count && !found; ++i) {
    StrPair f = rt::StrTrim(rt::StrListItem(folders, ',', i), rt::kTrimBoth);
    found = f.len != 0 && !rt::StrIsStatus(rt::SysFilesList(rt::AppPathConcat(f, _lit(rt::kApDictPattern))));
  }
  rt::TmpMark(m);
  return found;
}

Status _start(StrPair line) {
  Status s = rt::VarStoreInit();
  if (s == rt::kStatusOk) s = rt::CmdLineStore(line);
  if (s == rt::kStatusOk) s = rt::AppLanguageDefault();
  // Sets _TRACE bit 1, under which the creation logs its statements to the incidents file.
  if (s == rt::kStatusOk) s = rt::AppIdentityInit(_lit(kApAppId), _lit(kApTitle));
  if (s == rt::kStatusOk && !_dictionaryFound()) s = rt::AppFoldersInit(2);
  return s;
}

Status _createCompany() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::gApAsk = &_batchAsk;
  rt::gApShowStatus = &_batchShow;
  rt::gApViewIncidents = &_batchView;
  const std::string server(rt::StrView(rt::CmdOption(rt::kCmdHost)));
  const std::string database(rt::StrView(rt::CmdOption(rt::kCmdDatabase)));
  const std::string user(rt::StrView(rt::CmdOption(rt::kCmdUser)));
  const std::string owner(rt::StrView(rt::CmdValue(_lit(kApOwnerOption))));
  const std::string folders(rt::StrView(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentDefaultFolders)));
  const std::string listFile(rt::StrView(rt::AppPathJoin(_lit(rt::kApCompanyListFile), rt::kAppPathData)));
  auto pair = [](const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; };
  // The list file lives in the data folder, which may not exist yet.
  rt::AppMakeDirs(rt::AppPath(rt::kAppPathData));
  rt::ApCompanyRequest request{pair(server), pair(database), pair(user), rt::CmdPassword(),
                               pair(owner),  pair(folders),  pair(listFile), rt::kStrEmpty};
  std::string incidents;
  Status s = rt::ApCompanyCreateRun(request, &incidents);
  if (!incidents.empty()) _say("incidents file " + incidents);
  if (s == rt::kStatusQuiet) _say(std::string(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents))));
  rt::TmpMark(m);
  return s;
}

}  // namespace

int ApMain(std::string_view commandLine) {
  rt::MemSetLimits(kApTmpPool, rt::kMemKeep);
  StrPair line = commandLine.size() <= 0xFFFF
                     ? StrPair{commandLine.data(), static_cast<uint16_t>(commandLine.size())}
                     : StrPair{nullptr, rt::kStatusBadCommandLine};
  Status s = _start(line);
  if (s == rt::kStatusOk) {
    if (rt::CmdOption(rt::kCmdDatabase).len != 0) {
      s = _createCompany();
    } else {
      _say("only the company creation is built: give /HOST, /DATABASE, /USER (and /PASSW, /OWNER, /DPATH)");
      s = rt::kStatusDataError;
    }
  }
  rt::sqlDisconnectAll();
  if (rt::MemCreated()) rt::VarStoreFree();
  return std::min<int>(s, kApExitMax);
}

}  // namespace ap
