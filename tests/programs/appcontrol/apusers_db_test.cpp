// Users, roles and rights against the private server: login roles with encrypted passwords and
// the four groups, rights that the server enforces for each user whatever its group, users
// removed with every right and ownership in every company, the files of the data folder changed
// only after the server agreed, a server log with no password in it, and the accounting program
// run as a clerk who may write and as an auditor who may only read.
#include "programs/appcontrol/apusers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/var.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/rttest.h"

namespace ap {
namespace {

using Rows = std::vector<std::string>;
using vntest::Count;
using vntest::PgAdmin;
using vntest::ReadFile;

const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kAccountingApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

std::string Pid() { return std::to_string(getpid()); }

std::string Ident(const std::string& name) { return "\"" + name + "\""; }

// A login of a role with its password, as the business programs make it: true when the server
// took it.
bool LogsIn(const std::string& host, const std::string& db, const std::string& user, const std::string& password) {
  const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const std::string port = std::to_string(vntest::kTestPgDefaultPort);
  const char* port_env = std::getenv("VN_TEST_PGPORT");
  const char* values[] = {host.c_str(), port_env != nullptr ? port_env : port.c_str(), db.c_str(), user.c_str(),
                          password.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  const bool ok = PQstatus(c) == CONNECTION_OK;
  PQfinish(c);
  return ok;
}

// A test folder with a data folder for the program's files, an administrator of its own (a
// superuser whose statements the server logs whole), two companies of two tables each, and the
// runtime's variable store. Roles belong to the whole cluster: every name carries the process id.
class UsersDbTest : public vntest::AppRunTest {
 protected:
  UsersDbTest() : AppRunTest(kAccounting) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    keptForm_ = rt::gDataDoors.sqlLoginForm;
    rt::gDataDoors.sqlLoginForm = nullptr;
    dir_.MakeDir("data");
    ApDataFolderSet(dir_ / "data");
    PgAdmin admin;
    Quiet(admin);
    admin.Run("DO $$BEGIN CREATE ROLE vn_password_login NOLOGIN; "
              "EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    DropAll(admin);
    admin.Run("CREATE ROLE " + Ident(Admin()) + " SUPERUSER LOGIN");
    admin.Run("ALTER ROLE " + Ident(Admin()) + " SET log_statement = 'all'");
    for (const std::string& co : {Co(1), Co(2)}) {
      admin.Run("CREATE DATABASE " + Ident(co) + " TEMPLATE template0");
      PgAdmin db(co);
      db.Run("CREATE TABLE accounts (\"CODE\" character (8), \"NAME\" character (30))");
      db.Run("CREATE TABLE banks (\"CODE\" character (4))");
      db.Run("INSERT INTO accounts VALUES ('1', 'uno')");
    }
    ApAdminSet(host_, Admin(), "");
  }
  void TearDown() override {
    rt::sqlDisconnectAll();
    ApUsersReset();
    rt::gDataDoors.sqlLoginForm = keptForm_;
    PgAdmin admin;
    Quiet(admin);
    DropAll(admin);
    EXPECT_EQ(rt::VarStoreFree(), 0);
  }
  static void Quiet(PgAdmin& admin) { PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr); }

  void DropAll(PgAdmin& admin) {
    for (const std::string& db : databases_) admin.Run("DROP DATABASE IF EXISTS " + Ident(db) + " WITH (FORCE)");
    for (const std::string& co : {Co(1), Co(2)}) admin.Run("DROP DATABASE IF EXISTS " + Ident(co) + " WITH (FORCE)");
    for (const std::string& u : {User("clerk"), User("auditor"), User("boss"), User("logged"), User("gone")}) {
      admin.DropRole(u);
    }
    admin.DropRole(Admin());
  }

  static std::string Admin() { return "ap_admin_" + Pid(); }
  static std::string User(const std::string& who) { return "ap_" + who + "_" + Pid(); }
  static std::string Co(int n) { return "ap_co" + std::to_string(n) + "_" + Pid(); }
  std::string Data(const std::string& name) const { return dir_ / ("data/" + name); }

  // A user of the program who logs in with a password (the private server trusts everyone else).
  void MakeUser(const std::string& name, const std::string& password) {
    ASSERT_EQ(ApUserCreate(name, password, password), rt::kStatusOk) << Incidents();
    PgAdmin admin;
    admin.Run("GRANT vn_password_login TO " + Ident(name));
  }
  static std::string Incidents() { return vntest::S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)); }

  // What a role may do on a table of a company: "SELECT,INSERT,UPDATE,DELETE" as t/f.
  static std::string Can(const std::string& co, const std::string& role, const std::string& table) {
    PgAdmin db(co);
    const std::string r = db.Literal(role), t = db.Literal("public." + table);
    return db.One("SELECT has_table_privilege(" + r + ", " + t + ", 'SELECT')::text || has_table_privilege(" + r +
                  ", " + t + ", 'INSERT')::text || has_table_privilege(" + r + ", " + t +
                  ", 'UPDATE')::text || has_table_privilege(" + r + ", " + t + ", 'DELETE')::text");
  }
  // The letters given to a user, through the form's reading.
  Status Give(const std::string& co, const std::string& name, const std::string& letters, bool group = false) {
    ApRights r;
    Status s = ApRightsRead(co, name, group, &r);
    if (s != rt::kStatusOk) return s;
    r.letters = letters;
    return ApRightsApply(co, name, group, r);
  }

