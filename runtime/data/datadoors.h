// The data layer's one table of doors: the services of the screens, the output and start-up
// that the data layer calls, and the few that break a cycle inside the layer. Declared once
// below; the struct and the start-up check that every door is filled are generated from the
// same list, so they cannot drift apart.
#pragma once
#include "runtime/core/coredoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/relation.h"
#include "runtime/data/sqllogin.h"

namespace rt {

// The dictionary operations the catalogue import uses (sqlImportSchema). Filled by the program
// that creates companies, the only one that imports a catalogue; null: the import answers 141.
#define RT_SQL_DICT_DOORS(X, XOPT)                                                                    \
  XOPT(uint16_t (*)(), fileCount)                                                                     \
  XOPT(Status (*)(uint16_t flags, StrPair name, StrPair location), addFile)                           \
  XOPT(Status (*)(StrPair name, uint16_t length, char type), addField)                                \
  /* Offset and length of field (1-based) of file (1-based); false when there is no such field.   */ \
  XOPT(bool (*)(uint16_t file, uint16_t field, uint16_t* offset, uint16_t* length), fieldSpan)        \
  /* segments: count pairs of {offset, length}.                                                   */ \
  XOPT(Status (*)(uint16_t file, uint16_t count, const uint16_t* segments), addKey)                   \
  /* Gives every file up to count its default key.                                                */ \
  XOPT(Status (*)(uint16_t count), defaultKeys)

struct SqlDictDoors {
  RT_SQL_DICT_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
};

// Doors of the screens layer for file transfers: the progress popup (opened with its caption,
// stepped, closed) and the accept dialog of the bounds and confirmation questions. Null: no
// popup; a run that needs a dialog answers 148.
#define RT_TRANS_SCREEN_DOORS(X, XOPT)                                                                \
  X(Status (*)(StrPair caption), progressOpen)                                                        \
  X(Status (*)(uint64_t total, uint64_t step, StrPair text), progressStep)                            \
  X(void (*)(), progressClose)                                                                        \
  /* Runs an accept dialog titled by title over the field specs; *values gets the values list and */ \
  /* *condition the dialog's condition (temporary texts).                                         */ \
  X(Status (*)(StrPair title, StrPair specs, StrPair* values, StrPair* condition), acceptDialog)

struct TransScreenDoors {
  RT_TRANS_SCREEN_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
};

#define RT_DATA_DOORS(X, XOPT)                                                                        \
  /* The current key of a file (BufCurrentKeyFn). Cycle inside the layer: the record buffers come */ \
  /* before the data files that keep the key. Null: key 1.                                        */ \
  X(BufCurrentKeyFn, bufCurrentKey)                                                                   \
  /* Resets the control block of a file that was just defined (DictCtrlResetFn). Cycle inside the */ \
  /* layer: the dictionary comes before the data files that own the control blocks.               */ \
  X(DictCtrlResetFn, dictCtrlReset)                                                                   \
  /* A 4GL condition as SQL, and releasing one scan page result (datafile.h). Cycle inside the    */ \
  /* layer: the data files come before the scans and conditions, which read through them.         */ \
  X(DataFileCondSqlFn, dataFileCondSql)                                                               \
  X(DataFilePageReleaseFn, dataFilePageRelease)                                                       \
  /* The login form of the accept windows (SqlLoginFormFn).                                       */ \
  X(SqlLoginFormFn, sqlLoginForm)                                                                     \
  /* FILESELECT's file dialog of the screens (ExecFileDialogFn).                                  */ \
  X(ExecFileDialogFn, execFileDialog)                                                                 \
  /* The current document screen's lines for deleting them (RelDocLinesFn). Filled by           */ \
  /* MovsInstall when a document window opens, not at start-up; null: no current document screen  */ \
  /* (163).                                                                                       */ \
  XOPT(RelDocLinesFn, relDocLines)

struct DataDoors {
  RT_DATA_DOORS(RT_DOOR_MEMBER, RT_DOOR_MEMBER)
  SqlDictDoors sqlDict;
  TransScreenDoors transScreens;
};
extern DataDoors gDataDoors;

// The first door of the table (its sub-tables included) that start-up must fill and is still
// empty, as "gDataDoors.member"; null when there is none.
const char* DataDoorMissing();

}  // namespace rt
