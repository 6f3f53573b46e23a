// Status codes: every runtime operation answers one 16-bit status; 0 is success.
// 1-120 are outcomes whose meaning belongs to the operation, 121 stops quietly,
// 122-185 are named errors, and 128 and above are fatal-class (kept in the error record).
#pragma once
#include <cstdint>

#include "runtime/core/strpair.h"

namespace rt {

inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusTrue = 1;          // conditions: true
inline constexpr Status kStatusOtherKey = 1;      // key reads: another key found
inline constexpr Status kStatusEndOfFile = 2;     // key reads: end of file
inline constexpr Status kStatusKeyExists = 5;     // a key that exists already
inline constexpr Status kStatusLastOutcome = 120;
inline constexpr Status kStatusQuiet = 121;       // stop quietly: nothing is shown
inline constexpr Status kStatusFatal = 128;       // first fatal-class status

// Named errors (their texts are the error-name list of the message tables).
inline constexpr Status kStatusCancelled = 122;
inline constexpr Status kStatusNullExpression = 123;
inline constexpr Status kStatusUndefinedWarning = 124;
inline constexpr Status kStatusAtypicalType = 125;
inline constexpr Status kStatusBadData = 126;
inline constexpr Status kStatusNoData = 127;
inline constexpr Status kStatusIncompatibleTypes = 128;
inline constexpr Status kStatusLoopFailure = 129;
inline constexpr Status kStatusDiskIo = 130;
inline constexpr Status kStatusFileIo = 131;
inline constexpr Status kStatusProcedureExec = 132;
inline constexpr Status kStatusPrcStackError = 133;
inline constexpr Status kStatusTransUpError = 134;
inline constexpr Status kStatusVarHandleError = 135;
inline constexpr Status kStatusReadError = 136;
inline constexpr Status kStatusWriteError = 137;
inline constexpr Status kStatusOpenError = 138;
inline constexpr Status kStatusNetworkError = 139;
inline constexpr Status kStatusBadExpression = 140;
inline constexpr Status kStatusInternal = 141;
inline constexpr Status kStatusFarHeapInitError = 142;
inline constexpr Status kStatusScreenEnvironment = 143;
inline constexpr Status kStatusIndexCmdError = 144;
inline constexpr Status kStatusOutOfMemory = 145;
inline constexpr Status kStatusStringTooLong = 146;
inline constexpr Status kStatusSyntaxError = 147;
inline constexpr Status kStatusFeatureRemoved = 148;
inline constexpr Status kStatusDimStructError = 149;
inline constexpr Status kStatusBadStringType = 150;
inline constexpr Status kStatusBadFileNumber = 151;
inline constexpr Status kStatusFormatFailure = 152;
inline constexpr Status kStatusStrConcatError = 153;
inline constexpr Status kStatusMemoryAllocError = 154;
inline constexpr Status kStatusExpCalcError = 155;
inline constexpr Status kStatusLoadStrError = 156;
inline constexpr Status kStatusVarNameError = 157;
inline constexpr Status kStatusBadCommandLine = 158;
inline constexpr Status kStatusStrOutBound = 159;
inline constexpr Status kStatusMemTestError = 160;
inline constexpr Status kStatusFileOutBound = 161;
inline constexpr Status kStatusSqlError = 162;
inline constexpr Status kStatusDataError = 163;   // "de Datos"; also "not handled, pass it on"
inline constexpr Status kStatusFileNotFound = 164;
inline constexpr Status kStatusFileExists = 165;
inline constexpr Status kStatusFileOpenError = 166;
inline constexpr Status kStatusChildExecError = 167;
inline constexpr Status kStatusDataOutBound = 168;
inline constexpr Status kStatusFileNotInit = 169;
inline constexpr Status kStatusCommonCtlError = 170;
inline constexpr Status kStatusDeviceTimeout = 171;
inline constexpr Status kStatusDeviceIoError = 172;
inline constexpr Status kStatusSystemCmdError = 173;
inline constexpr Status kStatusPermissionDenied = 175;
inline constexpr Status kStatusStructMemError = 176;
inline constexpr Status kStatusScreenStructError = 177;
inline constexpr Status kStatusMemoryLeaks = 178;
inline constexpr Status kStatusWindowsControlError = 179;
inline constexpr Status kStatusMemoryOverflow = 180;
inline constexpr Status kStatusVariableScreenField = 181;
inline constexpr Status kStatusDataExists = 183;
inline constexpr Status kStatusGraphicsSupport = 185;

// Modules, numbered by their 1-based place in the module list. The same numbers
// tag the error record and own the memory blocks.
enum Module : uint16_t {
  kModNone = 0,
  kModStringInit = 1,
  kModStringAssign = 2,
  kModStrConcat = 3,
  kModVarNmAssign = 4,
  kModSqlConnect = 5,
  kModSqlExec = 6,
  kModExecCompiler = 7,
  kModMallocMemAcums = 8,
  kModExecRunTime = 9,
  kModVarStruct = 10,
  kModExpExec = 11,
  kModSort = 12,
  kModBufferFld = 13,
  kModDynStrings = 14,
  kModStructFuncs = 15,
  kModFormatStrings = 16,
  kModStreams = 17,
  kModDataFile = 18,
  kModLocalLists = 19,
  kModScreens = 20,
  kModDevices = 21,
  kModHtmlScan = 22,
};

// Owners of memory blocks that are not modules of the list.
inline constexpr uint16_t kOwnerStringSlots = 1;
inline constexpr uint16_t kOwnerTmpStack = 9;

}  // namespace rt
