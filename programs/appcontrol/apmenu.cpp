// The administrator's menu and its forms, over the runtime's choice windows, accept windows and
// message boxes. Every change goes through the users module, which talks to the server first
// and writes the files of the data folder after.
#include "programs/appcontrol/apmenu.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "programs/appcontrol/apcompany.h"
#include "programs/appcontrol/apusers.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sqllogin.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/choice.h"

namespace ap {

// The first four labels are empty because the base fields at the same positions bring their own.
// The numbers 2 and 4 are 1-based positions among those fields: password at 2 with its repetition
// at 3, group at 4, so reordering the fields means changing the numbers. The literals are split
// after \xF1 because the hex escape would otherwise take the following "a" as one more digit.
const ApFormDesc kApUserForm = {
    kApUserDataFormat,
    ",,,,Nombre:,Direccion:, ,Telefonos:,Correos Electronicos:,Otros:, , , ",
    "Datos de Usuario",
    "'Identificador:':'A15','Contrase\xF1" "a:':'P30','Repeticion de contrase\xF1" "a:':'P30','Grupo [usuarios]:':'A20'",
    "/HELP$=\"apUSER.hlp\"",
    2,
    4,
    true};
// With no base fields every label becomes a plain A80 text field. The zeros and the false make
// ApDataForm pass over its password, group and removal steps, so saving this form only writes the
// data file.
const ApFormDesc kApCompanyForm = {
    kApCompanyDataFormat,
    "Identificacion:,Empresa:,Direccion:, ,Telefonos:,Correos Electronicos:,Contactos:, ,Otros:, , ,Configuracion:, , , ",
    "Datos de Empresa",
    "",
    "/HELP$=\"apCO.hlp\"",
    0,
    0,
    false};

namespace {

using rt::StrPair;
using rt::StrPairOf;

// Outlives a call of ApMenu and is cleared by ApMenuReset. ApMenu refuses entries 3 and up while
// it is empty, which is why the functions behind those entries use it unchecked.
std::string gSelected;  // the selected company; "" none
// Set anew by each ApMenu call from its entry count, and read by ApCompanyCreate to choose between
// ApCompanyCopyRun and ApCompanyCreateRun.
bool gApCopyOnly = false;  // no application dictionary: companies are copies of a database

// Nothing is escaped: an item holding a comma would become two entries in the choice window and
// shift the picks after it.
std::string _join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

std::string _format(const char* format, std::string_view a, std::string_view b = {}) {
  std::string out(format);
  size_t at = out.find("%s");
  if (at != std::string::npos) {
    out.replace(at, 2, a);
    // The search resumes behind the inserted text, so a "%s" inside a is left alone and b lands in
    // the format's own second placeholder.
    at = out.find("%s", at + a.size());
    if (at != std::string::npos) out.replace(at, 2, b);
  }
  return out;
}

void _box(const std::string& text, const std::string& caption) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::MsgBox(StrPairOf(text), StrPairOf(caption), 0);
  rt::TmpMark(m);
}

// Besides success, two statuses stay silent: cancelled, which ApCompanyCreate also returns after a
// run that showed its own status, and kApStatusRemoved, by which ApDataForm reports a completed
// removal.
Status _show(Status s) {
  if (s != rt::kStatusOk && s != rt::kStatusCancelled && s != kApStatusRemoved) rt::MsgBoxStatus(s);
  return s;
}

// A whole choice among items: the 1-based pick, 0 when none.
uint16_t _choose(const std::string& title, const std::vector<std::string>& items, bool list) {
  if (items.empty()) return 0;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const uint16_t pick = rt::WinChooseFromList(StrPairOf(title), StrPairOf(_join(items)),
                                              rt::kChooseCreate | (list ? rt::kChooseList : 0));
  rt::WinChooseClose();
  rt::TmpMark(m);
  // A refused window counts as no pick. Callers use the number to index their lists, so the
  // special value must not get through.
  return pick == rt::kChooseRefused ? 0 : pick;
}

// An accept window: 0 with the values (unquoted), 122 when cancelled.
Status _ask(const std::string& title, const std::string& fields, std::vector<std::string>* values) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::AcceptResult r = rt::AcceptDialogRun(StrPairOf(title), StrPairOf(fields));
  Status s = r.status;
  // The values are copied out before the answer text is overwritten below; on any other status
  // *values is left as it was.
  if (s == rt::kStatusOk) *values = rt::AcceptValuesSplit(StrPairOf(r.values));
  std::fill(r.values.begin(), r.values.end(), '\0');  // it may hold a password
  // Wiped rather than just released, since the field text and the answers passed through
  // temporaries.
  rt::TmpWipe(m);
  return s;
}

