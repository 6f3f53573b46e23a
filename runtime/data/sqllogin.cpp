// Connection parameters and login: connection lines, the remembered connection files and the
// parent-to-child hand-off, password protection with a per-user key (libsodium's secret box under
// a random key kept in a 0600 file of the user's configuration folder), and the login loop.
#include "runtime/data/sqllogin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dir.h"
#include "platform/env.h"
#include "platform/fname.h"
#include "platform/tempfile.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sql.h"

namespace rt {

namespace {

// The sealed form: the marker, then in hex the nonce and the secret box (its tag, then the
// password). Lines written before it carry the old marker: a bare ChaCha20 stream with eight zero
// bytes before the password, read once and written again sealed.
constexpr char kProtectMarker[] = "{p2}";
constexpr char kOldMarker[] = "{p1}";
constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t kOldNonceSize = crypto_stream_chacha20_ietf_NONCEBYTES;
constexpr size_t kOldCheckSize = 8;
static_assert(kKeySize == crypto_stream_chacha20_ietf_KEYBYTES, "one key file serves both forms");
constexpr char kKeyFolder[] = "vn4gl";
constexpr char kKeyFile[] = "sqlkey";
constexpr size_t kFileLimit = 0xFFFF;

// The per-user key -------------------------------------------------------------------------------

std::string _keyFolder() { return plat::EnvGet("APPDATA") + "/" + kKeyFolder; }

// Reads the key when the file is a regular file of ours that nobody else may read.
bool _readKey(const std::string& path, uint8_t* key, bool* missing) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
            st.st_size == static_cast<off_t>(kKeySize) && read(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize);
  close(fd);
  return ok;
}

// This user's key once read, so that a run reads its file once.
std::array<uint8_t, kKeySize> gKey;
bool gKeyLoaded = false;

// The key of this user, made on first use: written to a new 0600 file and published under its
// name only when no other process published one first.
bool _key(uint8_t* key) {
  if (sodium_init() < 0) return false;  // no random source: nothing can be sealed
  if (gKeyLoaded) {
    std::memcpy(key, gKey.data(), kKeySize);
    return true;
  }
  const std::string folder = _keyFolder();
  const std::string path = folder + "/" + kKeyFile;
  bool missing = false;
  if (!_readKey(path, gKey.data(), &missing)) {
    if (!missing) return false;
    plat::DirMakeAll(plat::EnvGet("APPDATA"));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    int err = 0;
    plat::TempFile temp = plat::TempFileCreate(".sqlkey.", "tmp", folder, &err);
    if (!temp.valid()) return false;
    std::array<uint8_t, kKeySize> fresh;
    bool ok = getrandom(fresh.data(), kKeySize, 0) == static_cast<ssize_t>(kKeySize) &&
              plat::DirWriteAll(temp.fd(), std::string_view(reinterpret_cast<const char*>(fresh.data()), kKeySize)) == 0 &&
              fsync(temp.fd()) == 0 && temp.Close() == 0;
    if (ok) plat::DirFileRename(temp.path(), path, true);  // EEXIST: another process was first
    unlink(temp.path().c_str());
    if (!_readKey(path, gKey.data(), &missing)) return false;
  }
  gKeyLoaded = true;
  std::memcpy(key, gKey.data(), kKeySize);
  return true;
}

int _hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of the hex digits after a marker; false when they are not hex digits.
bool _hexBytes(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = _hexDigit(hex[i]), lo = _hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

const uint8_t* _bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The password of a protected item, sealed or of the old form; false when it is neither or this
// key does not open it (a changed digit, another user's key).
bool _unprotect(std::string_view stored, std::string& plain) {
  const bool sealed = stored.substr(0, std::strlen(kProtectMarker)) == kProtectMarker;
  const bool old = stored.substr(0, std::strlen(kOldMarker)) == kOldMarker;
  std::string bytes;
  if ((!sealed && !old) || !_hexBytes(stored.substr(std::strlen(kProtectMarker)), bytes)) return false;
  uint8_t key[kKeySize];
  if (!_key(key)) return false;
  bool opened = false;
  if (sealed && bytes.size() >= kNonceSize + crypto_secretbox_MACBYTES) {
    plain.assign(bytes.size() - kNonceSize - crypto_secretbox_MACBYTES, '\0');
    opened = crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(plain.data()), _bytes(bytes) + kNonceSize,
                                        bytes.size() - kNonceSize, _bytes(bytes), key) == 0;
  } else if (old && bytes.size() >= kOldNonceSize + kOldCheckSize) {
    std::string data(bytes.size() - kOldNonceSize, '\0');
    crypto_stream_chacha20_ietf_xor_ic(reinterpret_cast<uint8_t*>(data.data()), _bytes(bytes) + kOldNonceSize,
                                       data.size(), _bytes(bytes), 1, key);
    opened = data.compare(0, kOldCheckSize, std::string(kOldCheckSize, '\0')) == 0;
    if (opened) plain = data.substr(kOldCheckSize);
    sodium_memzero(data.data(), data.size());
  }
  sodium_memzero(key, sizeof key);
  if (!opened) sodium_memzero(plain.data(), plain.size()), plain.clear();
  return opened;
}

// Files ---------------------------------------------------------------------------------------------

// The content of an open file (at most a text's length); false on a read error.
bool _readDescriptor(int fd, std::string& out) {
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && out.size() < kFileLimit) out.append(buffer, static_cast<size_t>(n));
  if (out.size() > kFileLimit) out.resize(kFileLimit);
  return n >= 0;
}

