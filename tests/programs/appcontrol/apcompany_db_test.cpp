// Company databases against the private server: the sample company built from the accounting
// dictionary (tables, column types, key indexes, encoding and collation, owner and rights, the
// company list), a second creation of the same company, two dictionaries sharing a table with
// their set-up script, the script's statements, a refused table answered "no", and hostile
// database, table and column names.
#include "programs/appcontrol/apcompany.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/msg.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"
#include "support/pgtest.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

const std::string kAppFolder = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/company";

using Admin = vntest::PgAdmin;

// What the doors to the screen were asked.
std::vector<std::string> gQuestions;
std::vector<Status> gShown;
bool gAnswer = true;
bool RecordAsk(StrPair q) {
  gQuestions.push_back(S(q));
  return gAnswer;
}
Status RecordShow(Status s) {
  gShown.push_back(s);
  return s;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CompanyDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    char folder[] = "/tmp/companytestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // New incidents files go to the test's own folder, removed at the end.
    setenv("TEMP", folder_.c_str(), 1);
    VarSysSetBits(kSysTrace, kApLogMask, true);
    gQuestions.clear();
    gShown.clear();
    gAnswer = true;
    gApAsk = &RecordAsk;
    gApShowStatus = &RecordShow;
  }
  void TearDown() override {
    sqlDisconnectAll();
    ApDictUnload();
    Admin admin;
    for (const std::string& db : databases_) admin.Run("DROP DATABASE IF EXISTS " + Ident(db) + " WITH (FORCE)");
    std::system(("rm -rf " + folder_).c_str());
    RuntimeTest::TearDown();
  }
  // A database name of this test process; dropped at the end.
  std::string Db(const std::string& name) {
    std::string db = name + "_" + std::to_string(getpid());
    databases_.push_back(db);
    return db;
  }
  static std::string Ident(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  }
  // A role that may already exist (roles belong to the whole cluster, tests run in parallel).
  void EnsureRole(Admin& admin, const std::string& role) {
    if (!admin.Try("CREATE ROLE " + Ident(role))) {
      EXPECT_EQ(admin.One("SELECT count(*) FROM pg_roles WHERE rolname = " + admin.Literal(role)), "1");
    }
  }
  ApCompanyRequest Request(const std::string& db, const std::string& folders) {
    db_ = db;
    folders_ = folders;
    listFile_ = folder_ + "/APCOLIST.DAT";
    return ApCompanyRequest{P(host_), P(db_), P("postgres"), kStrEmpty, kStrEmpty, P(folders_), P(listFile_), kStrEmpty};
  }
  Status Build(const std::string& db, const std::string& script, const std::string& incidents, uint16_t flags) {
    db_ = db;
    script_ = script;
    incidents_ = incidents;
    return ApCompanyBuild(P(host_), P(db_), P("postgres"), kStrEmpty, P(script_), kStrEmpty, P(incidents_), flags);
  }

  std::string host_, folder_, db_, folders_, listFile_, script_, incidents_;
  std::vector<std::string> databases_;
};

// The sample company ------------------------------------------------------------------------------

