// The file dialog: our own open and save dialogs over the window layer, drawn by every front end
// and driven like any other window. A folder listing (folders first, then the files the current
// filter lets through), a typed name, the filters of the caller, going up and into folders.
// Also the folder dialog, the same window listing folders only.
// Owns the state of the one dialog that is open (the dialogs are modal and never nest).
//
// Keys: Enter in the name takes the typed name (a folder is entered, a pattern becomes the
// filter, anything else is the answer); Enter or a double click on the list enters a folder or
// takes a file; Backspace in the list goes up; Tab moves between the controls; Esc cancels.
// Names are the runtime's bytes (Windows-1252), as every other file name of the runtime.
#pragma once
#include <cstdint>

#include "runtime/core/strpair.h"

namespace rt {

// Controls of the dialog.
inline constexpr int32_t kIdFileDlgFolder = 4001;  // the folder shown (a label)
inline constexpr int32_t kIdFileDlgList = 3350;    // the listing (list box 0)
inline constexpr int32_t kIdFileDlgName = 2000;    // the typed name
inline constexpr int32_t kIdFileDlgFilter = 3500;  // the filters (a drop-down list)
inline constexpr int32_t kIdFileDlgOk = 3100;
inline constexpr int32_t kIdFileDlgCancel = 3102;

// File kinds of FileDlgSelect (the low 6 bits of its flags) and its other bits.
inline constexpr uint16_t kFileDlgKindMask = 0x3F;
inline constexpr uint16_t kFileDlgPrefix = 0x40;         // names start with the product's two letters
inline constexpr uint16_t kFileDlgRestoreFolder = 0x80;  // the current folder comes back afterwards

// Entries of the listing as they are shown: the way up, then folders, then files.
inline constexpr char kFileDlgUp[] = "[..]";

// The dialog for a kind of application file: its filters, initial name or pattern and, when
// saving, its default extension; the chosen path or "" when cancelled. Temporary.
StrPair FileDlgSelect(bool save, uint16_t flags);

// The dialog itself. filter: pairs of a description and a pattern (patterns separated by ';'),
// every item ended by a NUL (a comma list is taken too); empty: every file. initialName: a
// name, or a pattern that filters the first listing; a folder part starts the dialog there
// (else in the current folder). defaultExtension (without the period) is added to a saved name
// typed without one. An empty title gives "Abrir" or "Guardar como". The chosen path, absolute,
// and the current folder becomes the chosen file's folder; "" when cancelled. Temporary.
StrPair FileDlgRun(bool save, StrPair defaultExtension, StrPair initialName, StrPair filter, StrPair title);

// The folder dialog: the same window listing only folders, opened in start (else the current
// folder). Enter in an empty name, or Ok, answers the folder shown; a typed folder that exists is
// entered, and a typed new one in a folder that exists is the answer (the caller makes it). The chosen path,
// absolute; "" when cancelled. The current folder does not change. Temporary.
StrPair FileDlgFolder(StrPair start, StrPair title);

// The filter text of a kind (the NUL form FileDlgRun takes) and its initial name; temporary.
StrPair FileDlgFilter(uint16_t kind);
StrPair FileDlgInitialName(uint16_t flags);

// Puts the dialog behind FILESELECT's dialog form.
void FileDlgInstall();

}  // namespace rt
