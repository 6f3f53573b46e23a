/*
 * Exercises menus end to end on the headless platform: a bar with one submenu is attached to a
 * window, choices are driven by command id, and the results are read back. SetUp restarts the
 * platform and rebuilds the menus for each test. MainProc records arriving WM_COMMAND ids in
 * g_commands, so that vector shows both which choices reached the window and their order.
 */
#include "platform/winmenu.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"

namespace {

using namespace plat;

std::vector<int> g_commands;

LRESULT MainProc(Hwnd h, uint32_t m, WPARAM w, LPARAM l) {
  // Menu choices carry 0 in the high word, while control notifications put their code there; the
  // check keeps nonzero codes out of the list.
  if (m == WM_COMMAND && HIWORD(w) == 0) g_commands.push_back(LOWORD(w));
  return DefWindowProc(h, m, w, l);
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessStart(HeadlessOptions{false});
    g_commands.clear();
    ASSERT_TRUE(RegisterClass(WndClass{"Main", 0, MainProc}));
    // Archivo > (Abrir 1500, Cerrar 1501 grey) ; Ayuda 1502
    bar_ = CreateMenu();
    file_ = CreatePopupMenu();
    AppendMenu(file_, MF_STRING, 1500, "&Abrir");
    AppendMenu(file_, MF_SEPARATOR, 0, "");
    AppendMenu(file_, MF_STRING | MF_GRAYED, 1501, "&Cerrar");
    // With MF_POPUP the id argument carries the submenu's handle, so this entry has no command id
    // and GetMenuItemID answers -1 for it.
    AppendMenu(bar_, MF_POPUP, file_.Value(), "&Archivo");
    AppendMenu(bar_, MF_STRING, 1502, "Ay&uda");
    main_ = CreateWindowEx(0, "Main", "main", WS_CAPTION | WS_VISIBLE, 0, 0, 400, 300, Hwnd{}, bar_.Value());
    ASSERT_TRUE(main_);
  }
  Hmenu bar_, file_;
  Hwnd main_;
};

TEST_F(MenuTest, ChoosingAMenuCommandPostsItToTheWindow) {
  EXPECT_EQ(GetMenu(main_), bar_);
  EXPECT_EQ(GetMenuItemCount(bar_), 2);
  EXPECT_EQ(GetSubMenu(bar_, 0), file_);
  EXPECT_EQ(GetMenuItemID(bar_, 0), -1);
  EXPECT_EQ(GetMenuString(bar_, 1500, MF_BYCOMMAND), "&Abrir");  // found in the submenu
  ASSERT_TRUE(DriveMenu(1500));
  ASSERT_TRUE(DriveMenu(1502));
  EXPECT_FALSE(DriveMenu(1501));  // grey
  EXPECT_FALSE(DriveMenu(1999));  // not in the menu
  EXPECT_EQ(g_commands, (std::vector<int>{1500, 1502}));
  EnableMenuItem(bar_, 1501, MF_ENABLED);
  EXPECT_TRUE(DriveMenu(1501));
  EnableWindow(main_, false);
  EXPECT_FALSE(DriveMenu(1500));  // a disabled window takes no input
}

TEST_F(MenuTest, CheckAndGreyStateAndEditing) {
  // Both state setters return the previous state, so 0 means it was unchecked, and -1 is left for
  // an id found nowhere in the tree.
  EXPECT_EQ(CheckMenuItem(bar_, 1500, MF_CHECKED), 0);
  EXPECT_EQ(CheckMenuItem(bar_, 1500, MF_UNCHECKED), static_cast<int>(MF_CHECKED));
  EXPECT_EQ(EnableMenuItem(bar_, 1501, MF_ENABLED), static_cast<int>(MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(bar_, 4242, MF_CHECKED), -1);
  InsertMenu(file_, 0, MF_BYPOSITION | MF_STRING, 1503, "Nuevo");
  EXPECT_EQ(GetMenuItemID(file_, 0), 1503);
  EXPECT_TRUE(DeleteMenu(bar_, 0, MF_BYPOSITION));  // takes the submenu with it
  EXPECT_FALSE(IsMenu(file_));
  EXPECT_EQ(GetMenuItemCount(bar_), 1);
}

TEST_F(MenuTest, AWindowTakesItsMenuWithItWhenDestroyed) {
  DestroyWindow(main_);
  EXPECT_FALSE(IsMenu(bar_));
  EXPECT_FALSE(IsMenu(file_));
  EXPECT_EQ(GetMenuItemCount(bar_), -1);
}

TEST_F(MenuTest, PopupMenusAreAnsweredByTheDriver) {
  Hmenu popup = CreatePopupMenu();
  AppendMenu(popup, MF_STRING, 1700, "Copiar");
  AppendMenu(popup, MF_STRING | MF_GRAYED, 1701, "Pegar");
  DrivePopupAnswer(1700);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_BOTTOMALIGN, 10, 10, main_), 1700);
  testing::internal::CaptureStderr();
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, main_), 0);  // nothing left: dismissed
  DrivePopupAnswer(1701);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, main_), 0);  // grey: dismissed
  testing::internal::GetCapturedStderr();
  DrivePopupAnswer(1700);
  // Without TPM_RETURNCMD the result is just success, and the command is posted, so g_commands
  // stays empty until DrivePump runs. The earlier 1700 was returned directly and never reaches the
  // list.
  EXPECT_EQ(TrackPopupMenu(popup, 0, 10, 10, main_), 1);
  DrivePump();
  EXPECT_EQ(g_commands, (std::vector<int>{1700}));
  DestroyMenu(popup);
}

}  // namespace