TEST_F(CompanyDbTest, SampleCompanyHasATablePerFileWithKeyIndexesOwnerAndRights) {
  const std::string db = Db("co_sample");
  const std::string owner = "co_owner_" + std::to_string(getpid());
  {
    Admin admin;
    for (const char* g : {"usuarios", "admins", "colabor", "externos"}) EnsureRole(admin, g);
    EnsureRole(admin, owner);
  }
  ApCompanyRequest r = Request(db, "/nonexistent," + kAppFolder);
  r.owner = P(owner);
  std::string incidents;
  ASSERT_EQ(ApCompanyCreateRun(r, &incidents), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_EQ(gShown, std::vector<Status>{kStatusOk});
  EXPECT_TRUE(gQuestions.empty());
  EXPECT_EQ(DictFileCount(), 0) << "the dictionary is unloaded after the build";

  Admin admin("postgres");
  EXPECT_EQ(admin.One("SELECT pg_encoding_to_char(encoding), datcollate, datctype FROM pg_database WHERE datname = " +
                      admin.Literal(db)),
            "WIN1252|C|C");

  Admin co(db);
  // The tables stay the administrator's: the first user gets rights, not the tables.
  EXPECT_EQ(co.Rows("SELECT tablename, tableowner FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename"),
            (std::vector<std::string>{"accounts|postgres", "banks|postgres", "company|postgres", "concepts|postgres",
                                      "entries|postgres", "journal|postgres", "operations|postgres",
                                      "payments|postgres", "periods|postgres", "registry|postgres", "regrows|postgres",
                                      "vatrates|postgres"}));
  EXPECT_EQ(co.Rows("SELECT column_name, data_type, coalesce(character_maximum_length, numeric_precision), "
                    "coalesce(numeric_scale, 0) FROM information_schema.columns WHERE table_name = 'periods' "
                    "ORDER BY ordinal_position"),
            (std::vector<std::string>{"ACC.|character|8|0", "DATE|character|8|0", "P_EXPIRED|numeric|16|2",
                                      "A_EXPIRED|numeric|16|2", "ACC_ID|numeric|2|0"}));
  EXPECT_EQ(co.Rows("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' AND tablename IN "
                    "('banks','entries','accounts') ORDER BY indexname"),
            (std::vector<std::string>{
                "accounts_ndx1|CREATE UNIQUE INDEX accounts_ndx1 ON public.accounts USING btree (\"CODE\" NULLS FIRST)",
                "accounts_ndx2|CREATE INDEX accounts_ndx2 ON public.accounts USING btree (\"NAME\" NULLS FIRST)",
                "banks_ndx1|CREATE UNIQUE INDEX banks_ndx1 ON public.banks USING btree (\"CODE\" NULLS FIRST)",
                "entries_ndx1|CREATE INDEX entries_ndx1 ON public.entries USING btree (\"DATE\" NULLS FIRST, "
                "\"ENTRY\" NULLS FIRST, \"N_LINE\" NULLS FIRST)",
                "entries_ndx2|CREATE INDEX entries_ndx2 ON public.entries USING btree (\"PASS_ACC\" NULLS FIRST, "
                "\"DATE\" NULLS FIRST, \"ENTRY\" NULLS FIRST, \"N_LINE\" NULLS FIRST)",
                "entries_ndx3|CREATE INDEX entries_ndx3 ON public.entries USING btree (\"ASSET_ACC\" NULLS FIRST, "
                "\"DATE\" NULLS FIRST, \"ENTRY\" NULLS FIRST, \"N_LINE\" NULLS FIRST)"}));
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_indexes WHERE schemaname = 'public'"), "18");
  // Key 1 of the entries file is not unique: two lines with the same key can be stored.
  co.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\") VALUES ('20240101', 1, 1), ('20240101', 1, 1)");
  EXPECT_FALSE(co.Try("INSERT INTO banks (\"CODE\") VALUES ('B1'), ('B1')"));

  // The first user's own role has every right on every table; the groups have none, so that a
  // member gets no more through a group than its own grants.
  EXPECT_EQ(co.One("SELECT bool_and(has_table_privilege(" + co.Literal(owner) + ", 'public.' || quote_ident(tablename), "
                   "'SELECT,INSERT,UPDATE,DELETE')) FROM pg_tables WHERE schemaname = 'public'"),
            "t");
  EXPECT_EQ(co.One("SELECT has_table_privilege('usuarios', 'public.banks', 'INSERT'), "
                   "has_table_privilege('admins', 'public.entries', 'DELETE'), "
                   "has_table_privilege('colabor', 'public.banks', 'SELECT'), "
                   "has_table_privilege('usuarios', 'public.banks', 'SELECT'), "
                   "has_table_privilege('externos', 'public.periods', 'SELECT')"),
            "f|f|f|f|f");

  EXPECT_EQ(FileText(listFile_), db);
  {
    // The company list is the administrator's alone.
    struct stat list{};
    ASSERT_EQ(lstat(listFile_.c_str(), &list), 0);
    EXPECT_EQ(list.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(incidents.rfind(folder_ + "/", 0), 0u) << incidents;
  // The incidents file, made 0600 exclusively, stays that file with that mode while logged to.
  struct stat st{};
  ASSERT_EQ(lstat(incidents.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string log = FileText(incidents);
  EXPECT_NE(log.find("CREATE TABLE \"banks\" (\"CODE\" character (4),"), std::string::npos) << log;
  EXPECT_NE(log.find("GRANT SELECT, UPDATE, INSERT, DELETE ON TABLE \"periods\" TO \"" + owner + "\";"),
            std::string::npos);
  EXPECT_EQ(log.find("OWNER TO \"" + owner + "\""), std::string::npos);
  EXPECT_EQ(log.find("TO GROUP"), std::string::npos);
  EXPECT_EQ(log.find("-------"), std::string::npos) << log;
  EXPECT_EQ(log.find("OIDS"), std::string::npos);
}

TEST_F(CompanyDbTest, SecondCreationMakesOnlyWhatIsNewAndNeverRunsTheScriptAgain) {
  // The company's first dictionary alone, in a folder of the test's own.
  const std::string apps = folder_ + "/apps";
  ASSERT_EQ(std::system(("mkdir -p " + apps + " && cp " + kFixtures + "/two/AADICC.DAT " + kFixtures +
                         "/two/AADICC.SQL " + kFixtures + "/two/AAREL.DAT " + apps)
                            .c_str()),
            0);
  const std::string db = Db("co_twice");
  ApCompanyRequest r = Request(db, apps);
  ASSERT_EQ(ApCompanyCreateRun(r, nullptr), kStatusOk);
  Admin(db).Run("INSERT INTO alpha VALUES ('A2', 'mine')");
  const std::vector<std::string> alpha{"A1=first", "A2=mine"};
  const std::string rows = "SELECT \"CODE\" || '=' || trim(\"NAME\") FROM alpha ORDER BY 1";

  // Run again from another folder, whose list does not name the company: the set-up script,
  // which the database itself records, does not run over the company's data again.
  const std::string elsewhere = folder_ + "/elsewhere.DAT";
  r.listFile = P(elsewhere);
  gShown.clear();
  ASSERT_EQ(ApCompanyCreateRun(r, nullptr), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_EQ(gShown, std::vector<Status>{kStatusOk}) << "no part of the script was sent and refused";
  EXPECT_EQ(Admin(db).Rows(rows), alpha);

  // A dictionary file that is new since: its tables are made, nothing else is touched, and the
  // company, listed already, ends the run quietly with the note.
  ASSERT_EQ(std::system(("cp " + kFixtures + "/two/BBDICC.DAT " + apps).c_str()), 0);
  r.listFile = P(listFile_);
  std::string incidents;
  EXPECT_EQ(ApCompanyCreateRun(r, &incidents), kStatusQuiet) << FileText(incidents);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtIncidents)), "Datos Existentes:" + db);
  EXPECT_EQ(FileText(listFile_), db) << "listed once";
  Admin co(db);
  EXPECT_EQ(co.Rows(rows), alpha);
  EXPECT_EQ(co.Rows("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"),
            (std::vector<std::string>{"alpha", "beta", "shared"}));
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_indexes WHERE schemaname = 'public'"), "3");
  const std::string log = FileText(incidents);
  EXPECT_EQ(log.find("INSERT INTO alpha"), std::string::npos) << log;
  EXPECT_EQ(log.find("CREATE TABLE \"alpha\""), std::string::npos) << log;
  EXPECT_NE(log.find("CREATE TABLE \"beta\""), std::string::npos) << log;
}

TEST_F(CompanyDbTest, BuildOnAnExistingDatabaseMakesWhatIsMissingOrOld) {
  const std::string db = Db("co_rebuild");
  ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk);
  ASSERT_EQ(Build(db, "", folder_ + "/first.txt", kApBuildNoAsk | kApBuildQuiet), kStatusOk);
  {
    Admin co(db);
    co.Run("DROP TABLE banks");
    co.Run("DROP INDEX entries_ndx2");
    // An index of the form made before the reads' order was kept.
    co.Run("DROP INDEX entries_ndx1");
    co.Run("CREATE INDEX entries_ndx1 ON entries USING btree (\"DATE\", \"ENTRY\", \"N_LINE\")");
    co.Run("INSERT INTO accounts (\"CODE\") VALUES ('43000001')");
  }
  ASSERT_EQ(Build(db, "", folder_ + "/second.txt", kApBuildNoAsk | kApBuildQuiet), kStatusOk)
      << FileText(folder_ + "/second.txt");
  EXPECT_TRUE(gQuestions.empty());
  Admin co(db);
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_indexes WHERE schemaname = 'public'"), "18");
  EXPECT_EQ(co.Rows("SELECT indexdef FROM pg_indexes WHERE indexname IN ('banks_ndx1', 'entries_ndx1', "
                    "'entries_ndx2') ORDER BY indexname"),
            (std::vector<std::string>{
                "CREATE UNIQUE INDEX banks_ndx1 ON public.banks USING btree (\"CODE\" NULLS FIRST)",
                "CREATE INDEX entries_ndx1 ON public.entries USING btree (\"DATE\" NULLS FIRST, \"ENTRY\" NULLS FIRST, "
                "\"N_LINE\" NULLS FIRST)",
                "CREATE INDEX entries_ndx2 ON public.entries USING btree (\"PASS_ACC\" NULLS FIRST, \"DATE\" NULLS "
                "FIRST, \"ENTRY\" NULLS FIRST, \"N_LINE\" NULLS FIRST)"}));
  EXPECT_EQ(co.One("SELECT count(*) FROM accounts"), "1") << "the tables there are kept with their rows";
  const std::string log = FileText(folder_ + "/second.txt");
  EXPECT_EQ(log.find("CREATE TABLE \"concepts\""), std::string::npos) << log;
  EXPECT_EQ(log.find("-------"), std::string::npos) << log;
  // The index of the current form is left alone.
  EXPECT_EQ(log.find("accounts_ndx1"), std::string::npos) << log;

  // A table that cannot be made (a sequence has its name), asked and answered no: the build
  // stops with the server's status and nothing of it stays.
  co.Run("DROP TABLE banks");
  co.Run("DROP INDEX entries_ndx3");
  co.Run("CREATE SEQUENCE banks");
  gAnswer = false;
  EXPECT_EQ(Build(db, "", "", kApBuildQuiet), kStatusSqlError);
  ASSERT_EQ(gQuestions.size(), 1u);
  EXPECT_NE(gQuestions[0].find("\r\n\r\n\xBF" "Continuar?"), std::string::npos) << gQuestions[0];
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_indexes WHERE indexname = 'entries_ndx3'"), "0");
  // Answered yes, it is passed over and counted; the rest is made.
  gAnswer = true;
  EXPECT_EQ(Build(db, "", "", kApBuildQuiet), kStatusUndefinedWarning);
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_indexes WHERE indexname = 'entries_ndx3'"), "1");
}

// An index that cannot be made (a sequence holds its name) in a database made beforehand.
TEST_F(CompanyDbTest, AFailedIndexIsPassedOverWithoutAQuestionWhenAskedNotToAsk) {
  const std::string db = Db("co_noask");
  Admin().Run("CREATE DATABASE " + Ident(db) + " TEMPLATE template0");
  Admin(db).Run("CREATE SEQUENCE banks_ndx1");
  ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk);
  // An answer "no" would end the build: no question may be put at all.
  gAnswer = false;
  EXPECT_EQ(Build(db, "", folder_ + "/inc.txt", kApBuildNoAsk | kApBuildQuiet), kStatusUndefinedWarning)
      << FileText(folder_ + "/inc.txt");
  EXPECT_TRUE(gQuestions.empty()) << gQuestions.front();
  Admin co(db);
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "12");
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_indexes WHERE schemaname = 'public'"), "17") << "all but the one";
  EXPECT_NE(FileText(folder_ + "/inc.txt").find("banks_ndx1"), std::string::npos);
}

