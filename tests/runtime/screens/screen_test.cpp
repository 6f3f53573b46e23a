// Loaded screens: the lines a screen file gives (codes, bodies, field letters, V fields), its
// malformed lines and limits, the screen built from them and the parameter section (names,
// edit order, widths, flags, slices), and the reading of screen parameters.
#include "runtime/screens/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/screens/cellgeom.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

const std::string kFolder = std::string(VN_FIXTURES_DIR) + "/screen";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

// This is a global because ScreenFileRead takes a plain function for its labels, and such a
// function can carry no state of its own.
std::vector<std::string> gLabels;
// Copies each label body into a std::string, so the list does not depend on how long the text
// behind the StrPair lives.
Status RecordLabel(StrPair body) {
  gLabels.push_back(S(body));
  return kStatusOk;
}

class ScreenTest : public vntest::ScreenTest {
 protected:
  ScreenTest() : vntest::ScreenTest(kFolder) {}
  void SetUp() override {
    vntest::ScreenTest::SetUp();
    // The list outlives a test, so labels left by an earlier one would break the exact comparison
    // in the next.
    gLabels.clear();
  }
  static std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
  // Loads a screen as an open does: the parameter section stacked, the screen file read, the
  // screen built.
  static Status Load(const char* name, int16_t code, uint8_t flags = 0, uint8_t file = 0) {
    // The key is the name followed directly by the code, so CLIENT with code 1 becomes "CLIENT1",
    // the text ScreenFind looks for later.
    std::string key = std::string(name) + std::to_string(code);
    // Takes the current mark of the temporary strings. The end of the function passes it back to
    // release what the load created, so nothing temporary may be returned from here, only the
    // status.
    uint16_t m = TmpMark(kTmpCurrent);
    // The section has to be stacked before the next two steps, because the layout and the build
    // both take their parameters from it.
    ParmLoadOrEmpty(ScreenFileFind(P(name), kModulePpn), kScreenParmLayout, code);
    ScreenLayoutFromParams(80, 24);
    std::vector<ScreenFieldDef> fields(kScreenMaxFields);
    uint16_t count = 0;
    Status s = ScreenFileRead(ScreenFileFind(P(name), kModuleScreen), code, flags, fields.data(),
                              kScreenMaxFields, nullptr, &count);
    // A count of 0 is handed on as kNotFound, which makes the build take its fields from the names
    // in FD$ instead of from screen lines. A failed read skips the build.
    if (s == kStatusOk) s = ScreenBuild(fields.data(), count == 0 ? kNotFound : count, P(key), file, flags);
    // Runs after a failure as well, so that each section stacked above is taken off again and the
    // next load does not find it.
    ParmUnload();
    TmpMark(m);
    return s;
  }
  // A slice is a piece of its screen's parameter text, so it means something only together with
  // that screen. This reads it against the current one: a slice kept from an earlier screen would
  // give the wrong text after another Load.
  static std::string Slice(ScreenSlice s) {
    return S(ScreenTextSlice(static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreen)), s));
  }
};

// Screen files --------------------------------------------------------------------------------------

TEST_F(ScreenTest, ReadsTheFieldLinesOfItsCodeAndHandsOnTheLabels) {
  std::vector<ScreenFieldDef> f(10);
  uint16_t count = 0;
  ASSERT_EQ(ScreenFileRead(P(File("CLIENT.PAN")), 1, 0, f.data(), 10, &RecordLabel, &count), kStatusOk);
  // The second label's literal is split after \xF3 because the following d is itself a hexadecimal
  // digit and would be taken into the escape.
  ASSERT_EQ(count, 5);
  // Lines of code 2 and of the blank code are not read; the last character is not body.
  EXPECT_EQ(gLabels, (std::vector<std::string>{"00101<?>Ficha de clientes", "00302C\xF3" "digo:"}));
  struct Want {
    uint16_t row, column, length, display;
    char type;
    Status status;
  };
  // The date has a length of 10 but a displayWidth of 8. The built screen uses both: 10 becomes
  // the field's width, while its value takes 8 bytes of the value buffer. The V field keeps its
  // letter and a status of its own because its format variable has not been assigned here.
  const Want want[] = {{3, 12, 6, 6, 'A', 0},  {4, 12, 10, 8, 'D', 0}, {5, 12, 8, 8, 'N', 0},
                       {6, 12, 3, 3, 'V', kStatusVariableScreenField}, {7, 75, 20, 20, 'A', 0}};
  for (uint16_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(f[i].row, want[i].row);
    EXPECT_EQ(f[i].column, want[i].column);
    EXPECT_EQ(f[i].length, want[i].length);
    EXPECT_EQ(f[i].displayWidth, want[i].display);
    EXPECT_EQ(f[i].type, want[i].type);
    EXPECT_EQ(f[i].status, want[i].status);
  }
}

