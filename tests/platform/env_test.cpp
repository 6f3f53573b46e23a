/*
 * Checks how Windows variable names are answered on Linux. A variable of exactly the name asked
 * for wins, then a known Windows name set in another case, then a Linux counterpart such as HOME
 * or TMPDIR. EnvLookup tells a missing variable from an empty one, while EnvGet gives an empty
 * string for both. The cases edit the real process environment, so those about fallbacks first
 * clear what the host may have set.
 */
#include "platform/env.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "support/procstate.h"
#include "tests/platform/testdir.h"

namespace {

// Each case may set variables or change folder; both are put back after it.
class Env : public ::testing::Test {
  vntest::ProcessState state_;
};

using vntest::TestDir;

// Every variable the fallbacks read, cleared so that each case sets only what it means.
void _clearWindowsNames() {
  // Unset rather than emptied, because a variable that is set but empty would still hide its
  // fallback.
  for (const char* name : {"TEMP", "TMP", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "HOMEDRIVE", "HOMEPATH",
                           "SystemRoot", "windir", "ProgramFiles", "CommonProgramFiles", "ALLUSERSPROFILE",
                           "SYSTEMDRIVE", "COMPUTERNAME", "USERNAME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    unsetenv(name);
  }
}

TEST_F(Env, WindowsNamesFallBackToLinuxCounterparts) {
  TestDir dir;
  _clearWindowsNames();
  setenv("TMPDIR", dir.path().c_str(), 1);
  setenv("HOME", "/home/ana", 1);
  setenv("USER", "ana", 1);
  // The values are Linux paths; only the two drive names give a drive letter. HOMEDRIVE followed
  // by HOMEPATH makes "C:/home/ana".
  struct Case { const char* name; std::string value; };
  const Case cases[] = {
      {"TEMP", dir.path()},
      {"TMP", dir.path()},
      {"USERPROFILE", "/home/ana"},
      {"HOMEPATH", "/home/ana"},
      {"HOMEDRIVE", "C:"},
      {"SYSTEMDRIVE", "C:"},
      {"APPDATA", "/home/ana/.config"},
      {"LOCALAPPDATA", "/home/ana/.local/share"},
      {"ALLUSERSPROFILE", "/var/lib"},
      {"ProgramFiles", "/opt"},
      {"CommonProgramFiles", "/usr/share"},
      {"SystemRoot", "/usr"},
      {"windir", "/usr"},
      {"USERNAME", "ana"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::EnvGet(c.name), c.value) << c.name;

  // The zeroed spare byte keeps the name terminated, since gethostname need not terminate one it
  // cuts short.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(plat::EnvGet("COMPUTERNAME"), host);
}

TEST_F(Env, FallbacksFollowTheirOwnSettings) {
  _clearWindowsNames();
  unsetenv("TMPDIR");
  setenv("HOME", "/home/ana/", 1);
  // The XDG settings replace the folders otherwise derived from HOME.
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  unsetenv("USER");
  setenv("LOGNAME", "luis", 1);
  EXPECT_EQ(plat::EnvGet("TEMP"), "/tmp");
  EXPECT_EQ(plat::EnvGet("APPDATA"), "/cfg");
  EXPECT_EQ(plat::EnvGet("LOCALAPPDATA"), "/data");
  EXPECT_EQ(plat::EnvGet("USERNAME"), "luis");

  // With neither variable left, the user name and home folder come from the account database.
  unsetenv("LOGNAME");
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once, as getpwuid returns static storage that a later call may overwrite.
  const std::string home = pw->pw_dir, user = pw->pw_name;
  EXPECT_EQ(plat::EnvGet("USERNAME"), user);
  EXPECT_EQ(plat::EnvGet("USERPROFILE"), home);
  // A home of "/" must give "/.config" without a doubled slash, and "/root" gives "/root/.config".
  EXPECT_EQ(plat::EnvGet("APPDATA"), (home == "/" ? "/" : home + "/") + ".config");
}

TEST_F(Env, WindowsNamesAreFoundWithoutRegardToCaseAndSetValuesWin) {
  _clearWindowsNames();
  setenv("TMPDIR", "/tmp", 1);
  setenv("HOME", "/home/ana", 1);
  for (const char* name : {"temp", "Temp", "TEMP"}) EXPECT_EQ(plat::EnvGet(name), "/tmp") << name;
  EXPECT_EQ(plat::EnvGet("userprofile"), "/home/ana");
  EXPECT_EQ(plat::EnvGet("SYSTEMROOT"), "/usr");

  // Found although asked for as "temp", and preferred to the TMPDIR fallback.
  setenv("TEMP", "/var/tmp/mine", 1);
  EXPECT_EQ(plat::EnvGet("temp"), "/var/tmp/mine");
  setenv("temp", "/lower", 1);  // a variable of exactly the name asked for comes first
  EXPECT_EQ(plat::EnvGet("temp"), "/lower");
  EXPECT_EQ(plat::EnvGet("TEMP"), "/var/tmp/mine");
  setenv("APPDATA", "", 1);  // set but empty is still set
  EXPECT_EQ(plat::EnvLookup("AppData"), std::optional<std::string>(""));
}

TEST_F(Env, OtherNamesAreCaseSensitiveAndMayBeMissing) {
  setenv("VN_SOMETHING", "x", 1);
  EXPECT_EQ(plat::EnvLookup("VN_SOMETHING"), std::optional<std::string>("x"));
  EXPECT_EQ(plat::EnvLookup("vn_something"), std::nullopt);
  EXPECT_EQ(plat::EnvGet("vn_something"), "");
  // An empty name, or one containing "=", cannot name a variable and is answered as missing rather
  // than as an error.
  EXPECT_EQ(plat::EnvLookup(""), std::nullopt);
  EXPECT_EQ(plat::EnvLookup("A=B"), std::nullopt);
}

TEST_F(Env, SetAndUnsetChangeTheProcessEnvironment) {
  // The byte above ASCII must pass through unchanged, with no conversion to UTF-8. Reading it with
  // getenv shows that the C library sees the new value too.
  EXPECT_EQ(plat::EnvSet("VN_TEST_VALUE", "Selecci\xF3n /x"), 0);
  ASSERT_NE(getenv("VN_TEST_VALUE"), nullptr);
  EXPECT_STREQ(getenv("VN_TEST_VALUE"), "Selecci\xF3n /x");
  EXPECT_EQ(plat::EnvGet("VN_TEST_VALUE"), "Selecci\xF3n /x");
  EXPECT_EQ(plat::EnvUnset("VN_TEST_VALUE"), 0);
  EXPECT_EQ(plat::EnvLookup("VN_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(plat::EnvSet("BAD=NAME", "x"), EINVAL);
  EXPECT_EQ(plat::EnvSet("", "x"), EINVAL);
  // The explicit length carries the zero byte along. An environment string ends at its first zero,
  // so the value is refused instead of being cut to "a".
  EXPECT_EQ(plat::EnvSet("X", std::string_view("a\0b", 3)), EINVAL);
}

}  // namespace
