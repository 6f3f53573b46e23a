// The layer installers: called in layer order they leave the doors, the statement table and the
// program kinds exactly as the module installers left them when start-up called them one by one,
// interleaved across the layers; and each layer's installer fills its layer's doors.
#include "runtime/app/appinstall.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/app/appmain.h"
#include "runtime/app/appstart.h"
#include "runtime/app/ctxstack.h"
#include "runtime/app/statengine.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/msg.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/prog.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqllogin.h"
#include "runtime/data/transfer.h"
#include "runtime/output/device.h"
#include "runtime/output/devsel.h"
#include "runtime/output/docprint.h"
#include "runtime/output/gdidev.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/outputinstall.h"
#include "runtime/output/pdfdev.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/output/screendev.h"
#include "runtime/output/serial.h"
#include "runtime/output/spool.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/copyprog.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/filedlg.h"
#include "runtime/screens/filetrans.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace {

// The layers in their order, as indexes.
enum Layer { kCore, kData, kScreens, kOutput, kApp };

// A door variable (or a struct or table of them) by its bytes, and the lowest layer that fills
// it (or a member of it).
struct Door {
  const char* name;
  void* address;
  size_t size;
  Layer layer;
};
#define VN_DOOR(variable, layer) Door{#variable, static_cast<void*>(&(rt::variable)), sizeof(rt::variable), layer}

const std::vector<Door>& Doors() {
  static const std::vector<Door> doors = {
      VN_DOOR(gCoreDoors.fnBuiltinCall, kCore),          VN_DOOR(gCoreDoors.fnBuiltinStandard, kCore),
      VN_DOOR(gCoreDoors.expFieldRead, kData),           VN_DOOR(gCoreDoors.expFieldAssign, kData),
      VN_DOOR(gCoreDoors.expDictFileName, kData),        VN_DOOR(gDataDoors.dictCtrlReset, kData),
      VN_DOOR(gDataDoors.bufCurrentKey, kData),          VN_DOOR(gCoreDoors.fnRecord, kData),
      VN_DOOR(gDataDoors.dataFileCondSql, kData),        VN_DOOR(gDataDoors.dataFilePageRelease, kData),
      VN_DOOR(gCoreDoors.msgBoxOwner, kScreens),         VN_DOOR(gCoreDoors.execWaitKey, kScreens),
      VN_DOOR(gScreensDoors.winKeyFromVirtual, kScreens),   VN_DOOR(gScreensDoors.screenLabelAdd, kScreens),
      VN_DOOR(gScreensDoors.screenCaptionSet, kScreens),    VN_DOOR(gScreensDoors.screenFieldSet, kScreens),
      VN_DOOR(gScreensDoors.screenFieldRangeRefresh, kScreens), VN_DOOR(gCoreDoors.progChoose, kScreens),
      VN_DOOR(gScreensDoors.fieldChoose, kScreens),         VN_DOOR(gScreensDoors.acceptWindowRun, kScreens),
      VN_DOOR(gScreensDoors.acceptWindowRunIn, kScreens),   VN_DOOR(gDataDoors.sqlLoginForm, kScreens),
      VN_DOOR(gScreensDoors.mantKeyFilter, kScreens),       VN_DOOR(gDataDoors.execFileDialog, kScreens),
      VN_DOOR(gScreensDoors.mantAcceptRun, kScreens),       VN_DOOR(gScreensDoors.acceptBatchLineWrite, kScreens),
      VN_DOOR(gReportExecute, kOutput),        VN_DOOR(gReportPrintFile, kOutput),
      VN_DOOR(gScreensDoors.movsDocPrint, kOutput),         VN_DOOR(gOutputDoors.reportDevAsk, kOutput),
      VN_DOOR(gScreensDoors.screenScannerStart, kOutput),   VN_DOOR(gScreensDoors.screenScannerClose, kOutput),
      VN_DOOR(gScreensDoors.screenScannerReceive, kOutput), VN_DOOR(gOutputDoors.devSinks, kOutput),
      VN_DOOR(gOutputDoors.devPrinterInstalled, kOutput),  VN_DOOR(gAppMainWindowOpen, kApp),
      VN_DOOR(gAppAbout, kApp),                VN_DOOR(gDeviceDoors, kApp),
      // Filled by the data layer (the dictionary, open sets), the screens (the pump, the progress
      // popup) and the application (the context stacks).
      VN_DOOR(gCoreDoors.prc, kData),
  };
  return doors;
}

// Every door's bytes, every statement's body and every program kind's runner.
struct State {
  std::vector<std::string> doors;
  std::array<rt::ExecStmtFn, rt::kPrcLastCommand + 1> stmts{};
  std::array<rt::ProgKindFn, rt::kProgKindCount + 1> kinds{};
};

