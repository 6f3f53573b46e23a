// The menu bar: bars built from menu files (nesting, entry numbers and kept commands, commas in
// commands, odd indentation, empty menus, too many entries), the lines a menu module's sections
// give, and the logo.
#include "runtime/screens/menubar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/image.h"
#include "platform/window.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"
#include "runtime/core/apphelp.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/sysvar.h"
#include "support/screentest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

// The menu as text: one line per item, indented two blanks per level; a command shows its id.
void Describe(plat::Hmenu menu, int depth, std::string& out) {
  for (int i = 0; i < plat::GetMenuItemCount(menu); ++i) {
    out += std::string(2 * depth, ' ') + plat::GetMenuString(menu, i, plat::MF_BYPOSITION);
    if (plat::Hmenu sub = plat::GetSubMenu(menu, i)) {
      out += "\n";
      Describe(sub, depth + 1, out);
    } else {
      out += " =" + std::to_string(plat::GetMenuItemID(menu, i)) + "\n";
    }
  }
}
std::string Describe(plat::Hmenu menu) {
  std::string out;
  Describe(menu, 0, out);
  return out;
}

std::vector<std::string> Commands() {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < DynStrCount(kSlotMenuCommands); ++i) out.push_back(S(DynStrGet(kSlotMenuCommands, i)));
  return out;
}

std::vector<std::string> TreeLines() {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < DynStrCount(kSlotWindowTexts); ++i) out.push_back(S(DynStrGet(kSlotWindowTexts, i)));
  return out;
}

class MenuBarTest : public vntest::ScreenTest {
 protected:
  MenuBarTest() : ScreenTest(std::string(VN_FIXTURES_DIR) + "/menubar") {}
  void SetUp() override {
    ScreenTest::SetUp();
    AppHelpReset();
    MenuBarReset();
  }
  void TearDown() override {
    AppHelpReset();
    MenuBarReset();
    ScreenTest::TearDown();
  }
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }
};

// Bars from menu files ----------------------------------------------------------------------------

TEST_F(MenuBarTest, MenuFilesGiveTheirBarsAndKeepEachEntrysCommand) {
  struct Case {
    const char* menu;
    const char* bar;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"TWO",
       "&Ficheros\n  &Cuentas =1500\n  &Asientos =1501\nA&yuda\n  &Acerca de =1502\n",
       {"MantMain COACC", "MantMain COASI", "Help About"}},
      // Three nested titles are closed by one line at level 0, innermost first.
      {"NESTED", "Uno\n  Dos\n    Tres\n      Hoja =1500\nFin =1501\n", {"ExpEval X=1", "Exit"}},
      // Only the first comma ends the caption; a TAB inside a caption is kept.
      {"READ", "Ficheros\n  Cuentas =1500\n  Con\tTab =1501\n  Hondo\nSalir =1502\n",
       {"MantMain COACC", "PrcExec A.PRC,1", "Exit"}},
      // A title without entries is an empty submenu; a line indented past the open levels goes
      // into the innermost one.
      {"ODD", "Vacio\nLleno\n  Entrada =1500\n  Salto =1501\nFin =1502\n", {"ExpEval A=1", "ExpEval B=2", "Exit"}},
  };
  for (const Case& c : cases) {
    plat::Hmenu bar = MenuBarLoad(P(c.menu));
    ASSERT_TRUE(plat::IsMenu(bar)) << c.menu;
    EXPECT_EQ(Describe(bar), c.bar) << c.menu;
    EXPECT_EQ(Commands(), c.commands) << c.menu;
    EXPECT_EQ(S(MenuCommandText(static_cast<uint16_t>(c.commands.size()))), "") << c.menu;
    plat::DestroyMenu(bar);
  }
  // A well-formed menu shows no message.
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(MenuBarTest, ARebuiltMenuNumbersItsEntriesFromZeroAgain) {
  plat::DestroyMenu(MenuBarLoad(P("TWO")));
  plat::Hmenu bar = MenuBarLoad(P("NESTED"));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"ExpEval X=1", "Exit"}));
  plat::DestroyMenu(bar);
}

TEST_F(MenuBarTest, NoMenuFileOrModuleGivesNoBarAndNoMessage) {
  for (const char* name : {"NOSUCH", "EMPTY", ""}) {
    EXPECT_FALSE(plat::IsMenu(MenuBarLoad(P(name)))) << name;
  }
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(MenuBarTest, AMenuWithoutEntriesShowsTheStatusBoxAndAnEmptyBar) {
  plat::Hmenu bar = MenuBarLoad(P("BLANK"));
  ASSERT_TRUE(plat::IsMenu(bar));
  EXPECT_EQ(plat::GetMenuItemCount(bar), 0);
  EXPECT_EQ(Boxes(), 1u);
}

TEST_F(MenuBarTest, EntriesPastTheLastIdAreRefusedNotNumberedAgain) {
  // 201 commands: entry 200 would need id 1700, which is a popup-menu item's.
  for (int i = 0; i <= kMenuEntriesMax; ++i) {
    ASSERT_EQ(DynStrPush(kSlotFileLines, P("E" + std::to_string(i) + ",ExpEval N=" + std::to_string(i))), kStatusOk);
  }
  AppMenuReadFrom(kSlotFileLines);
  plat::Hmenu bar = MenuBarLoad(P("NOSUCH"));  // no file: the lines the reader holds
  ASSERT_TRUE(plat::IsMenu(bar));
  EXPECT_EQ(plat::GetMenuItemCount(bar), kMenuEntriesMax);
  EXPECT_EQ(plat::GetMenuItemID(bar, kMenuEntriesMax - 1), 1699);
  EXPECT_EQ(DynStrCount(kSlotMenuCommands), kMenuEntriesMax);
  EXPECT_EQ(S(MenuCommandText(199)), "ExpEval N=199");
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("E200"), std::string::npos)
      << plat::HeadlessMessageBoxes()[0].text;
  plat::DestroyMenu(bar);
}

