// Transfer layouts: the text of a record written for an export, the header of a listing, the
// parse of an external record into the record buffer, the DOS character table, the numeric fix
// of a record copied whole, and the block copy of file ranges.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/fname.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/transfer.h"
#include "runtime/data/translayout.h"

namespace rt {

namespace {

// Type 'L' is not counted here although TransNumFix rewrites it, so an 'L' field is quoted in a
// delimited export and an empty import value for it does not become "0".
bool _numericType(char type) { return type == 'N' || (type >= '1' && type <= '9'); }

// Strips blanks only; tabs and line ends stay in the text.
std::string _trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// The DOS table: code page 850 bytes and the Windows-1252 bytes that replace them.
constexpr unsigned char kDosFrom[] = {0xA7, 0xA5, 0xA4, 0xCD, 0xF0, 0xDA, 0xD9, 0xC4, 0xC3, 0xC1, 0xC2,
                                      0xC0, 0xC5, 0xBF, 0xB4, 0xA0, 0x82, 0xA1, 0xA2, 0xA3, 0xB3, 0x80};
// Paired with kDosFrom by position: entry 16 turns 0x82 into 0xE9. No replacement byte occurs in
// kDosFrom, so a second pass over the same text changes nothing.
constexpr unsigned char kDosTo[] = {0xBA, 0xD1, 0xF1, 0x3D, 0x3D, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                    0x20, 0x20, 0x20, 0x20, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0x20, 0xC7};
// TransDosApply runs its index over kDosFrom and reads kDosTo with it, so the two tables must grow
// together.
static_assert(sizeof kDosFrom == 22 && sizeof kDosTo == 22);

// Whether an exported number reads as 0, and so is written as nothing: the number reading of
// the text, answered without it for the plain forms whose answer does not depend on the
// precision (every digit 0, or an integer digit other than 0).
bool _readsAsZero(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool anyDigit = false, intNonZero = false, fracNonZero = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    anyDigit = true;
    intNonZero = intNonZero || text[i] != '0';
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      anyDigit = true;
      fracNonZero = fracNonZero || text[i] != '0';
    }
  }
  // "0.00" answers true here and "100" false. "12.5" is decided by the next test. "0.004" passes
  // both, because whether it reads as 0 depends on the precision, and goes to NumFromText.
  if (anyDigit && i == text.size() && !fracNonZero) return !intNonZero;
  if (anyDigit && i == text.size() && intNonZero) return false;
  TmpScope m;
  Status parse = kStatusOk;
  const StrPair pair{text.data(), static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF))};
  // A text that does not parse is not a zero, so the caller writes it out as it stands.
  return NumFromText(pair, &parse) == 0 && parse == kStatusOk;
}

}  // namespace

namespace translay {

// A status pair becomes "", so a caller that must tell a failure from an empty text has to test
// StrIsStatus first.
std::string Copy(StrPair text) { return StrIsStatus(text) ? std::string() : std::string(StrView(text)); }

// Borrows the bytes of s, which must outlive the pair. The length has 16 bits, so text past 65535
// bytes is cut without notice.
StrPair Pair(const std::string& s) {
  return StrPair{s.data(), static_cast<uint16_t>(std::min<size_t>(s.size(), 0xFFFF))};
}

// The entry is copied before the scope closes, so the result stays valid when slots or temporaries
// change later.
std::string Definition(uint16_t index) {
  TmpScope m;
  return Copy(DynStrGet(kSlotTransfer, index));
}

// Splits at commas outside quotes and brackets: "A{1,2},'x,y',B" gives three items. A blank list
// gives no items, which callers take as "no STRUCT$", while "A,,B" keeps its empty middle item. An
// unclosed quote or bracket makes the rest of the list one item.
std::vector<std::string> SplitItems(const std::string& list) {
  std::vector<std::string> items;
  if (_trim(list).empty()) return items;
  std::string item;
  char quote = 0;
  int depth = 0;
  for (char c : list) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == '}' || c == ']') && depth > 0) {
      // The kinds of bracket are not matched with each other; a closing one at depth 0 is ordinary
      // text, so the depth never goes below 0.
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(_trim(item));
      item.clear();
      continue;
    }
    item.push_back(c);
  }
  items.push_back(_trim(item));
  return items;
}

