// The printing of a document after it is saved in print mode: the document screens' door filled
// with the report launcher, which the screens' layer cannot reach itself.
#pragma once

namespace rt {

// Fills the document screens' print door (gScreensDoors.movsDocPrint).
void MovsDocPrintInstall();

}  // namespace rt
