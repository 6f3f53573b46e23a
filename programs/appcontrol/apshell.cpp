// The application-control program's shell, as far as it is built: start-up of the runtime
// pieces it needs, the batch company creation, and the end of the run.
#include "programs/appcontrol/apshell.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir.h"
#include "platform/proc.h"
#include "platform/text1252.h"
#include "platform/winfront.h"

#include "runtime/core/apphelp.h"
#include "runtime/core/apppath.h"
#include "runtime/app/appstart.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/fmt.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/var.h"
#include "programs/appcontrol/apcompany.h"
#include "programs/appcontrol/apmenu.h"
#include "programs/appcontrol/apusers.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"
#include "runtime/core/exp.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"

namespace ap {

namespace {

using rt::_lit;


// What the run said while the terminal showed its windows: written to the standard error once
// the terminal is given back, where it stays readable after the run.
std::vector<std::string>& _said() {
  static std::vector<std::string> said;
  return said;
}

// A refusal, question or result of the run (Windows-1252). In a terminal it is shown in a
// message box at once (the full screen would hide anything written beside it) and kept for the
// standard error; otherwise it goes to the standard error straight away.
void _say(const std::string& line) {
  const std::string text = "appcontrol: " + line;
  if (plat::FrontEndOwnsTerminal()) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    rt::MsgBox(StrPair{line.data(), static_cast<uint16_t>(std::min<size_t>(line.size(), 0xFFFF))}, _lit(kApTitle),
               rt::kMsgBoxInfo);
    rt::TmpMark(m);
    _said().push_back(text);
  } else {
    // A person reading a terminal reads its encoding; a file or pipe gets the program's bytes.
    std::fprintf(stderr, "%s\n", isatty(STDERR_FILENO) ? plat::Utf8From1252(text).c_str() : text.c_str());
  }
}

// Gives the terminal back (when the run held it) and writes there what the run said, in the
// terminal's own encoding.
void _sayAfterTerminal() {
  if (_said().empty()) return;
  plat::FrontEndInstall(nullptr);
  for (const std::string& line : _said()) std::fprintf(stderr, "%s\n", plat::Utf8From1252(line).c_str());
  _said().clear();
}

// The batch answers: a failed table or index is passed over (and counted, so that it shows in
// the final status); the incidents file is named by the end of the run instead of opened.
bool _batchAsk(StrPair question) {
  _say(std::string(rt::StrView(question)) + " -> s\xED");
  return true;
}
Status _batchShow(Status status) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  _say("estado " + std::to_string(status) + ": " + std::string(rt::StrView(rt::ErrFullText(status))));
  rt::TmpMark(m);
  return status;
}

// The dictionary being built is shown in the progress popup; the empty name closes it.
void _progress(StrPair name) {
  if (name.len == 0) {
    rt::MsgProgressClose();
  } else {
    rt::MsgProgressText(name);
  }
}

// Whether the administrator stopped the work under the popup (the input waiting is read first).
bool _cancelled() { return rt::MsgProgressActive() && rt::MsgProgressPoll() == rt::kStatusCancelled; }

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

// The locale formats (message "0019") and the month names ("0117") in the identity, as every
// program's start stores them: the field formats read them, among them the letters that answer
// a yes/no field ("Eliminar").
Status _localeStore() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const char nul = '\0';
  StrPair text = rt::TmpConcat(rt::MsgText("0019"), StrPair{&nul, 1});
  text = rt::TmpConcat(text, rt::MsgText("0117"));
  text = rt::TmpConcat(text, StrPair{&nul, 1});
  text = rt::TmpConcat(text, _lit(" "));
  const Status s = rt::StrIsStatus(text) ? rt::StrStatus(text) : rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLocale, text);
  rt::TmpMark(m);
  if (s == rt::kStatusOk) rt::FmtLocaleSet();
  return s;
}

// The program's own messages beside the runtime's (codes from 1001), Windows-1252.
const char kApMsgTable[] = "\t1001 Copiar estructura de esta Base de Datos\t";