// Quotes protect separators and stay in the values: the line "a,b",7 gives "a,b" with its quotes,
// and 7. TransParseRecord strips them. There is at least one value, even for an empty line, and a
// separator at the end adds an empty one.
std::vector<std::string> SplitDelimited(const std::string& line, const std::string& separator) {
  std::vector<std::string> values;
  // An empty separator would match at each position outside quotes and move i by 0, so the loop
  // would not end.
  const std::string sep = separator.empty() ? std::string(",") : separator;
  std::string value;
  bool quoted = false;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && line.compare(i, sep.size(), sep) == 0) {
      values.push_back(value);
      value.clear();
      i += sep.size();
      continue;
    }
    value.push_back(c);
    ++i;
  }
  values.push_back(value);
  return values;
}

bool DefinitionBlank(uint16_t index) {
  TmpScope m;
  return StrView(DynStrGet(kSlotTransfer, index)).find_first_not_of(' ') == std::string_view::npos;
}

// FLDELIM$ holds an expression, not the separator itself. A blank expression, a failed evaluation
// or an empty value falls back to a comma; a value of one blank is kept as a separator.
std::string Separator() {
  if (DefinitionBlank(kTransFlDelim)) return ",";
  const std::string expression = Definition(kTransFlDelim);
  if (_trim(expression).empty()) return ",";
  TmpScope m;
  StrPair value = ExpEvalStr(Pair(expression));
  if (StrIsStatus(value) || value.len == 0) return ",";
  return Copy(value);
}

// Checks the shape name{...} before asking the dictionary, so that plain expressions do not reach
// the reference parser: "2*F{1}" is refused at the '*'. The outputs are written only on success.
bool FieldRefForm(const std::string& item, uint16_t* file, uint16_t* field) {
  const size_t open = item.find('{');
  // The npos test must come first: it also catches an empty item, for which back() would be
  // undefined.
  if (open == std::string::npos || open == 0 || item.back() != '}') return false;
  for (size_t i = 0; i < open; ++i) {
    // The cast matters, as isalnum is undefined for negative char values.
    const unsigned char c = static_cast<unsigned char>(item[i]);
    if (!(std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '%' || c >= 0x80)) return false;
  }
  TmpScope m;
  DataFieldDescriptor d = DictParseFieldRef(Pair(item));
  if (d.status != kStatusOk) return false;
  *file = d.file;
  *field = d.field;
  return true;
}

// An export column: a field of a file, or an expression.
struct Column {
  // Field 0 marks an expression column. The file can differ from the exported one when the item is
  // a reference to another file.
  uint16_t file = 0;
  uint16_t field = 0;
  std::string expression;
};

// Gives one column per item, in order, or each field of the file when there are no items. An item
// is tried as a field reference, then as a field name of this file, then kept as an expression, so
// a field name wins over anything else an expression could mean by it.
std::vector<Column> ExportColumns(uint16_t file, const std::vector<std::string>& items) {
  std::vector<Column> columns;
  if (items.empty()) {
    for (uint16_t f = 1; f <= DictFieldCount(file); ++f) columns.push_back(Column{file, f, {}});
    return columns;
  }
  for (const std::string& item : items) {
    Column c;
    if (FieldRefForm(item, &c.file, &c.field)) {
      columns.push_back(c);
      continue;
    }
    const uint16_t f = [&] {
      TmpScope m;
      return DictFieldByName(file, Pair(item));
    }();
    if (f != 0 && f != kDictNoField) {
      columns.push_back(Column{file, f, {}});
      continue;
    }
    c.expression = item;
    columns.push_back(c);
  }
  return columns;
}

