// The administrator's menu end to end: the built program run headless against the private
// server as an administrator types (the company entries refused until a company is chosen, a
// user created and refused through its form, the user's data form with a new password and group,
// the rights form of a company's user, a cancelled form), then in a terminal as the
// administrator sees it: the menu and the company list at 80x24.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

using vntest::Count;
using vntest::PgAdmin;
using vntest::ReadFile;
using RunResult = vntest::AppRunResult;

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

std::string Pid() { return std::to_string(getpid()); }
std::string Ident(const std::string& name) { return "\"" + name + "\""; }

bool LogsIn(const std::string& host, const std::string& db, const std::string& user, const std::string& password) {
  const std::string port = std::getenv("VN_TEST_PGPORT") != nullptr ? std::getenv("VN_TEST_PGPORT")
                                                                     : std::to_string(vntest::kTestPgDefaultPort);
  const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char* values[] = {host.c_str(), port.c_str(), db.c_str(), user.c_str(), password.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  const bool ok = PQstatus(c) == CONNECTION_OK;
  PQfinish(c);
  return ok;
}

// A company of two tables and the names of this process's users, both dropped afterwards.
class MenuRunTest : public vntest::AppRunTest {
 protected:
  MenuRunTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DO $$BEGIN CREATE ROLE vn_password_login NOLOGIN; "
              "EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    Drop(admin);
    admin.Run("CREATE DATABASE " + Ident(Company()) + " TEMPLATE template0");
    PgAdmin co(Company());
    co.Run("CREATE TABLE accounts (\"CODE\" character (8))");
    co.Run("CREATE TABLE banks (\"CODE\" character (4))");
  }
  void TearDown() override {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    Drop(admin);
  }
  static void Drop(PgAdmin& admin) {
    admin.Run("DROP DATABASE IF EXISTS " + Ident(Company()) + " WITH (FORCE)");
    admin.DropRole(User());
  }
  static std::string Company() { return "ap_menuco_" + Pid(); }
  // At most 15 characters: the identifier field of the user form holds no more.
  static std::string User() { return "apmu_" + Pid(); }
  std::string Data(const std::string& name) const { return dir_ / ("data/" + name); }

  // The program as the administrator, the menu driven by the script's lines.
  RunResult Menu(const std::string& script) {
    dir_.Write("menu.script", script);
    return RunApp({"/HOST=" + host_, "/USER='postgres'", "/DPATH=" + kApp}, dir_ / "menu.script");
  }
  static std::string Can(const std::string& table) {
    PgAdmin db(Company());
    const std::string r = db.Literal(User()), t = db.Literal("public." + table);
    return db.One("SELECT has_table_privilege(" + r + ", " + t + ", 'SELECT')::text || has_table_privilege(" + r +
                  ", " + t + ", 'INSERT')::text");
  }
};