const rt::MsgBuiltinTables& _msgTables() {
  static const rt::MsgBuiltinTables tables = [] {
    rt::MsgBuiltinTables t = rt::kMsgRuntimeTables;
    t.tables[3] = kApMsgTable;
    return t;
  }();
  return tables;
}

Status _start(StrPair line) {
  rt::MsgTablesInstall(&_msgTables());
  Status s = rt::VarStoreInit();
  rt::ExpInit();
  // The window layer brings the login form, asked when no connection of the files works.
  rt::ScreensInstall();
  if (s == rt::kStatusOk) s = rt::CmdLineStore(line);
  if (s == rt::kStatusOk) s = rt::AppLanguageDefault();
  if (s == rt::kStatusOk) s = _localeStore();
  // Sets _TRACE bit 1, under which the creation logs its statements to the incidents file.
  if (s == rt::kStatusOk) s = rt::AppIdentityInit(_lit(kApAppId), _lit(kApTitle));
  if (s == rt::kStatusOk && !_dictionaryFound()) s = rt::AppFoldersInit(2);
  // The forms' help files are the program's own: they lie beside its executable.
  if (s == rt::kStatusOk) {
    std::string folder = plat::ProcSelfPath();
    folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    // The folder is a template whose "%s" is the language; a "%" of the path stands for itself.
    std::string templ;
    for (char c : folder) templ += c == '%' ? std::string("%%") : std::string(1, c);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    if (!folder.empty()) s = rt::AppHelpFolderSet(StrPair{templ.data(), static_cast<uint16_t>(std::min<size_t>(templ.size(), 0xFFFF))});
    rt::TmpMark(m);
  }
  return s;
}

// The server and the administrator to connect as: from the command line (/HOST, /USER, /PASSW),
// else from "sqlparams.dat" of the working folder (sqlhost, user, passw), else from the
// remembered administrator line, as the other programs find their connection. Kept in strings
// of our own and wiped by the caller.
struct Connection {
  std::string server, user, password;
  bool fromCommandLine = false;
};

void _wipe(std::string* text) {
  std::fill(text->begin(), text->end(), '\0');
  text->clear();
}

Connection _connection() {
  Connection c;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  c.server.assign(rt::StrView(rt::CmdOption(rt::kCmdHost)));
  if (!c.server.empty()) {
    c.fromCommandLine = true;
    c.user.assign(rt::StrView(rt::CmdOption(rt::kCmdUser)));
    c.password.assign(rt::StrView(rt::CmdPassword()));
  } else if (rt::ParmLoad(_lit(rt::kSqlParamsFile), 0, 0) == rt::kStatusOk) {
    c.server.assign(rt::StrView(rt::ParmValue(_lit("sqlhost"))));
    c.user.assign(rt::StrView(rt::ParmValue(_lit("user"))));
    c.password.assign(rt::StrView(rt::ParmValue(_lit("passw"))));
    rt::ParmUnload();
  } else {
    StrPair line = rt::sqlFileText(rt::sqlRememberFile(rt::kSqlRememberAdmin << rt::kSqlRememberShift));
    if (rt::StrListCount(line, ',') >= rt::kSqlLineMinItems) {
      auto item = [&](uint16_t n) { return rt::StrUnquote(rt::StrTrim(rt::StrListItem(line, ',', n), rt::kTrimBoth)); };
      c.server.assign(rt::StrView(item(rt::kSqlItemHost)));
      c.user.assign(rt::StrView(item(rt::kSqlItemUser)));
      c.password.assign(rt::StrView(rt::sqlUnprotectPassword(item(rt::kSqlItemPassword))));
    }
  }
  rt::CmdPasswordWipe();
  rt::TmpWipe(m);  // the password went through temporaries in clear
  return c;
}

