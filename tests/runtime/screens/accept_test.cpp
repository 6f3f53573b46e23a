// Accept windows, driven headless: field lists and the fields they make, what a user types
// and the values, targets and condition the dialog hands back, refused values, Esc, ON_CONFIRM$
// and ON_CANCEL$, the values kept for the next dialog (never a password), the replay of a
// recorded line and the login form's door.
#include "runtime/screens/accept.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/dict.h"
#include "runtime/data/sqllogin.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"
#include "support/tmux.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

std::vector<std::string> gRecorded;
void _record(StrPair line) { gRecorded.emplace_back(StrView(line)); }

class AcceptTest : public vntest::ScreenTest {
 protected:
  AcceptTest() : ScreenTest(std::string(VN_SOURCE_DIR) + "/apps/accounting") {}
  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    FnBuiltinsInstall();
    ScreenKeysInstall();
    ScreenFieldsInstall();
    AcceptReset();
    AcceptInstall();
    gRecorded.clear();
    gScreensDoors.acceptBatchLineWrite = &_record;
  }
  void TearDown() override {
    if (handle_ != 0) StreamClose(handle_);
    VarSysSet(kSysInHnd, 0);
    if (!batch_.empty()) std::remove(batch_.c_str());
    AcceptReset();
    DictReset();
    gDataDoors.sqlLoginForm = nullptr;
    ScreenFieldsReset();
    ScreenTest::TearDown();
  }
  static void Script(const char* lines) { ASSERT_TRUE(plat::HeadlessScript(lines)); }
  static std::string Var(const char* name) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(ExpEvalStr(P(name)));
    TmpMark(m);
    return v;
  }
  static std::string Slot(uint16_t n) { return S(DynStrGet(kSlotRuntime, n)); }
  // A batch input stream holding the lines, as a replay opens it.
  void Batch(const std::string& lines) {
    batch_ = testing::TempDir() + "/accept_batch_" + std::to_string(::getpid()) + ".txt";
    std::ofstream(batch_) << lines;
    handle_ = StreamOpen(P(batch_), kStreamNoUpdate);
    ASSERT_GT(handle_, 0);
    ASSERT_LT(handle_, kStreamCount);
    VarSysSet(kSysInHnd, static_cast<int16_t>(handle_));
  }
  std::string batch_;
  uint16_t handle_ = 0;
};

// Field lists -------------------------------------------------------------------------------

TEST_F(AcceptTest, FieldListsGiveCaptionsTypesLengthsAndPlaces) {
  struct Field {
    const char* caption;
    char type;
    uint16_t length, display, row, column;
    const char* target;
    const char* op;
  };
  struct Case {
    const char* list;
    std::vector<Field> fields;
    const char* name;
    const char* options;
  };
  const Case cases[] = {
      {"'Identificador:':'A15'", {{"Identificador:", 'A', 15, 15, 1, 15, "'Identificador:'", ""}}, "Identifi", ""},
      // The older list written with semicolons only.
      {"'Desde';'D8'", {{"Desde", 'D', 8, 8, 1, 6, "'Desde'", ""}}, "Desde", ""},
      // A date longer than 8 shows 8 and keeps its length.
      {"'Fecha:':'D10':FEC$", {{"Fecha:", 'D', 10, 8, 1, 7, "FEC$", ""}}, "Fecha:", ""},
      // A label with ':' inside its quotes is one part; the list keeps its colons.
      {"'a:b';'A3':X$,'Cod':'N5':COD{CLIENTES}>=",
       {{"a:b;'A3'", 0, 0, 0, 0, 0, "", ""}}, "", ""},
      {"'Cod':'N5':COD{CLIENTES}>=,'Hasta':'N5':COD{CLIENTES}<=,'Nombre':'A30':NOM$ /ON_CONFIRM$=X=1",
       {{"Cod", 'N', 5, 5, 1, 7, "COD{CLIENTES}>=", ">="},
        {"Hasta", 'N', 5, 5, 2, 7, "COD{CLIENTES}<=", "<="},
        {"Nombre", 'A', 30, 30, 3, 7, "NOM$", ""}},
       "CoHaNo", "ON_CONFIRM$=X=1"},
      // /COL and /ROW place the field and cut the field's text before them.
      {"'Clave':'P8':K$/COL 20,'Uno':'L1' /ROW 5",
       {{"Clave", 'P', 8, 8, 1, 20, "K$", ""}, {"Uno", 'L', 1, 1, 2, 6, "'Uno'", ""}}, "ClavUno", "ROW 5"},
      {"'Y':'A2':Y$/ROW=4/COL=9:'def'", {{"Y", 'A', 2, 2, 4, 9, "Y$", ""}}, "Y", ""},
      // A caption placed by its group: the field follows it; the others keep the label column.
      {"'{3,10}Total:':'N6':T,'Uno':'A1':U$",
       {{"Total:", 'N', 6, 6, 3, 16, "T", ""}, {"Uno", 'A', 1, 1, 2, 4, "U$", ""}}, "TotaUno", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    AcceptFields dialog = AcceptFieldsParse(P(c.list));
    if (c.fields[0].type == 0) {
      // A colon anywhere leaves the semicolons alone: the first field has no type then.
      EXPECT_EQ(dialog.status, kStatusSyntaxError);
      continue;
    }
    ASSERT_EQ(dialog.status, kStatusOk);
    ASSERT_EQ(dialog.fields.size(), c.fields.size());
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const Field& e = c.fields[i];
      const AcceptField& f = dialog.fields[i];
      EXPECT_EQ(f.caption, e.caption);
      EXPECT_EQ(f.type, e.type);
      EXPECT_EQ(f.length, e.length);
      EXPECT_EQ(f.displayLength, e.display);
      EXPECT_EQ(f.row, e.row);
      EXPECT_EQ(f.column, e.column);
      EXPECT_EQ(f.target, e.target);
      EXPECT_EQ(f.op, e.op);
    }
    EXPECT_EQ(AcceptScreenName(dialog), c.name);
    EXPECT_EQ(dialog.options, c.options);
  }
}

