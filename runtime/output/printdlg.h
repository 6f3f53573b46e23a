// The print dialog: a modal window listing the printers (the default printer first, then the
// other CUPS destinations, then the printers the device-name map names) with "Aceptar" and
// "Cancelar". Enter or a double click takes the selected printer, Esc or the close box cancels.
// Owns the answer of the dialog while it is up.
#pragma once
#include <string>
#include <vector>

#include "runtime/output/gdidev.h"

namespace rt {

inline constexpr char kPrintDlgCaption[] = "Imprimir";
inline constexpr int32_t kPrintDlgList = 0;  // the list box: id kIdListBoxFirst + 0

// One printer offered: what the list shows and the destination it stands for.
struct PrintDlgItem {
  std::string label;
  std::string printer;
};

// The printers the dialog offers, in its order.
std::vector<PrintDlgItem> PrintDlgItems();
// Shows the dialog over the top window and waits for the user's answer.
GdiPrinterChoice PrintDlgChoose();

}  // namespace rt