TEST_F(ScreenTest, AVFieldTakesTypeAndLengthFromItsFormatVariable) {
  ASSERT_EQ(VarAssign(P("_V3$"), P("N5")), kStatusOk);
  std::vector<ScreenFieldDef> f(10);
  uint16_t count = 0;
  ASSERT_EQ(ScreenFileRead(P(File("CLIENT.PAN")), 1, 0, f.data(), 10, nullptr, &count), kStatusOk);
  // "N5" is split into the letter N and the length 5, and the status that marked the field as
  // unresolved is replaced by kStatusOk.
  EXPECT_EQ(f[3].status, kStatusOk);
  EXPECT_EQ(f[3].type, 'N');
  EXPECT_EQ(f[3].length, 5);
  // Unless the compatibility bit keeps the letter.
  VarSysSetBits(kSysCompat, kCompatNoVarFields, true);
  // _V3$ still holds "N5" and the array still holds the resolved field, so a V here shows that the
  // second read wrote the letter again and ignored the variable.
  ASSERT_EQ(ScreenFileRead(P(File("CLIENT.PAN")), 1, 0, f.data(), 10, nullptr, &count), kStatusOk);
  EXPECT_EQ(f[3].type, 'V');
}

TEST_F(ScreenTest, AMissingFileIsNamedUnlessTheOpenAllowsIt) {
  // Starts at a value no read here gives, so the 0 expected below must have been written by
  // ScreenFileRead.
  uint16_t count = 9;
  EXPECT_EQ(ScreenFileRead(P(File("NONE.PAN")), 1, 0, nullptr, 0, nullptr, &count), kStatusFileNotFound);
  EXPECT_EQ(Incidents(), File("NONE.PAN"));
  EXPECT_EQ(ScreenFileRead(P(File("NONE.PAN")), 1, kScrOpenMissingOk, nullptr, 0, nullptr, &count), kStatusOk);
  EXPECT_EQ(count, 0);
  // Found along the default folders; a name found nowhere comes back as the module file.
  std::string found = S(ScreenFileFind(P("CLIENT"), kModuleScreen));
  EXPECT_GT(found.size(), 10u);
  // The tail "screen\CLIENT.PAN" is 17 characters long. Only that much is compared, because the
  // folders in front of it depend on where the sources lie.
  EXPECT_EQ(found.substr(found.size() - 17), "screen\\CLIENT.PAN");
  EXPECT_EQ(S(ScreenFileFind(P("NONE"), kModulePpn)), "NONE.PPN");
  EXPECT_EQ(S(ScreenFileFind(kStrEmpty, kModulePpn)), "");
}

TEST_F(ScreenTest, AMalformedLineStopsTheReadingAndBecomesTheIncidentsText) {
  struct Case {
    int16_t code;
    uint16_t max;
    Status status;
    uint16_t count;
    const char* line;
  };
  // The count covers the fields completed before the bad line: code 1 has one good field first, so
  // it answers 1. In " 0210312000006X|" 02 is the code and X the type letter. The incidents text
  // is the whole line, with the code and the last character that bodies leave out.
  const Case cases[] = {
      {1, 10, kStatusSyntaxError, 1, " 011031|"},                 // cut short
      {2, 10, kStatusSyntaxError, 0, " 0210312000006X|"},         // no such type letter
      {4, 0, kStatusDataOutBound, 0, " 0410312000006A|"},         // more fields than room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<ScreenFieldDef> f(10);
    uint16_t count = 0;
    // The limit passed is c.max and not the size of the array, so the third case fails on its
    // first field although the array has ten places.
    EXPECT_EQ(ScreenFileRead(P(File("BAD.PAN")), c.code, 0, f.data(), c.max, nullptr, &count), c.status);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Incidents(), c.line);
    // Only the low 16 bits of the error value are compared with the status.
    EXPECT_EQ(ErrGet() & 0xFFFF, c.status);
    ErrSet(2, 0, 0, 0);
  }
}

// Building ------------------------------------------------------------------------------------------