// A default in quotes is a value, whatever it holds: " /" there opens no options text and
// "/ROW" or "/COL" there places nothing.
TEST_F(AcceptTest, QuotedDefaultsNeitherOpenOptionsNorPlaceTheField) {
  AcceptFields dialog = AcceptFieldsParse(
      P("'Calle':'A20'::'Mayor /ROW 9 /COL 40','Nota':'A20'::\"x /HELP$='evil'\",'Otro':'A5' /HELP$=\"a.hlp\""));
  ASSERT_EQ(dialog.status, kStatusOk);
  ASSERT_EQ(dialog.fields.size(), 3u);
  EXPECT_EQ(dialog.fields[0].defaultExpr, "'Mayor /ROW 9 /COL 40'");
  EXPECT_EQ(dialog.fields[0].row, dialog.fields[1].row - 1) << "placed in its own row, one above the next";
  EXPECT_EQ(dialog.fields[1].defaultExpr, "\"x /HELP$='evil'\"");
  EXPECT_EQ(dialog.fields[2].caption, "Otro");
  EXPECT_EQ(dialog.options, "HELP$=\"a.hlp\"");
}

TEST_F(AcceptTest, ReferenceCaptionsNameTheirOperator) {
  AcceptFields dialog = AcceptFieldsParse(P("COD{CLIENTES}:'N5',COD{CLIENTES}:'N5',COD{CLIENTES}:'N5',COD{CLIENTES}<>:'N5'"));
  ASSERT_EQ(dialog.status, kStatusOk);
  ASSERT_EQ(dialog.fields.size(), 4u);
  EXPECT_EQ(dialog.fields[0].caption, "COD(Desde):");
  EXPECT_EQ(dialog.fields[1].caption, "COD(Hasta):");
  EXPECT_EQ(dialog.fields[2].caption, "COD:");
  EXPECT_EQ(dialog.fields[3].caption, "COD(Distinto de):");
  // Without an operator written they are captioned as a range but build no condition.
  EXPECT_EQ(dialog.fields[0].op, "");
  EXPECT_EQ(dialog.fields[3].op, "<>");
}

