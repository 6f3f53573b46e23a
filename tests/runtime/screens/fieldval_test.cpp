// Screen field values and navigation, driven headless on the registry screen of the sample
// application: what a user types into each kind of field and what the field then holds, the
// record and the other fields it sets off (PERFORM$, UPDFIELDS$, ASSIGN$), refused values and
// their messages, Tab order, the action loop with its handlers, the wrap inside line fields,
// the expression accessor and the buffer stack.
#include "runtime/screens/fieldval.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "fielddemo/registry.h"
#include "support/screentest.h"
#include "support/tmux.h"

namespace {

using namespace rt;
using plat::Hwnd;
using vntest::P;
using vntest::S;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/fieldval";

// Fields of the registry screen COREG.
enum RegField : uint16_t { kDate = 1, kEntry, kOper, kCode, kName, kBase, kVat, kTotal, kOk };
constexpr uint16_t kRegistry = 6;
constexpr uint32_t kVkF4 = plat::VK_F1 + 3;

std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
using vntest::Trim;

class FieldValTest : public vntest::ScreenTest {
 protected:
  FieldValTest() : ScreenTest(kApp) {}
  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    FnBuiltinsInstall();
    BufExpDoorsInstall();
    ScreenKeysInstall();
    HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk);
    ASSERT_EQ(BufAlloc(kRegistry), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("CO:Contabilidad")), kStatusOk);
    // The Spanish formats, as start-up keeps them: decimal comma, day first, "S" and "N".
    const std::string nul(1, '\0');
    const std::string locale = S(MsgText("0019")) + nul + S(MsgText("0117")) + nul + " ";
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLocale, P(locale)), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLanguage, P("ES")), kStatusOk);
    FmtLocaleSet();
  }
  void TearDown() override {
    FmtLocaleUseDefault();
    HookRegister<kHookVarAccess>(nullptr);
    WinChoiceReset();
    ScreenFieldsReset();
    ScreenTest::TearDown();
  }

  // A maintenance window of a screen with its controls, cleared (17) as an opening does, the
  // cursor in its first field. No action handler: the field engine moves the cursor.
  Hwnd Open(const char* screen, const char* folder = nullptr) {
    if (folder != nullptr) {
      EXPECT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folder)), kStatusOk);
    }
    Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Registro"), plat::Hmenu{}, 80, 24, &ScreenWndProc);
    EXPECT_TRUE(h);
    EXPECT_EQ(ScreenOpen(WinSpecParse(P(screen))), kStatusOk) << Incidents();
    EXPECT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    EXPECT_EQ(ScreenFieldRangeRefresh(kRefreshClearAll, 1, -1), kStatusOk) << Incidents();
    WinStackShow(-1);
    plat::SetFocus(Field(1));
    plat::DrivePump();
    return h;
  }
  Hwnd OpenRegistry() {
    Hwnd h = Open("COREG,1,80,24");
    EXPECT_EQ(VarSysGet(kSysCurFil), kRegistry);  // OPEN$ names it
    return h;
  }
  static Hwnd Field(int n) { return plat::DriveFind(kIdFieldBase + n); }
  static std::string Shown(int n) { return plat::DriveText(kIdFieldBase + n); }
  static std::string Value(uint16_t n) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(ScreenFieldValue(n));
    TmpMark(m);
    return v;
  }
  static std::string Record(const char* name) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(BufFieldRaw(kRegistry, DictFieldByName(kRegistry, P(name)), 1));
    TmpMark(m);
    return v;
  }
  // The user puts the cursor in a field, types over its text and leaves it with a key.
  static void TypeInto(int n, const std::string& text, uint32_t vk = plat::VK_TAB, uint32_t mods = 0) {
    plat::SetFocus(Field(n));
    plat::DrivePump();
    plat::SendMessage(Field(n), plat::EM_SETSEL, 0, -1);
    ASSERT_TRUE(plat::DriveType(text));
    ASSERT_TRUE(plat::DriveKey(vk, mods));
    plat::DrivePump();
  }
  static int FocusField() { return plat::GetDlgCtrlID(plat::DriveFocus()) - kIdFieldBase; }
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }
  static std::string LastBox() { return Boxes() == 0 ? "" : plat::HeadlessMessageBoxes().back().text; }
  static int64_t Num(const char* expr) { return ExpEvalNum(P(expr)); }
};

// Typing into fields ---------------------------------------------------------------------------

struct TypedCase {
  uint16_t field;
  const char* typed;
  const char* shown;   // the control's text afterwards
  const char* value;   // the values buffer, trimmed (the stored form)
  const char* record;  // the registry record's field, trimmed; null for an unbound field
};

TEST_F(FieldValTest, EachKindOfFieldShowsAndStoresWhatIsTyped) {
  OpenRegistry();
  const TypedCase cases[] = {
      {kEntry, "42", "42", "42", "42"},                             // a whole number, right-aligned
      {kDate, "17/12/26", "17-12-26", "20261217", "20261217"},      // a date: shown short, stored whole
      {kDate, "1-2-25", "01-02-25", "20250201", "20250201"},
      {kOper, "VEN", "VEN", "VEN", "VEN"},
      {kCode, "0027", "27", "27", "27"},                            // leading zeros dropped
      {kBase, "1234,5", "1.234,50", "1234.50", "1234.50"},          // two decimals, thousands grouped
      {kVat, "-7", "-7,00", "-7.00", "-7.00"},
      {kOk, "s", "S", "1", nullptr},                                // a logical edit: its letter
      {kOk, "n", "N", "0", nullptr},
      {kOk, "x", "", "", nullptr},                                  // no letter of the language
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in field " + std::to_string(c.field));
    TypeInto(c.field, c.typed);
    EXPECT_EQ(Shown(c.field), c.shown);
    EXPECT_EQ(Trim(Value(c.field)), c.value);
    if (c.record != nullptr) {
      static const char* const names[] = {"", "DATE", "ENTRY", "OPER", "CODE", "NAME", "BASE", "VAT"};
      EXPECT_EQ(Trim(Record(names[c.field])), c.record);
    }
  }
  EXPECT_EQ(Boxes(), 0u) << LastBox();
}

// A date or an amount is stored as typed or refused where it was typed: the message names the
// text, the cursor stays in the field, and the field and its record keep what they held.
struct TypedOrRefusedCase {
  uint16_t field;
  const char* typed;
  const char* box;    // the message shown, or nullptr when the value is taken
  const char* shown;  // the control's text afterwards
  const char* value;  // the values buffer and the record's field, trimmed
};

