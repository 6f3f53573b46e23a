// The core's one table of doors: the services of later layers (the dictionary, the record
// buffers and data files, the window layer, the context stacks) that the core calls, and the few
// that break a cycle inside the core. Declared once below; the struct and the start-up check that
// every door is filled are generated from the same list, so they cannot drift apart.
#pragma once
#include <type_traits>

#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/msg.h"
#include "runtime/core/prog.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/core/var.h"

// How every layer's door table is written: RT_<LAYER>_DOORS(X, XOPT) lists each door as
// X(type, member) when start-up must fill it and XOPT(type, member) when a null is a documented
// answer that start-up leaves on purpose. Each door is null until its installer fills it.
#define RT_DOOR_MEMBER(Type, name) std::type_identity_t<Type> name = nullptr;
#define RT_DOOR_SKIP(Type, name)

namespace rt {

// Doors of the procedure interpreter. Null: the interpreter does without, as noted per door.
#define RT_PRC_DOORS(X, XOPT)                                                                         \
  /* The progress popup: poll between statements (dispatches pending window messages; 122 when   */ \
  /* its Cancel was pressed), whether one is active, close it. Null: never cancelled, none.       */ \
  X(Status (*)(), progressPoll)                                                                       \
  X(bool (*)(), progressActive)                                                                       \
  X(Status (*)(), progressClose)                                                                      \
  /* The data files of the dictionary: their count, and removing those numbered above files       */ \
  /* (DictTruncate). Null: no dictionary exists, so a run adds no files to take back.             */ \
  X(uint16_t (*)(), dictFileCount)                                                                    \
  X(Status (*)(uint16_t files), dictTruncate)                                                         \
  /* Dictionary levels of FILESTRUCT: the depth, and LevelDictPop. Null: no levels exist.         */ \
  X(uint16_t (*)(), levelDepth)                                                                       \
  X(Status (*)(), levelPop)                                                                           \
  /* Popup windows of WINOPEN: count and closing the top one. Null: none exist.                   */ \
  X(uint16_t (*)(), popupCount)                                                                       \
  X(Status (*)(), popupClose)                                                                         \
  /* Window frames: depth and setting it. Null: none exist.                                       */ \
  X(uint16_t (*)(), frameDepth)                                                                       \
  X(void (*)(uint16_t depth), frameSetDepth)                                                          \
  /* The cell-layout override off (WinCellLayoutSize 0, 0). Null: no override exists.             */ \
  X(void (*)(), cellLayoutOff)                                                                        \
  /* DataFileOpenSet("RESTORE"). Null: open-file sets cannot be taken back (a deeper stack is     */ \
  /* then left as it is).                                                                         */ \
  X(Status (*)(), openSetRestore)                                                                     \
  /* Dispatches the pending window messages (end of the PrcExec program). Null: none.             */ \
  X(void (*)(), pumpMessages)                                                                         \
  /* DEVICE outputs: the depth of their stack, and closing those above a depth, innermost         */ \
  /* first: finished and closed after a run that ended well, taken back (DevAbandon) after one    */ \
  /* that failed; the first failure. Null: no DEVICE statement exists.                            */ \
  X(uint16_t (*)(), deviceDepth)                                                                      \
  X(Status (*)(uint16_t depth, bool failed), deviceUnwind)

struct PrcDoors {
  RT_PRC_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
};

// Doors of the record functions of expressions (FILEFIND, FILEREL, ..., FN$FLDS), filled by the
// data files; the types say what each answers.
#define RT_FN_RECORD_DOORS(X, XOPT) \
  X(FnFileFindFn, fileFind)         \
  X(FnFileRelFn, fileRel)           \
  X(FnFileLocateFn, fileLocate)     \
  X(FnOpenSetFn, openSet)           \
  X(FnKeyTextFn, keyText)           \
  X(FnLastStatusFn, lastStatus)     \
  X(FnDictFileFn, dictFile)         \
  X(FnFileRowsFn, fileRows)         \
  X(FnFieldRawFn, fieldRaw)

struct FnRecordDoors {
  RT_FN_RECORD_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
};

#define RT_CORE_DOORS(X, XOPT)                                                                        \
  /* The built-in functions 1 to 32, and the handler the built-ins' module installs (see fn.h).   */ \
  /* Cycle inside the layer: the built-ins call the function core (arguments, results), which     */ \
  /* comes before them. Until then a call answers 148 with "NAME()" noted.                        */ \
  X(FnBuiltinCallFn, fnBuiltinCall)                                                                   \
  X(FnBuiltinCallFn, fnBuiltinStandard)                                                               \
  /* NAME{file} in expressions: parse and read, assign, the name of data file n (exp.h).          */ \
  X(ExpFieldReadFn, expFieldRead)                                                                     \
  X(ExpFieldAssignFn, expFieldAssign)                                                                 \
  X(ExpDictFileNameFn, expDictFileName)                                                               \
  /* WAIT "KEY" in the window layer. Null: WAIT "KEY" answers 148.                                */ \
  X(ExecWaitKeyFn, execWaitKey)                                                                       \
  /* The owner window of message boxes. Null: no box has an owner.                                */ \
  X(MsgBoxOwnerFn, msgBoxOwner)                                                                       \
  /* The choice window of ProgExecRun. Null: a list with '*' answers 148.                         */ \
  X(ProgChooseFn, progChoose)                                                                         \
  /* Function codes of names and the argument stack's pop. Cycle inside the layer: the variable   */ \
  /* store comes before the expressions that own both. Null: only "_#" is known, and the plain    */ \
  /* pop of string slot 35.                                                                       */ \
  X(VarFnCodeFn, varFnCode)                                                                           \
  X(VarArgPopFn, varArgPop)                                                                           \
  /* Status texts from message texts. Cycle inside the layer: the error record comes before the   */ \
  /* message file, whose lookup replaces the built-in tables' one.                                */ \
  X(ErrMsgTextFn, errMsgText)

struct CoreDoors {
  RT_CORE_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
  PrcDoors prc;
  FnRecordDoors fnRecord;
};
extern CoreDoors gCoreDoors;

// The first door of the table (its sub-tables included) that is still empty, as
// "gCoreDoors.member"; null when every door start-up must fill is filled.
const char* CoreDoorMissing();

}  // namespace rt
