// The administrator's menu: choice windows over the users, the companies, a company's data,
// groups and users, the data forms with their files, the rights forms and the creation of a
// company from its form. Owns the selected company of the run.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/status.h"

namespace ap {

using rt::Status;

inline constexpr char kApMenuEntries[] =
    "Usuarios,Seleccion de Empresa,Datos de Empresa,Grupos de Empresa,Usuarios de Empresa";
inline constexpr char kApMenuNewItems[] = "Nuevo Usuario,Nueva Empresa,,,A\xF1" "adir Usuario";
inline constexpr uint16_t kApMenuShortEntries = 2;  // without a dictionary: users and companies
inline constexpr uint16_t kApMenuAllEntries = 5;
inline constexpr char kApCaptionFormat[] = "Control de Aplication - %s";
inline constexpr char kApNoSelection[] = "Sin Seleccion";

// A data form: the file-name format, the labels, the title, the base field list, the help
// option, and the positions of its password, group and delete fields (0: none).
struct ApFormDesc {
  const char* fileFormat;
  const char* labels;
  const char* title;
  const char* baseFields;
  const char* help;
  uint16_t password;
  uint16_t group;
  bool remove;
};
extern const ApFormDesc kApUserForm;
extern const ApFormDesc kApCompanyForm;

// A value as the default of a field: in single quotes, or in double quotes when it holds a
// single quote; a value holding both loses its double quotes. So no value can end its field or
// the list, or open an option.
std::string ApFieldValueQuote(std::string_view value);
// The field list of a data form for the values (unquoted; missing ones are empty).
std::string ApDataFormSpec(const ApFormDesc& form, const std::vector<std::string>& values);
// The values a form starts with: the file's lines (unquoted), or when the file is missing or
// empty the name, and for the user form the group "usuarios".
std::vector<std::string> ApDataFormValues(const ApFormDesc& form, std::string_view name);

// Shows the data form of name and saves what was accepted: the user deleted (124), or the
// password and group changed on the server and then the values written to the file (never a
// password). 0 also when cancelled (nothing changes).
Status ApDataForm(std::string_view name, const ApFormDesc& form);
// Users from the form "Datos de Usuario" until it is cancelled; each refusal is shown and ends
// the loop. 0 when the form was cancelled after every user was created.
Status ApUserCreateForm();
// The rights form of a user or group in a company, asked until every answer is a letter.
Status ApRightsForm(std::string_view company, std::string_view name, bool isGroup);
// A user of the global list, chosen, added to the company.
Status ApCompanyUserAddForm(std::string_view company);
// The company creation from its form (server, database, user, password); the first user of the
// global list gets the rights on its tables. In a menu without an application dictionary (the
// short menu), the structure of an existing database is copied instead.
Status ApCompanyCreate();

// The menu entries.
Status ApUsersMenu();
Status ApCompanySelect();
Status ApCompanyData();
Status ApCompanyGroups();
Status ApCompanyUsers();
// The menu of the first count entries until it is closed without a choice; answers 0. Fewer than
// all entries means that no application dictionary was found.
Status ApMenu(uint16_t count);

// The selected company ("" none) and its choosing.
std::string ApSelectedCompany();
void ApSelectCompany(std::string_view company);
void ApMenuReset();

}  // namespace ap
