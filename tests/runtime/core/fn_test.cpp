// Function calls: codes of the function-name list, registration of natives, how many arguments
// the dispatcher evaluates for each built-in, the argument stack and its fetchers, SQLCHILD's
// level step, and the balance of the argument stack whatever a call does.
#include "runtime/core/fn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

// The pair borrows the characters and holds a 16-bit length, so the text must outlive it. A
// temporary string passed to the overload below lives only to the end of the full expression. That
// overload takes the string's own size, so embedded NULs survive, while this one stops at the
// first NUL.
StrPair P(const char* s) { return StrPair{s, static_cast<uint16_t>(std::strlen(s))}; }
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
std::string S(StrPair p) { return std::string(StrView(p)); }

// What the fake built-in handler saw.
struct Seen {
  uint16_t code = 0;
  uint16_t count = 0;
  std::string args;
  std::vector<std::string> values;  // the arguments, fetched last first
};
Seen gSeen;
int gSideEffects = 0;
int16_t gLevelInside = -1;
int16_t gRowInside = -1;

// Stands in for the built-in handler behind gCoreDoors.fnBuiltinCall: it records the call in gSeen
// and answers the function's own code, so a test can tell from the value alone which function was
// dispatched.
Status FakeBuiltin(const ExpLexState& call, const FnArgKinds& kinds) {
  gSeen = Seen{};
  gSeen.code = call.fnCode;
  gSeen.count = kinds.Count();
  gSeen.args = S(ExpArgsText(call));
  // Runs from the last argument down, because fetching argument n also drops those above it; going
  // upwards would lose the rest after the first fetch.
  for (uint16_t n = kinds.Count(); n >= 1; --n) {
    uint16_t mark = TmpMark(kTmpCurrent);
    // The text "<empty>" is the default for an omitted argument, so it shows up in gSeen.values
    // apart from a real empty string.
    uint16_t kind = FnArgFetch(n, kinds, P("<empty>"), 1);
    std::string v = kind == 1 ? S(TmpTop()) : "#" + std::to_string(TmpTopNumber());
    gSeen.values.insert(gSeen.values.begin(), v);
    // Each fetched value lands on the temporary stack; cutting back to the mark leaves only the
    // result pushed below.
    TmpMark(mark);
  }
  // The result must have the kind the call expects: code 19 goes back as the text "19" for a
  // string function, and as a number for the others.
  if (call.kind & kExpKindString) return StrStatus(TmpPush(P(std::to_string(call.fnCode))));
  return ExpPushInt(static_cast<int16_t>(call.fnCode));
}

// Leaves traces when it is evaluated: a counter, plus the SQL level and row it saw. Writing 99 to
// kSysIer lets the SQLCHILD test prove that the old value comes back.
Status NativeSide(const FnArgKinds&) {
  ++gSideEffects;
  gLevelInside = VarSysGet(kSysSqlStk);
  gRowInside = VarSysGet(kSysCurRow);
  VarSysSet(kSysIer, 99);
  return ExpPushInt(1);
}
Status NativeTakesNothing(const FnArgKinds&) { return ExpPushInt(5); }
Status NativeFails(const FnArgKinds&) { return kStatusDataOutBound; }
// Reports success without pushing a value, so the caller has to supply one.
Status NativePushesNothing(const FnArgKinds&) { return kStatusOk; }
Status NativeDummy(const FnArgKinds&) { return kStatusOk; }

class FnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemSetLimits(512, kMemKeep);
    ASSERT_EQ(VarStoreInit(), kStatusOk);
    ExpInit();
    // Taken after ExpInit, so that TearDown can cut the temporary stack back to the state the test
    // body started from.
    mark_ = TmpMark(kTmpCurrent);
  }
  void TearDown() override {
    // Tests may put FakeBuiltin in this global door; without the restore it would stay in place
    // for the tests that follow.
    gCoreDoors.fnBuiltinCall = saved_;
    TmpMark(mark_);
    VarStoreFree();
  }
  // Evaluates text and answers its value as text ("#<scaled>" for numbers) or "!<status>".
  std::string Eval(const char* text) {
    // The result is copied into a std::string before the stack is cut back to this mark, so
    // nothing returned points into the temporary stack and repeated calls do not pile up values.
    uint16_t mark = TmpMark(kTmpCurrent);
    Status st = ExpEvaluate(P(text));
    std::string out;
    if (st == kExpNumber) out = "#" + std::to_string(TmpTopNumber());
    else if (st == kExpString) out = S(TmpTop());
    else out = "!" + std::to_string(st);
    TmpMark(mark);
    return out;
  }
  uint16_t mark_ = 0;
  // Initialised when the fixture is constructed, before SetUp and the test body, so it holds the
  // handler from before any replacement.
  FnBuiltinCallFn saved_ = gCoreDoors.fnBuiltinCall;
};

// Codes -------------------------------------------------------------------------------------

TEST_F(FnTest, BuiltinCodesArePlacesInTheNameList) {
  struct Code {
    const char* name;
    uint16_t code;
  };
  // Codes count from 1, and 0 means not found. Case is ignored, but the whole name must match:
  // "FN#FLE" does not find "FN#FLEN", and an empty name finds nothing.
  const Code codes[] = {{"_#", 1},       {"FN#FLEN", 2},  {"CHK#", 7},  {"FN$TRIM", 19}, {"fn$trim", 19},
                        {"Chk$", 21},    {"_$", 28},      {"IER", 31},  {"SQLCHILD", 33}, {"X", 0},
                        {"FN$", 0},      {"", 0},         {"_", 0},     {"FN#FLE", 0}};
  for (const Code& c : codes) EXPECT_EQ(FnCode(P(c.name)), c.code) << c.name;
  // The list lives in identity entry 8, NUL-separated.
  StrPair list = DynStrGet(kSlotIdentity, kIdentFunctionNames);
  EXPECT_EQ(StrListCount(list, '\0'), kFnBuiltinCount);
  EXPECT_EQ(S(StrListItem(list, '\0', 12)), "FN$CHNG");
  EXPECT_EQ(S(FnName(23)), "EXEC$");
  // 34 is the first native code, and its name is empty as long as nothing is registered.
  EXPECT_EQ(S(FnName(34)), "");
}

TEST_F(FnTest, RegisterGivesCodes34To49AndRefusesTheSeventeenth) {
  // Sixteen slots follow the 33 built-ins, so Nat0 gets 34 and Nat15 gets 49.
  for (int i = 0; i < kFnNativeSlots; ++i) {
    std::string name = "Nat" + std::to_string(i);
    ASSERT_EQ(FnRegister(P(name), &NativeDummy), kStatusOk) << name;
    EXPECT_EQ(FnCode(P(name)), kFnNativeFirst + i);
  }
  // The refused registration must leave the list untouched; a name added without a slot would get
  // code 50, which no native can answer.
  std::string before = S(DynStrGet(kSlotIdentity, kIdentFunctionNames));
  EXPECT_EQ(FnRegister(P("Nat16"), &NativeDummy), kStatusDataOutBound);
  EXPECT_EQ(S(DynStrGet(kSlotIdentity, kIdentFunctionNames)), before);
  EXPECT_EQ(FnCode(P("Nat16")), 0);
  EXPECT_EQ(S(FnName(49)), "Nat15");
}

