// The error record, the incidents text and the status texts of the status box.
#include "runtime/core/err.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"

namespace {

using rt::StrPair;
using rt::StrView;

// The pair points into s without copying, so s must outlive it. The length is cut to 16 bits,
// which the longest text here, 1500 bytes, fits easily.
StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

// Expected value of ErrGet: the status in the low 16 bits, the module in the high 16.
uint32_t Record(uint16_t status, uint16_t module) { return status | (static_cast<uint32_t>(module) << 16); }

class ErrTest : public ::testing::Test {
 protected:
  // The note is evaluated as an argument, so the incidents text is emptied first. The ErrSet call
  // with flag 2 then clears the record, including anything the note itself might have recorded.
  void SetUp() override {
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::DynStrInit(), rt::kStatusOk);
    rt::ErrSet(2, 0, 0, rt::ErrIncidentNote(0, rt::kStrEmpty, false));
  }
  // The door is a global, so a test that replaced it would otherwise pass its fake on to later
  // tests. Freeing the memory lets the next SetUp run DynStrInit afresh, since a second init over
  // live slots answers a warning and would fail the assertion there.
  void TearDown() override {
    rt::gCoreDoors.errMsgText = &rt::MsgBuiltinText;
    rt::MemFreeAll(true);
  }
  // Copied into a std::string because the pair from DynStrGet points into a block whose texts move
  // when slots change.
  static std::string Incidents() { return std::string(StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents))); }
};

// Error record ----------------------------------------------------------------

TEST_F(ErrTest, OnlyTheFirstFatalStatusIsRecorded) {
  EXPECT_EQ(rt::ErrSet(1, rt::kModStreams, 164, 164), 164);
  // The later status is still answered to the caller, but the record keeps 164 with its own
  // module.
  EXPECT_EQ(rt::ErrSet(1, rt::kModExpExec, 147, 147), 147);
  EXPECT_EQ(rt::ErrGet(), Record(164, rt::kModStreams));
  rt::ErrSet(2, 0, 0, 0);
  EXPECT_EQ(rt::ErrGet(), 0u);
  // Statuses 5 and 127 lie below the fatal class and leave the record at 0. The second call also
  // tells the last two arguments apart: 127 is the status offered for recording, 9 is what the
  // call answers.
  EXPECT_EQ(rt::ErrSet(1, rt::kModStrConcat, 5, 5), 5);
  EXPECT_EQ(rt::ErrSet(1, rt::kModStrConcat, 127, 9), 9);
  EXPECT_EQ(rt::ErrGet(), 0u);
  // Flag 0 means no failure: the answer is 0 and nothing is recorded, although 150 is fatal.
  EXPECT_EQ(rt::ErrSet(0, rt::kModSort, 150, 150), 0);
  EXPECT_EQ(rt::ErrGet(), 0u);
  rt::ErrSet(1, rt::kModSort, 150, 150);
  // The record already holds 150, and 5 is not fatal, yet flag 2 overwrites it. The answer is
  // still the last argument, 7.
  EXPECT_EQ(rt::ErrSet(2, rt::kModDevices, 5, 7), 7);  // flag 2 always records
  EXPECT_EQ(rt::ErrGet(), Record(5, rt::kModDevices));
}

TEST_F(ErrTest, SetPairAnswersTheStatusPairOnlyForARealFailure) {
  StrPair text{"kept", 4};
  // A failure replaces the text with a status pair, whose len carries the status, here 147,
  // instead of a length.
  StrPair r = rt::ErrSetPair(1, rt::kModExpExec, 147, text);
  EXPECT_TRUE(rt::StrIsStatus(r));
  EXPECT_EQ(r.len, 147);
  EXPECT_EQ(rt::ErrGet(), Record(147, rt::kModExpExec));
  // With flag 0, or with status 0, the caller's pair comes back. Comparing pointers shows that the
  // text was not copied.
  EXPECT_EQ(rt::ErrSetPair(0, rt::kModExpExec, 147, text).ptr, text.ptr);
  EXPECT_EQ(rt::ErrSetPair(1, rt::kModExpExec, 0, text).ptr, text.ptr);
}

// Incidents text ----------------------------------------------------------------