TEST_F(AcceptTest, OnePartReferencesTakeTheDictionaryFieldAndAFailedOneStopsTheList) {
  ASSERT_EQ(DictLoad(P(std::string(VN_SOURCE_DIR) + "/apps/accounting"), P("CO"), kStrEmpty), kStatusOk);
  AcceptFields dialog = AcceptFieldsParse(P("CODE{ACCOUNTS},CODE{ACCOUNTS}<=,NAME{ACCOUNTS}"));
  ASSERT_EQ(dialog.status, kStatusOk);
  ASSERT_EQ(dialog.fields.size(), 3u);
  EXPECT_EQ(dialog.fields[0].caption, "CODE(Desde):");
  EXPECT_EQ(dialog.fields[1].caption, "CODE(Hasta):");
  EXPECT_EQ(dialog.fields[2].caption, "NAME:");
  EXPECT_EQ(dialog.fields[0].type, 'A');
  EXPECT_EQ(dialog.fields[0].length, 8);
  EXPECT_EQ(dialog.fields[2].length, 40);
  // Only the operator written builds a piece; no reference is assigned as a variable.
  AcceptResult r = AcceptResultCollect(dialog, {"100", "200", "Caja"}, 0, true);
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.condition, "CODE{ACCOUNTS}<='200'");
  EXPECT_NE(AcceptFieldsParse(P("'Uno':'A2',NOFIELD{ACCOUNTS}")).status, kStatusOk);
  EXPECT_NE(AcceptFieldsParse(P("CODE{NOFILE}")).status, kStatusOk);
}

// Collecting -------------------------------------------------------------------------------------

TEST_F(AcceptTest, CollectedValuesMakeTheValuesListAndTheCondition) {
  const char* kLimits = "'Desde':'A5':CODE{CUSTOMERS}>=,'Hasta':'A5':CODE{CUSTOMERS}<=,'Saldo':'N8':SALDO{CUSTOMERS}>";
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    Status status;
    const char* values;
    const char* condition;
  };
  const Case cases[] = {
      {"both limits", {"00010", "00020", ""}, kStatusOk, "'00010','00020',''",
       "CODE{CUSTOMERS}>='00010'&&CODE{CUSTOMERS}<='00020'"},
      {"a blank limit adds no piece", {"00010", "     ", ""}, kStatusOk, "'00010','',''", "CODE{CUSTOMERS}>='00010'"},
      {"a number stands bare without its leading blanks", {"", "", "   125.5"}, kStatusOk, "'','','125.5'",
       "SALDO{CUSTOMERS}>125.5"},
      {"a number is written as the language's literal", {"", "", " -0042.50"}, kStatusOk, "'','','-0042.50'",
       "SALDO{CUSTOMERS}>-42.50"},
      // The apostrophe stays data: the value is quoted with the other quote.
      {"an apostrophe", {"D'ANG", "", ""}, kStatusOk, "\"D'ANG\",'',''", "CODE{CUSTOMERS}>=\"D'ANG\""},
      {"a double quote", {"A\"B", "", ""}, kStatusOk, "'A\"B','',''", "CODE{CUSTOMERS}>='A\"B'"},
      // Neither can hold both quote kinds: refused, never spliced.
      {"both quote kinds", {"a'b\"c", "", ""}, kStatusDataError, "", ""},
      // A number field whose text is code, not a number, is refused.
      {"code in a number field", {"", "", "1||1==1"}, kStatusBadData, "", ""},
      {"letters in a number field", {"", "", "abc"}, kStatusBadData, "", ""},
      {"a zero is a number", {"", "", "00"}, kStatusOk, "'','','00'", "SALDO{CUSTOMERS}>0"},
  };
  AcceptFields dialog = AcceptFieldsParse(P(kLimits));
  ASSERT_EQ(dialog.status, kStatusOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcceptReset();
    AcceptResult r = AcceptResultCollect(dialog, c.texts, 0, true);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.condition, c.condition);
    if (c.status == kStatusOk) {
      EXPECT_EQ(Slot(kRtAcceptValues), c.values);
      EXPECT_EQ(Slot(kRtScreenCommand), c.condition);
    } else {
      EXPECT_NE(Slot(kRtIncidents), "");  // the refusal says why
    }
  }
}