TEST_F(CompanyDbTest, ACompanyIsListedOnlyOnceItIsBuiltWhole) {
  const std::string db = Db("co_whole");
  Admin().Run("CREATE DATABASE " + Ident(db) + " TEMPLATE template0");
  Admin(db).Run("CREATE SEQUENCE banks_ndx1");
  ApCompanyRequest r = Request(db, kAppFolder);
  std::string incidents;
  EXPECT_EQ(ApCompanyCreateRun(r, &incidents), kStatusUndefinedWarning) << FileText(incidents);
  EXPECT_EQ(FileText(listFile_), "") << "a company with a missing index is not listed as made";
  // The only question is the last one, whether to see the incidents.
  ASSERT_EQ(gQuestions.size(), 1u) << gQuestions.front();
  EXPECT_NE(gQuestions[0].find("Incidencias"), std::string::npos) << gQuestions[0];

  // Once the name is free, the next creation makes the missing index and lists the company.
  Admin(db).Run("DROP SEQUENCE banks_ndx1");
  gQuestions.clear();
  EXPECT_EQ(ApCompanyCreateRun(r, &incidents), kStatusOk) << FileText(incidents);
  EXPECT_TRUE(gQuestions.empty());
  EXPECT_EQ(Admin(db).One("SELECT count(*) FROM pg_indexes WHERE schemaname = 'public'"), "18");
  EXPECT_EQ(FileText(listFile_), db);
}