TEST_F(ErrTest, IncidentNoteSetsOrAppendsALine) {
  // The status passed in is handed back, so a caller can note and return in one expression.
  // Appending to an empty text adds no leading line break.
  EXPECT_EQ(rt::ErrIncidentNote(164, P("first"), true), 164);
  EXPECT_EQ(Incidents(), "first");
  rt::ErrIncidentNote(0, P("second"), true);
  EXPECT_EQ(Incidents(), "first\r\nsecond");
  rt::ErrIncidentNote(0, P("fresh"), false);
  EXPECT_EQ(Incidents(), "fresh");
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), 0);
}

TEST_F(ErrTest, ALongIncidentsTextKeepsItsOldestLines) {
  std::string text;
  std::string firstSix;
  for (int i = 0; i < 10; ++i) {
    std::string line(148, static_cast<char>('a' + i));
    if (i > 0) text += "\r\n";
    text += line;
    if (i == 5) firstSix = text;
  }
  // Ten lines of 148 bytes and nine 2-byte breaks make 1498, well over the 1024 bytes of old text
  // that survive an append.
  ASSERT_EQ(text.size(), 1498u);
  rt::ErrIncidentNote(0, P(text), false);
  rt::ErrIncidentNote(0, P("newest"), true);
  // Seven lines are 1048 bytes, six are 898: the first six stay.
  EXPECT_EQ(Incidents(), firstSix + "\r\nnewest");
}

TEST_F(ErrTest, ALongIncidentsTextWithoutLineBreaksIsCutPlainly) {
  std::string text(1500, 'q');
  rt::ErrIncidentNote(0, P(text), false);
  rt::ErrIncidentNote(0, P("next"), true);
  // The limit applies to the old text alone: 1024 bytes stay and the break and new line come on
  // top, 1030 in all.
  EXPECT_EQ(Incidents(), std::string(1024, 'q') + "\r\nnext");
}

TEST_F(ErrTest, IncidentDetailsAreKeptApartAndGoWithTheIncidentsText) {
  rt::ErrIncidentNote(0, P("Lo que ve el usuario"), false);
  rt::ErrIncidentDetail(P("ERROR:  detail one\nSQLSTATE 22003"));
  // An empty detail adds no separator either, so the next entry follows after a single line break.
  rt::ErrIncidentDetail(rt::kStrEmpty);  // nothing to keep
  rt::ErrIncidentDetail(P("UPDATE t SET a = 1"));
  EXPECT_EQ(StrView(rt::ErrIncidentDetails()), "ERROR:  detail one\nSQLSTATE 22003\r\nUPDATE t SET a = 1");
  // The user's text never takes the details in.
  EXPECT_EQ(Incidents(), "Lo que ve el usuario");
  EXPECT_EQ(std::string(StrView(rt::ErrFullText(rt::kStatusSqlError))).find("UPDATE"), std::string::npos);
  // Appending to the incidents keeps them; setting the incidents empties them.
  rt::ErrIncidentNote(0, P("more"), true);
  EXPECT_NE(rt::ErrIncidentDetails().len, 0);
  // Even an empty note empties the details when it sets rather than appends, which is what SetUp
  // relies on for a clean start.
  rt::ErrIncidentNote(0, rt::kStrEmpty, false);
  EXPECT_EQ(rt::ErrIncidentDetails().len, 0);
}

TEST_F(ErrTest, LongIncidentDetailsKeepTheirFirstEntries) {
  // Leaves 10 bytes: the separator takes 2 and the second entry gets 8, "second e". The third then
  // finds no room at all.
  const std::string first(rt::kErrDetailsLimit - 10, 'f');
  rt::ErrIncidentDetail(P(first));
  rt::ErrIncidentDetail(P("second entry, cut"));
  rt::ErrIncidentDetail(P("third entry, dropped"));
  const std::string kept(StrView(rt::ErrIncidentDetails()));
  EXPECT_EQ(kept.size(), rt::kErrDetailsLimit);
  EXPECT_EQ(kept, first + "\r\nsecond e");
}

// Status texts ------------------------------------------------------------------