// Codes come from the list as it is now: a list dropped and made anew, or one written in the
// identity slot directly, answers by its own places.
TEST_F(FnTest, CodesFollowTheListWhateverChangedIt) {
  ASSERT_EQ(FnRegister(P("Later"), &NativeDummy), kStatusOk);
  EXPECT_EQ(FnCode(P("Later")), kFnNativeFirst);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentFunctionNames, kStrEmpty), kStatusOk);
  EXPECT_EQ(FnCode(P("Later")), 0);  // the list made anew holds the built-ins only
  EXPECT_EQ(FnCode(P("IER")), kFnIer);
  // The explicit length 6 keeps the NUL between the two names. The list now has two entries, so
  // IER moves from 31 to 1, "_#" from 1 to 2, and FN$TRIM is gone.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentFunctionNames, P(std::string("IER\0_#", 6))), kStatusOk);
  EXPECT_EQ(FnCode(P("ier")), 1);
  EXPECT_EQ(FnCode(P("_#")), 2);
  EXPECT_EQ(FnCode(P("FN$TRIM")), 0);
  // A change of another identity entry leaves the codes as they are.
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentTitle, P("title")), kStatusOk);
  EXPECT_EQ(FnCode(P("_#")), 2);
}

TEST_F(FnTest, RegisterRefusesNamesThatCouldNeverBeCalled) {
  // Lookup gives the first match and ignores case, so a name equal to a built-in, in whatever
  // case, would always reach the built-in. An empty name cannot be looked up, and one with a NUL
  // would split into two list entries.
  EXPECT_EQ(FnRegister(P("FN$TRIM"), &NativeDummy), kStatusDataError);
  EXPECT_EQ(FnRegister(P("ier"), &NativeDummy), kStatusDataError);
  EXPECT_EQ(FnRegister(P(""), &NativeDummy), kStatusDataError);
  EXPECT_EQ(FnRegister(P(std::string("A\0B", 3)), &NativeDummy), kStatusDataError);
  ASSERT_EQ(FnRegister(P("Once"), &NativeDummy), kStatusOk);
  EXPECT_EQ(FnRegister(P("Once"), &NativeDummy), kStatusDataError);
  // The refused duplicate leaves the first registration with its code.
  EXPECT_EQ(FnCode(P("Once")), kFnNativeFirst);
}

TEST_F(FnTest, EmptyNativeSlotIs147) {
  FnArgKinds kinds{};
  // 40 lies within the native range but has nothing registered, while 50 is past the last slot;
  // both must give a status instead of a call through an empty pointer.
  EXPECT_EQ(FnNativeCall(40, kinds), kStatusSyntaxError);
  EXPECT_EQ(FnNativeCall(50, kinds), kStatusSyntaxError);
}

// Dispatch -------------------------------------------------------------------------------------

TEST_F(FnTest, DispatchEvaluatesAsManyArgumentsAsEachBuiltinTakes) {
  gCoreDoors.fnBuiltinCall = &FakeBuiltin;
  ASSERT_EQ(FnRegister(P("SIDE"), &NativeSide), kStatusOk);
  struct Row {
    const char* text;
    uint16_t code;
    uint16_t count;
  };
  // SIDE() stands where the function must not evaluate, so a dispatcher that takes one argument
  // too many raises gSideEffects. FN$PARM is given 18 arguments and stops at 16, and "_$(;)"
  // counts two although both are empty.
  const Row rows[] = {
      {"FN$MIDS('abc';2;1)", kFnMids, 3},
      {"FN#ACUM(X;I;1;SIDE())", kFnAcumLoop, 0},
      {"FN$FLDS(A{f};SIDE())", kFnFlds, 0},
      {"CHK#(1;SIDE();SIDE())", kFnChkNum, 1},
      {"CHK$(0;SIDE())", kFnChkStr, 1},
      {"EXP$('$1_';SIDE())", kFnExpText, 1},
      {"FILEREL(1;2;3;4;SIDE())", kFnFileRel, 4},
      {"FN$PARM(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18)", kFnParmStr, 16},
      {"ENVRON$()", kFnEnvron, 0},
      {"_$(;)", kFnSlot, 2},
  };
  for (const Row& r : rows) {
    gSideEffects = 0;
    // A '$' in the name marks a text result. CHK# has code 7 and answers the number 7, seen scaled
    // by two decimals as "#700"; a text function answers its bare code.
    bool text = std::strchr(S(FnName(r.code)).c_str(), '$') != nullptr;
    EXPECT_EQ(Eval(r.text), text ? std::to_string(r.code) : "#" + std::to_string(r.code * 100)) << r.text;
    EXPECT_EQ(gSeen.code, r.code) << r.text;
    EXPECT_EQ(gSeen.count, r.count) << r.text;
    EXPECT_EQ(gSideEffects, 0) << r.text;  // arguments it does not evaluate never run
    EXPECT_EQ(DynStrCount(kSlotArgs), 0) << r.text;
  }
  // The raw argument text is there for the functions that read it themselves.
  Eval("FN#ACUM(X+1;I;1;10)");
  EXPECT_EQ(gSeen.args, "X+1;I;1;10");
  Eval("FN$MIDS('abc';2+1;;'z')");
  // The second argument arrives evaluated, 2+1 as 3.00, and the omitted third keeps its place, so
  // 'z' is still the fourth.
  EXPECT_EQ(gSeen.values, (std::vector<std::string>{"abc", "#300", "<empty>", "z"}));
}