  std::vector<std::string> databases_;
  rt::SqlLoginFormFn keptForm_ = nullptr;
};

// Users and passwords ----------------------------------------------------------------------------

TEST_F(UsersDbTest, AUserIsALoginRoleInUsuariosWithAnEncryptedPasswordAndIsListed) {
  const std::string clerk = User("clerk");
  // A password with a quote, a backslash and an accented letter logs in as typed.
  const std::string password = "it's\\a \xF1u";
  MakeUser(clerk, password);
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT rolcanlogin::text || rolsuper::text || rolcreaterole::text || rolcreatedb::text || "
                      "(rolpassword LIKE 'SCRAM-SHA-256$%')::text FROM pg_authid WHERE rolname = " +
                      admin.Literal(clerk)),
            "truefalsefalsefalsetrue");
  EXPECT_EQ(admin.Rows("SELECT rolname FROM pg_roles WHERE rolname IN ('usuarios','admins','colabor','externos') "
                       "AND NOT rolcanlogin ORDER BY 1"),
            (Rows{"admins", "colabor", "externos", "usuarios"}));
  EXPECT_EQ(admin.One("SELECT pg_has_role(" + admin.Literal(clerk) + ", 'usuarios', 'MEMBER')"), "t");
  EXPECT_TRUE(LogsIn(host_, Co(1), clerk, "it's\\a \xC3\xB1u")) << "the password is checked as UTF-8";
  EXPECT_FALSE(LogsIn(host_, Co(1), clerk, "wrong"));

  std::vector<std::string> users;
  ASSERT_EQ(ApUserList("", &users), rt::kStatusOk);
  EXPECT_EQ(std::count(users.begin(), users.end(), clerk), 1);
  EXPECT_EQ(ApListRead(ApUserListFile("")), Rows{clerk});
  struct stat st{};
  ASSERT_EQ(lstat(ApUserListFile("").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new password: the new one logs in, the old one no longer.
  EXPECT_EQ(ApUserPasswordChange(clerk, "Nueva_1", "Nueva_1"), rt::kStatusOk) << Incidents();
  EXPECT_TRUE(LogsIn(host_, Co(1), clerk, "Nueva_1"));
  EXPECT_FALSE(LogsIn(host_, Co(1), clerk, "it's\\a \xC3\xB1u"));
  // Refused changes leave the password as it was.
  EXPECT_EQ(ApUserPasswordChange(clerk, "", ""), rt::kStatusDataError);
  EXPECT_EQ(ApUserPasswordChange(clerk, "otra", "otra2"), rt::kStatusDataError);
  EXPECT_TRUE(LogsIn(host_, Co(1), clerk, "Nueva_1"));
  // Only users of this program have their password changed here.
  EXPECT_EQ(ApUserPasswordChange("postgres", "x", "x"), rt::kStatusDataError);
}

TEST_F(UsersDbTest, RefusedNamesAndPasswordsMakeNoRoleAndNoFile) {
  struct Case {
    std::string name, password, repeated;
  } cases[] = {
      {"a/b", "secreto", "secreto"},       {"..", "secreto", "secreto"},  {"../" + User("clerk"), "s", "s"},
      {User("clerk"), "", ""},             {User("clerk"), "uno", "dos"}, {"x\";DROP ROLE postgres;--", "s", "s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ApUserCreate(c.name, c.password, c.repeated), rt::kStatusDataError);
  }
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname IN ('a/b', '..', " +
                      admin.Literal("../" + User("clerk")) + ", " + admin.Literal(User("clerk")) + ")"),
            "0");
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = 'postgres'"), "1");
  EXPECT_FALSE(std::filesystem::exists(ApUserListFile("")));
}

TEST_F(UsersDbTest, AGroupIsOneOfTheFourAndTheUserStaysListedInUsuarios) {
  const std::string clerk = User("clerk");
  MakeUser(clerk, "s1");
  PgAdmin admin;
  auto groups = [&] {
    return admin.Rows("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u "
                      "ON u.oid = m.member WHERE u.rolname = " + admin.Literal(clerk) +
                      " AND g.rolname <> 'vn_password_login' ORDER BY 1");
  };
  EXPECT_EQ(ApUserGroupChange(clerk, "usuarios", "admins"), rt::kStatusOk) << Incidents();
  EXPECT_EQ(groups(), (Rows{"admins", "usuarios"}));
  EXPECT_EQ(ApUserGroupChange(clerk, "admins", "externos"), rt::kStatusOk);
  EXPECT_EQ(groups(), (Rows{"externos", "usuarios"}));
  EXPECT_EQ(ApUserGroupChange(clerk, "externos", "pg_execute_server_program"), rt::kStatusDataError);
  EXPECT_EQ(ApUserGroupChange(clerk, "externos", "\"admins\""), rt::kStatusDataError);
  EXPECT_EQ(groups(), (Rows{"externos", "usuarios"}));
  EXPECT_EQ(ApUserGroupChange(clerk, "externos", "usuarios"), rt::kStatusOk);
  EXPECT_EQ(groups(), (Rows{"usuarios"}));
  std::vector<std::string> users;
  ASSERT_EQ(ApUserList("", &users), rt::kStatusOk);
  EXPECT_EQ(std::count(users.begin(), users.end(), clerk), 1);
}

// Rights ------------------------------------------------------------------------------------------------

TEST_F(UsersDbTest, RightsChangeByTheLettersOfEachTableAndAreKeptByTableName) {
  const std::string clerk = User("clerk");
  MakeUser(clerk, "s1");
  ApRights shown;
  ASSERT_EQ(ApRightsRead(Co(1), clerk, false, &shown), rt::kStatusOk) << Incidents();
  EXPECT_EQ(shown.tables, (Rows{"accounts", "banks"}));
  EXPECT_EQ(shown.letters, "EE") << "a user's default is E";
  ApRights group;
  ASSERT_EQ(ApRightsRead(Co(1), "externos", true, &group), rt::kStatusOk);
  EXPECT_EQ(group.letters, "LL") << "the read-only groups' default is L";

  struct Step {
    const char* letters;
    const char* accounts;  // SELECT, INSERT, UPDATE, DELETE on accounts
    const char* banks;
  } steps[] = {
      {"EL", "truetruetruetrue", "truefalsefalsefalse"},
      {"LN", "truefalsefalsefalse", "falsefalsefalsefalse"},
      {"NE", "falsefalsefalsefalse", "truetruetruetrue"},
      {"EE", "truetruetruetrue", "truetruetruetrue"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.letters);
    ASSERT_EQ(Give(Co(1), clerk, s.letters), rt::kStatusOk) << Incidents();
    EXPECT_EQ(Can(Co(1), clerk, "accounts"), s.accounts);
    EXPECT_EQ(Can(Co(1), clerk, "banks"), s.banks);
    // The other company is untouched.
    EXPECT_EQ(Can(Co(2), clerk, "accounts"), "falsefalsefalsefalse");
    ApRights read;
    ASSERT_EQ(ApRightsRead(Co(1), clerk, false, &read), rt::kStatusOk);
    EXPECT_EQ(read.letters, s.letters);
  }
  const std::string file = Data("APUSRAUTH." + Co(1) + ".DAT");
  EXPECT_EQ(ReadFile(file), clerk + "=\"'E','E','0'\"\r\n");
  struct stat st{};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A wrong letter, or answers for other tables than the company's, change nothing.
  ASSERT_EQ(Give(Co(1), clerk, "LN"), rt::kStatusOk);
  const std::string before = ReadFile(file);
  EXPECT_EQ(Give(Co(1), clerk, "EX"), rt::kStatusDataError);
  ApRights stale{{"accounts"}, "E"};
  EXPECT_EQ(ApRightsApply(Co(1), clerk, false, stale), rt::kStatusDataError);
  EXPECT_EQ(Can(Co(1), clerk, "accounts"), "truefalsefalsefalse");
  EXPECT_EQ(Can(Co(1), clerk, "banks"), "falsefalsefalsefalse");
  EXPECT_EQ(ReadFile(file), before);
  // Rights are given to users of this program and to the four groups only.
  EXPECT_EQ(Give(Co(1), "postgres", "EE"), rt::kStatusDataError);
  EXPECT_EQ(Give(Co(1), "pg_write_all_data", "EE", true), rt::kStatusDataError);
}

// The server itself refuses a user what the user's letters do not give, whatever group the user
// is in and whatever role the user sets.
TEST_F(UsersDbTest, AGroupNeverGivesMoreThanTheUsersOwnLetters) {
  const std::string auditor = User("auditor");
  MakeUser(auditor, "s1");
  ASSERT_EQ(ApUserGroupChange(auditor, "usuarios", "admins"), rt::kStatusOk);
  ASSERT_EQ(Give(Co(1), auditor, "LN"), rt::kStatusOk) << Incidents();
  // The groups' own forms give their letters to their members, never to the group role.
  ASSERT_EQ(Give(Co(1), "admins", "EE", true), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Can(Co(1), "admins", "accounts"), "falsefalsefalsefalse");
  EXPECT_EQ(Can(Co(1), auditor, "accounts"), "truetruetruetrue");
  ASSERT_EQ(Give(Co(1), auditor, "LN"), rt::kStatusOk);

  PgAdmin db(Co(1));
  for (const char* role : {"usuarios", "admins"}) {
    SCOPED_TRACE(role);
    std::string as = "SET ROLE " + std::string(role) + "; ";
    // As the auditor itself (the trusted local login), and as each of its groups.
    db.Run("SET SESSION AUTHORIZATION " + Ident(auditor));
    EXPECT_TRUE(db.Try("SELECT * FROM accounts"));
    EXPECT_FALSE(db.Try("INSERT INTO accounts VALUES ('2', 'dos')"));
    EXPECT_FALSE(db.Try("SELECT * FROM banks"));
    EXPECT_TRUE(db.Try(as + "SELECT 1"));
    EXPECT_FALSE(db.Try("UPDATE accounts SET \"NAME\" = 'x'"));
    EXPECT_FALSE(db.Try("SELECT * FROM banks"));
    db.Run("RESET SESSION AUTHORIZATION");
  }
  EXPECT_EQ(db.One("SELECT count(*) FROM accounts"), "1");
  EXPECT_EQ(db.One("SELECT \"NAME\" FROM accounts"), "uno                           ");
}

// Removal ------------------------------------------------------------------------------------------------

TEST_F(UsersDbTest, ARemovedUserLeavesNoRoleNoRightNoOwnershipAndNoFile) {
  const std::string gone = User("gone"), clerk = User("clerk");
  MakeUser(gone, "s1");
  MakeUser(clerk, "s2");
  for (int n : {1, 2}) {
    ASSERT_EQ(ApCompanyUserAdd(Co(n), gone), rt::kStatusOk);
    ASSERT_EQ(ApCompanyUserAdd(Co(n), clerk), rt::kStatusOk);
    ASSERT_EQ(Give(Co(n), gone, "EL"), rt::kStatusOk) << Incidents();
    ASSERT_EQ(Give(Co(n), clerk, "LL"), rt::kStatusOk);
  }
  // Something the user owns: it stays, as the administrator's.
  { PgAdmin db(Co(2)); db.Run("ALTER TABLE banks OWNER TO " + Ident(gone)); }
  ASSERT_TRUE(ApFileWrite(Data("APUSRDATA." + gone + ".TXT"), "'" + gone + "'\r\n'Calle 1'\r\n") == rt::kStatusOk);

  // Only users of this program can be removed.
  EXPECT_EQ(ApUserRemove("", "postgres", false), rt::kStatusDataError);
  EXPECT_EQ(ApUserRemove("", "usuarios", false), rt::kStatusDataError);

  ASSERT_EQ(ApUserRemove("", gone, false), rt::kStatusOk) << Incidents();
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(gone)), "0");
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = 'postgres'"), "1");
  for (int n : {1, 2}) {
    SCOPED_TRACE(Co(n));
    PgAdmin db(Co(n));
    // No grant names the user (a dropped grantee would show as its number) and no table is left
    // without its owner.
    EXPECT_EQ(db.One("SELECT count(*) FROM pg_class c, aclexplode(c.relacl) a WHERE c.relnamespace = "
                     "'public'::regnamespace AND a.grantee <> 0 AND NOT EXISTS (SELECT 1 FROM pg_roles r WHERE "
                     "r.oid = a.grantee)"),
              "0");
    EXPECT_EQ(db.Rows("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"),
              (Rows{"accounts", "banks"}));
    EXPECT_EQ(Can(Co(n), clerk, "accounts"), "truefalsefalsefalse") << "the other user keeps its rights";
    EXPECT_EQ(ApListRead(ApUserListFile(Co(n))), Rows{clerk});
    const std::string rights = ReadFile(Data("APUSRAUTH." + Co(n) + ".DAT"));
    EXPECT_EQ(rights.find(gone), std::string::npos) << rights;
    EXPECT_NE(rights.find(clerk + "=\"'L','L','0'\""), std::string::npos) << rights;
  }
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_shdepend WHERE refobjid NOT IN (SELECT oid FROM pg_roles) AND "
                      "refclassid = 'pg_authid'::regclass"),
            "0");
  EXPECT_EQ(ApListRead(ApUserListFile("")), Rows{clerk});
  EXPECT_FALSE(std::filesystem::exists(Data("APUSRDATA." + gone + ".TXT")));
}