// The content of a file (at most a text's length); false when it cannot be read.
bool _readFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = _readDescriptor(fd, out);
  close(fd);
  return read;
}

// Reads and deletes the hand-off that a parent wrote for this process. Only a name of the
// hand-off's own form in this user's temporary folder is touched, so that a stale or inherited
// variable naming some other private file never gets it read or deleted; the file is opened once
// without following a link (nor waiting on a pipe), and that same descriptor is checked and read.
// A file of ours with that one name goes whether or not it could be used: nothing else would
// ever take it.
std::string _takeHandOff(const std::string& path) {
  std::string text;
  if (!plat::TempFileNameIsOwn(path, kSqlRunPrefix, kSqlRunExt)) return text;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return text;
  struct stat st;
  const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
  // Only a hand-off that nobody else could have read is trusted.
  if (ours && (st.st_mode & 077) == 0 && !_readDescriptor(fd, text)) text.clear();
  if (ours) unlink(path.c_str());
  close(fd);
  return text;
}

// The hand-off as this process took it at start-up, until the login reads it.
std::string gHandOff;

std::string _withoutLineEnd(std::string text) {
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

// Writes data to a new 0600 file in path's folder and renames it over path; 0 or the errno.
int _replaceFile(const std::string& path, std::string_view data) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  int err = 0;
  plat::TempFile temp = plat::TempFileCreate("." + base + ".", "tmp", folder, &err);
  if (!temp.valid()) return err;
  err = plat::DirWriteAll(temp.fd(), data);
  if (err == 0 && fsync(temp.fd()) != 0) err = errno;
  if (err == 0) err = temp.Close();
  if (err == 0 && rename(temp.path().c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) unlink(temp.path().c_str());
  return err;
}

// Connection lines -------------------------------------------------------------------------------

StrPair _item(StrPair line, uint16_t n) { return StrUnquote(StrTrim(StrListItem(line, ',', n), kTrimBoth)); }

// An item written back into a line: in apostrophes (double quotes when it holds one); "" when
// it holds both quote kinds, which no list item can carry.
std::string _quoted(StrPair value) {
  TmpScope scope;
  StrPair q = StrQuote(value, '\'');
  std::string out = StrIsStatus(q) ? "''" : std::string(StrView(q));
  return out;
}

// The password item as stored: sealed, quoted. An item of the old form is sealed anew; empty when
// it cannot be sealed (nor opened, for an item already protected).
std::string _storedPassword(StrPair password) {
  if (password.len == 0 || StrView(password).substr(0, std::strlen(kProtectMarker)) == kProtectMarker) {
    return _quoted(password);
  }
  TmpScope scope;
  StrPair p = sqlProtectPassword(sqlUnprotectPassword(password));
  std::string out = StrIsStatus(p) ? std::string() : _quoted(p);
  return out;
}

// A line of host, database, user and stored password, each item quoted.
std::string _storedLine(StrPair host, StrPair database, StrPair user, StrPair password) {
  return _quoted(host) + "," + _quoted(database) + "," + _quoted(user) + "," + _storedPassword(password);
}

// The line of the last connection attempt, for the identity entry.
std::string gAttempt;

Status _connect(StrPair host, StrPair database, StrPair user, StrPair password, uint16_t flags) {
  gAttempt = _storedLine(host, database, user, password);
  uint16_t m = TmpMark(kTmpCurrent);
  StrPair plain = sqlUnprotectPassword(password);
  // A protected password this user's key does not open (changed by hand, or another user's) is
  // never sent: the server would only see garbage or the sealed text.
  Status s = StrIsStatus(plain)
                 ? ErrIncidentNote(kStatusSqlError, _lit("la contrase\xF1" "a guardada no se abre con la clave de este usuario"), true)
                 : sqlConnect(host, database, user, plain, flags);
  TmpWipe(m);
  return s;
}

// A form default: the item as a 4GL text literal.
std::string _formDefault(StrPair line, uint16_t n) {
  TmpScope scope;
  StrPair item = _item(line, n);
  // A protected password is longer than the form's password field: cut to it, it would be
  // given back as a wrong password. The user types it again; the line keeps it for the
  // programs that log in from it without a form.
  if (n == kSqlItemPassword && sqlIsProtected(item)) item = kStrEmpty;
  std::string out = _quoted(item);
  return out;
}

StrPair _formFrom(const char* code, StrPair text, uint16_t items) {
  TmpScope scope;
  std::string a[4];
  for (uint16_t i = 0; i < items && i < 4; ++i) a[i] = _formDefault(text, i + 1);
  std::string format(StrView(MsgText(code)));
  StrPair out = StrFormat(0xFFFF, StrPairOf(format),
                          {StrPairOf(a[0]), StrPairOf(a[1]), StrPairOf(a[2]), StrPairOf(a[3])});
  return scope.Keep(out);
}

// The remember item asks for the line to be kept: a yes-word, or the stored yes ("1") of the
// logical field "Recordar (S/N):" by which the login form answers it.
bool _rememberAsked(StrPair item) { return StrIsYesWord(item) || StrView(StrTrim(item, kTrimBoth)) == "1"; }

// One attempt from a line: its items, the command line, or a parameter file.
Status _connectLine(StrPair line, uint16_t flags) {
  if (StrListCount(line, ',') >= kSqlLineMinItems) {
    if (_rememberAsked(_item(line, kSqlItemRemember))) {
      Status s = sqlRememberWrite(sqlRememberFile(flags), line);
      if (s != kStatusOk) return s;
    }
    return _connect(_item(line, kSqlItemHost), _item(line, kSqlItemDatabase), _item(line, kSqlItemUser),
                    _item(line, kSqlItemPassword), flags);
  }
  StrPair host = CmdValue(_lit("sqlhost"));
  if (host.len == 0) host = CmdOption(kCmdHost);
  if (host.len != 0) {
    return _connect(host, CmdValue(_lit("database")), CmdValue(_lit("user")), CmdValue(_lit("passw")), flags);
  }
  StrPair file = line.len == 0 ? _lit(kSqlParamsFile) : line;
  if (ParmLoad(file, 0, 0) != kStatusOk) return ErrIncidentNote(kStatusSqlError, kStrEmpty, false);
  StrPair h = ParmValue(_lit("sqlhost")), d = ParmValue(_lit("database"));
  StrPair u = ParmValue(_lit("user")), p = ParmValue(_lit("passw"));
  ParmUnload();
  return _connect(h, d, u, p, flags);
}

}  // namespace