// The columns of an export layout with the types and widths of their fields. They follow from
// STRUCT$, the file and the dictionary alone, so the layout of the last export is kept while none
// of those changes: every record of a run would otherwise split and resolve it again.
struct ExportLayout {
  std::vector<Column> columns;
  std::vector<char> types;      // 0 for an expression
  std::vector<uint16_t> widths;
  // The four vectors run in parallel, with one entry per column; for an expression the width and
  // offset are 0 and unused.
  std::vector<uint16_t> offsets;
};

struct ExportLayoutKey {
  // Whatever the resolution of an item depends on has to be in this key, or a stale layout would
  // be used for later records. The defaulted comparison takes in new members by itself.
  uint16_t file = 0;
  std::string items;
  uint32_t files = 0, fields = 0, fieldNames = 0, fileNames = 0;
  int16_t currentFile = 0, auxStat = 0;
  bool operator==(const ExportLayoutKey&) const = default;
};

// Describes gLayout and has a meaning only while that is not null. One layout is kept, so runs
// that alternate between two STRUCT$ texts rebuild it at each switch.
ExportLayoutKey gLayoutKey;
std::shared_ptr<const ExportLayout> gLayout;

// Shared, not borrowed: an expression column evaluated while a record is written may export
// with another layout.
std::shared_ptr<const ExportLayout> ExportLayoutOf(uint16_t file) {
  ExportLayoutKey key{file,
                      Definition(kTransStruct),
                      VarTableGeneration(kTabFiles),
                      VarTableGeneration(kTabFields),
                      DynStrGeneration(kSlotDictFieldNames),
                      DynStrGeneration(kSlotDictNames),
                      VarSysGet(kSysCurFil),
                      VarSysGet(kSysAuxStat)};
  if (gLayout != nullptr && key == gLayoutKey) return gLayout;
  auto layout = std::make_shared<ExportLayout>();
  // Reads key.items, so it must come before the key is moved into gLayoutKey; a moved-from list
  // could look empty and select all the fields.
  layout->columns = ExportColumns(file, SplitItems(key.items));
  layout->types.assign(layout->columns.size(), 0);
  layout->widths.assign(layout->columns.size(), 0);
  layout->offsets.assign(layout->columns.size(), 0);
  for (size_t i = 0; i < layout->columns.size(); ++i) {
    const Column& c = layout->columns[i];
    if (c.field == 0) continue;
    layout->types[i] = DictFieldType(c.file, c.field);
    layout->widths[i] = DictFieldLength(c.file, c.field);
    layout->offsets[i] = DictFieldOffset(c.file, c.field);
  }
  gLayoutKey = std::move(key);
  // A caller still writing a record with the previous layout keeps it alive through its own shared
  // pointer.
  gLayout = std::move(layout);
  return gLayout;
}

}  // namespace translay

using namespace translay;

// Formatting ----------------------------------------------------------------------------------------