TEST_F(AcceptTest, TargetsAndAssignmentTargetsReceiveTheValues) {
  ASSERT_EQ(ExpExecStmt(P("NOM$='';CANT=0;OTRO$='';COD$=''")), kStatusOk);
  AcceptFields dialog = AcceptFieldsParse(P("'Nombre':'A20':NOM$,'Cantidad':'N6':CANT,'Cod':'A5':COD$>=::OTRO$"));
  ASSERT_EQ(dialog.status, kStatusOk);
  AcceptResult r = AcceptResultCollect(dialog, {"D'ANGELO  ", "  42", "B7"}, 0, true);
  ASSERT_EQ(r.status, kStatusOk);
  EXPECT_EQ(Var("NOM$"), "D'ANGELO");  // trailing blanks of a text go
  EXPECT_EQ(Var("CANT"), "42");
  EXPECT_EQ(Var("OTRO$"), "B7");       // part 5 takes it even with an operator
  EXPECT_EQ(Var("COD$"), "");          // a limit's target is no variable to set
  EXPECT_EQ(r.values, "\"D'ANGELO\",'42','B7'");
  EXPECT_EQ(r.condition, "COD$>='B7'");
}

TEST_F(AcceptTest, ACancelledDialogChangesNothing) {
  AcceptFields dialog = AcceptFieldsParse(P("'Nombre':'A20'"));
  ASSERT_EQ(AcceptResultCollect(dialog, {"uno"}, 0, true).status, kStatusOk);
  AcceptResult r = AcceptResultCollect(dialog, {"dos"}, kActCancel, false);
  EXPECT_EQ(r.status, kStatusCancelled);
  EXPECT_EQ(r.values, "");
  EXPECT_EQ(Slot(kRtAcceptValues), "'uno'");
  EXPECT_EQ(gRecorded, std::vector<std::string>{"'uno'"});
}

// Kept values ---------------------------------------------------------------------------------

TEST_F(AcceptTest, KeptValuesOpenTheSameListOnlyAndNeverAPassword) {
  const char* kLogin = "'Usuario':'A10':U$,'Clave':'P10':K$";
  ASSERT_EQ(ExpExecStmt(P("U$='';K$=''")), kStatusOk);
  AcceptFields login = AcceptFieldsParse(P(kLogin));
  AcceptResult r = AcceptResultCollect(login, {"ana", "secreta"}, 0, true);
  ASSERT_EQ(r.status, kStatusOk);
  // The caller gets the password; nothing kept or recorded holds it.
  EXPECT_EQ(r.values, "'ana','secreta'");
  EXPECT_EQ(Var("K$"), "secreta");
  EXPECT_EQ(Slot(kRtAcceptValues), "'ana',''");
  EXPECT_EQ(gRecorded, std::vector<std::string>{"'ana',''"});
  EXPECT_EQ(AcceptDefaults(login), (std::vector<std::string>{"ana", ""}));
  // The same captions with other fields behind them share the 8-character name, not the values.
  AcceptFields other = AcceptFieldsParse(P("'Usuario':'A10':U$,'Clave':'A10':K$"));
  EXPECT_EQ(AcceptScreenName(other), AcceptScreenName(login));
  EXPECT_EQ(AcceptDefaults(other), (std::vector<std::string>{"", ""}));
  // A written default wins over the kept value, also when a caption holds a blank.
  AcceptFields withDefault = AcceptFieldsParse(P("'Mi usuario':'A10':U$:'pepe',Clave:'P10':K$"));
  EXPECT_EQ(AcceptDefaults(withDefault), (std::vector<std::string>{"pepe", ""}));
}

// The dialog ---------------------------------------------------------------------------------------

