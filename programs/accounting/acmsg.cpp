// The accounting program's built-in message table (codes 1001 to 1020) and the table record
// that puts it beside the runtime's own. Windows-1252 bytes.
#include "programs/accounting/acshell.h"

namespace ac {

// Each entry is a 4-digit code, a blank and the text, followed by a TAB; the table starts with
// a TAB. The blanks between the "%10s" fields of 1011 belong to the balance log's layout.
const char kAcMsgTable[] =
    "\t1001 Delete Full Entry?"
    "\t1002 Asiento Predefinido. Inserci\xF3n no permitida"
    "\t1003 Asiento existente. \xBF" "Continuar?"
    "\t1011 ;%-15s   %10s   %10s   %10s"
    "\t1012 '(%s)';_#(%s)=%s"
    "\t1020 CODE,CUR_PASSIVE,CUR_ASSETS,DATE,ENTRY,TYPE,PASS_ACC,ASSET_ACC,AMOUNT,ACC.,DATE,P_EXPIRED,"
    "A_EXPIRED,ACC_ID{%s},CHK#(PASS_ACC{}>'0';-VNC1#;VNC1#),ACCOUNT.%s{3},'.,CODE{6}, ,SUBACC{6},_,SUBACC{6}'"
    "\t";

const rt::MsgBuiltinTables& AcMsgTables() {
  // Built on first use, after the runtime's own record exists.
  static const rt::MsgBuiltinTables tables = [] {
    rt::MsgBuiltinTables t = rt::kMsgRuntimeTables;
    t.tables[3] = kAcMsgTable;
    return t;
  }();
  return tables;
}

}  // namespace ac