TEST_F(FieldValTest, ADateOrAmountIsStoredAsTypedOrRefusedInItsField) {
  OpenRegistry();
  TypeInto(kEntry, "1");
  const TypedOrRefusedCase cases[] = {
      {kDate, "18/12/2026", nullptr, "18-12-26", "20261218"},
      {kDate, "01/01/1975", nullptr, "01-01-75", "19750101"},  // four digits: no century window
      {kDate, "31/02/26", "Fecha incorrecta: 31/02/26", "31/02/26", "19750101"},
      {kDate, "00/00/00", "Fecha incorrecta: 00/00/00", "00/00/00", "19750101"},
      {kDate, "1812202", "Fecha incorrecta: 1812202", "1812202", "19750101"},
      {kDate, "18122026", nullptr, "18-12-26", "20261218"},  // DDMMYYYY
      {kBase, "1.234,56", nullptr, "1.234,56", "1234.56"},
      {kBase, "1e5", "N\xFAmero incorrecto: 1e5", "1e5", "1234.56"},
      {kBase, "0x10", "N\xFAmero incorrecto: 0x10", "0x10", "1234.56"},
      {kBase, "123456789012345", "No cabe en el campo: 123456789012345", "123456789012345", "1234.56"},
      {kBase, "12345678901,5", nullptr, "12345678901,50", "12345678901.50"},
      {kVat, "-21,005", nullptr, "-21,01", "-21.01"},  // rounded to the field's decimals
  };
  static const char* const names[] = {"", "DATE", "ENTRY", "OPER", "CODE", "NAME", "BASE", "VAT"};
  for (const TypedOrRefusedCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in field " + std::to_string(c.field));
    const size_t before = Boxes();
    TypeInto(c.field, c.typed);
    if (c.box != nullptr) {
      ASSERT_EQ(Boxes(), before + 1);
      EXPECT_EQ(LastBox(), c.box);
      EXPECT_EQ(FocusField(), c.field);
      EXPECT_EQ(WinCurrent().currentField, c.field);
    } else {
      EXPECT_EQ(Boxes(), before) << LastBox();
      EXPECT_NE(FocusField(), c.field);
    }
    EXPECT_EQ(Shown(c.field), c.shown);
    EXPECT_EQ(Trim(Value(c.field)), c.value);
    EXPECT_EQ(Trim(Record(names[c.field])), c.value);
  }
}

// A date of a year outside the two-digit window, shown with two digits, keeps its century when
// the field is passed through or set again.
TEST_F(FieldValTest, ADateShownWithTwoDigitsKeepsItsCenturyWhenLeftAsItIs) {
  OpenRegistry();
  TypeInto(kEntry, "1");
  TypeInto(kDate, "01/01/1975");
  ASSERT_EQ(Trim(Value(kDate)), "19750101");
  plat::SetFocus(Field(kDate));
  plat::DrivePump();
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  plat::DrivePump();
  EXPECT_EQ(Trim(Value(kDate)), "19750101");
  EXPECT_EQ(ScreenFieldSet(kRefreshLoad, kDate, P("21500315")), kStatusOk);
  EXPECT_EQ(Shown(kDate), "15-03-50");
  EXPECT_EQ(Trim(Value(kDate)), "21500315");
  EXPECT_EQ(Trim(Record("DATE")), "21500315");
  EXPECT_EQ(Boxes(), 0u) << LastBox();
}

// Left with the mouse, a refused text is shown once and the cursor goes back to it; no other
// field is entered and no action runs while it is there. Typed again, it is taken; Esc drops it.
TEST_F(FieldValTest, ARefusedTextLeftWithTheMouseKeepsTheCursorAndHoldsTheActions) {
  OpenRegistry();
  TypeInto(kEntry, "1");
  TypeInto(kBase, "10");
  plat::SetFocus(Field(kBase));
  plat::DrivePump();
  plat::SendMessage(Field(kBase), plat::EM_SETSEL, 0, -1);
  ASSERT_TRUE(plat::DriveType("1e5"));
  ASSERT_TRUE(plat::DriveClick(Field(kName)));
  plat::DrivePump();
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(LastBox(), "N\xFAmero incorrecto: 1e5");
  EXPECT_EQ(FocusField(), kBase);
  EXPECT_EQ(Trim(Value(kBase)), "10.00");
  // Another field clicked again: the same message, the cursor still there.
  ASSERT_TRUE(plat::DriveClick(Field(kCode)));
  plat::DrivePump();
  EXPECT_EQ(Boxes(), 2u);
  EXPECT_EQ(FocusField(), kBase);
  // An action of the window (the restore key's code) does not run while the text is there.
  EXPECT_EQ(ScreenKeyDispatch(Field(kName), kActRestore), kStatusBadData);
  EXPECT_EQ(Boxes(), 3u);
  EXPECT_EQ(FocusField(), kBase);
  EXPECT_EQ(Trim(Value(kBase)), "10.00");
  // Typed again, the amount is taken and the cursor moves on.
  plat::SendMessage(Field(kBase), plat::EM_SETSEL, 0, -1);
  ASSERT_TRUE(plat::DriveType("2.500,5"));
  ASSERT_TRUE(plat::DriveClick(Field(kName)));
  plat::DrivePump();
  EXPECT_EQ(Boxes(), 3u) << LastBox();
  EXPECT_EQ(FocusField(), kName);
  EXPECT_EQ(Trim(Value(kBase)), "2500.50");
  EXPECT_EQ(Trim(Record("BASE")), "2500.50");
}

TEST_F(FieldValTest, AnAmountRefreshesTheTotalThroughItsAssignExpression) {
  OpenRegistry();
  TypeInto(kEntry, "1");
  TypeInto(kBase, "100,25");
  EXPECT_EQ(Shown(kTotal), "100,25");
  TypeInto(kVat, "21,05");
  EXPECT_EQ(Shown(kTotal), "121,30");
  EXPECT_EQ(Trim(Value(kTotal)), "121.30");
  // The total is the screen's own: no record field takes it.
  EXPECT_EQ(Trim(Record("TOTAL")), "");
}