TEST_F(FnTest, UninstalledBuiltinAnswers148NamingIt) {
  gCoreDoors.fnBuiltinCall = saved_;
  ErrSet(2, 0, 0, ErrIncidentNote(0, kStrEmpty, false));
  EXPECT_EQ(Eval("FN$CHRS(65;2)"), "!148");
  EXPECT_NE(S(DynStrGet(kSlotRuntime, kRtIncidents)).find("FN$CHRS()"), std::string::npos);
  EXPECT_EQ(DynStrCount(kSlotArgs), 0);
}

TEST_F(FnTest, HandlerWithoutResultGivesTheEmptyValueOfItsKind) {
  ASSERT_EQ(FnRegister(P("NOTHING"), &NativePushesNothing), kStatusOk);
  ASSERT_EQ(FnRegister(P("NOTHING$"), &NativePushesNothing), kStatusOk);
  // The missing number counts as 0, so the sum is 2.00; the '$' in the second name makes the
  // missing value an empty text instead.
  EXPECT_EQ(Eval("NOTHING()+2"), "#200");
  EXPECT_EQ(Eval("NOTHING$()+'x'"), "x");
}

TEST_F(FnTest, ArgumentStackIsCutBackAfterEveryCall) {
  ASSERT_EQ(FnRegister(P("NONE"), &NativeTakesNothing), kStatusOk);
  ASSERT_EQ(FnRegister(P("FAILS"), &NativeFails), kStatusOk);
  // An entry that belongs to no call: each call must cut back to its own base, and one that
  // cleared the whole stack would lose it.
  ASSERT_EQ(DynStrPush(kSlotArgs, P("below")), kStatusOk);
  EXPECT_EQ(Eval("NONE(1;'two';3)"), "#500");
  // The inner calls run while the outer one is collecting its arguments, so they may remove only
  // their own. The outer call gives 5, doubled to 10.00.
  EXPECT_EQ(Eval("NONE(NONE(1;2);NONE(3))*2"), "#1000");
  EXPECT_EQ(Eval("FAILS(1;2)"), "!168");
  // The first argument is already pushed when the second fails, so the error path has to cut the
  // stack back too.
  EXPECT_EQ(Eval("NONE(1;FAILS(2);3)"), "!168");
  EXPECT_EQ(Eval("NONE(1;2+'x')"), "!128");
  EXPECT_EQ(DynStrCount(kSlotArgs), 1);
  EXPECT_EQ(S(DynStrTop(kSlotArgs)), "below");
}

// SQLCHILD ----------------------------------------------------------------------------------------