// A removal that cannot be done everywhere (the user owns a table in a database that no one
// may enter) changes nothing on the server and no file; once the database may be entered the
// removal goes through, and what the user owned there is the administrator's.
TEST_F(UsersDbTest, ARemovalThatCannotBeDoneEverywhereChangesNothing) {
  const std::string gone = User("gone");
  MakeUser(gone, "s1");
  ASSERT_EQ(ApCompanyUserAdd(Co(1), gone), rt::kStatusOk);
  ASSERT_EQ(Give(Co(1), gone, "EE"), rt::kStatusOk);
  // Named to come after the company, so a removal going database by database would have
  // changed the company before it met this one.
  const std::string closed = "ap_zclosed_" + Pid();
  databases_.push_back(closed);
  PgAdmin admin;
  admin.Run("CREATE DATABASE " + Ident(closed) + " TEMPLATE template0");
  {
    PgAdmin db(closed);
    db.Run("CREATE TABLE kept (\"CODE\" character (4))");
    db.Run("ALTER TABLE kept OWNER TO " + Ident(gone));
  }
  admin.Run("ALTER DATABASE " + Ident(closed) + " ALLOW_CONNECTIONS false");
  const std::string global = ReadFile(ApUserListFile("")), company = ReadFile(ApUserListFile(Co(1)));
  const std::string rights = ReadFile(Data("APUSRAUTH." + Co(1) + ".DAT"));

  EXPECT_EQ(ApUserRemove("", gone, false), rt::kStatusSqlError);
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(gone)), "1");
  EXPECT_EQ(Can(Co(1), gone, "accounts"), "truetruetruetrue") << "nothing was taken in the company either";
  EXPECT_EQ(ReadFile(ApUserListFile("")), global);
  EXPECT_EQ(ReadFile(ApUserListFile(Co(1))), company);
  EXPECT_EQ(ReadFile(Data("APUSRAUTH." + Co(1) + ".DAT")), rights);
  std::vector<std::string> users;
  ASSERT_EQ(ApUserList("", &users), rt::kStatusOk);
  EXPECT_EQ(std::count(users.begin(), users.end(), gone), 1) << "still a user, and can be removed again";

  admin.Run("ALTER DATABASE " + Ident(closed) + " ALLOW_CONNECTIONS true");
  ASSERT_EQ(ApUserRemove("", gone, false), rt::kStatusOk) << Incidents();
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(gone)), "0");
  EXPECT_TRUE(ApListRead(ApUserListFile(Co(1))).empty());
  PgAdmin db(closed);
  EXPECT_EQ(db.One("SELECT tableowner FROM pg_tables WHERE tablename = 'kept'"), Admin());
}