Status TransFormatRecord(uint16_t file, std::string* out, uint32_t size, TransFlags flags) {
  // Three layouts are built here: quoted values with separators (DELIMITED, or STREAM with
  // IS_SQL), padded columns with a blank between them (HUMAN_READ), and otherwise fixed-width
  // columns with nothing between them. Quoting wins over HUMAN_READ.
  out->clear();
  const bool quoting = (flags & kTransDelimited) || ((flags & kTransStream) && (flags & kTransIsSql));
  const bool sql = flags & kTransIsSql;
  const char quote = sql ? '\'' : '"';
  const bool human = flags & kTransHumanRead;
  const std::string separator = quoting ? Separator() : std::string();
  const std::shared_ptr<const ExportLayout> layout = ExportLayoutOf(file);
  const std::vector<Column>& columns = layout->columns;
  const std::vector<char>& types = layout->types;
  const std::vector<uint16_t>& widths = layout->widths;
  // The record of the file the last field column read, looked up again after an expression
  // column, which may set string slots and so move the buffers.
  uint16_t recordFile = 0;
  StrPair record = kStrEmpty;
  std::string value;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    TmpScope m;
    // The column's text: a view of the field's bytes (or of their converted form on the
    // stack), or of an expression's value.
    std::string_view text;
    bool numeric = false;
    const uint16_t width = widths[i];
    const char type = types[i];
    if (c.field != 0) {
      numeric = _numericType(type);
      // The field's bytes are read where the layout says they are; a buffer that does not hold
      // them goes the checked way, which notes why.
      if (recordFile != c.file) {
        record = BufGet(c.file, kBufCurrent);
        recordFile = c.file;
      }
      // Summed in 32 bits so that it cannot wrap: offset 65000 and width 1000 give 66000, which no
      // 16-bit record length reaches, and the checked read is taken.
      const uint32_t end = static_cast<uint32_t>(layout->offsets[i]) + width;
      StrPair read = !StrIsStatus(record) && record.len >= end
                         ? DictFieldReadText(type, StrPair{record.ptr + layout->offsets[i], width})
                         : BufFieldText(c.file, c.field);
      // A field that cannot be read leaves the text empty, and the export goes on.
      if (!StrIsStatus(read)) text = StrView(read);
    } else {
      recordFile = 0;
      value.clear();
      Status st = ExpEvaluate(Pair(c.expression));
      // Returns with *out holding the columns built so far, so the text is usable only with
      // kStatusOk.
      if (st >= kStatusFatal) return st;
      if (st == kExpNumber) {
        numeric = true;
        value = Copy(NumToText(TmpTopNumber()));
      } else if (st == kExpString) {
        value = Copy(TmpTop());
      }
      text = value;
    }
    // Written even when the value before or after it is empty, which keeps the later values in
    // their places on import.
    if (i > 0) {
      if (quoting) {
        out->append(separator);
      } else if (human) {
        out->push_back(' ');
      }
    }
    if (quoting) {
      std::string_view trimmed = text;
      const size_t b = trimmed.find_first_not_of(' ');
      trimmed = b == std::string_view::npos ? std::string_view() : trimmed.substr(b, trimmed.find_last_not_of(' ') - b + 1);
      // With DELIMITED and no IS_SQL, the fields "  12", "0.00" and " ab " become 12,,"ab".
      // TransParseRecord turns the empty value back into "0". With IS_SQL numbers are quoted too,
      // and zeros are written.
      if (numeric && !sql) {
        if (!_readsAsZero(trimmed)) out->append(trimmed);
      } else {
        // A value of an SQL stream becomes a literal: its own quotes are doubled so that the
        // value reads back as itself instead of ending the literal.
        out->push_back(quote);
        if (!sql) {
          out->append(trimmed);
        } else {
          // For it's, the first pass appends it' and one more quote, and the second appends s,
          // which gives 'it''s' with the outer quotes.
          for (size_t at = 0; at < trimmed.size();) {
            const size_t q = trimmed.find(quote, at);
            if (q == std::string_view::npos) {
              out->append(trimmed.substr(at));
              break;
            }
            out->append(trimmed.substr(at, q + 1 - at));
            out->push_back(quote);
            at = q + 1;
          }
        }
        out->push_back(quote);
      }
    } else {
      if (human && c.field != 0) {
        std::string shown(text);
        if (type >= '1' && type <= '8') {
          TmpScope n;
          shown = Copy(FmtApplyMask(FmtTypeMask(type, width, 0), Pair(_trim(shown))));
        }
        // Pads but does not cut, so a masked number wider than its field shifts the columns after
        // it.
        if (shown.size() < width) shown.append(width - shown.size(), ' ');
        out->append(shown);
      } else if (!human && c.field != 0) {
        // Takes exactly width bytes, since the next column is found by its position: "ab" in width
        // 5 gets three blanks. The min keeps the subtraction below from wrapping.
        const size_t kept = std::min<size_t>(text.size(), width);
        out->append(text.substr(0, kept));
        out->append(width - kept, ' ');
      } else {
        // An expression has no declared width, so its value goes out at its own length, and a
        // fixed layout relies on the expression to keep that constant.
        out->append(text);
      }
    }
    // Tested after each column, so *out may already exceed size by that column; a record of
    // exactly size bytes passes.
    if (out->size() > size) {
      ErrIncidentNote(kStatusStrConcatError, _lit("TransFormatRecord: the record is longer than BUFFSIZE"), true);
      return kStatusStrConcatError;
    }
  }
  return kStatusOk;
}