TEST_F(ScreenTest, BuildsFieldsFromTheScreenFileAndItsParameters) {
  ASSERT_EQ(Load("CLIENT", 1), kStatusOk) << Incidents();
  ScreenRecord s = ScreenCurrent();
  ASSERT_EQ(s.fieldCount, 5);
  EXPECT_EQ(S(ScreenRecordKey(s)), "CLIENT1");
  // FD$ comes first in the parameter text.
  EXPECT_EQ(S(ScreenRecordParams(s)).rfind("FD$=\"_COD$,_FEC$,_IMP#,_VAR$,_NOTA$\":", 0), 0u);
  // Field numbers in the record count from 1 in the order of FD$, so 4 is _VAR$, 2 is _FEC$ and 3
  // is _IMP#.
  EXPECT_EQ(s.docTypeField, 4);
  EXPECT_EQ(s.firstLineField, 2);
  EXPECT_EQ(s.lastLineField, 3);
  EXPECT_EQ(s.keymap, 1);
  // Building also makes the screen's keymap the active one in the system variable.
  EXPECT_EQ(VarSysGet(kSysKeyMap), 1);
  EXPECT_EQ(s.attrCount, 4);
  EXPECT_EQ(Slice(s.set), "1;2");
  EXPECT_EQ(Slice(s.ik1), "_COD$,'-'");
  EXPECT_EQ(s.relOpt, kScreenSliceNone);
  // SCREENSIZE$ set the layout the widths are clipped to: 80 columns, left margin 2.
  EXPECT_EQ(WinCellLayoutGet(), (CellLayout{80, 24, 2, 1, 1, 10}));

  struct Want {
    const char* name;
    uint16_t editOrder, width, valueOffset, flags;
  };
  // The edit order is the position in EDIT$, where _COD$ is the second item, and 0 means not
  // edited. Each offset is the sum of the displayWidth values before it: 6, then 6 + 8 = 14, 14 +
  // 8 = 22 and 22 + 3 = 25. Clipping _NOTA$ to 3 columns narrows only what is shown.
  const Want want[] = {
      {"_COD$", 2, 6, 0, kScrFldPlain | kScrFldAlarm | kScrFldEditable},
      {"_FEC$", 0, 10, 6, kScrFldAssign},                        // NOEDIT$; CLEAR$ item 1
      {"_IMP#", 1, 5, 14, kScrFldPlain | kScrFldEditable},       // WIDTHS$ item 5
      {"_VAR$", 4, 3, 22, kScrFldPlain | kScrFldEditable},       // NOEDIT$, but the document-type field
      {"_NOTA$", kScreenEditHidden, 3, 25, kScrFldPlain | kScrFldEditable},  // 80 - 2 - 75 columns left
  };
  for (uint16_t i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    ScreenFieldDef f = ScreenFieldAt(i);
    EXPECT_EQ(Slice(f.fd), want[i - 1].name);
    EXPECT_EQ(f.editOrder, want[i - 1].editOrder);
    EXPECT_EQ(f.width, want[i - 1].width);
    EXPECT_EQ(f.valueOffset, want[i - 1].valueOffset);
    EXPECT_EQ(f.flags, want[i - 1].flags);
  }
  EXPECT_EQ(Slice(ScreenFieldAt(1).alarm), "_COD$<>''");
  EXPECT_EQ(Slice(ScreenFieldAt(2).assign), "FN$DATE");
  // The 20 of _NOTA$ counts in full although its width is 3, so the buffer is 45 bytes long, the
  // last offset of 25 plus 20.
  EXPECT_EQ(s.valueLength, 6 + 8 + 8 + 3 + 20);
  EXPECT_EQ(ScreenFieldAt(4).status, kStatusVariableScreenField);
  // Fields are numbered 1 to 5. A number outside that range still gives a definition back, with
  // the error in its status, so callers must look at the status first.
  EXPECT_EQ(ScreenFieldAt(0).status, kStatusDataOutBound);
  EXPECT_EQ(ScreenFieldAt(6).status, kStatusDataOutBound);
}

TEST_F(ScreenTest, FieldsWithoutNamesGetGeneratedOnes) {
  ASSERT_EQ(Load("CLIENT", 3), kStatusOk) << Incidents();
  // The generated name carries the field's number, and its suffix $ or # tells text from number as
  // in written names.
  EXPECT_EQ(Slice(ScreenFieldAt(1).fd), "_SCRF1$");
  EXPECT_EQ(Slice(ScreenFieldAt(2).fd), "_SCRF2#");
  // Without a screen file an empty definition is only a warning.
  ASSERT_EQ(Load("CLIENT", 5, kScrOpenMissingOk), kStatusOk);
  // Screen 5 has two fields, so 3 is past its end. Opened with kScrOpenMissingOk it answers the
  // warning, where a screen opened without that flag answers kStatusDataOutBound.
  EXPECT_EQ(ScreenFieldAt(3).status, kStatusUndefinedWarning);
}