TEST_F(FieldValTest, ALogicalFieldIsACheckboxWhileTheAuxiliaryBitIsSet) {
  VarSysSetBits(kSysAuxStat, kAuxStatCheckboxes, true);
  OpenRegistry();
  Hwnd box = Field(kOk);
  ASSERT_EQ(plat::GetClassName(box), "BUTTON");
  EXPECT_EQ(ScreenFieldSet(kRefreshLoad, kOk, P("1")), kStatusOk);
  EXPECT_EQ(plat::SendMessage(box, plat::BM_GETCHECK, 0, 0), plat::BST_CHECKED);
  EXPECT_EQ(ScreenFieldSet(kRefreshLoad, kOk, P("0")), kStatusOk);
  EXPECT_EQ(plat::SendMessage(box, plat::BM_GETCHECK, 0, 0), plat::BST_UNCHECKED);
  // The user ticks it with the space bar and leaves it: the field holds true.
  plat::SetFocus(box);
  plat::DrivePump();
  ASSERT_TRUE(plat::DriveKey(plat::VK_SPACE));
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB, plat::kModShift));
  plat::DrivePump();
  EXPECT_EQ(Trim(Value(kOk)), "1");
  VarSysSetBits(kSysAuxStat, kAuxStatCheckboxes, false);
}

TEST_F(FieldValTest, APickFromAChoiceLandsInTheFieldAndRunsItsPerform) {
  OpenRegistry();
  gScreensDoors.fieldChoose = [](uint16_t field, StrPair title, StrPair items) -> uint16_t {
    return field == kOper && S(title) == "Operaciones" && S(items) == "COM,VEN,'A B'" ? 2 : 0;
  };
  EXPECT_EQ(ScreenFieldPick(kOper, P("Operaciones"), P("COM,VEN,'A B'")), kStatusOk);
  EXPECT_EQ(Shown(kOper), "VEN");
  EXPECT_EQ(Shown(kName), "Operaci\xF3n VEN");
  gScreensDoors.fieldChoose = [](uint16_t, StrPair, StrPair) -> uint16_t { return 3; };
  EXPECT_EQ(ScreenFieldPick(kOper, P("Operaciones"), P("COM,VEN,'A B'")), kStatusOk);
  EXPECT_EQ(Shown(kOper), "A B");  // unquoted
  gScreensDoors.fieldChoose = [](uint16_t, StrPair, StrPair) -> uint16_t { return 0; };  // closed without a pick
  EXPECT_EQ(ScreenFieldPick(kOper, P("Operaciones"), P("COM,VEN")), kStatusOk);
  EXPECT_EQ(Shown(kOper), "A B");
  // A picked value is run through PERFORM$ as a typed one is: both quote kinds are refused.
  gScreensDoors.fieldChoose = [](uint16_t, StrPair, StrPair) -> uint16_t { return 1; };
  EXPECT_EQ(ScreenFieldPick(kOper, P("Operaciones"), P("\"'\"1\"")), kStatusDataError);
  EXPECT_NE(Incidents().find("[_OPER$]"), std::string::npos) << Incidents();
  EXPECT_EQ(Shown(kName), "Operaci\xF3n A B");
  // No such field: nothing is offered.
  gScreensDoors.fieldChoose = [](uint16_t, StrPair, StrPair) -> uint16_t {
    ADD_FAILURE() << "offered for a field the screen lacks";
    return 1;
  };
  EXPECT_EQ(ScreenFieldPick(kOk + 1, P("Operaciones"), P("COM")), kStatusDataError);
}

// The user opens the list of operations with F4 in the operation field of the registry screen,
// whose handler offers them in a choice window below the field.
struct ChoiceCase {
  const char* name;
  const char* input;   // what the user does in the choice window
  const char* oper;    // the operation field afterwards
  const char* record;  // the name written to the record by PERFORM$
};

TEST_F(FieldValTest, F4OffersTheOperationsAndThePickLandsInTheFieldAsATypedValue) {
  WinChoiceInstall();
  Hwnd h = OpenRegistry();
  ASSERT_EQ(vndemo::RegistryHandlersSet(), kStatusOk);
  TypeInto(kEntry, "42");
  ASSERT_EQ(WinCurrent().currentField, kOper);
  const ChoiceCase cases[] = {
      {"Down, Down and Enter pick the second", "KEY DOWN\nKEY DOWN\nKEY ENTER", "VEN", "Operaci\xF3n VEN"},
      {"typing finds the item", "TEXT g\nKEY ENTER", "GAS", "Operaci\xF3n GAS"},
      {"a double click picks its item", "PICK 3350 2 DOUBLE", "NOM", "Operaci\xF3n NOM"},
      {"Esc closes only the choice", "KEY DOWN\nKEY ESC", "NOM", "Operaci\xF3n NOM"},
      {"Enter at once picks the first", "KEY ENTER", "COM", "Operaci\xF3n COM"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plat::HeadlessScript(c.input));
    ASSERT_TRUE(plat::DriveKey(kVkF4));
    plat::DrivePump();
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    EXPECT_EQ(Boxes(), 0u) << LastBox();
    // The choice window is gone; the registry window is on top with the cursor in the field.
    EXPECT_TRUE(plat::IsWindow(h));
    EXPECT_EQ(WinStackTop(), h);
    EXPECT_EQ(plat::DriveTop(), h);
    EXPECT_EQ(FocusField(), kOper);
    EXPECT_EQ(Shown(kOper), c.oper);
    EXPECT_EQ(Trim(Value(kOper)), c.oper);
    EXPECT_EQ(Trim(Record("OPER")), c.oper);
    EXPECT_EQ(Shown(kName), c.record);
    EXPECT_EQ(Trim(Record("NAME")), c.record);
  }
  // The picked value is left as a typed one: Tab moves on in edit order.
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  plat::DrivePump();
  EXPECT_EQ(FocusField(), kCode);
  EXPECT_EQ(Trim(Value(kOper)), "COM");
}

TEST_F(FieldValTest, F4OutsideTheOperationFieldOffersNothing) {
  WinChoiceInstall();
  Hwnd h = OpenRegistry();
  ASSERT_EQ(vndemo::RegistryHandlersSet(), kStatusOk);
  TypeInto(kEntry, "42", plat::VK_TAB, plat::kModShift);
  // A choice window would take this Enter; none opens, so it stays unread.
  ASSERT_TRUE(plat::HeadlessScript("KEY ENTER"));
  plat::SetFocus(Field(kEntry));
  plat::DrivePump();
  ASSERT_TRUE(plat::DriveKey(kVkF4));
  EXPECT_EQ(plat::HeadlessInputLeft(), 1u);
  EXPECT_EQ(WinStackTop(), h);
  EXPECT_EQ(Trim(Value(kOper)), "");
}

// A pick is checked as a typed value is: the field's ALARM$ holds the cursor when it is left.
Status PickProvince(KeyCode code) {
  if (code != KeyCodeMake(kActVerb, vndemo::kVerbList)) return ScreenFieldEngine(code);
  return ScreenFieldPick(WinCurrent().currentField, P("Provincia"), P("Madrid,Sevilla,Soria"));
}

