// The StGetList native: walks a key range of the current file group by group (the records that
// share the key's first field), lists the distinct values of the fields asked for in the
// process-wide sorted list, and shows the group it stands on in the progress popup.
#include "programs/accounting/acstlist.h"

#include <algorithm>
#include <string>
#include <vector>

#include "programs/accounting/actext.h"
#include "runtime/app/sysprogress.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/sortlist.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"

namespace ac {

namespace {

using namespace text;

using rt::kStatusOk;

rt::SortList gList{};
bool gListMade = false;

constexpr uint16_t kGroupRows = 65535;
enum StListVerb : uint16_t { kVerbNew = 1, kVerbGet = 2, kVerbKill = 3 };

Status _free() {
  gListMade = false;
  return rt::SortListFree(gList);
}

struct StListArgs {
  uint16_t key = 1;
  std::string low, high;
  uint16_t keyWidth = 0;
  uint8_t flags = 0;
  std::string fields, value, equal;
};

// The progress popup's text: message "0016" and the group in display form.
void _progress(uint16_t file) {
  const std::string text = _tmpText([] { return rt::MsgText(kStListProgressMsg); }) + " " +
                           _trimRight(_tmpText([&] { return rt::DataFileKeyText(file); }));
  rt::SysProgressShow(_pair(text));
}

// Lists the values of the group's records: a page of the rows whose key's first field is the
// group's value, each listed field of each row inserted unless the value bounds keep it out.
Status _group(uint16_t file, uint16_t key, const std::vector<rt::DataFieldDescriptor>& fields, const StListArgs& a) {
  uint16_t keyFields[rt::kDictMaxSegments] = {};
  uint16_t count = 0;
  if (Status st = rt::DictKeyFields(file, key, keyFields, &count); st != kStatusOk || count == 0) {
    return st != kStatusOk ? st : rt::kStatusDataError;
  }
  const std::string group = _tmpText([&] { return rt::BufFieldRaw(file, keyFields[0], rt::kBufCurrent); });
  Status st = rt::DataFileSelectPage(file, key, _pair(group), _pair(group), kGroupRows, rt::kSqlOpGe, rt::kStrEmpty);
  if (st != kStatusOk) return st;
  const uint32_t rows = rt::DataFilePageRows(file);
  for (uint32_t r = 0; r < rows && st < rt::kStatusFatal; ++r) {
    st = rt::DataFileLoadPageRow(file, rt::kLoadBoth, r);
    if (st != kStatusOk) break;
    for (const rt::DataFieldDescriptor& f : fields) {
      const std::string raw = _tmpText([&] { return rt::BufFieldRaw(f.file, f.field, rt::kBufCurrent); });
      const std::string v = _trimRight(raw);
      if (!a.value.empty() && v < a.value) continue;
      if (!a.equal.empty() && v > a.value) continue;
      Status in = rt::SortListInsert(_pair(raw), gList);
      if (in == 5) continue;  // listed already
      if (in != kStatusOk) {
        st = in;
        break;
      }
    }
  }
  // The group's last row stays loaded: the move goes on from it.
  rt::DataFileClosePage(file);
  if (st != kStatusOk) return st == rt::kStatusDataError || st >= rt::kStatusFatal ? st : kStatusOk;
  return rt::DataFileMove(file, rt::kMoveNext);
}

Status _build(const StListArgs& a) {
  std::vector<rt::DataFieldDescriptor> fields;
  uint16_t width = 0;
  const uint16_t items = a.fields.empty() ? 0 : rt::StrListCount(_pair(a.fields), ',');
  for (uint16_t i = 1; i <= items && fields.size() < kStListMaxFields; ++i) {
    const std::string ref = _tmpText([&] { return rt::StrTrim(rt::StrListItem(_pair(a.fields), ',', i), rt::kTrimBoth); });
    rt::DataFieldDescriptor d = rt::DictParseFieldRef(_pair(ref));
    if (d.status != kStatusOk) return d.status;
    fields.push_back(d);
    width = std::max(width, d.length);
  }
  const uint16_t file = static_cast<uint16_t>(rt::VarSysGet(rt::kSysCurFil));
  Status st = rt::DataFileReadKey(file, a.key, _pair(a.low), rt::kMoveAtOrAfter);
  if (st == rt::kStatusOtherKey) st = kStatusOk;
  if (st == kStatusOk) st = rt::DataFileKeyPast(file, 0, _pair(a.high));
  if (st != kStatusOk) return st;
  _free();
  gList = rt::SortListCreate(width, a.keyWidth, a.flags);
  if (gList.buffer.status != kStatusOk) return gList.buffer.status;
  gListMade = true;
  _progress(file);
  while (st == kStatusOk) {
    _progress(file);
    st = _group(file, a.key, fields, a);
    if (st == kStatusOk || st == rt::kStatusOtherKey) st = rt::DataFileKeyPast(file, 0, _pair(a.high));
  }
  rt::SysProgressClose();
  if (st == rt::kStatusEndOfFile) {
    // The records of the range that hold the list's current item in a listed field.
    const std::string item = _trimRight(_str(rt::SortListItem(0, gList)));
    const std::string filter = _tmpText([&] { return rt::ExpFieldsFilter(_pair(a.fields), _pair(item), rt::kStrEmpty); });
    st = rt::DataFileSelectPage(file, a.key, _pair(a.low), _pair(a.high), kGroupRows, rt::kSqlOpGe, _pair(filter));
    rt::DataFileClosePage(file);
  }
  return st;
}

}  // namespace

Status StGetListNative(const rt::FnArgKinds& kinds) {
  if (Status st = rt::FnArgCheck(1, 10, kinds); st != kStatusOk) return st;
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  int16_t ints[10] = {};
  StrPair texts[10] = {};
  for (StrPair& t : texts) t = rt::kStrEmpty;
  Status st = rt::FnArgsGet(kinds, ints, texts, 10);
  StListArgs a;
  a.key = static_cast<uint16_t>(ints[1] == 0 ? 1 : ints[1]);
  a.low = _str(texts[2]);
  a.high = _str(texts[3]);
  a.keyWidth = static_cast<uint16_t>(ints[4]);
  a.flags = static_cast<uint8_t>(ints[5]);
  a.fields = _str(texts[6]);
  a.value = _str(texts[7]);
  a.equal = _str(texts[8]);
  const std::string verb = _tmpText([&] { return rt::StrCase(rt::StrTrim(texts[0], rt::kTrimBoth), 1); });
  rt::TmpMark(m);
  if (st != kStatusOk) return st;
  switch (rt::StrListFind(rt::_lit(kStListVerbs), _pair(verb), ',')) {
    case kVerbNew:
      st = _build(a);
      break;
    case kVerbGet:
      st = kStatusOk;
      break;
    case kVerbKill:
      st = _free();
      break;
    default:
      st = kStatusOk;
      break;
  }
  if (st >= rt::kStatusFatal) return st;
  return rt::ExpPushInt(static_cast<int16_t>(st));
}

std::vector<std::string> StGetListItems() {
  std::vector<std::string> out;
  if (!gListMade) return out;
  const uint8_t* base = gList.buffer.data;
  for (uint16_t i = 0; i < gList.count && base != nullptr; ++i) {
    const char* item = reinterpret_cast<const char*>(base) + static_cast<size_t>(i) * gList.itemWidth;
    out.push_back(_trimRight(std::string(item, gList.itemWidth)));
  }
  return out;
}

void StGetListReset() {
  _free();
  rt::SysProgressClose();
}

}  // namespace ac