// Protected passwords --------------------------------------------------------------------------------

bool sqlIsProtected(StrPair stored) {
  std::string_view v = StrView(stored);
  return v.size() > std::strlen(kProtectMarker) &&
         (v.substr(0, std::strlen(kProtectMarker)) == kProtectMarker || v.substr(0, std::strlen(kOldMarker)) == kOldMarker);
}

StrPair sqlProtectPassword(StrPair plain) {
  if (StrIsStatus(plain)) return plain;
  uint8_t key[kKeySize];
  if (!_key(key)) return StrMake(nullptr, kStatusPermissionDenied);
  std::string box(kNonceSize + crypto_secretbox_MACBYTES + plain.len, '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(box.data());
  randombytes_buf(out, kNonceSize);
  crypto_secretbox_easy(out + kNonceSize, reinterpret_cast<const uint8_t*>(plain.ptr), plain.len, out, key);
  sodium_memzero(key, sizeof key);
  static const char kHex[] = "0123456789abcdef";
  std::string text = kProtectMarker;
  for (char c : box) {
    text += kHex[static_cast<uint8_t>(c) >> 4];
    text += kHex[static_cast<uint8_t>(c) & 15];
  }
  if (text.size() > 0xFFFF) return StrMake(nullptr, kStatusStringTooLong);
  return TmpPush(StrPairOf(text));
}

void sqlKeyForget() {
  // Wiped through a volatile view, so the stores are not dropped as dead.
  sodium_memzero(gKey.data(), gKey.size());
  gKeyLoaded = false;
}

StrPair sqlUnprotectPassword(StrPair stored) {
  if (StrIsStatus(stored)) return stored;
  std::string plain;
  if (!_unprotect(StrView(stored), plain)) {
    return sqlIsProtected(stored) ? StrMake(nullptr, kStatusPermissionDenied) : stored;
  }
  StrPair out = TmpPush(StrPairOf(plain));
  sodium_memzero(plain.data(), plain.size());
  return out;
}

// Connection files -------------------------------------------------------------------------------------

StrPair sqlRememberFile(uint16_t flags) {
  switch ((flags >> kSqlRememberShift) & 3) {
    case kSqlRememberUser: return _lit(kSqlUserFile);
    case kSqlRememberAdmin: return _lit(kSqlAdminFile);
    default: return kStrEmpty;
  }
}

Status sqlRememberWrite(StrPair file, StrPair line) {
  if (StrIsStatus(file) || file.len == 0) return kStatusOk;
  if (StrIsStatus(line)) return StrStatus(line);
  std::string text;
  const uint16_t count = StrListCount(line, ',');
  for (uint16_t n = 1; n <= count; ++n) {
    if (n > 1) text += ',';
    if (n == kSqlItemPassword) {
      TmpScope scope;
      text += _storedPassword(_item(line, n));
    } else {
      text += StrView(StrListItem(line, ',', n));
    }
  }
  text += "\r\n";
  const int err = _replaceFile(plat::FileNameToPosix(StrView(file)), text);
  std::fill(text.begin(), text.end(), '\0');
  return err == 0 ? kStatusOk : kStatusWriteError;
}

StrPair sqlFileText(StrPair file) {
  if (StrIsStatus(file) || file.len == 0) return kStrEmpty;
  std::string text;
  if (!_readFile(plat::FileNameToPosix(StrView(file)), text)) return kStrEmpty;
  return TmpPush(StrPairOf(_withoutLineEnd(text)));
}

Status sqlRunParamWrite(StrPair line, std::string* path) {
  uint16_t m = TmpMark(kTmpCurrent);
  std::string text = _storedLine(_item(line, 1), _item(line, 2), _item(line, 3), _item(line, 4)) + "\r\n";
  TmpMark(m);
  int err = 0;
  plat::TempFile file = plat::TempFileCreate(kSqlRunPrefix, kSqlRunExt, {}, &err);
  if (!file.valid()) return kStatusWriteError;
  err = plat::DirWriteAll(file.fd(), text);
  if (err == 0) err = file.Close();
  if (err != 0) {
    unlink(file.path().c_str());
    return kStatusWriteError;
  }
  if (path != nullptr) *path = file.path();
  return kStatusOk;
}

// Login ------------------------------------------------------------------------------------------------

void sqlRunParamTake() {
  const std::string path = plat::EnvGet(kSqlRunEnv);
  if (path.empty()) return;
  plat::EnvUnset(kSqlRunEnv);  // the name is this process's alone, not its children's
  std::string text = _takeHandOff(path);
  std::fill(gHandOff.begin(), gHandOff.end(), '\0');
  gHandOff = _withoutLineEnd(text);
  std::fill(text.begin(), text.end(), '\0');
}

void sqlRunParamForget() {
  std::fill(gHandOff.begin(), gHandOff.end(), '\0');
  gHandOff.clear();
}

uint16_t sqlRunParamSweep() {
  std::string folder = plat::TempFileFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  if (folder != "/") folder += '/';
  const time_t now = time(nullptr);
  uint16_t removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (!plat::TempFileNameIsOwn(folder + name, kSqlRunPrefix, kSqlRunExt)) continue;
    // The entry itself, never what a link leads to; another user's file is theirs.
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (now - st.st_mtime < kSqlRunStaleSeconds) continue;
    if (unlinkat(dirfd(dir), name, 0) == 0 && removed < 0xFFFF) ++removed;
  }
  closedir(dir);
  return removed;
}