// n is 1-based, and a position outside the list gives "", so callers can ask for an optional last
// field without checking the size.
std::string _item(const std::vector<std::string>& values, size_t n) { return n >= 1 && n <= values.size() ? values[n - 1] : ""; }

bool _yes(const std::string& answer) {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const bool yes = rt::StrIsYesWord(StrPairOf(answer)) || answer == "1";
  rt::TmpMark(m);
  return yes;
}

// The ":"-separated parts of a field, quotes kept whole.
size_t _partsOf(const std::string& field) {
  // A text without separators is one part. 'Identificador:':'A15' gives 2, because the colon
  // inside the quotes is skipped; adding ::'ana' gives 4, the empty part between the two colons
  // being counted.
  size_t parts = 1;
  char quote = 0;
  for (char c : field) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ':') {
      ++parts;
    }
  }
  return parts;
}

void _wipeAll(std::vector<std::string>* values) {
  // Overwritten first, because clearing a string only resets its length and leaves the characters
  // in its buffer.
  for (std::string& v : *values) std::fill(v.begin(), v.end(), '\0');
  values->clear();
}

}  // namespace

// Data forms ---------------------------------------------------------------------------------------

std::string ApFieldValueQuote(std::string_view value) {
  // The chosen quote never occurs inside the result, so the end of the value is unambiguous.
  // O'Brien becomes "O'Brien" in double quotes; a value holding both kinds loses its double
  // quotes, so a'b"c is stored as "a'bc".
  if (value.find('\'') == std::string_view::npos) return "'" + std::string(value) + "'";
  std::string v(value);
  v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
  return "\"" + v + "\"";
}

std::string ApDataFormSpec(const ApFormDesc& form, const std::vector<std::string>& values) {
  const std::vector<std::string> labels = ApSplit(form.labels, ',');
  const std::vector<std::string> base = form.baseFields[0] == '\0' ? std::vector<std::string>{} : ApSplit(form.baseFields, ',');
  std::string spec;
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string value = ApFieldValueQuote(i < values.size() ? values[i] : "");
    std::string field;
    // A base field of label and type takes the value as its default.
    if (i < base.size() && _partsOf(base[i]) == 2) {
      // For example 'Identificador:':'A15' with the value ana becomes
      // 'Identificador:':'A15'::'ana'; the part between the two colons stays empty.
      field = base[i] + "::" + value;
    } else {
      field = "'" + labels[i] + "':'A80'::" + value;
    }
    spec += (spec.empty() ? "" : ",") + field;
  }
  // Comes after all the labels, so its answer is item labels + 1, where ApDataForm looks for it.
  // It starts at '0', so removal has to be asked for.
  if (form.remove) spec += ",'Eliminar:':'L1'::'0'";
  // The identifier is the name the form was opened for whatever is typed over it: the accept
  // window's NOEDIT$ ends the dialog at the first Tab out of a field it closed, so it is not used.
  spec += std::string(" ") + form.help;
  return spec;
}

