// The data layer's installer: the record, dictionary, data-file, scan, record-statement and
// transfer doors of the core, filled in the order they depend on.
#pragma once

namespace rt {

// Installs the data layer behind the core's doors. Run after CoreInstall.
void DataInstall();

}  // namespace rt
