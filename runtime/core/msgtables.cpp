// The runtime's built-in message tables and the lookup of a code in the installed tables.
// A table is one text of "NNNN text" entries separated by TAB; a TAB inside a part quoted
// with apostrophes or double quotes belongs to the message.
#include "runtime/core/msgtables.h"

#include <cstring>

#include "runtime/core/msgtext_runtime.h"

namespace rt {

namespace {

// Status s is item s - 121; codes 174, 182 and 184 have no name.
constexpr char kErrorNames[] =
    "Cancelado por el usuario,Expresion Nula,Aviso Indefinido,Tipo Atipico,Datos incorrectos,"
    "No hay datos,Tipos Incompatibles,Fallo de loop,Disco (I/O),Fichero I/O,"
    "Ejecuci\xF3n de Procedimiento,PRCSTCKERROR,TRANSUPERROR,VARHANDLERROR,de Lectura,"
    "de Escritura,de Apertura,de Red,BADEXPRESION,Interno,FARHEAPINIERR,de Entorno de Pantalla,"
    "INDEXCMDERROR,OUTOFMEMORY,STRINGTOOLONG,SINTAXERROR,FEATUREREMOVED,DIMSTRUCERROR,"
    "BADSTRINGTYPE,BADFILENUMBER,FORMATFAILURE,STRCONCATERR,MEMORYALLOCERR,EXPCALCERROR,"
    "LOADSTRERROR,VARNAMEERROR,BADCOMMANDLINE,STROUTBOUND,MEMTESTERROR,FILEOUTBOUND,SQLERROR,"
    "de Datos,Fichero no encontrado,Fichero Existente,Apertura de Ficheros,CHILDEXECERROR,"
    "DATAOUTBOUND,FILENOTINIT,COMMONCTLERROR,DEVICETIMEOUT,DEVICEIOERROR,SYSTEMCMDERROR,,"
    "Permiso denegado,StructMemError,ScreenStructErr,Memory Leaks,Windows Control Error,"
    "Memory Overflow,Variable ScreenField,,Datos Existentes,,Soporte Grafico Insuficiente";

const MsgBuiltinTables* gInstalled = &kMsgRuntimeTables;

// Bytewise comparison of a code text with a NUL-terminated boundary code.
int _codeCompare(StrPair code, const char* boundary) {
  size_t blen = std::strlen(boundary);
  size_t n = code.len < blen ? code.len : blen;
  int c = std::memcmp(code.ptr, boundary, n);
  if (c != 0) return c;
  if (code.len == blen) return 0;
  return code.len < blen ? -1 : 1;
}

bool _isQuote(char c) { return c == '\'' || c == '"'; }

// The position of the TAB that ends the entry text starting at from (TABs inside quotes belong
// to the text); size when the table ends first.
size_t _entryEnd(const char* table, size_t size, size_t from) {
  char quote = 0;
  size_t i = from;
  for (; i < size; ++i) {
    char c = table[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (_isQuote(c)) {
      quote = c;
    } else if (c == '\t') {
      break;
    }
  }
  return i;
}

}  // namespace

const MsgBuiltinTables kMsgRuntimeTables = {
    {kMsgRuntimeTable1, kMsgRuntimeTable2, kMsgRuntimeTable3, ""},
    kErrorNames,
    "EN,ES,FR,DE,IT",
    "_en,_es,_fr,_de,_it",
};

void MsgTablesInstall(const MsgBuiltinTables* tables) {
  gInstalled = tables != nullptr ? tables : &kMsgRuntimeTables;
}

const MsgBuiltinTables& MsgTables() { return *gInstalled; }

StrPair MsgBuiltinText(StrPair code) {
  if (StrIsStatus(code) || code.len == 0) return kStrEmpty;
  int which = 0;
  if (_codeCompare(code, "0999") > 0) {
    which = 3;
  } else if (_codeCompare(code, "0089") >= 0) {
    which = 2;
  } else if (_codeCompare(code, "0040") >= 0) {
    which = 1;
  }
  const char* table = gInstalled->tables[which];
  if (table == nullptr) return kStrEmpty;
  size_t size = std::strlen(table);

  // A code counts only where an entry starts (the table's start or right after a TAB outside
  // quotes), so digits inside another message's text never match.
  for (size_t entry = 0; entry < size; entry = _entryEnd(table, size, entry) + 1) {
    if (size - entry >= code.len && std::memcmp(table + entry, code.ptr, code.len) == 0) {
      // The text follows the 4-digit code and its blank.
      size_t begin = entry + 5 < size ? entry + 5 : size;
      size_t len = _entryEnd(table, size, begin) - begin;
      if (len > 0xFFFF) len = 0xFFFF;
      return StrPair{table + begin, static_cast<uint16_t>(len)};
    }
  }
  return kStrEmpty;
}

}  // namespace rt