TEST_F(AcceptTest, TheUserFillsTheFieldsAndConfirms) {
  ASSERT_EQ(ExpExecStmt(P("NOM$='';HECHO=0")), kStatusOk);
  struct Case {
    const char* name;
    const char* input;
    const char* values;
    const char* nom;
  };
  const Case cases[] = {
      {"Enter through the last field", "TEXT D'ANGELO\nKEY ENTER\nTEXT 00010\nKEY ENTER", "\"D'ANGELO\",'00010'", "D'ANGELO"},
      {"the Ok button", "TEXT Ruiz\nKEY TAB\nTEXT 7\nCLICK 3100", "'Ruiz','7'", "Ruiz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcceptReset();
    AcceptInstall();
    ASSERT_EQ(ExpExecStmt(P("HECHO=0")), kStatusOk);
    Script(c.input);
    AcceptResult r = AcceptDialogRun(P("Buscar"), P("'Nombre':'A12':NOM$,'Desde':'A5':CODE{CUSTOMERS}>= /ON_CONFIRM$=HECHO=1"));
    EXPECT_EQ(r.status, kStatusOk) << Slot(kRtIncidents);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(Var("NOM$"), c.nom);
    EXPECT_EQ(Var("HECHO"), "1");
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    EXPECT_EQ(WinStackCount(), 0u);  // the window is gone
  }
}

TEST_F(AcceptTest, EscCancelsAndRunsOnCancel) {
  ASSERT_EQ(ExpExecStmt(P("NOM$='antes';ANULADO=0")), kStatusOk);
  Script("TEXT nuevo\nKEY ESC");
  AcceptResult r = AcceptDialogRun(P("Buscar"), P("'Nombre':'A12':NOM$ /ON_CANCEL$=ANULADO=ANULADO+1"));
  EXPECT_EQ(r.status, kStatusCancelled);
  EXPECT_EQ(r.values, "");
  EXPECT_EQ(Var("NOM$"), "antes");
  EXPECT_EQ(Var("ANULADO"), "1");  // once for one Esc
  EXPECT_EQ(WinStackCount(), 0u);
  EXPECT_TRUE(gRecorded.empty());
}

// A callback that collects the dialog it is called for, as a deferred collection does.
std::vector<std::string> gCallbackSeen;
Status _collectLater(KeyCode exitKey) {
  uint16_t m = TmpMark(kTmpCurrent);
  const std::string list = S(DynStrTop(kSlotScreenSaved));
  TmpMark(m);
  const AcceptResult r = AcceptResultCollectLast(P(list));
  gCallbackSeen.push_back(std::to_string(exitKey) + "|" + r.values + "|" + std::to_string(r.status));
  return r.status == kStatusOk ? kStatusOk : kStatusBadData;
}

TEST_F(AcceptTest, ACallbackCollectsAConfirmedDialogItselfAndACancelledOneComesCollected) {
  ASSERT_EQ(ExpExecStmt(P("NOM$='antes'")), kStatusOk);
  const char* list = "'Nombre':'A12':NOM$";
  const uint16_t depth = DynStrCount(kSlotScreenSaved);
  gCallbackSeen.clear();
  // Confirmed: nothing is collected before the callback, which finds the list on stack 32.
  Script("TEXT Ruiz\nCLICK 3100");
  EXPECT_EQ(AcceptDialogRunCallback(P("Buscar"), P(list), &_collectLater), kStatusOk) << Slot(kRtIncidents);
  ASSERT_EQ(gCallbackSeen.size(), 1u);
  EXPECT_EQ(gCallbackSeen[0], "0|'Ruiz'|0");
  EXPECT_EQ(Var("NOM$"), "Ruiz");
  EXPECT_EQ(DynStrCount(kSlotScreenSaved), depth);  // the list is gone again after the call
  // Cancelled: collected already (122); the callback is still told.
  ASSERT_EQ(ExpExecStmt(P("NOM$='antes'")), kStatusOk);
  Script("TEXT otro\nKEY ESC");
  EXPECT_EQ(AcceptDialogRunCallback(P("Buscar"), P(list), &_collectLater), kStatusBadData);
  ASSERT_EQ(gCallbackSeen.size(), 2u);
  EXPECT_EQ(gCallbackSeen[1].substr(gCallbackSeen[1].find('|')), "||122");
  EXPECT_EQ(Var("NOM$"), "antes");
  // Without a callback a cancel is only its status.
  Script("KEY ESC");
  EXPECT_EQ(AcceptDialogRunCallback(P("Buscar"), P(list), nullptr), kStatusCancelled);
  EXPECT_EQ(WinStackCount(), 0u);
}

TEST_F(AcceptTest, F1ShowsTheHelpTextOfTheCurrentField) {
  // The application's help file: code 02 is the help of the second field.
  Script("KEY TAB\nKEY F1\nOK\nKEY ESC");
  AcceptResult r = AcceptDialogRun(P("Buscar"), P("'Nombre':'A12':NOM$,'Otro':'A12':OTRO$ /HELP$=\"COHELP.HLP\""));
  EXPECT_EQ(r.status, kStatusCancelled);
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::HeadlessMessageBoxes()[0].caption, "C\xF3" "digo de cuenta");
  EXPECT_EQ(WinStackCount(), 0u);
}