State Take() {
  State s;
  for (const Door& d : Doors()) s.doors.emplace_back(static_cast<const char*>(d.address), d.size);
  for (uint16_t code = 0; code <= rt::kPrcLastCommand; ++code) s.stmts[code] = rt::ExecStmtGet(code);
  for (uint16_t kind = 1; kind <= rt::kProgKindCount; ++kind) s.kinds[kind] = rt::ProgKindGet(kind);
  return s;
}

void Put(const State& s) {
  for (size_t n = 0; n < Doors().size(); ++n) std::memcpy(Doors()[n].address, s.doors[n].data(), Doors()[n].size);
  for (uint16_t code = 0; code <= rt::kPrcLastCommand; ++code) rt::ExecStmtInstall(code, s.stmts[code]);
  for (uint16_t kind = 1; kind <= rt::kProgKindCount; ++kind) rt::ProgKindInstall(kind, s.kinds[kind]);
}

// The module installers one by one, in the order start-up called them before each layer had
// an installer of its own.
void InstallModuleByModule() {
  rt::FnBuiltinsInstall();
  rt::BufExpDoorsInstall();
  rt::DictDoorsInstall();
  rt::DataFileDoorsInstall();
  rt::RelationDoorsInstall();  // called by the data files' installer before each layer had one
  rt::DataFileScanDoorsInstall();
  rt::ExecRecordStmtsInstall();
  rt::WinLayerInstall();
  rt::ScreenKeysInstall();
  rt::WinChoiceInstall();
  rt::AcceptInstall();
  rt::MantInstall();
  rt::MsgProgressInstall();
  rt::FileDlgInstall();
  rt::AppMainInstall();
  rt::CtxStacksInstall();
  rt::StatEngineInstall();
  rt::TransStmtsInstall();
  rt::DeviceDoorsInstall();
  rt::ReportLaunchInstall();
  rt::MovsDocPrintInstall();
  rt::DevSelInstall();
  rt::TransProgramInstall();
  rt::CopyProgramInstall();
  rt::SerialInstall();
  rt::ScreenDevInstall();
  rt::PdfDevInstall();
  rt::AcceptCmdInstall();
  rt::SpoolInstall();
  rt::GdiInstall();
}

void InstallByLayers() {
  rt::CoreInstall();
  rt::DataInstall();
  rt::ScreensInstall();
  rt::OutputInstall();
  rt::AppInstall();
}

class LayerInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = Take(); }
  void TearDown() override { Put(before_); }
  State before_;
};

TEST_F(LayerInstallTest, TheLayersInOrderLeaveWhatTheModulesOneByOneLeft) {
  InstallModuleByModule();
  const State modules = Take();
  Put(before_);
  InstallByLayers();
  const State layers = Take();
  for (size_t n = 0; n < Doors().size(); ++n) {
    EXPECT_EQ(layers.doors[n], modules.doors[n]) << Doors()[n].name;
    EXPECT_NE(layers.doors[n], before_.doors[n]) << Doors()[n].name << " is not filled";
  }
  for (uint16_t code = 0; code <= rt::kPrcLastCommand; ++code) {
    EXPECT_EQ(layers.stmts[code], modules.stmts[code]) << "statement " << code;
  }
  for (uint16_t kind = 1; kind <= rt::kProgKindCount; ++kind) {
    EXPECT_EQ(layers.kinds[kind], modules.kinds[kind]) << "program kind " << kind;
  }
}

// Each layer's installer fills its own layer's doors and none of a higher layer's: a suite that
// needs the stack up to a layer gets it, and nothing above it.
TEST_F(LayerInstallTest, EachLayerFillsItsOwnDoorsAndNoneAbove) {
  using Install = void (*)();
  const Install kLayers[] = {&rt::CoreInstall, &rt::DataInstall, &rt::ScreensInstall, &rt::OutputInstall,
                             &rt::AppInstall};
  for (size_t upTo = kCore; upTo <= kApp; ++upTo) {
    Put(before_);
    for (size_t n = kCore; n <= upTo; ++n) kLayers[n]();
    const State s = Take();
    for (size_t n = 0; n < Doors().size(); ++n) {
      if (Doors()[n].layer <= upTo) {
        EXPECT_NE(s.doors[n], before_.doors[n]) << Doors()[n].name << " after layer " << upTo;
      } else {
        EXPECT_EQ(s.doors[n], before_.doors[n]) << Doors()[n].name << " after layer " << upTo;
      }
    }
  }
}

}  // namespace