TEST_F(UsersDbTest, AUserTakenOutOfACompanyLosesItsRightsThereOnly) {
  const std::string clerk = User("clerk");
  MakeUser(clerk, "s1");
  std::vector<std::string> listed;
  // A company with no list yet takes the global one.
  ASSERT_EQ(ApCompanyUserList(Co(1), &listed), rt::kStatusOk);
  EXPECT_NE(std::find(listed.begin(), listed.end(), clerk), listed.end());
  ASSERT_EQ(ApCompanyUserAdd(Co(2), clerk), rt::kStatusOk);
  std::vector<std::string> candidates;
  ASSERT_EQ(ApCompanyUserCandidates(Co(2), &candidates), rt::kStatusOk);
  EXPECT_EQ(std::find(candidates.begin(), candidates.end(), clerk), candidates.end());
  for (int n : {1, 2}) ASSERT_EQ(Give(Co(n), clerk, "EE"), rt::kStatusOk);

  ASSERT_EQ(ApUserRemove(Co(1), clerk, false), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Can(Co(1), clerk, "accounts"), "falsefalsefalsefalse");
  EXPECT_EQ(Can(Co(1), clerk, "banks"), "falsefalsefalsefalse");
  EXPECT_EQ(Can(Co(2), clerk, "accounts"), "truetruetruetrue");
  const Rows left = ApListRead(ApUserListFile(Co(1)));
  EXPECT_EQ(std::find(left.begin(), left.end(), clerk), left.end());
  EXPECT_EQ(ReadFile(Data("APUSRAUTH." + Co(1) + ".DAT")).find(clerk), std::string::npos);
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(clerk)), "1");
}