Status TransHeaderText(uint16_t file, TransFlags flags, std::string* out) {
  out->clear();
  std::string header = Definition(kTransHeader);
  if (header.empty() && (flags & kTransHumanRead)) {
    // ExportColumns gives one column per item, so with STRUCT$ each title comes from the item
    // branch below, and the dictionary names serve only when STRUCT$ is blank.
    const std::vector<std::string> items = SplitItems(Definition(kTransStruct));
    const std::vector<Column> columns = ExportColumns(file, items);
    std::string titles, rules;
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string title;
      size_t width = 0;
      if (i < items.size()) {
        TmpScope m;
        title = Copy(ExpEvalStr(Pair(items[i])));
        width = title.size();
      } else {
        TmpScope m;
        title = Copy(DictFieldName(columns[i].file, columns[i].field));
        width = DictFieldLength(columns[i].file, columns[i].field);
      }
      if (i > 0) {
        titles.push_back(' ');
        rules.push_back(' ');
      }
      // Cuts or pads the title to the column: the name QUANTITY over a field of width 5 shows as
      // QUANT above =====.
      title.resize(width, ' ');
      titles.append(title);
      rules.append(width, '=');
    }
    header = titles + "\r\n" + rules + "\r\n";
  }
  if (header.empty()) return kStatusOk;
  // The generated lines already end in CR LF, so with STREAM an empty line follows the rules.
  if (flags & kTransStream) header.append("\r\n");
  *out = std::move(header);
  return kStatusOk;
}

// Parsing ----------------------------------------------------------------------------------------

namespace translay {

// Reads item i in one of three forms: "5;F{2}" takes 5 bytes into F{2}, "3" takes 3 bytes and has
// no target, and a longer item without ';' is itself the target, with its own text length as the
// width. Without STRUCT$, item i stands for field i+1, and past the last field the target stays
// empty.
ImportItem ItemOf(uint16_t file, const std::vector<std::string>& items, size_t i) {
  ImportItem r;
  if (i >= items.size()) {
    TmpScope m;
    const uint16_t field = static_cast<uint16_t>(i + 1);
    if (field <= DictFieldCount(file)) {
      r.target = Copy(DictFieldRefName(file, field));
      r.width = DictFieldLength(file, field);
    }
    return r;
  }
  const std::string& item = items[i];
  const size_t semi = item.find(';');
  if (semi != std::string::npos) {
    const std::string width = _trim(item.substr(0, semi));
    TmpScope m;
    // A negative width becomes 0, so the position in the line cannot move backwards. A width text
    // of more than three characters is not evaluated.
    if (!width.empty() && width.size() <= 3) r.width = std::max<int16_t>(0, ExpEvalInt(Pair(width)));
    r.target = _trim(item.substr(semi + 1));
  } else if (item.size() < 4) {
    TmpScope m;
    r.width = std::max<int16_t>(0, ExpEvalInt(Pair(item)));
  } else {
    r.target = item;
    r.width = static_cast<uint16_t>(std::min<size_t>(item.size(), 0xFFFF));
  }
  return r;
}

}  // namespace translay