TEST_F(FieldValTest, APickedValueIsCheckedByTheFieldsAlarmWhenTheFieldIsLeft) {
  WinChoiceInstall();
  Open("PICK,1,80,24", kFixtures.c_str());
  ASSERT_EQ(ScreenActionSet(&PickProvince, nullptr, nullptr), kStatusOk);
  ASSERT_EQ(ExpExecStmt(P("PN#=0")), kStatusOk);
  plat::SetFocus(Field(1));
  plat::DrivePump();
  // Soria is picked: PERFORM$ runs at once, and leaving the field is refused with its message
  // (which the user answers with Ok).
  ASSERT_TRUE(plat::HeadlessScript("TEXT so\nKEY ENTER\nOK"));
  ASSERT_TRUE(plat::DriveKey(kVkF4));
  plat::DrivePump();
  EXPECT_EQ(Shown(1), "Soria");
  EXPECT_EQ(Num("PN#"), 100);  // scaled: 1
  EXPECT_EQ(Boxes(), 0u);
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  plat::DrivePump();
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(LastBox(), "Provincia no admitida");
  EXPECT_EQ(FocusField(), 1);
  // Another pick passes.
  ASSERT_TRUE(plat::HeadlessScript("KEY DOWN\nKEY ENTER"));
  ASSERT_TRUE(plat::DriveKey(kVkF4));
  plat::DrivePump();
  EXPECT_EQ(Shown(1), "Madrid");
  EXPECT_EQ(Num("PN#"), 200);
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  plat::DrivePump();
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(FocusField(), 2);
}

// Refused values ------------------------------------------------------------------------------------

TEST_F(FieldValTest, AnEntryOfZeroIsRefusedWithItsMessageAndTheCursorStays) {
  Hwnd h = OpenRegistry();
  TypeInto(kEntry, "0");
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_EQ(LastBox(), "Asiento no v\xE1lido");
  EXPECT_TRUE(plat::IsWindow(h));  // 126 is a status, not a request to close
  EXPECT_EQ(FocusField(), kEntry);
  EXPECT_EQ(WinCurrent().currentField, kEntry);
  // _CUREDFLD names the field the user went for, though the move was refused.
  EXPECT_EQ(VarSysGet(kSysCurEdFld), kOper);
  // A good value lets the cursor on.
  TypeInto(kEntry, "7");
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(FocusField(), kOper);
  EXPECT_EQ(WinCurrent().currentField, kOper);
  EXPECT_EQ(VarSysGet(kSysCurEdFld), kOper);
  // Going back never asks the field being left.
  TypeInto(kEntry, "0", plat::VK_TAB, plat::kModShift);
  EXPECT_EQ(Boxes(), 1u);
  EXPECT_EQ(FocusField(), kDate);
}

// The values a user types enter PERFORM$ as literals: quotes in them stay text.
struct PerformCase {
  const char* typed;
  const char* name;  // the name field afterwards
  bool refused;
};

TEST_F(FieldValTest, APerformFillsTheNameWithTheOperationTypedKeepingItData) {
  OpenRegistry();
  TypeInto(kEntry, "1");
  const PerformCase cases[] = {
      {"VEN", "Operaci\xF3n VEN", false},
      {"O'B", "Operaci\xF3n O'B", false},   // one kind of quote: quoted with the other
      {"a\"b", "Operaci\xF3n a\"b", false},
      {"X+1", "Operaci\xF3n X+1", false},   // no operator reaches the statement
      {"'\"1", "Operaci\xF3n X+1", true},   // both kinds: no literal can hold it
  };
  for (const PerformCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t before = Boxes();
    TypeInto(kOper, c.typed);
    EXPECT_EQ(Shown(kName), c.name);
    EXPECT_EQ(Trim(Record("NAME")), c.name);
    EXPECT_EQ(Boxes(), before + (c.refused ? 1 : 0));
    if (c.refused && Boxes() > before) {
      EXPECT_EQ(FocusField(), kOper);  // the cursor stays on the value refused
      EXPECT_NE(LastBox().find("[_OPER$]"), std::string::npos) << LastBox();
      EXPECT_EQ(LastBox().find("'\"1"), std::string::npos) << LastBox();  // the value is not told
    }
  }
}

// A screen parameter expanded to be run gets the field values as literals, as PERFORM$ does.
struct ParamExpandCase {
  const char* oper;      // the operation field's value
  const char* expanded;  // PERFORM$ item 3 expanded; null: refused with 163
};

TEST_F(FieldValTest, AParameterExpandedToBeRunTakesFieldValuesAsLiterals) {
  OpenRegistry();
  const ParamExpandCase cases[] = {
      {"VEN", "NAME{6}='Operaci\xF3n '+'VEN'"},
      {"O'B", "NAME{6}='Operaci\xF3n '+\"O'B\""},
      {"a\"b", "NAME{6}='Operaci\xF3n '+'a\"b'"},
      {"X+1", "NAME{6}='Operaci\xF3n '+'X+1'"},
      {"'\"1", nullptr},
  };
  for (const ParamExpandCase& c : cases) {
    SCOPED_TRACE(c.oper);
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    ASSERT_EQ(ScreenFieldStore(kOper, P(c.oper)), kStatusOk);
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair expanded = ScreenParamExpand(kParmPerform, kOper);
    if (c.expanded != nullptr) {
      ASSERT_FALSE(StrIsStatus(expanded));
      EXPECT_EQ(S(expanded), c.expanded);
      // Run as the application's statement, it writes the value as data.
      EXPECT_EQ(ExpExecStmt(expanded), kStatusOk);
      EXPECT_EQ(Trim(Record("NAME")), std::string("Operaci\xF3n ") + c.oper);
    } else {
      ASSERT_TRUE(StrIsStatus(expanded));
      EXPECT_EQ(StrStatus(expanded), kStatusDataError);
      EXPECT_NE(Incidents().find("[_OPER$]"), std::string::npos) << Incidents();
      EXPECT_EQ(Incidents().find(c.oper), std::string::npos) << Incidents();  // the value is not told
    }
    TmpMark(m);
  }
}

// Moving between fields ---------------------------------------------------------------------------------

struct MoveCase {
  uint16_t from;
  uint32_t vk;
  uint32_t mods;
  uint16_t to;
};