TEST_F(CompanyDbTest, ACompanyWhoseDatabaseWasDroppedIsMadeAgainWithoutEditingTheList) {
  const std::string other = Db("co_other"), db = Db("co_dropped");
  {
    std::ofstream out(folder_ + "/APCOLIST.DAT", std::ios::binary);
    out << other;
  }
  ApCompanyRequest r = Request(db, kAppFolder);
  ASSERT_EQ(ApCompanyCreateRun(r, nullptr), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_EQ(FileText(listFile_), other + "," + db);
  Admin().Run("DROP DATABASE " + Ident(db) + " WITH (FORCE)");

  gShown.clear();
  EXPECT_EQ(ApCompanyCreateRun(r, nullptr), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_EQ(gShown, std::vector<Status>{kStatusOk});
  EXPECT_EQ(Admin(db).One("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "12");
  EXPECT_EQ(FileText(listFile_), other + "," + db) << "listed once, as before";
  // A company that is there and listed is still the quiet 121 with its note.
  EXPECT_EQ(ApCompanyCreateRun(r, nullptr), kStatusQuiet);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtIncidents)), "Datos Existentes:" + db);
}

TEST_F(CompanyDbTest, ABuildKilledHalfWayLeavesAnEmptyDatabaseThatTheNextBuildCompletes) {
  const std::string db = Db("co_killed");
  const std::string script = folder_ + "/slow.sql";
  {
    std::ofstream out(script, std::ios::binary);
    out << "CREATE TABLE made_by_setup (x integer)\r\n-->exec\r\nSELECT pg_sleep(60)\r\n";
  }
  ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The build of a run that is killed while its set-up script runs.
    Build(db, script, "", kApBuildNoAsk | kApBuildQuiet);
    _exit(0);
  }
  Admin admin;
  std::string backend;
  for (int i = 0; i < 600 && backend.empty(); ++i) {
    backend = admin.One("SELECT pid FROM pg_stat_activity WHERE datname = " + admin.Literal(db) +
                        " AND query LIKE '%pg_sleep%' AND state = 'active'");
    if (backend.empty()) usleep(50000);
  }
  ASSERT_FALSE(backend.empty()) << "the build never reached its script";
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // The server ends the killed client's session (it would notice the lost connection itself).
  admin.Run("SELECT pg_terminate_backend(" + backend + ")");
  for (int i = 0; i < 200 && admin.One("SELECT count(*) FROM pg_stat_activity WHERE datname = " +
                                       admin.Literal(db)) != "0";
       ++i) {
    usleep(50000);
  }
  {
    Admin co(db);
    EXPECT_EQ(co.One("SELECT count(*) FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace "
                     "WHERE s.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')"),
              "0")
        << "a killed build leaves no table, index or mark behind";
  }
  // The next build finds the empty database and makes all of it, the script once.
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << "CREATE TABLE made_by_setup (x integer)\r\n-->exec\r\nINSERT INTO made_by_setup VALUES (1)\r\n";
  }
  ASSERT_EQ(Build(db, script, "", kApBuildNoAsk | kApBuildQuiet), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  ASSERT_EQ(Build(db, script, "", kApBuildNoAsk | kApBuildQuiet), kStatusOk);
  Admin co(db);
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "13");
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_indexes WHERE schemaname = 'public'"), "18");
  EXPECT_EQ(co.One("SELECT count(*) FROM made_by_setup"), "1");
}