std::vector<std::string> ApDataFormValues(const ApFormDesc& form, std::string_view name) {
  std::string text;
  std::vector<std::string> values;
  if (ApFileRead(ApDataPath(ApFileName(form.fileFormat, name)), &text) && !text.empty()) {
    // The last line's own end is dropped so that splitting does not yield an extra empty value.
    if (text.back() == '\n') text.pop_back();
    for (std::string line : ApSplit(text, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Undoes ApFieldValueQuote. Only a matching pair is removed, and the length test keeps a
      // lone quote from counting as both ends.
      if (line.size() >= 2 && (line.front() == '\'' || line.front() == '"') && line.back() == line.front()) {
        line = line.substr(1, line.size() - 2);
      }
      values.push_back(line);
    }
  } else {
    values.emplace_back(name);
    if (form.group != 0) {
      // The resize fills the gap with empty passwords: for the user form and the name ana the
      // values become ana, "", "", kApBaseGroup.
      values.resize(form.group);
      values[form.group - 1] = kApBaseGroup;
    }
  }
  return values;
}

Status ApDataForm(std::string_view name, const ApFormDesc& form) {
  std::string why;
  if (!ApNameValid(name, &why)) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    rt::ErrIncidentNote(rt::kStatusDataError, StrPairOf(std::string(name) + ": " + why), false);
    rt::TmpMark(m);
    return rt::kStatusDataError;
  }
  // Kept apart from the answers because the group stored here is compared with the one typed to
  // decide whether a change is needed.
  const std::vector<std::string> before = ApDataFormValues(form, name);
  std::vector<std::string> values;
  Status s = _ask(form.title, ApDataFormSpec(form, before), &values);
  if (s == rt::kStatusCancelled) return rt::kStatusOk;
  if (s != rt::kStatusOk) return s;
  // The identifier cannot be changed in the form; the name the form was opened for is the one.
  const std::string id(name);
  const size_t labels = ApSplit(form.labels, ',').size();
  // Removal is decided before anything else, so other edits made in the same form are dropped, and
  // any password typed is wiped first.
  if (form.remove && _yes(_item(values, labels + 1))) {
    _wipeAll(&values);
    s = ApUserRemove("", id, false);
    return s == rt::kStatusOk ? kApStatusRemoved : s;
  }
  // An empty password field means the password stays as it is. The result is held in s so that the
  // wiping below also happens after a failed change.
  if (form.password != 0 && !_item(values, form.password).empty()) {
    s = ApUserPasswordChange(id, _item(values, form.password), _item(values, form.password + 1));
  }
  // Passwords are never kept: not in the file, not here.
  if (form.password != 0) {
    // Emptied, not erased: the items keep their places, so the group is still item 4 and the file
    // gets two empty lines here.
    for (size_t p : {size_t(form.password), size_t(form.password) + 1}) {
      if (p <= values.size()) {
        std::fill(values[p - 1].begin(), values[p - 1].end(), '\0');
        values[p - 1].clear();
      }
    }
  }
  if (s == rt::kStatusOk && form.group != 0) {
    std::string oldGroup = _item(before, form.group);
    // A data file may hold no group or an unknown one; the user then counts as being in the base
    // group, and the change starts from there.
    if (!ApGroupValid(oldGroup)) oldGroup = kApBaseGroup;
    const std::string newGroup = _item(values, form.group);
    if (newGroup != oldGroup) s = ApUserGroupChange(id, oldGroup, newGroup);
  }
  // The file is written only after the changes above went through; on a failure it keeps its
  // previous content.
  if (s != rt::kStatusOk) return s;
  // Cuts off the answer to the removal question, which sits behind the labels, and pads a short
  // answer, so the file has one line per label.
  values.resize(labels);
  values[0] = id;
  std::string text;
  for (const std::string& v : values) text += ApFieldValueQuote(v) + "\r\n";
  return ApFileWrite(ApDataPath(ApFileName(form.fileFormat, id)), text);
}

// Users ----------------------------------------------------------------------------------------------