StrPair sqlStartupLine() {
  bool child = false;
  {
    TmpScope scope;
    child = CmdOption(kCmdRun).len != 0;
  }
  if (!child) return kStrEmpty;
  sqlRunParamTake();  // when start-up has not taken it yet
  std::string text = std::move(gHandOff);
  sqlRunParamForget();
  if (!text.empty()) {
    StrPair line = TmpPush(StrPairOf(text));
    std::fill(text.begin(), text.end(), '\0');
    return line;
  }
  return sqlFileText(_lit(kSqlUserFile));
}

Status sqlConnectLine(StrPair line, uint16_t flags) {
  if (StrIsStatus(line)) return StrStatus(line);
  // The items and values read below are temporaries; a login asks again and again.
  TmpScope scope;
  Status s = _connectLine(line, flags);
  return s;
}

StrPair sqlConnectForm(StrPair text, uint16_t flags) {
  TmpScope scope;
  if ((flags & kSqlFormFromFile) != 0) {
    text = sqlFileText(text);
    if (text.len == 0) text = _lit(kSqlFormDefaultHost);
  }
  if ((flags & kSqlFormFull) != 0) text = _formFrom("0091", text, 4);
  if ((flags & kSqlFormServerDb) != 0) text = _formFrom("0092", text, 1);
  if ((flags & kSqlFormAdmin) != 0) text = _formFrom("0093", text, 1);
  return scope.Keep(text);
}