TEST_F(FieldValTest, TabEnterAndShiftTabFollowTheEditOrderSkippingReadOnlyFields) {
  OpenRegistry();
  TypeInto(kEntry, "1");
  const uint32_t tab = plat::VK_TAB, enter = plat::VK_RETURN, down = plat::VK_DOWN, up = plat::VK_UP;
  const MoveCase cases[] = {
      {kDate, tab, 0, kEntry}, {kEntry, tab, 0, kOper}, {kOper, enter, 0, kCode}, {kCode, down, 0, kName},
      {kName, tab, 0, kBase},  {kBase, tab, 0, kVat},
      {kVat, tab, 0, kOk},                       // the total is read-only
      {kOk, tab, plat::kModShift, kVat},         // and skipped backwards too
      {kCode, up, 0, kOper},
      {kDate, tab, plat::kModShift, kDate},      // nothing before the first
      {kOk, tab, 0, kOk},                        // past the last: the cursor stays
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    plat::SetFocus(Field(c.from));
    plat::DrivePump();
    ASSERT_EQ(WinCurrent().currentField, c.from);
    ASSERT_TRUE(plat::DriveKey(c.vk, c.mods));
    plat::DrivePump();
    EXPECT_EQ(FocusField(), c.to);
    EXPECT_EQ(WinCurrent().currentField, c.to);
  }
  EXPECT_EQ(Boxes(), 0u) << LastBox();
}

TEST_F(FieldValTest, TheFieldEngineAnswersPastTheLastFieldAndRestoresTheSavedValue) {
  OpenRegistry();
  TypeInto(kEntry, "5");
  ASSERT_EQ(ScreenFieldCurrentSet(kOk), kStatusOk);
  EXPECT_EQ(ScreenActionRun(kActNext), kActionPastLast);
  EXPECT_EQ(ScreenActionRun(kActHelp), kStatusNotHandled);
  EXPECT_EQ(ScreenActionRun(kActPastLines), kActionPastLast);  // not in the lines
  // F2 puts back what the window last loaded.
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  ScreenFieldDef entry = ScreenFieldAt(kEntry);
  std::memcpy(w->savedValues + entry.valueOffset, "   12", 5);
  ASSERT_EQ(ScreenFieldCurrentSet(kEntry), kStatusOk);
  EXPECT_EQ(ScreenActionRun(kActRestore), kStatusOk);
  EXPECT_EQ(Shown(kEntry), "12");
  EXPECT_EQ(Trim(Record("ENTRY")), "12");
}

struct NextCase {
  uint16_t field;
  int16_t step;
  int32_t next;
  bool lineChange;
};

TEST_F(FieldValTest, NextFieldWrapsInsideTheLineFieldsAndStopsOutsideThem) {
  Open("LINES,1,80,24", kFixtures.c_str());
  // A, B..D the lines with C read-only, E, F read-only.
  const NextCase cases[] = {
      {0, +1, 1, false}, {1, +1, 2, false}, {2, +1, 4, false}, {4, +1, 2, true}, {2, -1, 4, true},
      {5, +1, -1, false}, {1, -1, -1, false}, {5, -1, 4, false}, {3, +1, -1, false}, {6, +1, -1, false},
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + (c.step > 0 ? " +1" : " -1"));
    VarSysSetBits(kSysScrStat, kScrStatLineChange, false);
    EXPECT_EQ(ScreenFieldNext(c.field, c.step), c.next);
    EXPECT_EQ(VarSysTest(kSysScrStat, kScrStatLineChange), c.lineChange);
  }
}

TEST_F(FieldValTest, TheLastFieldPassesOnlyWhenItsAlarmHolds) {
  Open("LINES,1,80,24", kFixtures.c_str());
  ASSERT_EQ(ScreenFieldCurrentSet(5), kStatusOk);
  EXPECT_EQ(ScreenActionRun(kActNext), kStatusAlarmFailed);
  EXPECT_EQ(Incidents(), "Falta E");
  ASSERT_EQ(ScreenFieldSet(kRefreshLoad, 5, P("e")), kStatusOk);
  EXPECT_EQ(ScreenActionRun(kActNext), kActionPastLast);
}

// The action loop --------------------------------------------------------------------------------------

std::vector<std::string> gLog;
std::vector<std::pair<KeyCode, Status>> gAnswers;  // the handler's answer by code; 0 otherwise
std::vector<std::pair<KeyCode, KeyCode>> gNext;    // the key handler's next code; none otherwise

Status LoopHandler(uint16_t code) {
  gLog.push_back("action " + std::to_string(code));
  WinRecordAt(kWinRecCurrent)->recordState = static_cast<uint8_t>(code % 8);
  for (auto& [c, s] : gAnswers) {
    if (c == code) return s;
  }
  return kStatusOk;
}
uint16_t LoopKeys(uint8_t before, uint8_t after, uint16_t code) {
  gLog.push_back("keys " + std::to_string(before) + ">" + std::to_string(after) + " " + std::to_string(code));
  for (auto& [c, n] : gNext) {
    if (c == code) return n;
  }
  return kKeyCodeNone;
}

struct LoopCase {
  const char* name;
  std::vector<std::pair<KeyCode, Status>> answers;
  std::vector<std::pair<KeyCode, KeyCode>> next;
  Status result;
  std::vector<std::string> log;
};

TEST_F(FieldValTest, TheActionLoopFeedsTheKeyHandlerWhileTheHandlerSucceeds) {
  OpenRegistry();
  ASSERT_EQ(ScreenActionSet(&LoopHandler, &LoopKeys, nullptr), kStatusOk);
  const LoopCase cases[] = {
      {"one code", {}, {}, kStatusOk, {"action 1", "keys 0>1 1"}},
      {"a chain of codes", {}, {{1, 35}, {35, 37}}, kStatusOk,
       {"action 1", "keys 0>1 1", "action 35", "keys 1>3 35", "action 37", "keys 3>5 37"}},
      {"handled (2) goes on", {{1, 2}}, {{1, 4}}, kStatusOk, {"action 1", "keys 0>1 1", "action 4", "keys 1>4 4"}},
      {"handled with more bits keeps them", {{1, 2 | 8}}, {{1, 4}}, 8, {"action 1"}},
      {"a failure stops it", {{1, kStatusAlarmFailed}}, {{1, 4}}, kStatusAlarmFailed, {"action 1"}},
      {"an error keeps bit 2", {{1, 130}}, {}, 130, {"action 1"}},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    gLog.clear();
    gAnswers = c.answers;
    gNext = c.next;
    WinRecordAt(kWinRecCurrent)->recordState = 0;
    EXPECT_EQ(ScreenActionRun(1), c.result);
    EXPECT_EQ(gLog, c.log);
  }
}