Status ApUserCreateForm() {
  const std::string fields =
      "'Identificador:':'A15','Contrase\xF1" "a:':'P30','Repeticion de contrase\xF1" "a:':'P30'";
  // After a user is created the form opens again, empty, for the next one; cancelling ends it with
  // success, and a failure returns to the caller, which shows it.
  for (;;) {
    std::vector<std::string> values;
    Status s = _ask("Datos de Usuario", fields, &values);
    if (s == rt::kStatusCancelled) return rt::kStatusOk;
    if (s == rt::kStatusOk) s = ApUserCreate(_item(values, 1), _item(values, 2), _item(values, 3));
    _wipeAll(&values);
    if (s != rt::kStatusOk) return s;
  }
}

Status ApUsersMenu() {
  // The list is read again on each pass so that users just created or removed show up. The "new"
  // item takes pick 1, so pick 2 is users[0].
  for (;;) {
    std::vector<std::string> users;
    Status s = ApUserList("", &users);
    if (s != rt::kStatusOk) return s;
    std::vector<std::string> items{ApSplit(kApMenuNewItems, ',')[0]};
    items.insert(items.end(), users.begin(), users.end());
    const uint16_t pick = _choose("Usuarios", items, true);
    if (pick == 0) return rt::kStatusOk;
    s = pick == 1 ? ApUserCreateForm() : ApDataForm(users[pick - 2], kApUserForm);
    _show(s);
  }
}

// Companies ------------------------------------------------------------------------------------------

Status ApCompanyCreate() {
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const StrPair admin = rt::sqlRememberFile(rt::kSqlRememberAdmin << rt::kSqlRememberShift);
  StrPair form = rt::sqlConnectForm(admin, rt::kSqlFormFromFile | rt::kSqlFormServerDb);
  StrPair values = rt::kStrEmpty;
  // The form may itself be a status pair, for instance when it could not be made; that is returned
  // instead of opening the window. Without an installed login form the creation counts as
  // cancelled.
  Status s = rt::StrIsStatus(form) ? rt::StrStatus(form)
             : rt::gDataDoors.sqlLoginForm == nullptr ? rt::kStatusCancelled
                                            : rt::gDataDoors.sqlLoginForm(rt::MsgText("0090"), form, &values);
  std::vector<std::string> items;
  std::vector<std::string> missing;  // the labels of the items left empty
  if (s == rt::kStatusOk) {
    for (uint16_t n = 1; n <= 4; ++n) {
      // Outer blanks go first so that the quotes are at the ends and can be removed; blanks inside
      // the quotes survive. The four items are server, database, user and password.
      items.emplace_back(rt::StrView(rt::StrUnquote(rt::StrTrim(rt::StrListItem(values, ',', n), rt::kTrimBoth))));
      if (!items.back().empty()) continue;
      std::string label(rt::StrView(rt::StrUnquote(rt::StrListItem(rt::StrListItem(form, ',', n), ':', 1))));
      if (!label.empty() && label.back() == ':') label.pop_back();
      missing.push_back(label);
    }
  }
  rt::TmpWipe(m);  // the password went through temporaries in clear
  if (s != rt::kStatusOk) return s;
  const std::string server = items[0], database = items[1], user = items[2];
  // Not const, unlike its neighbours, so that it can be overwritten at the end of the function.
  std::string password = items[3];
  _wipeAll(&items);
  std::string why;
  bool built = false;
  if (!missing.empty()) {
    // Told by name: a bare "data error" would not say which item of the form was left out.
    std::string note = "sin ";
    for (size_t i = 0; i < missing.size(); ++i) note += (i == 0 ? "" : ", ") + missing[i];
    m = rt::TmpMark(rt::kTmpCurrent);
    rt::ErrIncidentNote(rt::kStatusDataError, StrPairOf(note), false);
    rt::TmpMark(m);
    s = rt::kStatusDataError;
  } else if (!ApNameValid(database, &why)) {
    m = rt::TmpMark(rt::kTmpCurrent);
    rt::ErrIncidentNote(rt::kStatusDataError, StrPairOf(database + ": " + why), false);
    rt::TmpMark(m);
    s = rt::kStatusDataError;
  } else {
    const std::vector<std::string> users = ApListRead(ApUserListFile(""));
    // The first name of the user list becomes the company's owner; with an empty list the run gets
    // "" and grants no rights.
    const std::string owner = users.empty() ? "" : users.front();
    m = rt::TmpMark(rt::kTmpCurrent);
    const std::string folders(rt::StrView(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentDefaultFolders)));
    const std::string listFile = ApDataPath(kApCompaniesFile);
    rt::ApCompanyRequest request{StrPairOf(server), StrPairOf(database), StrPairOf(user),   StrPairOf(password),
                                 StrPairOf(owner),  StrPairOf(folders),  StrPairOf(listFile), rt::kStrEmpty};
    std::string incidents;
    s = gApCopyOnly ? rt::ApCompanyCopyRun(request, &incidents) : rt::ApCompanyCreateRun(request, &incidents);
    // Set whatever the result: from here on the run has shown its own status, and a failure must
    // not be shown a second time by the caller.
    built = true;
    rt::TmpMark(m);
    // The incidents file holds the statements sent: kept only when something went wrong, for
    // the administrator to read.
    if (s == rt::kStatusOk && !incidents.empty()) unlink(incidents.c_str());
  }
  std::fill(password.begin(), password.end(), '\0');
  // A creation that ran showed its own status already; a form refused before it is told by the
  // caller.
  return s == rt::kStatusOk || !built ? s : rt::kStatusCancelled;
}