TEST_F(MenuRunTest, TheCompanyEntriesWaitForACompanyToBeChosen) {
  for (const char* entry : {"1502", "1503", "1504"}) {
    SCOPED_TRACE(entry);
    RunResult r = Menu(std::string("CLICK ") + entry + "\nOK\nKEY ESC\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
    EXPECT_NE(r.errors.find("Control de Aplication - Sin Seleccion | Por favor, Seleccione una Empresa -> OK"),
              std::string::npos)
        << r.errors;
  }
}

TEST_F(MenuRunTest, AUserIsCreatedGivenADataFormAndRightsThroughTheForms) {
  const std::string user = User(), co = Company();
  RunResult r = Menu(
      // Usuarios > Nuevo Usuario: the user, then a name that cannot be one (refused, said).
      "CLICK 1500\nKEY ENTER\nTEXT " + user + "\nKEY TAB\nTEXT Primera_1\nKEY TAB\nTEXT Primera_1\nCLICK 3100\n"
      "TEXT ../x\nKEY TAB\nTEXT s\nKEY TAB\nTEXT s\nCLICK 3100\nOK\n"
      // The user's data form: a new password, the group admins and a name with a quote.
      "TEXT " + user + "\nKEY ENTER\nKEY TAB\nTEXT Segunda_2\nKEY TAB\nTEXT Segunda_2\nKEY TAB\nTEXT admins\n"
      "KEY TAB\nTEXT O'Donnell 5\nCLICK 3100\nKEY ESC\n"
      // Seleccion de Empresa, then Usuarios de Empresa > the user: L on accounts, N on banks.
      "CLICK 1501\nTEXT " + co + "\nKEY ENTER\nCLICK 1504\nTEXT " + user + "\nKEY ENTER\nTEXT L\nKEY TAB\nTEXT n\n"
      "CLICK 3100\nKEY ESC\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("'.'"), std::string::npos) << "the refusal says why: " << r.errors;
  EXPECT_EQ(Count(r.errors, "dropped"), 0u) << r.errors;

  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname IN ('../x', '..')"), "0");
  EXPECT_EQ(admin.Rows("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u "
                       "ON u.oid = m.member WHERE u.rolname = " + admin.Literal(user) + " ORDER BY 1"),
            (std::vector<std::string>{"admins", "usuarios"}));
  admin.Run("GRANT vn_password_login TO " + Ident(user));
  EXPECT_TRUE(LogsIn(host_, co, user, "Segunda_2"));
  EXPECT_FALSE(LogsIn(host_, co, user, "Primera_1"));
  EXPECT_EQ(Can("accounts"), "truefalse");
  EXPECT_EQ(Can("banks"), "falsefalse");

  // The files: the data form without its passwords, the rights by table, all private.
  const std::string form = Data("APUSRDATA." + user + ".TXT");
  EXPECT_EQ(ReadFile(form), "'" + user + "'\r\n''\r\n''\r\n'admins'\r\n\"O'Donnell 5\"\r\n''\r\n''\r\n''\r\n''\r\n''\r\n"
                            "''\r\n''\r\n''\r\n");
  EXPECT_EQ(ReadFile(Data("APUSRAUTH." + co + ".DAT")), user + "=\"'L','N','0'\"\r\n");
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "data")) {
    struct stat st{};
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!e.is_regular_file() || e.path().filename() == "menu.script") continue;
    const std::string text = ReadFile(e.path().string());
    EXPECT_EQ(text.find("Primera_1"), std::string::npos) << e.path();
    EXPECT_EQ(text.find("Segunda_2"), std::string::npos) << e.path();
  }
}

TEST_F(MenuRunTest, ACancelledDataFormChangesNothing) {
  const std::string user = User();
  RunResult made = Menu("CLICK 1500\nKEY ENTER\nTEXT " + user + "\nKEY TAB\nTEXT Clave_1\nKEY TAB\nTEXT Clave_1\n"
                        "CLICK 3100\nKEY ESC\nKEY ESC\nKEY ESC\n");
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  const std::string form = Data("APUSRDATA." + user + ".TXT");
  dir_.Write("data/APUSRDATA." + user + ".TXT", "'" + user + "'\r\n''\r\n''\r\n'usuarios'\r\n'Ana'\r\n");
  // Esc leaves the form: a group typed there is not taken.
  RunResult cancelled =
      Menu("CLICK 1500\nTEXT " + user + "\nKEY ENTER\nKEY TAB\nKEY TAB\nKEY TAB\nTEXT externos\nKEY ESC\nKEY ESC\nKEY ESC\n");
  EXPECT_EQ(cancelled.exitCode, 0) << cancelled.errors;
  EXPECT_EQ(ReadFile(form), "'" + user + "'\r\n''\r\n''\r\n'usuarios'\r\n'Ana'\r\n");
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT pg_has_role(" + admin.Literal(user) + ", 'externos', 'MEMBER')"), "f");

}