// Whether the server takes the administrator (a connection to its default database, closed again).
bool _connects(const Connection& c) {
  if (c.server.empty() || c.user.empty()) return false;
  auto pair = [](const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; };
  const Status s = rt::sqlConnect(pair(c.server), rt::kStrEmpty, pair(c.user), pair(c.password), 0);
  if (s == rt::kStatusOk) rt::sqlDisconnect();
  return s == rt::kStatusOk;
}

// The administrator's login form (server, user and password; the server offered is the one
// remembered in "sqladmprm.dat"), asked until the server takes what was typed; each refusal is
// shown before the form comes again. 0 with *c filled, 122 when the form was cancelled (or
// could not be answered), 163 for an empty item. The server that connected is remembered.
Status _loginForm(Connection* c) {
  const StrPair admin = rt::sqlRememberFile(rt::kSqlRememberAdmin << rt::kSqlRememberShift);
  for (;;) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    StrPair form = rt::sqlConnectForm(admin, rt::kSqlFormFromFile | rt::kSqlFormAdmin);
    StrPair values = rt::kStrEmpty;
    Status s = rt::StrIsStatus(form) ? rt::StrStatus(form) : rt::gDataDoors.sqlLoginForm(rt::MsgText("0090"), form, &values);
    if (s == rt::kStatusOk) {
      auto item = [&](uint16_t n) { return std::string(rt::StrView(rt::StrUnquote(rt::StrTrim(rt::StrListItem(values, ',', n), rt::kTrimBoth)))); };
      c->server = item(1);
      c->user = item(2);
      c->password = item(3);
    }
    rt::TmpWipe(m);  // the typed password went through temporaries in clear
    if (s != rt::kStatusOk) return s;
    if (c->server.empty() || c->user.empty() || c->password.empty()) return rt::kStatusDataError;
    if (_connects(*c)) {
      m = rt::TmpMark(rt::kTmpCurrent);
      const std::string line = "'" + c->server + "'";
      rt::sqlRememberWrite(admin, StrPair{line.data(), static_cast<uint16_t>(line.size())});
      rt::TmpMark(m);
      return rt::kStatusOk;
    }
    rt::MsgBoxStatus(rt::kStatusSqlError);
    _wipe(&c->password);
  }
}

// Why the database name cannot name a company, or "" when it can.
std::string _nameRefusal(std::string_view name) {
  if (name.size() > rt::kApNameMax) {
    return "el nombre de la base de datos tiene " + std::to_string(name.size()) + " bytes; se admiten " +
           std::to_string(rt::kApNameMax) + " como m\xE1ximo";
  }
  for (unsigned char c : name) {
    if (c < 32) return "el nombre de la base de datos lleva un car\xE1" "cter de control";
    if (c == ',') return "el nombre de la base de datos lleva una coma, que separa la lista de empresas";
  }
  return "";
}