Status ApCompanySelect() {
  for (;;) {
    std::vector<std::string> companies;
    ApCompanyList(&companies);
    std::vector<std::string> items{ApSplit(kApMenuNewItems, ',')[1]};
    items.insert(items.end(), companies.begin(), companies.end());
    const uint16_t pick = _choose("Seleccion de Empresa", items, true);
    if (pick == 0) return rt::kStatusOk;
    if (pick == 1) {
      // The new company is not selected by this; the list is read again and offered with it, if it
      // was listed.
      _show(ApCompanyCreate());
      continue;
    }
    ApSelectCompany(companies[pick - 2]);
    return rt::kStatusOk;
  }
}

Status ApCompanyData() { return ApDataForm(gSelected, kApCompanyForm); }

Status ApCompanyGroups() {
  const std::vector<std::string> groups = ApSplit(kApGroups, ',');
  for (;;) {
    const uint16_t pick = _choose("Grupos de Empresa", groups, false);
    if (pick == 0) return rt::kStatusOk;
    _show(ApRightsForm(gSelected, groups[pick - 1], true));
  }
}

Status ApCompanyUserAddForm(std::string_view company) {
  std::vector<std::string> offered;
  Status s = ApCompanyUserCandidates(company, &offered);
  if (s != rt::kStatusOk) return s;
  // With no candidate left the administrator gets a message instead of an empty list, and the call
  // counts as successful.
  if (offered.empty()) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    _box(std::string(rt::StrView(rt::MsgText("0007"))), std::string(company));
    rt::TmpMark(m);
    return rt::kStatusOk;
  }
  const uint16_t pick = _choose(std::string(company), offered, true);
  if (pick == 0) return rt::kStatusOk;
  // This list has no "new" item in front, so the offset is 1 and not the 2 of the menus.
  return ApCompanyUserAdd(company, offered[pick - 1]);
}

Status ApCompanyUsers() {
  for (;;) {
    std::vector<std::string> users;
    Status s = ApCompanyUserList(gSelected, &users);
    if (s != rt::kStatusOk) return s;
    std::vector<std::string> items{ApSplit(kApMenuNewItems, ',')[4]};
    items.insert(items.end(), users.begin(), users.end());
    const uint16_t pick = _choose("Usuarios de Empresa", items, true);
    if (pick == 0) return rt::kStatusOk;
    _show(pick == 1 ? ApCompanyUserAddForm(gSelected) : ApRightsForm(gSelected, users[pick - 2], false));
  }
}

// Rights --------------------------------------------------------------------------------------------