TEST_F(ScreenTest, PerformAndUpdFieldsComeFromTheFieldsOwnParameter) {
  // No screen lines: the fields are those FD$ names.
  ASSERT_EQ(Load("CLIENT", 5, kScrOpenMissingOk), kStatusOk);
  ASSERT_EQ(ScreenCurrent().fieldCount, 2);
  ScreenFieldDef sum = ScreenFieldAt(1);
  EXPECT_EQ(sum.perform, kScreenSliceNone);
  EXPECT_EQ(Slice(sum.updFields), "_TOT#");
  // Masking with both bits checks in one comparison that the update bit is set and the perform bit
  // is not.
  EXPECT_EQ(sum.flags & (kScrFldPerform | kScrFldUpdFields), kScrFldUpdFields);
  EXPECT_EQ(ScreenFieldAt(2).flags & (kScrFldPerform | kScrFldUpdFields), 0);

  // This load adds a second screen and makes it current, so ScreenFieldAt reads from the new one
  // from here on.
  ASSERT_EQ(Load("CLIENT", 6, kScrOpenMissingOk), kStatusOk);
  ScreenFieldDef a = ScreenFieldAt(1);
  EXPECT_EQ(Slice(a.perform), "CALC(1)");
  EXPECT_EQ(Slice(a.updFields), "_B#,_C#");
  // WINDOWS$ items: a condition after the command, none, and a quoted last item.
  EXPECT_NE(ScreenFieldAt(1).flags & kScrFldWindowCond, 0);
  EXPECT_EQ(ScreenFieldAt(2).flags & kScrFldWindowCond, 0);
  EXPECT_EQ(ScreenFieldAt(3).flags & kScrFldWindowCond, 0);
}

TEST_F(ScreenTest, TheAccountsScreenOfTheSampleIsBoundToItsFile) {
  // The dictionary must be loaded before the screen, since the build binds the fields to file
  // numbers and field numbers that come from it.
  ASSERT_EQ(DictLoad(P(kApp), P("CO"), kStrEmpty), kStatusOk) << Incidents();
  // The sample's screen lies in the application's folder, not among the fixtures, so the search
  // path is moved before Load looks for COACC.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(kApp)), kStatusOk);
  ASSERT_EQ(Load("COACC", 1), kStatusOk) << Incidents();
  ScreenRecord s = ScreenCurrent();
  EXPECT_EQ(s.file, 8);  // FILEDEF$ item field count + 1
  EXPECT_EQ(VarSysGet(kSysCurFil), 8);  // the last file of OPEN$
  ASSERT_EQ(s.fieldCount, 3);
  EXPECT_EQ(s.valueLength, 8 + 40 + 2);
  for (uint16_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    ScreenFieldDef f = ScreenFieldAt(i);
    EXPECT_EQ(f.file, 8);
    // The three screen fields are the file's fields 1 to 3 in the same order.
    EXPECT_EQ(f.field, i);
    EXPECT_NE(f.flags & kScrFldOwnFile, 0);
  }
  EXPECT_EQ(ScreenFieldAt(1).editOrder, 1);
  EXPECT_EQ(ScreenFieldAt(3).editOrder, 0);  // NOEDIT$
}

// Parameters ----------------------------------------------------------------------------------------

TEST_F(ScreenTest, ParameterValuesFallBackToTheBareNameAndToVariables) {
  StrPair text = P("FD$=\"_A$,_B$\":CLIENTES.EDIT$=\"_B$\"");
  // Items count from 1, and -1 asks for the whole list.
  EXPECT_EQ(S(ParmVarValue(kParmFd, 2, text)), "_B$");
  EXPECT_EQ(S(ParmVarValue(kParmFd, -1, text)), "_A$,_B$");
  // Absent: the 4GL variable of that name, '%' left out.
  ASSERT_EQ(VarAssign(P("DOC$"), P("FACT")), kStatusOk);
  // The variable is assigned as INDEX and found for the parameter INDEX%. Its integer value comes
  // back as text.
  ASSERT_EQ(VarAssignInt(P("INDEX"), 3), kStatusOk);
  EXPECT_EQ(S(ParmVarValue(kParmDoc, 0, text)), "FACT");
  EXPECT_EQ(S(ParmVarValue(kParmIndex, 0, text)), "3");
  EXPECT_EQ(S(ParmVarValue(kParmIk1, 0, text)), "");  // names with '(' are not variables
  // A module prefix: the prefixed name first, then the bare one.
  ASSERT_EQ(ParmModuleSet(1, P("CLIENTES")), kStatusOk);
  // The text has EDIT$ only with the CLIENTES prefix and FD$ only without it, so these two lines
  // cover both steps of the search.
  EXPECT_EQ(S(ParmVarValue(kParmEdit, 0, text)), "_B$");
  EXPECT_EQ(S(ParmVarValue(kParmFd, 1, text)), "_A$");
}