// A handler that runs the loop again from inside (as a handler that dispatches codes does) and
// closes its window on the way: the loop goes on with the window that is current then.
Status ReentrantHandler(uint16_t code) {
  gLog.push_back("outer " + std::to_string(code));
  if (code == 1) {
    WinRecordAt(kWinRecCurrent)->action = &LoopHandler;
    EXPECT_EQ(ScreenActionRun(9), kStatusOk);
  }
  return kStatusOk;
}

TEST_F(FieldValTest, TheActionLoopIsReenteredFromAHandlerAndRereadsTheWindow) {
  OpenRegistry();
  ASSERT_EQ(ScreenActionSet(&ReentrantHandler, &LoopKeys, nullptr), kStatusOk);
  gLog.clear();
  gAnswers.clear();
  gNext = {{1, 3}};
  EXPECT_EQ(ScreenActionRun(1), kStatusOk);
  // The second pass uses the handler installed meanwhile.
  EXPECT_EQ(gLog, (std::vector<std::string>{"outer 1", "action 9", "keys 0>1 9", "keys 0>1 1", "action 3", "keys 1>3 3"}));
  // A locked window goes to the field engine, which knows no code 9.
  WinRecordAt(kWinRecCurrent)->flags |= WinRecFlag::kLocked;
  gLog.clear();
  EXPECT_EQ(ScreenActionRun(9), kStatusNotHandled);
  EXPECT_TRUE(gLog.empty());
}

struct FilterCase {
  uint8_t before, after;
  KeyCode code;
  uint16_t scrStat;
  KeyCode result;
};

KeyCode MantFilter(uint8_t, uint8_t, KeyCode code) { return code == 50 ? 27 : static_cast<KeyCode>(code + 100); }

TEST_F(FieldValTest, TheNavigationKeyFilterChoosesTheNextCodeByTheStates) {
  Open("LINES,1,80,24", kFixtures.c_str());
  gScreensDoors.mantKeyFilter = &MantFilter;
  const KeyCode none = kKeyCodeNone, nxt = KeyCodeMake(kActVerb, 5);
  const FilterCase cases[] = {
      {1, 0, 7, 0, 34},    {1, 2, 7, 0, 34},    {2, 1, 7, 0, 33},   {1, 1, 7, 0, 107},
      {2, 3, nxt, 0, none}, {2, 3, 7, 0, 41},   {2, 3, 41, 0, 141}, {4, 5, 7, 0, 36},
      {2, 4, 7, 0, 41},    {2, 4, 7, 32, none},
      // Entering the lines: forward to the next line (37 once past them), backward to the previous.
      {3, 4, 1, 0, 35},    {3, 4, 1, 32, 37},   {5, 4, 2, 0, 37},   {3, 4, 31, 0, 35},
      {5, 4, 32, 0, 37},   {2, 4, 41, 0, 35},   {3, 4, 9, 0, none},
      // Moving inside a line changes no line: the row keeps the values being typed.
      {4, 4, 1, 0, none},  {4, 4, 1, 32, none}, {4, 4, 2, 0, none}, {4, 4, 32, 0, none},
      {4, 4, 41, 0, none}, {4, 4, 9, 0, none},  {4, 4, 35, 0, none},
      {3, 3, 50, 0, none},  // the maintenance filter's 27 stops
      {6, 6, 7, 0, 107},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + ">" + std::to_string(c.after) + " code " + std::to_string(c.code));
    VarSysSet(kSysScrStat, static_cast<int16_t>(c.scrStat));
    EXPECT_EQ(GridKeyFilter(c.before, c.after, c.code), c.result);
  }
  // A line change in the lines: down from the first line field, else up, and the bit is spent.
  for (const auto& [current, expected] : std::vector<std::pair<uint16_t, KeyCode>>{{2, 31}, {4, 32}}) {
    WinRecordAt(kWinRecCurrent)->currentField = current;
    VarSysSet(kSysScrStat, kScrStatLineChange);
    EXPECT_EQ(GridKeyFilter(4, 4, 9), expected);
    EXPECT_FALSE(VarSysTest(kSysScrStat, kScrStatLineChange));
  }
}

// Refreshing ------------------------------------------------------------------------------------

TEST_F(FieldValTest, AChangeSpreadsThroughTheUpdateChainOnceEachAndStopsAtTheCycle) {
  Open("CHAIN,1,80,24", kFixtures.c_str());
  ASSERT_EQ(ExpExecStmt(P("PA#=0;PB#=0;PC#=0;GB#=0;GC#=0")), kStatusOk);
  TypeInto(1, "x");
  EXPECT_EQ(Shown(2), "x");
  EXPECT_EQ(Shown(3), "x");
  // A ran its PERFORM$; B was refreshed and ran its own; C, reached through B, was refreshed
  // once without running one; the cycle back to A refreshed nothing.
  EXPECT_EQ(Num("PA#"), 100);
  EXPECT_EQ(Num("PB#"), 100);
  EXPECT_EQ(Num("PC#"), 0);
  EXPECT_EQ(Num("GB#"), 100);
  EXPECT_EQ(Num("GC#"), 100);
  // The same value again changes nothing and runs nothing; forced, it runs again.
  EXPECT_EQ(ScreenFieldSet(kRefreshLoad, 1, P("x")), kStatusOk);
  EXPECT_EQ(Num("PA#"), 100);
  EXPECT_EQ(ScreenFieldSet(kRefreshLoad | kRefreshForce, 1, P("x")), kStatusOk);
  EXPECT_EQ(Num("PA#"), 200);
  EXPECT_EQ(Num("GB#"), 200);
}

TEST_F(FieldValTest, AnAlarmThatCannotBeEvaluatedHoldsTheCursorToo) {
  Open("CHAIN,1,80,24", kFixtures.c_str());
  ASSERT_EQ(ScreenFieldCurrentSet(3), kStatusOk);  // A has no alarm
  EXPECT_GE(ScreenFieldCurrentSet(4), kStatusFatal);  // C's is no expression
  EXPECT_EQ(WinCurrent().currentField, 3);
  EXPECT_EQ(VarSysGet(kSysCurEdFld), 4);
  EXPECT_EQ(ScreenFieldCurrentSet(2), kStatusOk);  // backwards nothing is asked
  EXPECT_EQ(WinCurrent().currentField, 2);
}