TEST(ErrNames, EveryNamedStatusHasItsName) {
  struct Case {
    rt::Status status;
    const char* name;
  };
  // Runs through 122 to 185 without a gap, then values on both sides of that range, which share
  // the fallback name. \xF3 is a single byte, the accented o of Latin-1, and the escape ends at
  // the n because that is no hex digit.
  const Case cases[] = {
      {122, "Cancelado por el usuario"}, {123, "Expresion Nula"}, {124, "Aviso Indefinido"},
      {125, "Tipo Atipico"}, {126, "Datos incorrectos"}, {127, "No hay datos"},
      {128, "Tipos Incompatibles"}, {129, "Fallo de loop"}, {130, "Disco (I/O)"},
      {131, "Fichero I/O"}, {132, "Ejecuci\xF3n de Procedimiento"}, {133, "PRCSTCKERROR"},
      {134, "TRANSUPERROR"}, {135, "VARHANDLERROR"}, {136, "de Lectura"}, {137, "de Escritura"},
      {138, "de Apertura"}, {139, "de Red"}, {140, "BADEXPRESION"}, {141, "Interno"},
      {142, "FARHEAPINIERR"}, {143, "de Entorno de Pantalla"}, {144, "INDEXCMDERROR"},
      {145, "OUTOFMEMORY"}, {146, "STRINGTOOLONG"}, {147, "SINTAXERROR"}, {148, "FEATUREREMOVED"},
      {149, "DIMSTRUCERROR"}, {150, "BADSTRINGTYPE"}, {151, "BADFILENUMBER"},
      {152, "FORMATFAILURE"}, {153, "STRCONCATERR"}, {154, "MEMORYALLOCERR"},
      {155, "EXPCALCERROR"}, {156, "LOADSTRERROR"}, {157, "VARNAMEERROR"},
      {158, "BADCOMMANDLINE"}, {159, "STROUTBOUND"}, {160, "MEMTESTERROR"},
      {161, "FILEOUTBOUND"}, {162, "SQLERROR"}, {163, "de Datos"}, {164, "Fichero no encontrado"},
      {165, "Fichero Existente"}, {166, "Apertura de Ficheros"}, {167, "CHILDEXECERROR"},
      {168, "DATAOUTBOUND"}, {169, "FILENOTINIT"}, {170, "COMMONCTLERROR"},
      {171, "DEVICETIMEOUT"}, {172, "DEVICEIOERROR"}, {173, "SYSTEMCMDERROR"},
      {174, "Indefinido"}, {175, "Permiso denegado"}, {176, "StructMemError"},
      {177, "ScreenStructErr"}, {178, "Memory Leaks"}, {179, "Windows Control Error"},
      {180, "Memory Overflow"}, {181, "Variable ScreenField"}, {182, "Indefinido"},
      {183, "Datos Existentes"}, {184, "Indefinido"}, {185, "Soporte Grafico Insuficiente"},
      {0, "Indefinido"}, {5, "Indefinido"}, {121, "Indefinido"}, {186, "Indefinido"},
      {0xFFFF, "Indefinido"},
  };
  for (const Case& c : cases) EXPECT_EQ(StrView(rt::MsgErrorName(c.status)), c.name) << c.status;
}

TEST(ErrNames, ModulesAreNamedByTheirPlaceInTheList) {
  EXPECT_EQ(StrView(rt::ErrModuleName(rt::kModStringInit)), "STRINGINIT");
  EXPECT_EQ(StrView(rt::ErrModuleName(rt::kModMallocMemAcums)), "Malloc-MemAcums");
  EXPECT_EQ(StrView(rt::ErrModuleName(rt::kModFormatStrings)), "FormatStrings");
  EXPECT_EQ(StrView(rt::ErrModuleName(rt::kModHtmlScan)), "HtmlScan");
  // Places outside the list, 0 and 23 here, give an empty text rather than a fallback name.
  EXPECT_EQ(rt::ErrModuleName(0).len, 0);
  EXPECT_EQ(rt::ErrModuleName(23).len, 0);
}

TEST_F(ErrTest, ShortTextByStatusRange) {
  EXPECT_EQ(StrView(rt::ErrShortText(0)), "Proceso Completado Satisfactoriamente");
  EXPECT_EQ(StrView(rt::ErrShortText(1)), "Precauci\xF3n ");
  EXPECT_EQ(StrView(rt::ErrShortText(120)), "Precauci\xF3n ");
  // 121 and 126 show their plain names only because SetUp left the incidents text empty.
  EXPECT_EQ(StrView(rt::ErrShortText(121)), "Indefinido");
  EXPECT_EQ(StrView(rt::ErrShortText(126)), "Datos incorrectos");
  EXPECT_EQ(StrView(rt::ErrShortText(164)), "Fichero no encontrado");
  // An empty record reads as "Indefinido", not as the success text that a literal status 0 gets.
  EXPECT_EQ(StrView(rt::ErrShortText(rt::kErrRecorded)), "Indefinido");
  rt::ErrSet(1, rt::kModStreams, 164, 164);
  EXPECT_EQ(StrView(rt::ErrShortText(rt::kErrRecorded)), "Fichero no encontrado");
}