Status sqlConnectPrompt(StrPair line, uint16_t flags, StrPair title) {
  TmpScope scope;
  gAttempt.clear();
  Status status = sqlConnectLine(line, flags);
  // A connection the start tried and the server refused is told before the form asks, as a
  // typed one is below: the user sees why the form opened. With nothing to try, the form
  // simply asks.
  if (status == kStatusSqlError && !gAttempt.empty() && gDataDoors.sqlLoginForm != nullptr) MsgBoxStatus(status);
  bool fellBack = false;
  while (status == kStatusSqlError) {
    StrPair remembered = sqlRememberFile(flags);
    if (gDataDoors.sqlLoginForm == nullptr) {
      // No form to ask with: the remembered line is what the form would offer; try it once.
      StrPair saved = sqlFileText(remembered);
      if (!fellBack && StrListCount(saved, ',') >= kSqlLineMinItems) {
        fellBack = true;
        const StrPair password = _item(saved, kSqlItemPassword);
        status = _connect(_item(saved, kSqlItemHost), _item(saved, kSqlItemDatabase), _item(saved, kSqlItemUser),
                          password, flags);
        // A line kept in the old form is written again sealed once it has served.
        if (status == kStatusOk && StrView(password).substr(0, std::strlen(kOldMarker)) == kOldMarker) {
          sqlRememberWrite(remembered, saved);
        }
        continue;
      }
      ErrIncidentNote(status, _lit("no login form: connection data missing or refused"), true);
      break;
    }
    StrPair form = sqlConnectForm(remembered, kSqlFormFromFile | kSqlFormFull);
    StrPair values = kStrEmpty;
    status = gDataDoors.sqlLoginForm(title, form, &values);
    if (status != kStatusOk) break;
    status = sqlConnectLine(values, flags);
    // The user who typed the line is told why the server refused it (the incidents text, which
    // never holds the password) before the form asks again.
    if (status == kStatusSqlError) MsgBoxStatus(status);
  }
  if (status == kStatusOk && !gAttempt.empty()) {
    const uint16_t entry = DynStrGet(kSlotIdentity, kIdentConnection).len == 0 ? kIdentConnection : kIdentConnection2;
    DynStrSet(kSlotIdentity, entry, StrPairOf(gAttempt));
  }
  // Logged in: a password of the command line is needed no more (the identity keeps the line
  // in the protected form for the child programs).
  if (status == kStatusOk) CmdPasswordWipe();
  std::fill(gAttempt.begin(), gAttempt.end(), '\0');
  gAttempt.clear();
  return status;
}

Status sqlLogin(StrPair line, uint16_t flags) {
  TmpScope scope;
  StrPair title = StrCopy(MsgText("0090"));
  Status s = sqlConnectPrompt(line, flags, title);
  return s;
}

}  // namespace rt
