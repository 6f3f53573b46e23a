// The device-name map: which names it holds, the targets it reads, the file's lines and the
// per-name setting that overrides them.
#include "platform/portmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/env.h"

namespace {

using plat::PortTargetKind;

// Points VN_PORT_MAP at a file in a fresh temporary folder, so lookups do not read the map of
// whoever runs the tests.
class PortMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/vn_portmap_XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer,
    // and dir_ can be set only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Clearing comes before EnvSet, since VN_PORT_MAP is in the list and would be removed again.
    for (const char* name : kSettings) plat::EnvUnset(name);
    plat::EnvSet("VN_PORT_MAP", dir_ + "/ports.map");
  }
  void TearDown() override {
    for (const char* name : kSettings) plat::EnvUnset(name);
    std::filesystem::remove_all(dir_);
  }
  // The stream is a temporary that closes at the end of the statement, so the lines are in the
  // file before the next lookup. Opening it replaces an earlier map.
  void Map(const std::string& lines) { std::ofstream(dir_ + "/ports.map") << lines; }
  static constexpr const char* kSettings[] = {"VN_PORT_MAP", "VN_PORT_LPT1", "VN_PORT_COM1", "XDG_CONFIG_HOME"};
  std::string dir_;
};

TEST_F(PortMapTest, OnlyPortNamesAreMappedWhateverTheirCase) {
  struct Case {
    const char* name;
    bool port;
    const char* key;
  };
  // One colon at the end is accepted and left out of the key, so "prn:" gives PRN, but text after
  // the colon, as in "COM1:9600", makes it no port name.
  const Case cases[] = {
      {"LPT1", true, "LPT1"}, {"lpt2", true, "LPT2"},   {"COM1:", true, "COM1"}, {"com10", true, "COM10"},
      {"PRN", true, "PRN"},   {"prn:", true, "PRN"},    {"LPT", false, ""},      {"LPT1X", false, ""},
      {"COM1:9600", false, ""}, {"PRNX", false, ""},    {"lp0", false, ""},      {"", false, ""},
  };
  // Holds a line for every port name in the table, so a lookup that finds nothing below means the
  // name itself was refused.
  Map("LPT1=/dev/usb/lp0\nLPT2=/dev/usb/lp1\nCOM1=/dev/ttyUSB0\nCOM10=/dev/ttyUSB9\nPRN=/tmp/prn.txt\n");
  for (const auto& c : cases) {
    EXPECT_EQ(plat::PortMapIsPortName(c.name), c.port) << c.name;
    if (c.port) {
      EXPECT_EQ(plat::PortMapKey(c.name), c.key) << c.name;
    }
    EXPECT_EQ(plat::PortMapFind(c.name).kind != PortTargetKind::kNone, c.port) << c.name;
  }
}

TEST_F(PortMapTest, TargetsArePrintersPathsOrFiles) {
  struct Case {
    const char* text;
    PortTargetKind kind;
    const char* target;
  };
  // The prefix matches in any case and blanks around the target are dropped. Text without a known
  // prefix is a path, so the drive letter in "C:\\LISTADOS" is not taken for one. A prefix with
  // nothing after it gives kNone.
  const Case cases[] = {
      {"cups:Office", PortTargetKind::kPrinter, "Office"},
      {"CUPS: ipp://127.0.0.1:8631/ipp/print ", PortTargetKind::kPrinter, "ipp://127.0.0.1:8631/ipp/print"},
      {"/dev/usb/lp0", PortTargetKind::kPath, "/dev/usb/lp0"},
      {"file:/tmp/prn.txt", PortTargetKind::kPath, "/tmp/prn.txt"},
      {"C:\\LISTADOS\\LPT1.TXT", PortTargetKind::kPath, "C:\\LISTADOS\\LPT1.TXT"},
      {"cups:", PortTargetKind::kNone, ""},
      {"file:", PortTargetKind::kNone, ""},
      {"   ", PortTargetKind::kNone, ""},
  };
  for (const auto& c : cases) {
    plat::PortTarget t = plat::PortTargetParse(c.text);
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.target, c.target) << c.text;
  }
}

TEST_F(PortMapTest, TheFileIsReadLineByLineAndTheSettingOverridesOneName) {
  Map("# printers of the office\n\n  lpt1 = cups:Office  \nLPT1=/dev/usb/lp9\nnonsense\nCOM1:=/dev/ttyUSB0\n"
      "PRN=cups:ipp://127.0.0.1:631/ipp/print\nLPT2=/dev/usb/lp1\nLPT3=cups:Office $(id)\n");
  EXPECT_EQ(plat::PortMapFind("LPT1").target, "Office");  // the first line for a name wins
  EXPECT_EQ(plat::PortMapFind("COM1").target, "/dev/ttyUSB0");
  EXPECT_EQ(plat::PortMapFind("LPT4").kind, PortTargetKind::kNone);
  const auto printers = plat::PortMapPrinters();
  // Printers come in file order. LPT2 and COM1 are device paths and stay out, and the second LPT1
  // line adds nothing.
  ASSERT_EQ(printers.size(), 3u);
  EXPECT_EQ(printers[0], (std::pair<std::string, std::string>{"LPT1", "Office"}));
  EXPECT_EQ(printers[1], (std::pair<std::string, std::string>{"PRN", "ipp://127.0.0.1:631/ipp/print"}));
  EXPECT_EQ(printers[2], (std::pair<std::string, std::string>{"LPT3", "Office $(id)"}));

  plat::EnvSet("VN_PORT_LPT1", "/tmp/lpt1.out");
  // The lower-case name still finds VN_PORT_LPT1, and the setting's text is read by the same
  // target rules as a line of the file.
  plat::PortTarget t = plat::PortMapFind("lpt1");
  EXPECT_EQ(t.kind, PortTargetKind::kPath);
  EXPECT_EQ(t.target, "/tmp/lpt1.out");
  plat::EnvSet("VN_PORT_LPT1", "  ");  // a blank setting leaves the file's line
  EXPECT_EQ(plat::PortMapFind("LPT1").target, "Office");
}

TEST_F(PortMapTest, WithoutASettingTheFileIsTheUsersOwn) {
  plat::EnvUnset("VN_PORT_MAP");
  // The slash at the end must not be doubled when the rest of the path is added.
  plat::EnvSet("XDG_CONFIG_HOME", dir_ + "/");
  EXPECT_EQ(plat::PortMapFile(), dir_ + "/vn4gl/ports.map");
  std::filesystem::create_directories(dir_ + "/vn4gl");
  std::ofstream(dir_ + "/vn4gl/ports.map") << "LPT2=cups:Almacen\n";
  EXPECT_EQ(plat::PortMapFind("LPT2").target, "Almacen");
  // A missing file maps nothing.
  std::filesystem::remove(dir_ + "/vn4gl/ports.map");
  // The same name was found a moment ago, so a lookup cannot answer from lines it kept after the
  // file has gone.
  EXPECT_EQ(plat::PortMapFind("LPT2").kind, PortTargetKind::kNone);
}

}  // namespace