// Administrators at the same time ----------------------------------------------------------------------

// Six administrators' programs at once, each giving one user of the company its rights through the
// company's user form, in rounds with other letters each time: the company's rights file and the
// server must end with every user's letters of the round. Counted: rights a rewrite of the shared
// file by one program lost of another's, rights the server does not hold, and refusals (the
// server refuses two grants on one table at the same moment unless they wait for each other).
TEST_F(UsersDbTest, ProgramsGivingRightsAtTheSameTimeLoseNoUsersRights) {
  constexpr int kPrograms = 6;
  constexpr int kRounds = 4;
  std::vector<std::string> users;
  for (int i = 0; i < kPrograms; ++i) {
    users.push_back("ap_conc" + std::to_string(i) + "_" + Pid());
    ASSERT_EQ(ApUserCreate(users.back(), "s1", "s1"), rt::kStatusOk) << Incidents();
    ASSERT_EQ(ApCompanyUserAdd(Co(1), users.back()), rt::kStatusOk);
  }
  const std::string appcontrol = std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol";
  int lost = 0, wrongOnServer = 0, failedRuns = 0, refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<plat::ProcHandle> runs;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((dir_ / "work").c_str()), 0);
    setenv("VN_HEADLESS", "1", 1);
    for (int i = 0; i < kPrograms; ++i) {
      const std::string letters = (round + i) % 2 == 0 ? "LE" : "EN";
      const std::string script = dir_ / ("conc" + std::to_string(i) + ".script");
      dir_.Write("conc" + std::to_string(i) + ".script",
                 "CLICK 1501\nTEXT " + Co(1) + "\nKEY ENTER\nCLICK 1504\nTEXT " + users[i] + "\nKEY ENTER\nTEXT " +
                     letters.substr(0, 1) + "\nKEY TAB\nTEXT " + letters.substr(1, 1) + "\nCLICK 3100\nKEY ESC\nKEY ESC\n");
      setenv("VN_SCRIPT", script.c_str(), 1);
      plat::ProcOptions options;
      options.stdinFromNull = true;
      const std::string errors = dir_ / ("conc" + std::to_string(i) + ".stderr");
      const int errFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      options.stderrFd = errFd;
      int error = 0;
      runs.push_back(plat::ProcSpawn({appcontrol, "/HOST=" + host_, "/USER='" + Admin() + "'", "/DPATH=" + kAccountingApp},
                                     options, &error));
      ::close(errFd);
      ASSERT_TRUE(runs.back().valid()) << error;
    }
    unsetenv("VN_SCRIPT");
    ASSERT_EQ(chdir(cwd), 0);
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_TRUE(runs[i].Wait(60000));
      if (runs[i].ExitCode().value_or(-1) != 0) ++failedRuns;
      // A refusal is a message box the administrator would have read.
      const std::string errors = ReadFile(dir_ / ("conc" + std::to_string(i) + ".stderr"));
      refused += static_cast<int>(Count(errors, "msgbox"));
      EXPECT_EQ(Count(errors, "msgbox"), 0u) << errors;
    }
    const std::string rights = ReadFile(Data("APUSRAUTH." + Co(1) + ".DAT"));
    for (int i = 0; i < kPrograms; ++i) {
      const std::string letters = (round + i) % 2 == 0 ? "LE" : "EN";
      const std::string entry = users[i] + "=\"'" + letters.substr(0, 1) + "','" + letters.substr(1, 1) + "','0'\"";
      if (rights.find(entry) == std::string::npos) ++lost;
      const std::string a = Can(Co(1), users[i], "accounts"), b = Can(Co(1), users[i], "banks");
      const bool readOnly = a == "truefalsefalsefalse", full = b == "truetruetruetrue";
      const bool fullA = a == "truetruetruetrue", noneB = b == "falsefalsefalsefalse";
      if (letters == "LE" ? !(readOnly && full) : !(fullA && noneB)) ++wrongOnServer;
    }
  }
  std::cerr << kRounds << " rounds of " << kPrograms << " programs: " << lost << " rights lost from the file, "
            << wrongOnServer << " wrong on the server, " << refused << " refused, " << failedRuns << " runs failed\n";
  EXPECT_EQ(failedRuns, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(wrongOnServer, 0);
  {
    PgAdmin co(Co(1));
    for (const std::string& u : users) co.Run("DROP OWNED BY " + Ident(u));
  }
  PgAdmin admin;
  for (const std::string& u : users) admin.Run("DROP ROLE " + Ident(u));
}

