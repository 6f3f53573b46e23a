// The runtime's built-in message texts (codes 0001 to 0149) as the three TAB-separated
// tables of "code text" entries that the built-in lookup searches; Windows-1252 bytes.
#pragma once

namespace rt {

extern const char kMsgRuntimeTable1[];  // 0001 to 0039
extern const char kMsgRuntimeTable2[];  // 0040 to 0088
extern const char kMsgRuntimeTable3[];  // 0089 to 0149

}  // namespace rt