TEST_F(ScreenTest, ParametersOfTheCurrentScreen) {
  ASSERT_EQ(Load("CLIENT", 1), kStatusOk);
  EXPECT_EQ(S(ScreenParam(kParmSet, 0)), "1;2");
  EXPECT_EQ(S(ScreenParam(kParmEdit, 2)), "_COD$");
  EXPECT_EQ(S(ScreenParamByName(P("MAXLIN%"))), "40");
  EXPECT_EQ(S(ScreenParamByName(P("NOPE$"))), "");
  ASSERT_EQ(VarAssign(P("_COD$"), P("AB")), kStatusOk);
  // The key is worked out from the slice "_COD$,'-'": the value AB followed by the literal dash
  // gives "AB-". An index that is not defined gives an empty text.
  EXPECT_EQ(S(ScreenKeyText(1)), "AB-");
  EXPECT_EQ(S(ScreenKeyText(2)), "");
}

TEST_F(ScreenTest, CommandListsEndInAConditionUnlessQuoted) {
  struct Case {
    const char* list;
    int16_t n;
    const char* want;
  };
  // -1 asks for the condition, 0 for the commands without it, and 1 or more for one command in
  // capitals. For "a;b;c>1" the last item is the condition, so 0 gives "a;b" and 2 gives "B". A
  // quoted last item stays part of the commands, and a single item is a command.
  const Case cases[] = {
      {"Accept;_A#>0", -1, "_A#>0"}, {"Accept;_A#>0", 0, "Accept"}, {"Accept;_A#>0", 1, "ACCEPT"},
      {"X;'ok'", -1, ""},            {"X;'ok'", 0, "X;'ok'"},        {"Calculator", -1, ""},
      {"Calculator", 0, "Calculator"}, {"a;b;c>1", 0, "a;b"},        {"a;b;c>1", 2, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.n));
    EXPECT_EQ(S(ScreenCmdListItem(P(c.list), c.n)), c.want);
  }
}

// Counters ------------------------------------------------------------------------------------------

TEST_F(ScreenTest, CountersAnswerMinusOneForWhatIsNotThere) {
  EXPECT_EQ(ScreenCounterGet(kScreenCounterScreen), -1);
  EXPECT_EQ(ScreenCounterGet(kScreenCounterScreens), 0);
  // 4 is no counter that exists, and it gets the same -1 as a current screen that is not there.
  EXPECT_EQ(ScreenCounterGet(4), -1);
  ASSERT_EQ(Load("CLIENT", 1), kStatusOk);
  ASSERT_EQ(Load("CLIENT", 3), kStatusOk);
  // The current screen is an index from 0 while the other counter is a total, so after two loads
  // they read 1 and 2.
  EXPECT_EQ(ScreenCounterGet(kScreenCounterScreen), 1);
  EXPECT_EQ(ScreenCounterGet(kScreenCounterScreens), 2);
  EXPECT_EQ(ScreenFind(P("CLIENT1")), 0);
  EXPECT_EQ(ScreenFind(P("CLIENT3")), 1);
  EXPECT_EQ(ScreenFind(P("CLIENT9")), kNotFound);
  // A screen nobody uses goes at its release; the later one moves down.
  ScreenRecordAt(0)->useCount = 1;
  // The use count was set to 1 by hand, as no window holds this screen, so this release is the
  // last one and removes the record.
  ASSERT_EQ(ScreenRelease(0), kStatusOk);
  EXPECT_EQ(ScreenCounterGet(kScreenCounterScreens), 1);
  // CLIENT3 moves from index 1 to 0. Indexes and record pointers held across a release may
  // therefore refer to another screen.
  EXPECT_EQ(ScreenFind(P("CLIENT3")), 0);
  EXPECT_EQ(ScreenRelease(5), kStatusScreenStructError);
}

}  // namespace