// The key indexes serve the reads ------------------------------------------------------------------

TEST_F(CompanyDbTest, MovesAndScanPagesOfALargeFileReadTheKeyIndexWithoutASort) {
  const std::string db = Db("co_plans");
  ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk);
  ASSERT_EQ(Build(db, "", "", kApBuildNoAsk | kApBuildQuiet), kStatusOk);
  constexpr uint16_t kEntries = 9;  // DATE D8, ENTRY N5, ..., N_LINE N3; key 1 DATE+ENTRY+N_LINE
  Admin co(db);
  co.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"TYPE\", \"N_LINE\") SELECT to_char(date '2020-01-01' + i / 100, "
         "'YYYYMMDD'), i % 100 / 10, 'T', i % 10 FROM generate_series(0, 59999) i");
  co.Run("ANALYZE entries");
  const std::string log = folder_ + "/sql.log";
  MsgLogStart(P(log));
  VarSysSetBits(kSysTrace, kSqlLogOk, true);
  ASSERT_EQ(sqlConnect(P(host_), P(db), P("postgres"), kStrEmpty, 0), kStatusOk);
  CoreInstall();
  DataInstall();
  ASSERT_EQ(DataFileOpen(kEntries, 1), kStatusOk);
  // A record in the middle of the file.
  ASSERT_EQ(BufFieldAssign(P("DATE{9}"), P("20200701")), kStatusOk);
  ASSERT_EQ(BufFieldAssign(P("ENTRY{9}"), P("5")), kStatusOk);
  ASSERT_EQ(BufFieldAssign(P("N_LINE{9}"), P("5")), kStatusOk);
  const std::string key = S(BufKeyValue(kEntries, 1));
  ASSERT_EQ(DataFileReadKey(kEntries, 1, P(key), 0), kStatusOk);
  // The plan of the last statement the layer sent that holds what, run with the values it sent
  // apart from its text (shown after it as $n = '...'); generic: the plan made for any values,
  // which a statement prepared once and run many times comes to use.
  auto plan = [&](const std::string& what, bool generic) {
    const std::string text = FileText(log);
    const size_t at = text.rfind(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at == std::string::npos) return std::string();
    const size_t begin = text.rfind("SELECT * FROM", at);
    const size_t end = text.find(';', at);
    const std::string statement = text.substr(begin, end - begin);
    const std::string shown = text.substr(end, text.find('\n', end) - end);
    std::string values;
    const std::regex item(R"(\$\d+ = ('(?:[^']|'')*'))");
    for (std::sregex_iterator it(shown.begin(), shown.end(), item), stop; it != stop; ++it) {
      values += (values.empty() ? "" : ",") + (*it)[1].str();
    }
    co.Run("PREPARE plan_of AS " + statement);
    co.Run(generic ? "SET plan_cache_mode = force_generic_plan" : "SET plan_cache_mode = auto");
    std::string lines;
    for (const std::string& row : co.Rows("EXPLAIN EXECUTE plan_of" + (values.empty() ? "" : "(" + values + ")"))) {
      lines += row + "\n";
    }
    co.Run("DEALLOCATE plan_of");
    return lines;
  };
  struct Read {
    const char* what;
    Status (*run)();
    const char* statement;
    bool prepared;  // run by the layer as a statement prepared once
  } reads[] = {
      {"next", [] { return DataFileMove(kEntries, kMoveNext); }, "LIMIT 1;", true},
      {"previous", [] { return DataFileMove(kEntries, kMovePrevious); }, "LIMIT 1;", true},
      {"scan page", [] { return DataFileScanNext(kEntries, 0, kStrEmpty, kStrEmpty, nullptr); }, "LIMIT 512;", false},
  };
  for (const Read& r : reads) {
    ASSERT_EQ(r.run(), kStatusOk) << r.what;
    for (bool generic : {false, true}) {
      if (generic && !r.prepared) continue;
      const std::string p = plan(r.statement, generic);
      EXPECT_NE(p.find("Index Scan"), std::string::npos) << r.what << generic << "\n" << p;
      EXPECT_EQ(p.find("Seq Scan"), std::string::npos) << r.what << generic << "\n" << p;
      EXPECT_EQ(p.find("Sort"), std::string::npos) << r.what << generic << "\n" << p;
      // The index is entered at the key value, not read from its first row.
      EXPECT_NE(p.find("Index Cond"), std::string::npos) << r.what << generic << "\n" << p;
    }
  }
  DataFileClosePage(kEntries);
  DataFileClose(kEntries);
}

