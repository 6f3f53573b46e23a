// Status texts and the error record: the first fatal-class status of a run with the module
// that raised it, and the incidents text (runtime-text slot 9, entry 9) that the status box
// shows after the status's name.
#include "runtime/core/err.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/msgtables.h"

namespace rt {

namespace {

struct ErrRecord {
  Status status = 0;
  uint16_t module = 0;
};

ErrRecord gRecord;
// The incident details (ErrIncidentDetail): outside the string slots, so that they neither
// take room from the runtime's texts nor move under a pair read from a slot.
std::string gDetails;

constexpr const char* kModuleNames[kErrModuleCount] = {
    "STRINGINIT", "STRINGASSIGN", "STRCONCAT",     "VARNMASSIGN", "SQLCONNECT", "SQLEXEC",
    "EXEC_COMPILER", "Malloc-MemAcums", "ExecRunTime", "VarStruct", "ExpExec", "Sort",
    "BufferFld", "DynStrings", "StructFuncs", "FormatStrings", "Streams", "DataFile",
    "LocalLists", "Screens", "Devices", "HtmlScan"};

constexpr char kUndefinedName[] = "Indefinido";
constexpr Status kFirstNamedStatus = 122;

StrPair _msg(const char* code) {
  StrPair text = gCoreDoors.errMsgText(_lit(code));
  return StrIsStatus(text) ? kStrEmpty : text;
}

Status _resolve(Status status) {
  if (status == kErrRecorded && gRecord.status != 0) return gRecord.status;
  return status;
}

StrPair _shortText(Status status) {
  Status s = _resolve(status);
  if (s == kStatusOk) return _msg("0005");
  if (s <= kStatusLastOutcome) return _msg("0008");
  if (s == kStatusQuiet || s == kStatusBadData) {
    StrPair incidents = DynStrGet(kSlotRuntime, kRtIncidents);
    if (incidents.len != 0) return incidents;
  }
  return MsgErrorName(s);
}

}  // namespace

// Error record ----------------------------------------------------------------

Status ErrSet(int flag, uint16_t module, Status status, Status result) {
  if (flag == 0) return kStatusOk;
  if (flag == 2 || (gRecord.status == 0 && status >= kStatusFatal)) gRecord = ErrRecord{status, module};
  return result;
}

uint32_t ErrGet() { return static_cast<uint32_t>(gRecord.status) | (static_cast<uint32_t>(gRecord.module) << 16); }

StrPair ErrSetPair(int flag, uint16_t module, Status status, StrPair text) {
  ErrSet(flag, module, status, status);
  if (flag != 0 && status != kStatusOk) return StrPair{nullptr, status};
  return text;
}

Status ErrIncidentNote(Status status, StrPair text, bool append) {
  if (!append) gDetails.clear();
  StrPair current = DynStrGet(kSlotRuntime, kRtIncidents);
  if (!append || current.len == 0 || StrIsStatus(text)) {
    DynStrSet(kSlotRuntime, kRtIncidents, text);
    return status;
  }
  // Drop the newest lines until the text is short enough, so that the first incidents of a
  // run (usually the cause of the rest) survive; a text without line breaks is cut plainly.
  uint16_t len = current.len;
  while (len > kErrIncidentsLimit) {
    uint16_t cr = kNotFound;
    for (uint16_t i = len; i-- > 0;) {
      if (current.ptr[i] == '\r') {
        cr = i;
        break;
      }
    }
    len = cr == kNotFound ? kErrIncidentsLimit : cr;
  }
  TmpScope scope;
  StrPair joined = TmpConcat(StrPair{current.ptr, len}, StrPair{"\r\n", 2});
  joined = TmpConcat(joined, text);
  DynStrSet(kSlotRuntime, kRtIncidents, joined);
  return status;
}

void ErrIncidentDetail(StrPair text) {
  if (StrIsStatus(text) || text.len == 0) return;
  const size_t sep = gDetails.empty() ? 0 : 2;
  if (gDetails.size() + sep >= kErrDetailsLimit) return;
  if (sep != 0) gDetails += "\r\n";
  gDetails.append(text.ptr, std::min<size_t>(text.len, kErrDetailsLimit - gDetails.size()));
}

StrPair ErrIncidentDetails() { return StrPair{gDetails.data(), static_cast<uint16_t>(gDetails.size())}; }

// Status texts ------------------------------------------------------------------

StrPair MsgErrorName(Status status) {
  const char* list = MsgTables().errorNames;
  if (status >= kFirstNamedStatus && list != nullptr) {
    // Item status - 121 of the comma list.
    unsigned item = status - kFirstNamedStatus;
    const char* p = list;
    for (; item > 0 && *p != '\0'; ++p) {
      if (*p == ',') --item;
    }
    if (item == 0) {
      const char* end = std::strchr(p, ',');
      size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
      if (len != 0) return StrPair{p, static_cast<uint16_t>(len)};
    }
  }
  return _lit(kUndefinedName);
}

StrPair ErrModuleName(uint16_t module) {
  if (module == 0 || module > kErrModuleCount) return kStrEmpty;
  return _lit(kModuleNames[module - 1]);
}

StrPair ErrShortText(Status status) {
  // Before the stack exists the texts are static ones; afterwards they are copied so that
  // they outlive the next change of the string slots.
  if (!MemCreated()) return _shortText(status);
  TmpScope scope;
  return scope.Keep(_shortText(status));
}

StrPair ErrFullText(Status status) {
  Status s = _resolve(status);
  if (status != kErrRecorded && s < kStatusFatal) return ErrShortText(status);
  if (!MemCreated()) return _shortText(status);
  TmpScope scope;
  // The first message lookup of a run may load the message file and move the slot texts,
  // so it must come before the short text takes its pair into the incidents.
  StrPair prefix = _msg("0009");
  StrPair text = TmpConcat(prefix, _shortText(status));
  StrPair module = ErrModuleName(gRecord.module);
  if (module.len != 0) {
    text = TmpConcat(text, StrPair{"(", 1});
    text = TmpConcat(text, module);
    text = TmpConcat(text, StrPair{")", 1});
  }
  StrPair incidents = DynStrGet(kSlotRuntime, kRtIncidents);
  if (incidents.len != 0) {
    text = TmpConcat(text, StrPair{": ", 2});
    text = TmpConcat(text, incidents);
  }
  return scope.Keep(text);
}

}  // namespace rt