// The user's data form answered "Eliminar": the role leaves the server with its rights in the
// company, then every file of the user goes; the list comes again without the user, and the
// removal is no error to show.
TEST_F(MenuRunTest, TheDataFormsDeleteAnswerRemovesTheUserEverywhere) {
  const std::string user = User(), co = Company();
  RunResult made = Menu(
      "CLICK 1500\nKEY ENTER\nTEXT " + user + "\nKEY TAB\nTEXT Clave_1\nKEY TAB\nTEXT Clave_1\nCLICK 3100\nKEY ESC\n"
      "TEXT " + user + "\nKEY ENTER\nKEY TAB\nKEY TAB\nKEY TAB\nKEY TAB\nTEXT Ana\nCLICK 3100\nKEY ESC\n"
      "CLICK 1501\nTEXT " + co + "\nKEY ENTER\nCLICK 1504\nTEXT " + user + "\nKEY ENTER\nTEXT L\nKEY TAB\nTEXT E\n"
      "CLICK 3100\nKEY ESC\nKEY ESC\n");
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  ASSERT_EQ(Can("accounts"), "truefalse") << made.errors;
  ASSERT_EQ(Can("banks"), "truetrue");
  const std::string form = Data("APUSRDATA." + user + ".TXT");
  ASSERT_TRUE(std::filesystem::exists(form)) << made.errors;
  ASSERT_NE(ReadFile(Data("APUSRLIST.DAT")).find(user), std::string::npos);
  ASSERT_NE(ReadFile(Data("APUSRAUTH." + co + ".DAT")).find(user + "="), std::string::npos);

  // Usuarios > the user: a click on "Eliminar" (field 14 of the form), answered S (yes).
  RunResult removed = Menu("CLICK 1500\nTEXT " + user + "\nKEY ENTER\nCLICK 2013\nTEXT S\nCLICK 3100\nKEY ESC\nKEY ESC\n");
  EXPECT_EQ(removed.exitCode, 0) << removed.errors;
  EXPECT_EQ(Count(removed.errors, "msgbox"), 0u) << removed.errors;
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(user)), "0") << removed.errors;
  PgAdmin company(co);
  EXPECT_EQ(company.One("SELECT count(*) FROM pg_class c, aclexplode(c.relacl) a WHERE c.relkind = 'r' AND "
                        "a.grantee NOT IN (SELECT oid FROM pg_roles) AND a.grantee <> 0"),
            "0")
      << "no right is left behind for a role that is gone";
  EXPECT_FALSE(std::filesystem::exists(form));
  EXPECT_EQ(ReadFile(Data("APUSRLIST.DAT")).find(user), std::string::npos);
  EXPECT_EQ(ReadFile(Data("APUSRAUTH." + co + ".DAT")).find(user), std::string::npos);
}

// F1 in a field of a data form shows that field's help from the program's help file.
TEST_F(MenuRunTest, F1InADataFormShowsTheFieldsHelp) {
  {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DO $$BEGIN CREATE ROLE usuarios NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Ident(User()) + " LOGIN IN ROLE usuarios");
  }
  // The user's form at its password field, then the company's at its name.
  RunResult r = Menu("CLICK 1500\nTEXT " + User() + "\nKEY ENTER\nKEY TAB\nKEY F1\nOK\nKEY ESC\nKEY ESC\n"
                     "CLICK 1501\nTEXT " + Company() + "\nKEY ENTER\nCLICK 1502\nKEY TAB\nKEY F1\nOK\nKEY ESC\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 2u) << r.errors;
  EXPECT_NE(r.errors.find("Contrase\xC3\xB1" "a | Una contrase\xC3\xB1" "a nueva para el usuario."), std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("Empresa | La raz\xC3\xB3n social de la empresa"), std::string::npos) << r.errors;
}