// Menu modules ---------------------------------------------------------------------------------------

TEST_F(MenuBarTest, MenuModuleSectionsBecomeMenuLines) {
  struct Case {
    const char* module;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // Section 1 calls sections 2 and 3 under its second and third captions.
      {"TREE",
       {"Ventas", "\tClientes,MantMain COCLI", "\tFacturas,MantMain COFAC", "Compras", "\tProveedores,MantMain COPRO"}},
      // The old variables: MODULOS$ for CALLER$, MODULO$ and OPTIONS$ for MENU$.
      {"OLDVARS", {"Viejo", "\tUno,ExpEval V=1"}},
  };
  for (const Case& c : cases) {
    VarSysSet(kSysCompat, 0);
    EXPECT_EQ(MenuTreeCollect(P(c.module)), kStatusOk) << c.module;
    EXPECT_EQ(TreeLines(), c.lines) << c.module;
    // The old names stand in only while the walk runs.
    EXPECT_FALSE(VarSysTest(kSysCompat, kCompatOldMenuVars)) << c.module;
    EXPECT_EQ(DynStrCount(kSlotModuleParms), 0) << c.module;
  }
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(MenuBarTest, AMenuModuleBuildsTheBarThroughTheReader) {
  plat::Hmenu bar = MenuBarLoad(P("TREE"));
  ASSERT_TRUE(plat::IsMenu(bar));
  EXPECT_EQ(Describe(bar), "Ventas\n  Clientes =1500\n  Facturas =1501\nCompras\n  Proveedores =1502\n");
  EXPECT_EQ(S(MenuCommandText(2)), "MantMain COPRO");
  plat::DestroyMenu(bar);
}

TEST_F(MenuBarTest, ABrokenMenuModuleGivesNoMenu) {
  struct Case {
    const char* module;
    Status status;
    const char* named;
  };
  const Case cases[] = {
      {"MISSING", kStatusFileNotFound, "MISSING"},
      // A section that calls itself stops at the depth limit instead of running out of stack.
      {"LOOP", kStatusDataOutBound, "LOOP"},
  };
  for (const Case& c : cases) {
    const size_t before = Boxes();
    VarSysSet(kSysCompat, 0);
    EXPECT_FALSE(plat::IsMenu(MenuBarLoad(P(c.module)))) << c.module;
    ASSERT_EQ(Boxes(), before + 1) << c.module;
    EXPECT_NE(plat::HeadlessMessageBoxes().back().text.find(c.named), std::string::npos)
        << plat::HeadlessMessageBoxes().back().text;
    EXPECT_FALSE(VarSysTest(kSysCompat, kCompatOldMenuVars));
    EXPECT_EQ(DynStrCount(kSlotModuleParms), 0) << c.module;
  }
}

// The logo --------------------------------------------------------------------------------------------------

TEST_F(MenuBarTest, LogoIsShownOnceAndMissingPictureIs163) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vnlogo" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(dir.string())), kStatusOk);
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentTitle, P("Contabilidad")), kStatusOk);
  plat::Hwnd w = plat::CreateWindowEx(0, "STATIC", "w", 0, 0, 0, 400, 300, plat::Hwnd{}, 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(WinLogoShow(w), kStatusDataError);
  EXPECT_FALSE(plat::GetDlgItem(w, kLogoControlId));

  // A 1x1 bitmap: the 14-byte file header, the 40-byte info header and one padded pixel row.
  std::string bmp(58, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[2] = 58;
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = 1;
  bmp[22] = 1;
  bmp[26] = 1;
  bmp[28] = 24;
  std::ofstream(dir / kLogoFile, std::ios::binary) << bmp;

  EXPECT_EQ(WinLogoShow(w), kStatusOk);
  plat::Hwnd first = plat::GetDlgItem(w, kLogoControlId);
  ASSERT_TRUE(first);
  EXPECT_EQ(plat::GetWindowText(first), "Contabilidad");
  EXPECT_NE(plat::SendMessage(first, plat::STM_GETIMAGE, plat::IMAGE_BITMAP, 0), 0);
  plat::Rect r{};
  plat::GetWindowRect(first, &r);
  EXPECT_EQ(r.right - r.left, 400 - 2 * kLogoInset);

  plat::Hwnd w2 = plat::CreateWindowEx(0, "STATIC", "w2", 0, 0, 0, 200, 100, plat::Hwnd{}, 0);
  EXPECT_EQ(WinLogoShow(w2), kStatusOk);
  plat::Hwnd second = plat::GetDlgItem(w2, kLogoControlId);
  ASSERT_TRUE(second);
  EXPECT_EQ(plat::SendMessage(second, plat::STM_GETIMAGE, plat::IMAGE_BITMAP, 0), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rt