TEST_F(FieldValTest, APageKeyRefreshesTheFieldsAFieldUpdates) {
  Open("CHAIN,1,80,24", kFixtures.c_str());
  ASSERT_EQ(ExpExecStmt(P("PA#=0;PB#=0;PC#=0;GB#=0;GC#=0")), kStatusOk);
  ASSERT_EQ(ScreenFieldStore(1, P("p")), kStatusOk);
  struct Case {
    uint16_t lastKey;
    uint16_t field;
    Status result;
    int64_t performs;  // PA# afterwards, in hundredths
  };
  const Case cases[] = {
      {kKeyTab, 1, kStatusUndefinedWarning, 0},   // not a page key
      {kKeyPgDn, 4, kStatusUndefinedWarning, 0},  // D updates nothing
      {kKeyPgDn, 1, kStatusOk, 100},
      {kKeyPgUp, 1, kStatusOk, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lastKey) + " on " + std::to_string(c.field));
    VarSysSet(kSysLastKey, static_cast<int16_t>(c.lastKey));
    EXPECT_EQ(ScreenFieldPageUpdate(c.field), c.result);
    EXPECT_EQ(Num("PA#"), c.performs);
    EXPECT_FALSE(VarSysTest(kSysScrStat, kScrStatPageUpdate));  // only while it runs
  }
  EXPECT_EQ(Shown(2), "p");
}

TEST_F(FieldValTest, SavedValuesAndValuesAreCopiedFieldByField) {
  Open("CHAIN,1,80,24", kFixtures.c_str());
  for (uint16_t n = 1; n <= 4; ++n) ASSERT_EQ(ScreenFieldStore(n, P(std::string(1, static_cast<char>('a' + n - 1)))), kStatusOk);
  ASSERT_EQ(ScreenBuffersCopy(kRefreshWriteBack, 2, 3), kStatusOk);  // values into saved, fields 2 and 3
  for (uint16_t n = 1; n <= 4; ++n) ASSERT_EQ(ScreenFieldStore(n, P("z")), kStatusOk);
  ASSERT_EQ(ScreenBuffersCopy(0, 1, -1), kStatusOk);  // all back from the saved values
  EXPECT_EQ(Trim(Value(1)), "");
  EXPECT_EQ(Trim(Value(2)), "b");
  EXPECT_EQ(Trim(Value(3)), "c");
  EXPECT_EQ(Trim(Value(4)), "");
}

TEST_F(FieldValTest, ClearingEmptiesTheFieldsAndTheirRecordFields) {
  OpenRegistry();
  TypeInto(kEntry, "3");
  TypeInto(kOper, "VEN");
  ASSERT_EQ(Trim(Record("OPER")), "VEN");
  ASSERT_EQ(ScreenFieldRangeRefresh(kRefreshClearAll, 1, -1), kStatusOk);
  for (uint16_t n : {kEntry, kOper, kName}) EXPECT_EQ(Shown(n), "") << n;
  EXPECT_EQ(Trim(Record("OPER")), "");
  EXPECT_EQ(Trim(Record("ENTRY")), "");
  // Loading takes the record back into the fields.
  ASSERT_EQ(BufFieldSet(kRegistry, DictFieldByName(kRegistry, P("OPER")), P("COM")), kStatusOk);
  ASSERT_EQ(ScreenFieldRangeRefresh(kRefreshLoad, kOper, kOper), kStatusOk);
  EXPECT_EQ(Shown(kOper), "COM");
  EXPECT_EQ(Shown(kName), "Operaci\xF3n COM");
}

TEST_F(FieldValTest, AnAssignExpressionThatFailsNamesTheFieldInTheIncidents) {
  Open("CHAIN,1,80,24", kFixtures.c_str());
  // D's ASSIGN$ is no expression.
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair got = ScreenFieldGet(kRefreshAssign, 4);
  ASSERT_TRUE(StrIsStatus(got));
  EXPECT_GE(StrStatus(got), kStatusFatal);
  EXPECT_EQ(Incidents(), "Parametros incorrectos para campo de pantalla4\r\n (1+)");
  EXPECT_EQ(ScreenFieldRangeRefresh(kRefreshAssign, 1, -1), StrStatus(got));  // the refresh stops
  TmpMark(m);
}

// Expressions and buffers ----------------------------------------------------------------------

TEST_F(FieldValTest, ExpressionsReadAndWriteFieldsByTheirNames) {
  OpenRegistry();
  VarSysSet(kSysPrecis, 2);
  ASSERT_EQ(ExpExecStmt(P("_BASE#=10.5;_ENTRY#=7;_OPER$='COM'")), kStatusOk);
  EXPECT_EQ(Trim(Value(kBase)), "10.5");
  EXPECT_EQ(Trim(Value(kEntry)), "7");
  EXPECT_EQ(Trim(Value(kOper)), "COM");
  EXPECT_EQ(ExpEvalNum(P("_BASE#*2")), 2100);
  // Mode 2 reads the saved value.
  ScreenFieldDef oper = ScreenFieldAt(kOper);
  std::memcpy(WinRecordAt(kWinRecCurrent)->savedValues + oper.valueOffset, "VEN", 3);
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ScreenFieldVarHook(P("_OK#"), kHookVarRead)), "0");  // a blank logical reads as 0
  EXPECT_EQ(S(ScreenFieldVarHook(P("_OPER$"), kHookVarReadOld)), "VEN");
  EXPECT_EQ(StrStatus(ScreenFieldVarHook(P("_NONE$"), kHookVarRead)), kStatusDataError);
  TmpMark(m);
}

TEST_F(FieldValTest, TheBufferStackGivesBackWhatWasPushed) {
  OpenRegistry();
  const uint16_t before = DynStrCount(kSlotScreenSaved);
  ASSERT_EQ(ScreenBufferOp(kBufOpBoundary), kStatusOk);
  ASSERT_EQ(ScreenBufferOp(kBufValues | kBufOpPush), kStatusOk);
  ASSERT_EQ(ScreenBufferOp(kBufOpUnwind), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotScreenSaved), before);

  ASSERT_EQ(ScreenFieldSet(kRefreshLoad, kOper, P("VEN")), kStatusOk);
  ASSERT_EQ(ScreenBufferOp(kBufValues | kBufOpPush), kStatusOk);
  ASSERT_EQ(ScreenFieldSet(kRefreshLoad, kOper, P("COM")), kStatusOk);
  EXPECT_EQ(ScreenBufferOp(kBufValues | kBufOpPop), before);
  EXPECT_EQ(Trim(Value(kOper)), "VEN");
  EXPECT_EQ(ScreenBufferOp(kBufOpNothing), 0xFFFF);

  // The record copy loads from and stores into the record buffer.
  ASSERT_EQ(ScreenBufferOp(kBufRecord | kBufOpLoad), kStatusOk);
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  ASSERT_NE(w->record, nullptr);
  StrPair current = BufGet(kRegistry, 1);
  ASSERT_FALSE(StrIsStatus(current));
  EXPECT_EQ(std::string(w->record, current.len), S(current));
  ASSERT_EQ(BufFieldSet(kRegistry, DictFieldByName(kRegistry, P("OPER")), P("ABC")), kStatusOk);
  ASSERT_EQ(ScreenBufferOp(kBufRecord | kBufOpStore), kStatusOk);
  EXPECT_EQ(Trim(Record("OPER")), "COM");
}