Status _createCompany() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::gApAsk = &_batchAsk;
  rt::gApShowStatus = &_batchShow;
  rt::gApViewIncidents = nullptr;
  rt::gApProgress = &_progress;
  rt::gApCancelled = &_cancelled;
  Connection c = _connection();
  const std::string database(rt::StrView(rt::CmdOption(rt::kCmdDatabase)));
  const std::string owner(rt::StrView(rt::CmdValue(_lit(kApOwnerOption))));
  const std::string folders(rt::StrView(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentDefaultFolders)));
  const std::string listFile(rt::StrView(rt::AppPathJoin(_lit(rt::kApCompanyListFile), rt::kAppPathData)));
  auto pair = [](const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; };
  Status s = rt::kStatusDataError;
  std::string refusal = _nameRefusal(database);
  // A connection the command line gives is taken as it is; otherwise, where a window system can
  // ask, the administrator is asked when the files give none that the server takes.
  const std::string missing = std::string("no hay ") + (c.server.empty() ? "servidor" : "usuario") +
                              " con el que conectar: indique /HOST y /USER, o " + rt::kSqlParamsFile +
                              " (sqlhost, user, passw), o guarde el acceso del administrador";
  const bool filesGiveOne = !c.server.empty() && !c.user.empty();
  if (refusal.empty() && !c.fromCommandLine && rt::gDataDoors.sqlLoginForm != nullptr && !_connects(c)) {
    const Status login = _loginForm(&c);
    if (login != rt::kStatusOk) {
      if (login != rt::kStatusDataError) s = login;
      refusal = (filesGiveOne ? std::string("el servidor rechaz\xF3 la conexi\xF3n de los ficheros") : missing) +
                (login == rt::kStatusDataError
                     ? "; el formulario de acceso qued\xF3 con un dato vac\xEDo"
                     : "; el formulario de acceso no dio ninguna (estado " + std::to_string(login) + ")");
    }
  }
  if (refusal.empty() && (c.server.empty() || c.user.empty())) refusal = missing;
  if (!refusal.empty()) {
    _say(refusal);
  } else {
    // The list file lives in the data folder, which may not exist yet.
    rt::AppMakeDirs(rt::AppPath(rt::kAppPathData));
    rt::ApCompanyRequest request{pair(c.server), pair(database), pair(c.user), pair(c.password),
                                 pair(owner),    pair(folders),  pair(listFile), rt::kStrEmpty};
    std::string incidents;
    s = rt::ApCompanyCreateRun(request, &incidents);
    if (s == rt::kStatusInternal && incidents.empty()) {
      _say("no hay diccionario (" + std::string(rt::kApDictPattern) + ") en " + folders);
    }
    if (s == rt::kStatusQuiet) _say(std::string(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents))));
    // The file holds the statements sent: worth keeping only when something went wrong.
    if (!incidents.empty()) {
      if (s == rt::kStatusOk) {
        plat::DirFileDelete(incidents);
      } else {
        _say("incidencias guardadas en " + incidents);
      }
    }
  }
  _wipe(&c.password);
  rt::TmpMark(m);
  return s;
}

// The administrator's menu. A server and user given on the command line (/HOST, /USER, /PASSW)
// are the administrator's for the whole run; otherwise the login form asks at the first
// operation. Without any application dictionary only the users and the companies are offered.
Status _menu() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const std::string server(rt::StrView(rt::CmdOption(rt::kCmdHost)));
  if (!server.empty()) {
    std::string user(rt::StrView(rt::CmdOption(rt::kCmdUser)));
    std::string password(rt::StrView(rt::CmdPassword()));
    ApAdminSet(server, user, password);
    _wipe(&password);
  }
  rt::CmdPasswordWipe();
  rt::TmpWipe(m);
  rt::gApAsk = [](StrPair q) { return rt::MsgBoxAsk(q); };
  rt::gApShowStatus = &rt::MsgBoxStatus;
  // A company is built under the progress popup, whose Cancel (or Esc) stops it.
  rt::gApProgress = &_progress;
  rt::gApCancelled = &_cancelled;
  rt::AppMakeDirs(rt::AppPath(rt::kAppPathData));
  const Status s = ApMenu(_dictionaryFound() ? kApMenuAllEntries : kApMenuShortEntries);
  ApUsersReset();
  ApMenuReset();
  return s;
}

}  // namespace

int ApMain(std::string& commandLine) {
  rt::MemSetLimits(kApTmpPool, rt::kMemKeep);
  StrPair line = commandLine.size() <= 0xFFFF
                     ? StrPair{commandLine.data(), static_cast<uint16_t>(commandLine.size())}
                     : StrPair{nullptr, rt::kStatusBadCommandLine};
  Status s = _start(line);
  plat::ProcTextWipe(commandLine);  // the start kept its own copy; a password must not linger here
  if (s == rt::kStatusOk) {
    if (rt::CmdOption(rt::kCmdDatabase).len != 0) {
      s = _createCompany();
    } else {
      s = _menu();
    }
  }
  rt::sqlDisconnectAll();
  _sayAfterTerminal();
  if (rt::MemCreated()) rt::VarStoreFree();
  rt::MsgTablesInstall(nullptr);
  return std::min<int>(s, kApExitMax);
}

}  // namespace ap