Status TransParseRecord(uint16_t file, StrPair line, TransFlags flags) {
  const uint16_t length = DictRecordLength(file);
  // Copied before the buffer is touched, because the statements and buffer writes below may move
  // the storage that line points to.
  const std::string text = Copy(line);
  // Starts from blanks so that a field no item sets does not keep the value of the record before
  // it.
  BufPut(file, kBufCurrent, Pair(std::string(length, ' ')));
  const std::vector<std::string> items = SplitItems(Definition(kTransStruct));
  const bool delimited = flags & kTransDelimited;
  std::vector<std::string> values;
  size_t count = items.size();
  if (delimited) {
    values = SplitDelimited(text, Separator());
    // Without STRUCT$ the values go to the fields in order, and values beyond the last field are
    // dropped for lack of a target.
    if (items.empty()) count = values.size();
  }
  Status st = kStatusOk;
  // Reached only by a fixed layout without STRUCT$, as a delimited line has at least one value.
  // The line is taken as the record image, and its numbers, still text, are then put in stored
  // form.
  if (count == 0) {
    BufPut(file, kBufCurrent, Pair(text.substr(0, length)));
    st = TransNumFix(file);
  }
  size_t position = 0;
  for (size_t i = 0; i < count && st == kStatusOk; ++i) {
    const ImportItem item = ItemOf(file, items, i);
    std::string value;
    if (delimited) {
      // A line with too few values leaves the remaining ones empty, so their numeric fields become
      // 0.
      if (i < values.size()) value = values[i];
      const std::string trimmed = _trim(value);
      // One outer pair of quotes is removed together with the blanks around it; blanks inside the
      // quotes are kept, as are those of an unquoted value.
      if (!trimmed.empty() && trimmed[0] == '"') {
        value = trimmed.substr(1);
        if (!value.empty() && value.back() == '"') value.pop_back();
      }
    } else {
      // substr throws when the start lies past the end, so a short line gives empty values for its
      // missing pieces.
      if (position < text.size()) value = text.substr(position, item.width);
      position += item.width;
    }
    // Must follow the step of position: an item without a target still skips its bytes. With items
    // "3" and "5;F{2}", the line ABC00012 puts 00012 into F{2}.
    if (item.target.empty()) continue;
    TmpScope m;
    // A target with '=' is run as a statement and gets no argument, so the value is handed over on
    // this slot. From here to the pop, failures go into st instead of returning, which keeps
    // pushes and pops balanced.
    if (DynStrPush(kSlotSaved, Pair(value)) != kStatusOk) return kStatusOutOfMemory;
    if (item.target.find('=') != std::string::npos) {
      st = ExpExecStmt(Pair(item.target));
    } else {
      DataFieldDescriptor d = DictParseFieldRef(Pair(item.target));
      if (d.status != kStatusOk) {
        ErrIncidentNote(kStatusSyntaxError, Pair(item.target), true);
        st = kStatusSyntaxError;
      } else {
        // The delimited layout writes a zero as nothing: nothing reads back as a zero.
        if (_numericType(DictFieldType(d.file, d.field)) && _trim(value).empty()) value = "0";
        st = BufFieldSet(d.file, d.field, Pair(value));
      }
    }
    DynStrPop(kSlotSaved);
  }
  // Runs once over the finished record of file; fields that STRUCT$ set in other files are not
  // converted. The table swaps byte for byte, so the length and the field positions hold.
  if (st == kStatusOk && (flags & kTransDosTable)) {
    TmpScope m;
    std::string record = Copy(BufGet(file, kBufCurrent));
    TransDosApply(record.data(), record.size());
    BufPut(file, kBufCurrent, Pair(record));
  }
  return st;
}