// A change of a table's rights held open by another session (a psql session's GRANT not yet
// committed) while a program gives a user its rights on that table: the program's change is
// either whole or refused and said, never half made, and the rights file follows the server.
// Another session holding the programs' own rights lock makes the program wait, then go on.
TEST_F(UsersDbTest, RightsGivenWhileAnotherSessionHoldsTheTableAreWholeOrRefused) {
  const std::string clerk = User("clerk");
  MakeUser(clerk, "s1");
  ASSERT_EQ(ApCompanyUserAdd(Co(1), clerk), rt::kStatusOk);
  ASSERT_EQ(Give(Co(1), clerk, "NN"), rt::kStatusOk);
  const std::string appcontrol = std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol";
  const std::string rightsFile = Data("APUSRAUTH." + Co(1) + ".DAT");
  struct Hold {
    const char* what;
    std::string sql;  // run in the other session's open transaction
  } holds[] = {
      {"an uncommitted grant on the table", "GRANT SELECT ON accounts TO " + Ident(Admin())},
      {"the programs' rights lock", "SELECT pg_advisory_xact_lock(" + std::to_string(0x766e3467) + ")"},
  };
  int whole = 0, refused = 0, half = 0;
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.what);
    ASSERT_EQ(Give(Co(1), clerk, "NN"), rt::kStatusOk);
    const std::string before = ReadFile(rightsFile);
    PgAdmin other(Co(1));
    other.Run("BEGIN");
    other.Run(h.sql);
    dir_.Write("held.script", "CLICK 1501\nTEXT " + Co(1) + "\nKEY ENTER\nCLICK 1504\nTEXT " + clerk +
                                  "\nKEY ENTER\nTEXT E\nKEY TAB\nTEXT L\nCLICK 3100\nOK\nKEY ESC\nKEY ESC\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((dir_ / "work").c_str()), 0);
    setenv("VN_HEADLESS", "1", 1);
    setenv("VN_SCRIPT", (dir_ / "held.script").c_str(), 1);
    const std::string errors = dir_ / "held.stderr";
    const int errFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    plat::ProcOptions options;
    options.stdinFromNull = true;
    options.stderrFd = errFd;
    int error = 0;
    plat::ProcHandle run = plat::ProcSpawn(
        {appcontrol, "/HOST=" + host_, "/USER='" + Admin() + "'", "/DPATH=" + kAccountingApp}, options, &error);
    ::close(errFd);
    unsetenv("VN_SCRIPT");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(run.valid()) << error;
    // While the other session holds on, the program has changed nothing.
    EXPECT_FALSE(run.Wait(1500)) << "the program should wait for the other session";
    EXPECT_EQ(Can(Co(1), clerk, "accounts"), "falsefalsefalsefalse");
    EXPECT_EQ(ReadFile(rightsFile), before);
    other.Run("COMMIT");
    ASSERT_TRUE(run.Wait(60000));
    const std::string said = ReadFile(errors);
    const std::string a = Can(Co(1), clerk, "accounts"), b = Can(Co(1), clerk, "banks");
    const std::string file = ReadFile(rightsFile);
    if (a == "truetruetruetrue" && b == "truefalsefalsefalse" && file.find(clerk + "=\"'E','L','0'\"") != std::string::npos &&
        Count(said, "msgbox") == 0) {
      ++whole;
    } else if (a == "falsefalsefalsefalse" && b == "falsefalsefalsefalse" && file == before &&
               Count(said, "msgbox") == 1) {
      ++refused;
    } else {
      ++half;
      ADD_FAILURE() << a << " " << b << "\n" << file << "\n" << said;
    }
  }
  std::cerr << "held sessions: " << whole << " whole, " << refused << " refused, " << half << " half made\n";
  EXPECT_EQ(half, 0);
  EXPECT_EQ(whole + refused, 2);
}

