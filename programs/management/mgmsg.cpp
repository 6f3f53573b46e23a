// The business-administration program's built-in message table (codes 1001 to 1012) and the
// table record that puts it beside the runtime's own. Windows-1252 bytes.
#include "programs/management/mgshell.h"

namespace mg {

// Each entry is a 4-digit code, a blank and the text, followed by a TAB; the table starts with
// a TAB.
const char kMgMsgTable[] =
    "\t1001 N\xBA de Factura existente. Cambie el N\xFAmero"
    "\t1002 Datos en Registro no encontrados"
    "\t1003 Datos redundantes. %s registros identicos. \xBF" "Confirmar Anulaci\xF3n?"
    "\t1010 Facturaci\xF3n general,Facturaci\xF3n semanal,Facturaci\xF3n quincenal,Facturaci\xF3n mensual,"
    "Facturaci\xF3n trimestral"
    "\t1011 N\xBA" "FACTURA,SERIE,CLIENTE"
    "\t1012 ALBARA_VENTAS,REGISTRO,VENCIMIENTOS"
    "\t";

const rt::MsgBuiltinTables& MgMsgTables() {
  // Built on first use, after the runtime's own record exists.
  static const rt::MsgBuiltinTables tables = [] {
    rt::MsgBuiltinTables t = rt::kMsgRuntimeTables;
    t.tables[3] = kMgMsgTable;
    return t;
  }();
  return tables;
}

}  // namespace mg