// Setting a field from its own text makes BufFieldSet write the stored form. A failure stops the
// loop, with the earlier fields already rewritten.
Status TransNumFix(uint16_t file) {
  for (uint16_t f = 1; f <= DictFieldCount(file); ++f) {
    const char type = DictFieldType(file, f);
    if (type != 'N' && type != 'L' && !(type >= '1' && type <= '9')) continue;
    TmpScope m;
    std::string raw = Copy(BufFieldRaw(file, f, kBufCurrent));
    const size_t b = raw.find_first_not_of(' ');
    // A blank field is left blank, not turned into 0.
    if (b == std::string::npos) continue;
    raw = raw.substr(b);
    // Other bytes mean the field is not plain number text, so it is left alone: "  -12.5" is set
    // again as "-12.5", while a trailing blank or a '+' keeps the field as it is.
    if (raw.find_first_not_of(".-1234567890") != std::string::npos) continue;
    if (Status st = BufFieldSet(file, f, Pair(raw)); st != kStatusOk) return st;
  }
  return kStatusOk;
}

void TransDosApply(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // Without the cast, bytes from 0x80 up could be negative and would match no table entry.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    for (size_t k = 0; k < sizeof kDosFrom; ++k) {
      if (kDosFrom[k] == c) {
        text[i] = static_cast<char>(kDosTo[k]);
        break;
      }
    }
  }
}

// Block copy -------------------------------------------------------------------------------------

namespace {

// Owns one descriptor and closes it on each return path of TransBlockCopy; a copy would close the
// same number twice, so copying is deleted.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Status _copyFail(Status status, StrPair name) {
  ErrIncidentNote(status, name, true);
  return ErrSet(1, kModStreams, status, status);
}

}  // namespace

Status TransBlockCopy(StrPair source, uint64_t sourceOffset, StrPair target, uint64_t targetOffset, uint64_t count,
                      Status (*callback)(uint64_t count, uint64_t block)) {
  // The source is only read: a missing one is a failure, never made as an empty file.
  Fd in(::open(plat::FileNameToPosix(StrView(source)).c_str(), O_RDONLY | O_CLOEXEC));
  // Checked before the target is opened, so a missing source does not leave a new empty target
  // behind.
  if (in.get() < 0) return _copyFail(kStatusFileNotFound, source);
  // There is no O_TRUNC: bytes of the target outside the written range survive, which lets a range
  // be placed inside an existing file. A symbolic link as the last part of the path makes the open
  // fail.
  Fd out(::open(plat::FileNameToPosix(StrView(target)).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return _copyFail(kStatusFileIo, target);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return _copyFail(kStatusFileIo, source);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // Guards the unsigned subtraction: offset 5000 in a file of 3000 bytes leaves 0, and the copy
  // ends as a success without a callback.
  const uint64_t available = sourceOffset >= size ? 0 : size - sourceOffset;
  uint64_t left = std::min(count, available);
  std::vector<char> block(kTransBlockSize);
  uint64_t from = sourceOffset, to = targetOffset;
  while (left > 0) {
    // For a count of 30000 from a source of 20000 bytes, the pieces are 12288 and 7712.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, kTransBlockSize));
    const ssize_t got = ::pread(in.get(), block.data(), piece, static_cast<off_t>(from));
    // The range was limited to the size seen at the start, so fewer bytes mean an error or a
    // source that shrank meanwhile.
    if (got != static_cast<ssize_t>(piece)) return _copyFail(kStatusFileIo, source);
    const ssize_t put = ::pwrite(out.get(), block.data(), piece, static_cast<off_t>(to));
    if (put != static_cast<ssize_t>(piece)) return _copyFail(kStatusFileIo, target);
    from += piece;
    to += piece;
    left -= piece;
    if (callback != nullptr) {
      // Gets the count that was asked for, not the limited one, so the pieces may add up to less.
      // Stopping leaves the blocks already written in the target.
      if (Status st = callback(count, piece); st != kStatusOk) return st;
    }
  }
  return kStatusOk;
}

}  // namespace rt