// The log --------------------------------------------------------------------------------------------------

TEST_F(UsersDbTest, TheServerLogHoldsTheStatementsButNoPassword) {
  const std::string logged = User("logged");
  const std::string first = "Primera_Clave_" + Pid(), second = "Segunda'Clave_" + Pid();
  MakeUser(logged, first);
  ASSERT_EQ(ApUserPasswordChange(logged, second, second), rt::kStatusOk) << Incidents();
  EXPECT_TRUE(LogsIn(host_, Co(1), logged, second));
  PgAdmin admin;
  admin.Run("SELECT pg_sleep(0.2)");  // the logger writes behind
  const std::string log = ReadFile(host_ + "/server.log");
  // The administrator's statements are logged whole ...
  EXPECT_NE(log.find("CREATE ROLE " + Ident(logged) + " LOGIN PASSWORD 'SCRAM-SHA-256$"), std::string::npos);
  EXPECT_NE(log.find("ALTER ROLE " + Ident(logged) + " PASSWORD 'SCRAM-SHA-256$"), std::string::npos);
  // ... and neither password is in them, nor anywhere else in the log.
  EXPECT_EQ(log.find("Primera_Clave_"), std::string::npos);
  EXPECT_EQ(log.find("Segunda"), std::string::npos);
  // Nor in the program's own files.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
    if (!e.is_regular_file()) continue;
    const std::string text = ReadFile(e.path().string());
    EXPECT_EQ(text.find("Primera_Clave_"), std::string::npos) << e.path();
    EXPECT_EQ(text.find("Segunda"), std::string::npos) << e.path();
  }
}

// The business programs ------------------------------------------------------------------------------