TEST_F(AcceptTest, BothQuoteKindsAreRefusedAtInputAndTheWindowStays) {
  Script("OK\nTEXT Pe\nKEY TAB\nTEXT a'b\"c\nCLICK 3100\nTEXT abc\nCLICK 3100");
  AcceptResult r = AcceptDialogRun(P("Buscar"), P("'Nombre':'A12':NOM$,'Otro':'A12':OTRO$"));
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.values, "'Pe','abc'");  // the cursor went back to the refused field
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes().front().text.find("comillas"), std::string::npos);
}

// A typed text that is no value of its field is refused when Ok is clicked: its message, the
// window stays with the cursor in that field, and the value typed over it is the one collected.
TEST_F(AcceptTest, ATextThatIsNoNumberOrDateIsRefusedAtOkAndTheWindowStays) {
  ASSERT_EQ(ExpExecStmt(P("IMP#=7")), kStatusOk);
  Script("TEXT 1e5\nKEY TAB\nOK\nKEY BACK\nKEY BACK\nKEY BACK\nTEXT 1,234.5\nKEY TAB\nTEXT 02/30/2026\nCLICK 3100\nOK\n"
         "TEXT 02/28/2027\nCLICK 3100");
  AcceptResult r = AcceptDialogRun(P("Buscar"), P("'Importe':'210':IMP#,'Fecha':'D8':FEC$"));
  EXPECT_EQ(r.status, kStatusOk) << Slot(kRtIncidents);
  EXPECT_EQ(r.values, "'1234.50','20270228'");
  EXPECT_EQ(Var("IMP#"), "1234.5");
  EXPECT_EQ(Var("FEC$"), "20270228");
  std::vector<std::string> boxes;
  for (const auto& box : plat::HeadlessMessageBoxes()) boxes.push_back(box.text);
  EXPECT_EQ(boxes, (std::vector<std::string>{"N\xFAmero incorrecto: 1e5", "Fecha incorrecta: 02/30/2026"}));
  EXPECT_EQ(WinStackCount(), 0u);
}

// A zero typed in a number field is a number: the input form drops leading zeros, which must
// not leave a typed 0 looking like no number at all (the condition it makes is in the table of
// collected values).
TEST_F(AcceptTest, AZeroTypedInANumberFieldIsTakenAsZero) {
  struct Case {
    const char* typed;
    Status check;
  };
  const Case cases[] = {
      {"0", kStatusOk},      {"00", kStatusOk},  {"-0", kStatusOk}, {" 0 ", kStatusOk},
      {"0,00", kStatusOk},   {"10", kStatusOk},  {"-", kStatusBadData}, {",", kStatusBadData},
      {"abc", kStatusBadData}, {"", kStatusOk},
  };
  for (char type : {'N', '9'}) {
    AcceptField field{};
    field.caption = "Importe";
    field.type = type;
    field.length = 9;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, type) + " '" + c.typed + "'");
      EXPECT_EQ(AcceptValueCheck(field, P(c.typed)), c.check);
    }
  }
}