Status ApRightsForm(std::string_view company, std::string_view name, bool isGroup) {
  ApRights rights;
  Status s = ApRightsRead(company, name, isGroup, &rights);
  if (s != rt::kStatusOk) return s;
  const std::string title = _format("Permisos de Usuarios - %s - %s", name, company);
  // Character t belongs to table t. A working copy collects the answers over several rounds, and
  // rights itself changes only once all are valid.
  std::string letters = rights.letters;
  for (;;) {
    std::string fields;
    for (size_t t = 0; t < rights.tables.size(); ++t) {
      // A table CLIENTES with the letter L gives 'CLIENTES(N/L/E):':'A1'::'L'.
      fields += (fields.empty() ? "" : ",") + _format("'%s(N/L/E):':'A1'::'%s'", rights.tables[t], std::string(1, letters[t]));
    }
    fields += (fields.empty() ? "" : ",") + _format("'Eliminar %s de %s:':'L1'::'0'", name, company);
    std::vector<std::string> values;
    s = _ask(title, fields, &values);
    if (s == rt::kStatusCancelled) return rt::kStatusOk;
    if (s != rt::kStatusOk) return s;
    // Looked at before the letters are checked, so a wrong letter does not stand in the way of a
    // removal.
    if (_yes(_item(values, rights.tables.size() + 1))) return ApUserRemove(company, name, isGroup);
    // The table count stands for "none wrong", as no index reaches it.
    size_t wrong = rights.tables.size();
    for (size_t t = 0; t < rights.tables.size(); ++t) {
      const char c = ApRightsLetter(_item(values, t + 1));
      if (c == 0 && wrong == rights.tables.size()) wrong = t;
      // Valid letters are kept and a wrong one falls back to the letter before it. If E is typed
      // for the first table and X for the second, the form reopens with E and the second's earlier
      // letter.
      letters[t] = c == 0 ? letters[t] : c;
    }
    if (wrong == rights.tables.size()) break;
    _box(rights.tables[wrong] + "(N/L/E)", std::string(company));
  }
  rights.letters = letters;
  return ApRightsApply(company, name, isGroup, rights);
}

// The menu -------------------------------------------------------------------------------------------

std::string ApSelectedCompany() { return gSelected; }
void ApSelectCompany(std::string_view company) { gSelected = company; }
void ApMenuReset() {
  gSelected.clear();
  gApCopyOnly = false;
}

Status ApMenu(uint16_t count) {
  // Fewer entries than the full menu also means that companies can only be made by copying a
  // database.
  gApCopyOnly = count < kApMenuAllEntries;
  std::vector<std::string> entries = ApSplit(kApMenuEntries, ',');
  // The minimum lets the list only shrink; a larger count would otherwise add empty entries.
  entries.resize(std::min<size_t>(count, entries.size()));
  for (;;) {
    // Built again on each pass so that the caption follows the current selection.
    const std::string title = _format(kApCaptionFormat, gSelected.empty() ? kApNoSelection : gSelected);
    const uint16_t pick = _choose(title, entries, false);
    if (pick == 0) return rt::kStatusOk;
    if (pick >= 3 && gSelected.empty()) {
      _box("Por favor, Seleccione una Empresa", title);
      continue;
    }
    if (pick >= 2) {
      std::vector<std::string> users;
      // Read on each pick from 2 up, so creating the first user through entry 1 opens the other
      // entries at once. Entry 1 is exempt, or there would be no way to create that user.
      const Status s = ApUserList("", &users);
      if (s != rt::kStatusOk) {
        _show(s);
        continue;
      }
      if (users.empty()) {
        _box("Es necesario crear al menos un usuario (Administrador)", title);
        continue;
      }
    }
    Status s = rt::kStatusOk;
    switch (pick) {
      case 1: s = ApUsersMenu(); break;
      case 2: s = ApCompanySelect(); break;
      case 3: s = ApCompanyData(); break;
      case 4: s = ApCompanyGroups(); break;
      default: s = ApCompanyUsers(); break;
    }
    _show(s);
  }
}

}  // namespace ap