TEST_F(FnTest, SqlChildEvaluatesOneLevelDeeperAndRestores) {
  ASSERT_EQ(FnRegister(P("SIDE"), &NativeSide), kStatusOk);
  // From level 6 the arguments run at level 7 with row 0. SIDE() sets kSysIer to 99 on the way,
  // yet level, row and kSysIer must read 6, 12 and 3 afterwards.
  VarSysSet(kSysSqlStk, 6);
  VarSysSet(kSysCurRow, 12);
  VarSysSet(kSysIer, 3);
  gSideEffects = 0;
  EXPECT_EQ(Eval("SQLCHILD(SIDE();SIDE())"), "#0");
  EXPECT_EQ(gSideEffects, 2);
  EXPECT_EQ(gLevelInside, 7);
  EXPECT_EQ(gRowInside, 0);
  EXPECT_EQ(VarSysGet(kSysSqlStk), 6);
  EXPECT_EQ(VarSysGet(kSysCurRow), 12);
  EXPECT_EQ(VarSysGet(kSysIer), 3);
  // Level 7 is the deepest, so the call is refused before an argument runs and the level stays as
  // it was.
  VarSysSet(kSysSqlStk, 7);
  gSideEffects = 0;
  EXPECT_EQ(Eval("SQLCHILD(SIDE())"), "!159");
  EXPECT_EQ(gSideEffects, 0);
  EXPECT_EQ(VarSysGet(kSysSqlStk), 7);
  EXPECT_EQ(DynStrCount(kSlotArgs), 0);
}

// Fetchers ------------------------------------------------------------------------------------------

// Pushes arguments the way FnArgsEval does, for calls made by hand.
FnArgKinds Push(std::initializer_list<std::pair<uint16_t, std::string>> args) {
  FnArgKinds kinds{};
  // The base is the stack height before the first push; argument n is found relative to it, so it
  // must be read before the loop.
  kinds.base = DynStrCount(kSlotArgs);
  uint16_t n = 0;
  for (const auto& [kind, text] : args) {
    DynStrPush(kSlotArgs, P(text));
    kinds.kind[n++] = kind;
  }
  // Two bytes are counted per argument, so three arguments give 6.
  kinds.bytes = static_cast<uint16_t>(n * 2);
  return kinds;
}

