// A fixture for the screens' suites: a fresh variable store, the headless window system with
// quiet message boxes, an empty window stack, cell layout and key state, and a folder of screen
// files as the default folder. Everything a test opened or installed is taken back after it:
// window records, loaded screens, the screens' doors and the window system.
#pragma once
#include <string>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/rttest.h"

namespace vntest {

// A field's text as the user reads it: without the blanks that pad it.
inline std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A runtime with a quiet headless window system, an empty window stack and cell layout; the
// window system is taken back after each test.
class WindowTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    rt::WinStackReset();
    rt::WinCellReset();
  }
  void TearDown() override {
    plat::WinSystemReset();
    rt::WinStackReset();
    rt::WinCellReset();
    RuntimeTest::TearDown();
  }
};

class ScreenTest : public WindowTest {
 protected:
  explicit ScreenTest(std::string folder) : folder_(std::move(folder)) {}
  void SetUp() override {
    WindowTest::SetUp();
    rt::ScreenKeysReset();
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(folder_)), rt::kStatusOk);
  }
  void TearDown() override {
    rt::WinRecordResetAll();
    rt::ScreenResetAll();
    rt::gScreensDoors.screenLabelAdd = nullptr;
    rt::gScreensDoors.screenCaptionSet = nullptr;
    rt::gScreensDoors.screenFieldSet = nullptr;
    rt::gScreensDoors.screenFieldRangeRefresh = nullptr;
    rt::gScreensDoors.screenScannerStart = nullptr;
    rt::gScreensDoors.screenScannerClose = nullptr;
    rt::gScreensDoors.screenScannerReceive = nullptr;
    rt::ScreenKeysReset();
    WindowTest::TearDown();
  }
  // A file of the screen folder.
  std::string File(const char* name) const { return folder_ + "/" + name; }

  std::string folder_;
};

}  // namespace vntest