// A date field that may stay empty (F) and shows blanks holds blanks: passed through, or its
// date erased, it is collected empty, never as today's date; a date typed is collected as kept.
TEST_F(AcceptTest, ADateFieldLeftBlankIsCollectedBlankNotAsToday) {
  struct Case {
    const char* name;
    const char* input;
    const char* values;
  };
  const Case cases[] = {
      {"passed through", "KEY ENTER\nKEY ENTER", "'','20261231'"},
      {"its date erased", "KEY TAB\nKEY BACK\nKEY ENTER", "'',''"},
      {"typed", "TEXT 01/01/26\nKEY ENTER\nKEY ENTER", "'20260101','20261231'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcceptReset();
    AcceptInstall();
    Script(c.input);
    AcceptResult r = AcceptDialogRun(P("Fechas"), P("'Desde':'F8':DES$:'','Hasta':'F8':HAS$:'20261231'"));
    EXPECT_EQ(r.status, kStatusOk) << Slot(kRtIncidents);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  }
}

TEST_F(AcceptTest, TheNextDialogOfTheSameListOpensWithTheLastValues) {
  const char* kList = "'Cliente':'A8':CLI$,'Clave':'P8':K$";
  Script("TEXT C001\nKEY TAB\nTEXT oculta\nCLICK 3100");
  ASSERT_EQ(AcceptDialogRun(P("A"), P(kList)).status, kStatusOk);
  Script("CLICK 3100");
  AcceptResult r = AcceptDialogRun(P("A"), P(kList));
  EXPECT_EQ(r.values, "'C001',''");  // the password field opens empty
}

// Replays -----------------------------------------------------------------------------------------

TEST_F(AcceptTest, ABatchLineFillsTheFieldsAndCollectsAsAConfirm) {
  ASSERT_EQ(ExpExecStmt(P("NOM$='';HECHO=0")), kStatusOk);
  Batch("\"D'ANGELO\",'00010','00020'\n");
  AcceptResult r = AcceptDialogRun(
      P("Limites"),
      P("'Nombre':'A12':NOM$,'Desde':'A5':CODE{CUSTOMERS}>=,'Hasta':'A5':CODE{CUSTOMERS}<= /ON_CONFIRM$=HECHO=1"));
  EXPECT_EQ(r.status, kStatusOk);
  EXPECT_EQ(r.values, "\"D'ANGELO\",'00010','00020'");
  EXPECT_EQ(r.condition, "CODE{CUSTOMERS}>='00010'&&CODE{CUSTOMERS}<='00020'");
  EXPECT_EQ(Var("NOM$"), "D'ANGELO");
  EXPECT_EQ(Var("HECHO"), "1");
  EXPECT_EQ(WinStackCount(), 0u);
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
}

TEST_F(AcceptTest, ABatchLineWithBothQuoteKindsIsRefused) {
  Batch("'a''b\"c'\n");
  AcceptResult r = AcceptDialogRun(P("L"), P("'Nombre':'A12':NOM$"));
  EXPECT_NE(r.status, kStatusOk);
  EXPECT_TRUE(gRecorded.empty());
}

// The login form -----------------------------------------------------------------------------------

TEST_F(AcceptTest, TheLoginFormAnswersThePasswordAndIsNeverRecorded) {
  ASSERT_EQ(gDataDoors.sqlLoginForm, &AcceptLoginForm);
  Script("TEXT ana\nKEY TAB\nTEXT s3creta\nCLICK 3100");
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair values = kStrEmpty;
  EXPECT_EQ(gDataDoors.sqlLoginForm(P("Conexi\xF3n"), P("'Usuario':'A10',Clave:'P10'"), &values), kStatusOk);
  EXPECT_EQ(S(values), "'ana','s3creta'");
  TmpMark(m);
  EXPECT_TRUE(gRecorded.empty());
  EXPECT_EQ(Slot(kRtAcceptValues), "'ana',''");
  Script("KEY ESC");
  EXPECT_EQ(gDataDoors.sqlLoginForm(P("Conexi\xF3n"), P("'Usuario':'A10',Clave:'P10'"), &values), kStatusCancelled);
}

// In the terminal ----------------------------------------------------------------------------------

class AcceptTerminalTest : public vntest::TmuxTest<> {};

TEST_F(AcceptTerminalTest, AUserFillsTheFindDialogAndConfirmsWithEnter) {
  Type(VN_ACCEPTDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Desde c")) << Pane();
  const std::string opened = SettledPane();
  EXPECT_NE(opened.find("Buscar cliente"), std::string::npos) << opened;
  EXPECT_NE(opened.find("Nombre:"), std::string::npos) << opened;
  EXPECT_NE(opened.find("Ok"), std::string::npos) << opened;
  Type("D'ANGELO");
  ASSERT_TRUE(WaitFor("D'ANGELO")) << Pane();
  Keys({"Enter"});
  Type("00010");
  ASSERT_TRUE(WaitFor("00010")) << Pane();
  Keys({"Enter"});
  // A key is shown as stars only.
  Type("secreta");
  ASSERT_TRUE(WaitFor("*******")) << Pane();
  EXPECT_EQ(Pane().find("secreta"), std::string::npos) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("condition=")) << Pane();
  EXPECT_NE(Pane().find("status=0 name=\"D'ANGELO\" condition=CODE{CUSTOMERS}>='00010' key=7"), std::string::npos)
      << Pane();
}

TEST_F(AcceptTerminalTest, EscLeavesTheDialogWithNothingCollected) {
  Type(VN_ACCEPTDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Desde c")) << Pane();
  Type("Ruiz");
  ASSERT_TRUE(WaitFor("Ruiz")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("condition=")) << Pane();
  EXPECT_NE(Pane().find("status=122 name= condition= key=0"), std::string::npos) << Pane();
}

}  // namespace
