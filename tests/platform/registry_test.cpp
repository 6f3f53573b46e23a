/*
 * Reads a registry kept in an ini file and checks which values come back, in which encoding, and
 * from which file. The tests steer the lookup only through environment variables: VN_REGISTRY
 * names the file, and XDG_CONFIG_HOME or HOME decide its place when that is unset. Several reads
 * in one process follow a change of variable, so a result held over from the previous file would
 * fail them. Nothing puts the variables back, so each test that depends on them sets its own
 * first.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/platform/testdir.h"

namespace {

using vntest::TestDir;

const std::string kFixture = std::string(VN_FIXTURES_DIR) + "/registry/registry.ini";
constexpr const char* kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

TEST(Registry, ValuesAreFoundByRootKeyAndNameWithoutRegardToCase) {
  setenv("VN_REGISTRY", kFixture.c_str(), 1);
  const std::string acro = std::string(kAppPaths) + "AcroRd32.exe";
  // An empty optional means not found, which differs from a value that is present but empty:
  // "Nada" gives nullopt, "Vac\xEDo" gives "".
  struct Case { const char* root; std::string key; const char* name; std::optional<std::string> value; };
  // An empty name and "@" both ask for the key's default value. Backslashes around the key are
  // ignored, while blanks around a value are kept.
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE", acro, "", "/usr/bin/evince"},
      {"HKEY_LOCAL_MACHINE", acro, "@", "/usr/bin/evince"},
      {"hklm", "software\\microsoft\\windows\\currentversion\\app paths\\acrord32.EXE", "", "/usr/bin/evince"},
      {"HKLM", "\\" + acro + "\\", "PATH", "/usr/bin"},
      {"HKEY_LOCAL_MACHINE", std::string(kAppPaths) + "soffice.exe", "", "libreoffice --nologo"},
      // Values are Windows-1252 text; the file's UTF-8 is converted.
      {"HKEY_CURRENT_USER", "Software\\Vn4gl\\Empresa", "Nombre", "  Compa\xF1\xED" "a del A\xF1o  "},
      {"HKCU", "Software\\Vn4gl\\Empresa", "Conexi\xF3n", "host=db1;port=5432"},
      {"HKCU", "Software\\Vn4gl\\Empresa", "carpeta de datos", "/srv/datos"},
      {"HKCU", "Software\\Vn4gl\\Empresa", "Vac\xEDo", ""},
      // A later section of the same key adds to it, and the last value counts.
      {"HKCU", "Software\\Vn4gl\\Empresa", "Repetido", "segundo"},
      {"HKEY_USERS", ".DEFAULT\\Software\\Vn4gl", "Idioma", "ES"},
      // Not found: the value, the key, a parent key, another root, an unknown root.
      {"HKCU", "Software\\Vn4gl\\Empresa", "Nada", std::nullopt},
      {"HKCU", "Software\\Vn4gl\\Empresa", "", std::nullopt},
      {"HKCU", "Software\\Vn4gl", "Nombre", std::nullopt},
      {"HKLM", "Software\\Vn4gl\\Empresa", "Nombre", std::nullopt},
      {"HKEY_NOWHERE", "Software\\Vn4gl\\Empresa", "Nombre", std::nullopt},
      {"HKEY_CLASSES_ROOT", acro, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::RegistryRead(c.root, c.key, c.name), c.value) << c.root << "\\" << c.key << " : " << c.name;
  }
}

TEST(Registry, RootNamesHaveLongAndShortForms) {
  struct Case { const char* given; const char* root; };
  // Only a full long or short name counts: "HKEY" is merely a prefix of the long ones and gives an
  // empty string, as an unknown root does.
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"}, {"hklm", "HKEY_LOCAL_MACHINE"},
      {"HKCU", "HKEY_CURRENT_USER"},                {"hkey_classes_root", "HKEY_CLASSES_ROOT"},
      {"HKCR", "HKEY_CLASSES_ROOT"},                {"HKU", "HKEY_USERS"},
      {"HKCC", "HKEY_CURRENT_CONFIG"},              {"HKEY_CURRENT_CONFIG", "HKEY_CURRENT_CONFIG"},
      {"HKEY", ""},                                 {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::RegistryRootName(c.given), c.root) << c.given;
}

TEST(Registry, AFileThatIsNotUtf8IsTakenAsWindows1252) {
  TestDir dir;
  // The byte order mark stands before the first section and must not hide it. C3 B1 is one UTF-8
  // character and comes back as the single byte F1.
  dir.Write("reg.ini", "\xEF\xBB\xBF[HKCU\\A]\r\nx=utf8 \xC3\xB1\r\n");
  // F1 would open a four-byte UTF-8 sequence, but a carriage return follows, so the file cannot be
  // UTF-8 and its byte passes unchanged.
  dir.Write("old.ini", "[HKCU\\A]\r\nx=cp1252 \xF1\r\n");
  setenv("VN_REGISTRY", (dir / "reg.ini").c_str(), 1);
  EXPECT_EQ(plat::RegistryRead("HKCU", "A", "x"), std::optional<std::string>("utf8 \xF1"));
  setenv("VN_REGISTRY", (dir / "old.ini").c_str(), 1);
  EXPECT_EQ(plat::RegistryRead("HKCU", "A", "x"), std::optional<std::string>("cp1252 \xF1"));
  // A missing file reads as a registry without values.
  setenv("VN_REGISTRY", (dir / "missing.ini").c_str(), 1);
  EXPECT_EQ(plat::RegistryRead("HKCU", "A", "x"), std::nullopt);
}

TEST(Registry, FileIsNamedBySettingElseInTheUserConfigurationFolder) {
  setenv("VN_REGISTRY", "/etc/vn/reg.ini", 1);
  EXPECT_EQ(plat::RegistryFile(), "/etc/vn/reg.ini");
  unsetenv("VN_REGISTRY");
  // The trailing slash must not be doubled in the resulting path.
  setenv("XDG_CONFIG_HOME", "/cfg/", 1);
  EXPECT_EQ(plat::RegistryFile(), "/cfg/vn4gl/registry.ini");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(plat::RegistryFile(), "/home/ana/.config/vn4gl/registry.ini");

  TestDir dir;
  // VN_REGISTRY is still unset here, so this read goes through the folder lookup, and
  // XDG_CONFIG_HOME wins although HOME is set too.
  dir.Write("vn4gl/registry.ini", "[HKLM\\K]\n@=default\n");
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(plat::RegistryRead("HKLM", "K", ""), std::optional<std::string>("default"));
}

}  // namespace