// Seleccion de Empresa > Nueva Empresa: the company is made from the dictionary with its form,
// the first user of the user list gets its rights (the groups none), the company is listed, and
// a clean creation leaves no incidents file behind.
TEST_F(MenuRunTest, ACompanyMadeFromTheMenuGivesItsFirstUserTheRights) {
  const std::string made = "ap_menumade_" + Pid();
  {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DROP DATABASE IF EXISTS " + Ident(made) + " WITH (FORCE)");
    admin.Run("DO $$BEGIN CREATE ROLE usuarios NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Ident(User()) + " LOGIN IN ROLE usuarios");
  }
  dir_.MakeDir("data");
  dir_.MakeDir("tmp");
  dir_.Write("data/APUSRLIST.DAT", User());
  setenv("TEMP", (dir_ / "tmp").c_str(), 1);
  RunResult r = Menu("CLICK 1501\nKEY ENTER\nTEXT " + host_ + "\nKEY TAB\nTEXT " + made +
                     "\nKEY TAB\nKEY TAB\nTEXT x\nCLICK 3100\nWAIT\nOK\nKEY ESC\nKEY ESC\n");
  unsetenv("TEMP");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Proceso Completado Satisfactoriamente -> OK"), std::string::npos) << r.errors;
  {
    PgAdmin co(made);
    EXPECT_EQ(co.One("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "12");
    EXPECT_EQ(co.One("SELECT has_table_privilege(" + co.Literal(User()) + ", 'public.accounts', 'INSERT')::text || "
                     "has_table_privilege('usuarios', 'public.accounts', 'SELECT')::text"),
              "truefalse");
  }
  EXPECT_EQ(ReadFile(Data("APCOLIST.DAT")), made);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "tmp")) << "no incidents file is left after a clean creation";
  PgAdmin admin;
  admin.Run("DROP DATABASE IF EXISTS " + Ident(made) + " WITH (FORCE)");
}

// Nueva Empresa's form refused before anything is made: an item left empty or a company name that
// cannot name a database and its files. Each is told in one box that names what is wrong, and no
// database is made.
TEST_F(MenuRunTest, ANewCompanysFormRefusedIsToldAndMakesNothing) {
  const std::string made = "ap_menuform_" + Pid();
  {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DO $$BEGIN CREATE ROLE usuarios NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Ident(User()) + " LOGIN IN ROLE usuarios");
  }
  dir_.MakeDir("data");
  dir_.Write("data/APUSRLIST.DAT", User());
  const struct {
    std::string database, password, told;
  } cases[] = {
      {made, "", "Error de Datos: sin Contrase\xC3\xB1" "a"},
      {"", "x", "Error de Datos: sin Base"},
      {"", "", "Error de Datos: sin Base, Contrase\xC3\xB1" "a"},
      {made + " b", "x", "el nombre contiene ' '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const auto typed = [](const std::string& v) { return v.empty() ? std::string() : "TEXT " + v + "\n"; };
    RunResult r = Menu("CLICK 1501\nKEY ENTER\nTEXT " + host_ + "\nKEY TAB\n" + typed(c.database) + "KEY TAB\nKEY TAB\n" +
                       typed(c.password) + "CLICK 3100\nOK\nKEY ESC\nKEY ESC\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
    EXPECT_NE(r.errors.find(c.told), std::string::npos) << r.errors;
    PgAdmin admin;
    EXPECT_EQ(admin.One("SELECT count(*) FROM pg_database WHERE datname LIKE " + admin.Literal(made + "%")), "0");
  }
}

// The progress popup of a creation from the menu: Esc (as its Cancel button) stops the build,
// and no half-made company stays: the database it made is dropped, nothing is listed.
TEST_F(MenuRunTest, ACreationCancelledInItsProgressPopupLeavesNoCompany) {
  const std::string made = "ap_menucancel_" + Pid();
  {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DROP DATABASE IF EXISTS " + Ident(made) + " WITH (FORCE)");
    admin.Run("DO $$BEGIN CREATE ROLE usuarios NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Ident(User()) + " LOGIN IN ROLE usuarios");
  }
  dir_.MakeDir("data");
  dir_.Write("data/APUSRLIST.DAT", User());
  RunResult r = Menu("CLICK 1501\nKEY ENTER\nTEXT " + host_ + "\nKEY TAB\nTEXT " + made +
                     "\nKEY TAB\nKEY TAB\nTEXT x\nCLICK 3100\nKEY ESC\nWAIT\nOK\nKEY ESC\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Cancelado por el usuario"), std::string::npos) << r.errors;
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_database WHERE datname = " + admin.Literal(made)), "0") << r.errors;
  EXPECT_EQ(ReadFile(Data("APCOLIST.DAT")).find(made), std::string::npos);
  admin.Run("DROP DATABASE IF EXISTS " + Ident(made) + " WITH (FORCE)");
}

// Without any application dictionary the menu offers users and companies only, and "Nueva
// Empresa" copies the structure of a database chosen in a second form: its tables with their
// columns and key indexes, no rows; the first user gets the rights.
TEST_F(MenuRunTest, WithoutADictionaryANewCompanyCopiesTheStructureOfADatabase) {
  const std::string copy = "ap_menucopy_" + Pid();
  {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DROP DATABASE IF EXISTS " + Ident(copy) + " WITH (FORCE)");
    admin.Run("DO $$BEGIN CREATE ROLE usuarios NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Ident(User()) + " LOGIN IN ROLE usuarios");
    PgAdmin source(Company());
    source.Run("ALTER TABLE accounts ADD COLUMN \"NAME\" character (30), ADD COLUMN \"TOTAL\" numeric (12,2)");
    source.Run("CREATE UNIQUE INDEX accounts_code ON accounts (\"CODE\")");
    source.Run("INSERT INTO accounts VALUES ('43000001', 'Cliente', 10.5)");
  }
  dir_.MakeDir("data");
  dir_.MakeDir("empty");
  dir_.Write("data/APUSRLIST.DAT", User());
  dir_.Write("menu.script",
             // Seleccion de Empresa > Nueva Empresa: the new company, then the database to copy.
             "CLICK 1501\nKEY ENTER\nTEXT " + host_ + "\nKEY TAB\nTEXT " + copy + "\nKEY TAB\nKEY TAB\nTEXT x\nCLICK 3100\n"
             "TEXT " + host_ + "\nKEY TAB\nTEXT " + Company() + "\nKEY TAB\nTEXT postgres\nKEY TAB\nTEXT x\nCLICK 3100\n"
             "WAIT\nOK\nKEY ESC\nKEY ESC\n");
  RunResult r = RunApp({"/HOST=" + host_, "/USER='postgres'", "/DPATH=" + (dir_ / "empty")}, dir_ / "menu.script");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Proceso Completado Satisfactoriamente -> OK"), std::string::npos) << r.errors;
  {
    PgAdmin co(copy);
    // Texts keep their length; a number keeps its digits and its decimals, neither wider nor narrower.
    EXPECT_EQ(co.Rows("SELECT table_name || '.' || column_name || ':' || data_type || ':' || "
                      "coalesce(character_maximum_length, numeric_precision) || ',' || "
                      "coalesce(numeric_scale, 0) FROM information_schema.columns WHERE table_schema = 'public' "
                      "ORDER BY table_name, ordinal_position"),
              (std::vector<std::string>{"accounts.CODE:character:8,0", "accounts.NAME:character:30,0",
                                        "accounts.TOTAL:numeric:12,2", "banks.CODE:character:4,0"}));
    EXPECT_EQ(co.Rows("SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY indexname"),
              (std::vector<std::string>{
                  "CREATE UNIQUE INDEX accounts_ndx1 ON public.accounts USING btree (\"CODE\" NULLS FIRST)",
                  "CREATE UNIQUE INDEX banks_ndx1 ON public.banks USING btree (\"CODE\" NULLS FIRST)"}));
    EXPECT_EQ(co.One("SELECT count(*) FROM accounts"), "0") << "the structure, not the rows";
    EXPECT_EQ(co.One("SELECT has_table_privilege(" + co.Literal(User()) + ", 'public.accounts', 'INSERT')"), "t");
  }
  PgAdmin admin;
  admin.Run("DROP DATABASE IF EXISTS " + Ident(copy) + " WITH (FORCE)");
}

// In a terminal ------------------------------------------------------------------------------------

class MenuTerminalTest : public vntest::ProgramTerminalTest<MenuRunTest> {};

TEST_F(MenuTerminalTest, TheAdministratorsMenuAndTheCompanyList) {
  // The company entries need a first user: one made beforehand, as another run of the program
  // would have made it.
  {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DO $$BEGIN CREATE ROLE usuarios NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Ident(User()) + " LOGIN IN ROLE usuarios");
  }
  // The headless runs of the other tests leave their settings in this process's environment.
  const std::string command = "cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() +
                              " " + kExecutable + " /HOST=" +
                              host_ + " \"/USER='postgres'\" /DPATH=" + kApp;
  Type(command);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Usuarios de Empresa")) << Pane();
  const std::string menu = SettledPane();
  for (const char* entry : {"Control de Aplication - Sin", "Usuarios", "Seleccion de Empresa", "Datos de Empresa",
                            "Grupos de Empresa", "Usuarios de Empresa"}) {
    EXPECT_NE(menu.find(entry), std::string::npos) << entry << "\n" << menu;
  }
  // Seleccion de Empresa: Up from nothing lit lights the first entry, Down the second.
  Keys({"Up", "Down", "Enter"});
  ASSERT_TRUE(WaitFor("Nueva Empresa")) << Pane();
  const std::string list = SettledPane();
  EXPECT_NE(list.find("Seleccion de Empr"), std::string::npos) << list;
  EXPECT_NE(list.find(Company()), std::string::npos) << list;
  // The company shows in the list; typing its name and Enter chooses it.
  Type(Company());
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Control de Aplication - " + Company().substr(0, 3))) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("$ ")) << Pane();
}

// Seleccion de Empresa > Nueva Empresa with the password left empty: a box says so by the form's
// own word, and after it the company list comes back; nothing is made.
TEST_F(MenuTerminalTest, ANewCompanysFormWithoutAPasswordIsToldInABox) {
  {
    PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DO $$BEGIN CREATE ROLE usuarios NOLOGIN; EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Ident(User()) + " LOGIN IN ROLE usuarios");
  }
  const std::string made = "ap_menutold_" + Pid();
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " " + kExecutable +
       " /HOST=" + host_ + " \"/USER='postgres'\" /DPATH=" + kApp);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Usuarios de Empresa")) << Pane();
  Keys({"Up", "Down", "Enter"});
  ASSERT_TRUE(WaitFor("Nueva Empresa")) << Pane();
  Type("Nueva");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Acceso a Datos")) << Pane();
  Keys({"C-a", "C-k"});
  Type(host_);
  Keys({"Enter"});
  Type(made);
  Keys({"Enter", "Enter", "Enter"});
  ASSERT_TRUE(WaitFor("sin Contrase\xC3\xB1" "a")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("sin Contrase\xC3\xB1" "a")) << Pane();
  ASSERT_TRUE(WaitFor("Nueva Empresa")) << Pane();
  usleep(700000);
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("Usuarios de Empresa")) << Pane();
  usleep(700000);
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("$ ")) << Pane();
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_database WHERE datname = " + admin.Literal(made)), "0");
}