// Several dictionaries and the set-up script ------------------------------------------------------

TEST_F(CompanyDbTest, TwoDictionariesShareATableAndRunTheirScripts) {
  const std::string db = Db("co_two");
  ApCompanyRequest r = Request(db, kFixtures + "/two");
  std::string incidents;
  ASSERT_EQ(ApCompanyCreateRun(r, &incidents), kStatusOk) << FileText(incidents);
  Admin co(db);
  // "shared" comes from the first dictionary; the runtime's own dictionary is never built.
  EXPECT_EQ(co.Rows("SELECT table_name || '.' || column_name || ':' || data_type || ':' || "
                    "coalesce(character_maximum_length, numeric_precision) || ',' || coalesce(numeric_scale, 0) "
                    "FROM information_schema.columns WHERE table_schema = 'public' ORDER BY table_name, ordinal_position"),
            (std::vector<std::string>{"alpha.CODE:character:4,0", "alpha.NAME:character:10,0",
                                      "beta.AMOUNT:numeric:7,2", "beta.FLAG:numeric:1,0",
                                      "shared.WHEN:character:8,0", "shared.N:numeric:3,0"}));
  EXPECT_EQ(co.Rows("SELECT indexname || ':' || (indexdef LIKE 'CREATE UNIQUE%') FROM pg_indexes "
                    "WHERE schemaname = 'public' ORDER BY indexname"),
            (std::vector<std::string>{"alpha_ndx1:true", "beta_ndx1:true", "shared_ndx1:false"}));
  // The first dictionary's script ran; the second has none.
  EXPECT_EQ(co.Rows("SELECT \"CODE\" || '=' || trim(\"NAME\") FROM alpha"), std::vector<std::string>{"A1=first"});
}