// A number travels on the argument stack as the eight raw bytes of its scaled value: 1.5 at two
// decimals is Bin(150).
std::string Bin(int64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

TEST_F(FnTest, ArgsEvalPushesValuesAndTheEmptyMarker) {
  FnArgKinds kinds{};
  kinds.base = DynStrCount(kSlotArgs);
  uint16_t mark = TmpMark(kTmpCurrent);
  ExpLexState s = ExpLexStart(P("1.5;'a'+'b';;''"));
  ASSERT_EQ(FnArgsEval(StrPair{s.text, s.length}, kFnMaxArgs, &kinds), kStatusOk);
  // Cutting the temporary stack does no harm here, since the evaluated arguments already sit on
  // the argument stack.
  TmpMark(mark);
  ASSERT_EQ(kinds.Count(), 4);
  EXPECT_EQ(kinds.kind[0], 0);
  EXPECT_EQ(kinds.kind[1], 1);
  EXPECT_EQ(kinds.kind[3], 1);
  EXPECT_EQ(S(DynStrGet(kSlotArgs, 0)), Bin(150));
  EXPECT_EQ(S(DynStrGet(kSlotArgs, 1)), "ab");
  // The marker keeps an omitted argument apart from a written '', which is pushed with no
  // characters; the fetchers need the difference to know when to use the default.
  EXPECT_EQ(S(DynStrGet(kSlotArgs, 2)), std::string(1, kFnEmptyMarker));
  EXPECT_EQ(S(DynStrGet(kSlotArgs, 3)), "");
  // Popped, the marker is the empty text.
  EXPECT_EQ(S(FnArgPop()), "");
  EXPECT_EQ(S(FnArgPop()), "");
  EXPECT_EQ(S(FnArgPop()), "ab");
  // A trailing separator leaves an empty last argument; an empty text has none.
  kinds.base = DynStrCount(kSlotArgs);
  EXPECT_EQ(FnArgsEval(P("1;"), kFnMaxArgs, &kinds), kStatusOk);
  EXPECT_EQ(kinds.Count(), 2);
  EXPECT_EQ(FnArgsEval(P(""), kFnMaxArgs, &kinds), kStatusOk);
  EXPECT_EQ(kinds.Count(), 0);
  DynStrPopTo(kSlotArgs, 0);
}

TEST_F(FnTest, FetchTakesArgumentNAndDropsThoseAboveIt) {
  FnArgKinds kinds = Push({{0, Bin(250)}, {1, "two"}, {0, Bin(-350)}});
  int16_t v = 0;
  // Fetching the first of three drops the two above it as well, so the stack is empty and the
  // later fetch of argument 3 finds nothing, although the kinds still list it.
  EXPECT_EQ(FnArgInt(1, kinds, 9, &v), kStatusOk);
  EXPECT_EQ(v, 3);  // 2.5 rounds away from zero
  EXPECT_EQ(DynStrCount(kSlotArgs), 0);
  // Taken or missing arguments give the default.
  EXPECT_EQ(FnArgInt(3, kinds, 9, &v), kStatusOk);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(FnArgInt(4, kinds, -2, &v), kStatusOk);
  EXPECT_EQ(v, -2);
}

// A missing argument answers its default whatever the scale in force, at the ends of the range,
// and leaves both stacks as they were.
TEST_F(FnTest, MissingArgumentsAnswerTheirDefaultAtEveryScale) {
  // Defaults are whole numbers, not scaled ones: 9 must come back as 9 with 0, 2 or 4 decimals,
  // and both ends of the 16-bit range must pass unchanged.
  const int16_t defaults[] = {0, 1, -1, 9, -2, 32767, -32768};
  for (int precis : {0, 2, 4}) {
    VarSysSet(kSysPrecis, precis);
    FnArgKinds kinds = Push({{0, Bin(250)}});
    const uint16_t args = DynStrCount(kSlotArgs);
    const uint16_t mark = TmpMark(kTmpCurrent);
    for (int16_t def : defaults) {
      // With one argument pushed, 0 lies below the first, 2 is just past the last and 5 is well
      // beyond it.
      for (uint16_t n : {uint16_t{0}, uint16_t{2}, uint16_t{5}}) {
        // 123 is not among the defaults, so an output left unwritten would show.
        int16_t v = 123;
        EXPECT_EQ(FnArgInt(n, kinds, def, &v), kStatusOk) << precis << " " << def << " " << n;
        EXPECT_EQ(v, def) << precis << " " << def << " " << n;
        EXPECT_EQ(TmpMark(kTmpCurrent), mark) << precis << " " << def << " " << n;
        EXPECT_EQ(DynStrCount(kSlotArgs), args) << precis << " " << def << " " << n;
      }
    }
    DynStrPopTo(kSlotArgs, 0);
  }
  // The scaled numbers in the other tests, such as "#200" for 2, count on two decimals.
  VarSysSet(kSysPrecis, 2);
}

TEST_F(FnTest, FetchersCheckKindsAndRanges) {
  // Fetched from 4 down to 1, as each fetch drops what lies above. The marker gives the default
  // 11, and 7000000 is 70000.00, beyond the 32767 a 16-bit integer can hold.
  FnArgKinds kinds = Push({{1, "txt"}, {0, Bin(-350)}, {0, Bin(7000000)}, {0, std::string(1, kFnEmptyMarker)}});
  int16_t v = 0;
  StrPair t;
  EXPECT_EQ(FnArgInt(4, kinds, 11, &v), kStatusOk);
  EXPECT_EQ(v, 11);
  EXPECT_EQ(FnArgInt(3, kinds, 0, &v), kStatusDataOutBound);
  // Kinds are not converted: a number asked for as text is an error, and so is a text asked for as
  // a number.
  EXPECT_EQ(FnArgStr(2, kinds, kStrEmpty, &t), kStatusIncompatibleTypes);
  EXPECT_EQ(FnArgInt(1, kinds, 0, &v), kStatusIncompatibleTypes);
  // Failed fetches take their arguments off the stack too.
  EXPECT_EQ(DynStrCount(kSlotArgs), 0);
  kinds = Push({{1, "txt"}, {0, Bin(-350)}});
  EXPECT_EQ(FnArgInt(2, kinds, 0, &v), kStatusOk);
  EXPECT_EQ(v, -4);
  EXPECT_EQ(FnArgStr(1, kinds, kStrEmpty, &t), kStatusOk);
  EXPECT_EQ(S(t), "txt");
  // The check reads the count from the kinds, not the stack, so it still sees two arguments after
  // the fetches above. Two fits 2 to 2, is too few for 3 to 4 and too many for 0 to 1.
  EXPECT_EQ(FnArgCheck(2, 2, kinds), kStatusOk);
  EXPECT_EQ(FnArgCheck(3, 4, kinds), kStatusSyntaxError);
  EXPECT_EQ(FnArgCheck(0, 1, kinds), kStatusSyntaxError);
}

TEST_F(FnTest, ArgsGetFillsBothArrays) {
  FnArgKinds kinds = Push({{0, Bin(100)}, {1, "b"}, {0, std::string(1, kFnEmptyMarker)}, {1, "d"}});
  // Filled with -1 so that the 0 written for the omitted third argument can be told from an
  // untouched place.
  int16_t ints[4] = {-1, -1, -1, -1};
  StrPair texts[4] = {};
  ASSERT_EQ(FnArgsGet(kinds, ints, texts, 4), kStatusOk);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(S(texts[1]), "b");
  EXPECT_EQ(ints[2], 0);
  EXPECT_EQ(S(texts[3]), "d");
  EXPECT_EQ(DynStrCount(kSlotArgs), 0);

  kinds = Push({{1, "only"}, {0, std::string(1, kFnEmptyMarker)}});
  StrPair only[2] = {};
  ASSERT_EQ(FnArgsGet(kinds, nullptr, only, 2), kStatusOk);  // the empty one goes to the texts
  EXPECT_EQ(S(only[0]), "only");
  EXPECT_EQ(S(only[1]), "");

  kinds = Push({{0, Bin(100)}, {0, Bin(200)}});
  // Two arguments do not fit arrays of one, and in the next call numbers have no array to go to.
  EXPECT_EQ(FnArgsGet(kinds, ints, texts, 1), kStatusSyntaxError);
  EXPECT_EQ(FnArgsGet(kinds, nullptr, texts, 2), kStatusSyntaxError);
  DynStrPopTo(kSlotArgs, 0);
}

TEST_F(FnTest, TheVariableStorePopsStringsThroughTheArgumentApi) {
  // DIM of a string array takes its element from the argument stack; an empty marker is "".
  ASSERT_EQ(DynStrPush(kSlotArgs, P("abc")), kStatusOk);
  // The variable store reaches the argument stack through this door, so the door must hold
  // FnArgPop itself, which turns the marker into an empty text.
  ASSERT_TRUE(gCoreDoors.varArgPop == &FnArgPop);
  StrPair popped = gCoreDoors.varArgPop();
  EXPECT_EQ(S(popped), "abc");
  ASSERT_EQ(DynStrPush(kSlotArgs, P(std::string(1, kFnEmptyMarker))), kStatusOk);
  EXPECT_EQ(S(gCoreDoors.varArgPop()), "");
  EXPECT_EQ(gCoreDoors.varFnCode(P("FN$TRIM")), kFnTrim);
}

}  // namespace
}  // namespace rt