// As the administrator meets it at 80x24: Usuarios > Nuevo Usuario, the user's form typed; then,
// in a second run, the company chosen and the user given L on accounts and N on banks through
// the rights form.
TEST_F(MenuTerminalTest, AUserIsCreatedAndGivenRightsThroughTheForms) {
  const std::string command = "cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() +
                              " " + kExecutable + " /HOST=" + host_ + " \"/USER='postgres'\" /DPATH=" + kApp;
  const std::string user = User();
  // The terminal waits a moment after an Esc for the rest of a key sequence; keys sent within it
  // would join the Esc.
  auto escape = [&] {
    usleep(700000);
    Keys({"Escape"});
  };
  Type(command);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Usuarios de Empresa")) << Pane();
  Keys({"Up", "Enter"});
  ASSERT_TRUE(WaitFor("Nuevo Usuario")) << Pane();
  Type("Nuevo");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Identificador")) << Pane();
  Type(user);
  Keys({"Tab"});
  Type("Clave_1");
  Keys({"Tab"});
  Type("Clave_1");
  Keys({"Enter"});
  // The form comes again for the next user; Esc ends, and the list shows the new user.
  {
    PgAdmin admin;
    for (int i = 0; i < 100 && admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(user)) != "1";
         ++i) {
      usleep(50000);
    }
    ASSERT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(user)), "1") << Pane();
  }
  escape();
  ASSERT_TRUE(WaitFor(user)) << Pane();
  escape();
  ASSERT_TRUE(WaitFor("Usuarios de Empresa")) << Pane();
  escape();
  ASSERT_TRUE(WaitFor("$ ")) << Pane();

  Type("clear; " + command);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Usuarios de Empresa")) << Pane();
  Keys({"Up", "Down", "Enter"});
  ASSERT_TRUE(WaitFor("Nueva Empresa")) << Pane();
  Type(Company());
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Control de Aplication - " + Company())) << Pane();
  Keys({"Up", "Down", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(WaitFor("A\xC3\xB1" "adir Usuario")) << Pane();
  Type(user);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("accounts(N/L/E):")) << Pane();
  const std::string form = SettledPane();
  EXPECT_NE(form.find("banks(N/L/E):"), std::string::npos) << form;
  EXPECT_NE(form.find("Permisos de Usuarios - " + user), std::string::npos) << form;
  Keys({"BSpace"});
  Type("L");
  Keys({"Tab", "BSpace"});
  Type("N");
  Keys({"Tab", "Enter"});
  ASSERT_TRUE(WaitFor("A\xC3\xB1" "adir Usuario")) << Pane();
  EXPECT_EQ(Can("accounts"), "truefalse") << Pane();
  EXPECT_EQ(Can("banks"), "falsefalse");
  escape();
  ASSERT_TRUE(WaitFor("Usuarios de Empresa")) << Pane();
  escape();
  // The program ends and gives the terminal back.
  ASSERT_TRUE(WaitGone("Usuarios de Empresa")) << Pane();
}

}  // namespace