TEST_F(ErrTest, ShortTextOf121And126IsTheIncidentsText) {
  rt::ErrIncidentNote(0, P("Clave repetida en CLIENTES"), false);
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  StrPair t = rt::ErrShortText(126);
  EXPECT_EQ(StrView(t), "Clave repetida en CLIENTES");
  EXPECT_EQ(StrView(rt::ErrShortText(121)), "Clave repetida en CLIENTES");
  EXPECT_EQ(StrView(rt::ErrShortText(127)), "No hay datos");
  // The text is a copy, not a view into the slots that the next change moves.
  rt::ErrIncidentNote(0, P("other"), false);
  EXPECT_EQ(StrView(t), "Clave repetida en CLIENTES");
  // The three ErrShortText calls leave three entries on the temporary stack, while the note leaves
  // none.
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), m + 3);
}

TEST_F(ErrTest, FullTextComposesNameModuleAndIncidents) {
  rt::ErrSet(1, rt::kModStreams, 164, 164);
  // The module comes from the record, and the colon part is left out while the incidents text is
  // empty.
  EXPECT_EQ(StrView(rt::ErrFullText(164)), "Error Fichero no encontrado(Streams)");
  EXPECT_EQ(StrView(rt::ErrFullText(rt::kErrRecorded)), "Error Fichero no encontrado(Streams)");

  rt::ErrSet(2, 0, 0, 0);
  // Records the status but answers 0, as the two last arguments are independent.
  rt::ErrSet(1, rt::kModExpExec, rt::kStatusSyntaxError, 0);
  rt::ErrIncidentNote(0, P("A = B +"), false);
  EXPECT_EQ(StrView(rt::ErrFullText(rt::kStatusSyntaxError)), "Error SINTAXERROR(ExpExec): A = B +");

  rt::ErrSet(2, 0, 0, rt::ErrIncidentNote(0, rt::kStrEmpty, false));
  EXPECT_EQ(StrView(rt::ErrFullText(rt::kStatusOutOfMemory)), "Error OUTOFMEMORY");
  // With nothing recorded the text still takes the "Error " prefix, unlike a literal 0 or a status
  // below the fatal class such as 127.
  EXPECT_EQ(StrView(rt::ErrFullText(rt::kErrRecorded)), "Error Indefinido");
  EXPECT_EQ(StrView(rt::ErrFullText(0)), "Proceso Completado Satisfactoriamente");
  EXPECT_EQ(StrView(rt::ErrFullText(127)), "No hay datos");
}

TEST_F(ErrTest, FullTextBelowFatalHasNoDecoration) {
  // A recorded module and an incidents text are both present, so their absence from the results
  // below is due to the status asked for.
  rt::ErrSet(1, rt::kModStreams, 164, 164);
  rt::ErrIncidentNote(0, P("detail"), false);
  EXPECT_EQ(StrView(rt::ErrFullText(126)), "detail");
  EXPECT_EQ(StrView(rt::ErrFullText(5)), "Precauci\xF3n ");
}

// Stands in for the message lookup and answers two codes: "0009", the prefix of a fatal text, and
// "0005", the success text. The pairs point at literals, so they stay valid after the return.
StrPair FakeMsgText(StrPair code) {
  if (StrView(code) == "0009") return StrPair{"ERR: ", 5};
  if (StrView(code) == "0005") return StrPair{"done", 4};
  return rt::kStrEmpty;
}

TEST_F(ErrTest, MessageTextsComeThroughTheSeam) {
  rt::gCoreDoors.errMsgText = &FakeMsgText;
  EXPECT_EQ(StrView(rt::ErrShortText(0)), "done");
  EXPECT_EQ(StrView(rt::ErrFullText(rt::kStatusFileIo)), "ERR: Fichero I/O");
}

// Uses no fixture, so no slots or temporary stack exist. ErrFullText then falls back to the bare
// name, without the "Error " prefix.
TEST(ErrBeforeInit, TextsNeedNoStack) {
  EXPECT_EQ(StrView(rt::ErrShortText(rt::kStatusFileNotFound)), "Fichero no encontrado");
  EXPECT_EQ(StrView(rt::ErrFullText(rt::kStatusFileNotFound)), "Fichero no encontrado");
}

}  // namespace