constexpr Status kAnyError = 0xFFFF;  // any status of 128 and above
struct AlarmCase {
  const char* text;
  Status status;
  const char* incidents;  // null: not checked
};

TEST_F(FieldValTest, AnAlarmIsAConditionWithAnOptionalMessageFirst) {
  OpenRegistry();
  const AlarmCase cases[] = {
      {"", kStatusOk, nullptr},
      {"1", kStatusOk, nullptr},
      {"'Importe negativo';1", kStatusOk, nullptr},
      {"0", kStatusAlarmFailed, ""},
      {"'Importe negativo';0", kStatusAlarmFailed, "Importe negativo"},
      {"\"Total [_OPER$]\";0", kStatusAlarmFailed, "Total VEN"},  // the message is expanded
      {"1+", kAnyError, nullptr},  // an expression that does not parse is its error
  };
  ASSERT_EQ(ScreenFieldSet(kRefreshLoad, kOper, P("VEN")), kStatusOk);
  for (const AlarmCase& c : cases) {
    SCOPED_TRACE(c.text);
    ErrIncidentNote(kStatusOk, P("antes"), false);
    Status s = ScreenAlarmEval(P(c.text));
    if (c.status == kAnyError) {
      EXPECT_GE(s, kStatusFatal);
    } else {
      EXPECT_EQ(s, c.status);
    }
    if (c.incidents != nullptr) {
      EXPECT_EQ(Incidents(), c.incidents);
    }
  }
}

TEST_F(FieldValTest, AConditionJoinsTheItemsOfTheFieldsThatHoldAValue) {
  OpenRegistry();
  ASSERT_EQ(ScreenFieldSet(kRefreshLoad, kEntry, P("4")), kStatusOk);
  ASSERT_EQ(ScreenFieldSet(kRefreshLoad, kOper, P("O'B")), kStatusOk);
  uint16_t m = TmpMark(kTmpCurrent);
  // Date is blank, so its item goes; items past the fields always stay.
  StrPair cond = ScreenCondJoin(P("DATE{6}>'2026',ENTRY{6}==[_ENTRY#],OPER{6}==[_OPER$],1,2,3,4,5,6,7"), 18);
  EXPECT_EQ(S(cond), "ENTRY{6}==4&&OPER{6}==\"O'B\"&&2&&7");  // the PERFORM$ filled the name (5)
  TmpMark(m);
}

// The same screen in a terminal -------------------------------------------------------------------

// The registry screen run by a small program in a tmux pane of 80 by 24, typed into as a user
// does; the pane is compared with what the user must see (fixtures written once with
// VN_RENDER_WRITE set, and read by eye).
class FieldTmuxTest : public vntest::TmuxTest<> {
 protected:
  // The caption carries today's date and the folder: it is checked apart, the rest compared.
  void Expect(const std::string& name, std::string pane) {
    const size_t eol = pane.find('\n');
    ASSERT_NE(eol, std::string::npos);
    EXPECT_NE(pane.substr(0, eol).find(" Registro  |  "), std::string::npos) << pane;
    pane = pane.substr(eol + 1);
    EXPECT_EQ(pane, vntest::PaneFixture("fieldval", name, pane));
  }
};

TEST_F(FieldTmuxTest, AUserTypesARegistryRecordAndTabsThroughItsFields) {
  Type(std::string(VN_FIELDDEMO) + " " + kApp);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Conforme")) << Pane();
  // A date typed with slashes shows in the short form once left.
  Type("3/1/25");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("03-01-25")) << Pane();
  // An entry of 0 is refused: the message in a box, the cursor stays.
  Type("0");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Asiento no v\u00E1lido")) << Pane();
  Expect("refused-80x24.txt", SettledPane());
  Keys({"Enter"});
  Keys({"BSpace"});
  Type("42");
  Keys({"Tab"});
  // The operation fills the name through its PERFORM$.
  Type("VEN");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Operaci\u00F3n VEN")) << Pane();
  Type("27");
  Keys({"Tab", "Tab"});
  // The amounts refresh the total; Tab passes over it to the last field.
  Type("100,25");
  Keys({"Tab"});
  Type("21");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("121,25")) << Pane();
  Type("s");
  Keys({"BTab"});
  ASSERT_TRUE(WaitFor("Conforme   S")) << Pane();
  Expect("typed-80x24.txt", SettledPane());
}

TEST_F(FieldTmuxTest, AUserPicksTheOperationFromTheChoiceWindowAndEscLeavesTheScreen) {
  Type(std::string(VN_FIELDDEMO) + " " + kApp);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Conforme")) << Pane();
  Type("3/1/25");
  Keys({"Tab"});
  Type("42");
  Keys({"Tab"});
  // F4 in the operation field offers the operations below it.
  Keys({"F4"});
  ASSERT_TRUE(WaitFor("GAS")) << Pane();
  Expect("offered-80x24.txt", SettledPane());
  // "n" finds NOM; Enter picks it, and its PERFORM$ names the record.
  Type("n");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Operaci\u00F3n NOM")) << Pane();
  Expect("picked-80x24.txt", SettledPane());
  // Esc closes the choice window only: the screen stays, the field keeps its value.
  Keys({"F4"});
  ASSERT_TRUE(WaitFor("GAS")) << Pane();
  Keys({"Down", "Escape"});
  ASSERT_TRUE(term_->WaitGone("GAS")) << Pane();
  const std::string after = SettledPane();
  EXPECT_NE(after.find("Conforme"), std::string::npos) << after;
  EXPECT_NE(after.find("Operaci\u00F3n NOM"), std::string::npos) << after;
  // The cursor is back in the field: Tab goes on to the third party, which takes what is typed.
  Keys({"Tab"});
  Type("27");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("27")) << Pane();
  Expect("escaped-80x24.txt", SettledPane());
}

}  // namespace