TEST_F(CompanyDbTest, ScriptSendsEachPartAndGoesOnAfterAFailure) {
  const std::string db = Db("co_script");
  ASSERT_EQ(Build(db, "", folder_ + "/inc.txt", kApBuildNoAsk | kApBuildQuiet), kStatusOk);
  ASSERT_EQ(sqlConnect(P(host_), P(db), P("postgres"), kStrEmpty, 0), kStatusOk);
  EXPECT_EQ(ApScriptRun(P(kFixtures + "/script/split.sql"), kApLogMask), kStatusOk);
  sqlDisconnect();
  EXPECT_EQ(gShown, std::vector<Status>{kStatusSqlError}) << "the one bad part was shown";
  EXPECT_EQ(Admin(db).Rows("SELECT x FROM setup_a ORDER BY x"), (std::vector<std::string>{"1", "2", "3", "4"}));
  const std::string log = FileText(folder_ + "/inc.txt");
  EXPECT_NE(log.find("INSERT INTO setup_a VALUES (2),\r\n(3)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("THIS IS NOT SQL\r\n------- ERROR:  syntax error"), std::string::npos) << log;
  EXPECT_EQ(log.find("comment"), std::string::npos) << log;
  EXPECT_EQ(ApScriptRun(P(folder_ + "/missing.sql"), kApLogMask), kStatusFileNotFound);
}

TEST_F(CompanyDbTest, AnAccentedCompanyIsCreatedAndReachedOnAUtf8Cluster) {
  ASSERT_EQ(Admin().One("SHOW server_encoding"), "UTF8");
  // The administrator types the name in Windows-1252; the server keeps it in UTF-8.
  const std::string pid = std::to_string(getpid());
  const std::string db1252 = "\xF1" "and\xFA_" + pid;
  databases_.push_back("\xC3\xB1" "and\xC3\xBA_" + pid);
  ASSERT_EQ(DictLoad(P(kAppFolder), P("CO"), kStrEmpty), kStatusOk);
  ASSERT_EQ(Build(db1252, "", folder_ + "/inc.txt", kApBuildNoAsk | kApBuildQuiet), kStatusOk)
      << S(DynStrGet(kSlotRuntime, kRtIncidents)) << FileText(folder_ + "/inc.txt");
  Admin co(databases_.back());
  EXPECT_EQ(co.One("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "12");
  // A second run reaches the same database and has nothing left to make.
  EXPECT_EQ(Build(db1252, "", "", kApBuildNoAsk | kApBuildQuiet), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  EXPECT_EQ(Admin().One("SELECT count(*) FROM pg_database WHERE datname LIKE '%" + pid + "' AND datname LIKE '%and%'"),
            "1");
}

// Hostile names ------------------------------------------------------------------------------------

TEST_F(CompanyDbTest, HostileDatabaseTableAndColumnNamesAreTakenLiterally) {
  const std::string victim = Db("co_victim");
  const std::string db = Db("co\"; DROP DATABASE " + victim + "; --");
  {
    Admin admin;
    admin.Run("CREATE DATABASE " + Ident(victim) + " TEMPLATE template0");  // template1 may be in use
  }
  Admin(victim).Run("CREATE TABLE keep (x integer)");
  // Logical names are lower-cased; nothing else of the name changes.
  const std::string table = "t\"x; drop table keep; --";
  ASSERT_EQ(DictAddFile(0, P("t\"x; DROP TABLE keep; --"), kStrEmpty), kStatusOk);
  ASSERT_EQ(DictAddField(P("a\"b) ; DROP"), 4, 'A'), kStatusOk);
  ASSERT_EQ(DictAddField(P("N_LINE"), 3, 'N'), kStatusOk);
  ASSERT_EQ(DictDefaultKeys(1), kStatusOk);
  ASSERT_EQ(Build(db, "", folder_ + "/inc.txt", kApBuildNoAsk | kApBuildQuiet), kStatusOk)
      << FileText(folder_ + "/inc.txt");

  Admin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_database WHERE datname = " + admin.Literal(db)), "1");
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_database WHERE datname = " + admin.Literal(victim)), "1");
  Admin co(db);
  EXPECT_EQ(co.Rows("SELECT tablename FROM pg_tables WHERE schemaname = 'public'"), std::vector<std::string>{table});
  EXPECT_EQ(co.Rows("SELECT column_name FROM information_schema.columns WHERE table_schema = 'public' "
                    "ORDER BY ordinal_position"),
            (std::vector<std::string>{"a\"b) ; DROP", "N_LINE"}));
  EXPECT_EQ(co.Rows("SELECT indexname FROM pg_indexes WHERE schemaname = 'public'"),
            std::vector<std::string>{table + "_ndx1"});
  EXPECT_EQ(Admin(victim).One("SELECT count(*) FROM keep"), "0");
}

TEST_F(CompanyDbTest, CompanyNamesTheServerCannotKeepAreRefusedBeforeSending) {
  for (const std::string& name : {std::string(64, 'c'), std::string("a,b"), std::string("a\r\nb")}) {
    ApCompanyRequest r = Request(name, kAppFolder);
    std::string incidents;
    EXPECT_EQ(ApCompanyCreateRun(r, &incidents), kStatusDataError);
    EXPECT_TRUE(incidents.empty());
  }
  Admin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_database WHERE datname LIKE 'ccc%' OR datname LIKE 'a%b'"), "0");
}

TEST_F(CompanyDbTest, FolderWithoutADictionaryIs141) {
  ApCompanyRequest r = Request(Db("co_none"), folder_);
  EXPECT_EQ(ApCompanyCreateRun(r, nullptr), kStatusInternal);
  Admin admin;
  EXPECT_EQ(admin.One("SELECT count(*) FROM pg_database WHERE datname = " + admin.Literal(db_)), "0");
}

}  // namespace
}  // namespace rt