// Two demo companies made as the demo makes them, and three users given their rights through the
// rights forms' reading and applying: an administrator (group admins) and a clerk with E on every
// table, an auditor with L. Each logs in through the accounting program and edits an account's
// name: the clerk's and the administrator's saves are stored, the auditor's is refused by the
// server and the program says so. Then the clerk's password changes and the new one logs in, and
// the auditor, who holds rights in both companies, is removed without a trace.
TEST_F(UsersDbTest, AccountingUsersWriteOrOnlyReadAsTheirRightsSay) {
  const std::string demo[] = {"ap_demo1_" + Pid(), "ap_demo2_" + Pid()};
  for (const std::string& db : demo) {
    databases_.push_back(db);
    MakeDemoCompany(db);
    ASSERT_FALSE(HasFatalFailure());
  }
  const std::string boss = User("boss"), clerk = User("clerk"), auditor = User("auditor");
  struct Who {
    std::string name, password, group;
    char letter;
  } users[] = {{boss, "Jefe_1", "admins", 'E'}, {clerk, "Contable_1", "usuarios", 'E'},
               {auditor, "Auditor_1", "externos", 'L'}};
  for (const Who& w : users) {
    MakeUser(w.name, w.password);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ApUserGroupChange(w.name, "usuarios", w.group), rt::kStatusOk) << Incidents();
    for (const std::string& db : demo) {
      ASSERT_EQ(ApCompanyUserAdd(db, w.name), rt::kStatusOk) << Incidents();
      ApRights r;
      ASSERT_EQ(ApRightsRead(db, w.name, false, &r), rt::kStatusOk) << Incidents();
      ASSERT_EQ(r.tables.size(), 12u);
      r.letters.assign(r.tables.size(), w.letter);
      ASSERT_EQ(ApRightsApply(db, w.name, false, r), rt::kStatusOk) << Incidents();
    }
  }

  // The accounts maintenance, as a user, with an account's name typed and saved.
  auto edit = [&](const std::string& db, const std::string& user, const std::string& password,
                  const std::string& name, const std::string& more) {
    dir_.Write("mant.script", "TEXT 43000002\nKEY TAB\nTEXT " + name + "\nKEY TAB\n" + more + "KEY ESC\n");
    return RunApp({"/HOST=" + host_, "/DATABASE='" + db + "'", "/USER='" + user + "'", "/PASSW='" + password + "'",
                   "/DPATH=" + kAccountingApp, "/TRACE=4", "/RUN:'MantMain COACC;Cuentas,1'"},
                  dir_ / "mant.script");
  };
  auto stored = [](const std::string& db) {
    PgAdmin co(db, "WIN1252");
    return co.One("SELECT trim(\"NAME\") FROM accounts WHERE \"CODE\" = '43000002'");
  };
  for (const std::string& db : demo) {
    SCOPED_TRACE(db);
    vntest::AppRunResult r = edit(db, clerk, "Contable_1", "Por el contable", "");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
    EXPECT_EQ(stored(db), "Por el contable");

    r = edit(db, boss, "Jefe_1", "Por el jefe", "");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(stored(db), "Por el jefe");

    // The auditor reads the account, but the save is refused: a message box says so (answered),
    // and the name stays.
    r = edit(db, auditor, "Auditor_1", "Por el auditor", "OK\nKEY ESC\nNO\n");
    EXPECT_EQ(stored(db), "Por el jefe") << r.errors;
    EXPECT_GE(Count(r.errors, "msgbox"), 1u) << r.errors;
    EXPECT_NE(r.errors.find("SQLERROR"), std::string::npos) << r.errors;
  }

  // A new password: the old one no longer logs in, the new one does.
  ASSERT_EQ(ApUserPasswordChange(clerk, "Contable_2", "Contable_2"), rt::kStatusOk) << Incidents();
  // The login attempts are in the program's log (the password never is).
  const std::string as = "user = '" + clerk + "' ";
  std::filesystem::remove(Work("COlog.txt"));
  vntest::AppRunResult old = edit(demo[0], clerk, "Contable_1", "Con la clave vieja", "");
  EXPECT_NE(old.exitCode, 0) << old.errors;
  std::string attempts = ReadFile(Work("COlog.txt"));
  EXPECT_NE(attempts.find(as + "162"), std::string::npos) << attempts;
  EXPECT_EQ(attempts.find(as + "0"), std::string::npos) << attempts;
  EXPECT_EQ(stored(demo[0]), "Por el jefe");
  std::filesystem::remove(Work("COlog.txt"));
  vntest::AppRunResult renewed = edit(demo[0], clerk, "Contable_2", "Con la clave nueva", "");
  EXPECT_EQ(renewed.exitCode, 0) << renewed.errors;
  attempts = ReadFile(Work("COlog.txt"));
  EXPECT_NE(attempts.find(as + "0"), std::string::npos) << attempts;
  EXPECT_EQ(attempts.find("Contable_2"), std::string::npos) << attempts;
  EXPECT_EQ(stored(demo[0]), "Con la clave nueva");

  // The auditor, with rights in both companies, is removed: no role, no right left.
  ASSERT_EQ(ApUserRemove("", auditor, false), rt::kStatusOk) << Incidents();
  PgAdmin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(auditor)), "0");
  for (const std::string& db : demo) {
    PgAdmin co(db);
    EXPECT_EQ(co.One("SELECT count(*) FROM information_schema.role_table_grants WHERE grantee = " +
                     co.Literal(auditor)),
              "0");
    EXPECT_EQ(co.One("SELECT count(*) FROM pg_class c, aclexplode(c.relacl) a WHERE a.grantee <> 0 AND NOT EXISTS "
                     "(SELECT 1 FROM pg_roles r WHERE r.oid = a.grantee)"),
              "0");
    EXPECT_EQ(co.One("SELECT count(*) FROM information_schema.role_table_grants WHERE grantee = " +
                     co.Literal(clerk) + " AND privilege_type = 'INSERT'"),
              "12");
  }
  // Logging in as the removed auditor fails.
  vntest::AppRunResult removed = edit(demo[1], auditor, "Auditor_1", "Ya no", "");
  EXPECT_NE(removed.exitCode, 0) << removed.errors;
}

}  // namespace
}  // namespace ap
