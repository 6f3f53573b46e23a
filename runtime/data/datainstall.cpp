// The data layer's installer.
#include "runtime/data/datainstall.h"

#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/recloop.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/transfer.h"

namespace rt {

void DataInstall() {
  BufExpDoorsInstall();  // NAME{file} in expressions reads and writes record buffers
  DictDoorsInstall();  // LOADSTRUCT, and a procedure run takes back the files it added
  DataFileDoorsInstall();  // record functions, open sets and control blocks reach the data files
  RelationDoorsInstall();  // FILEREL, and the screens load relation-update lines
  DataFileScanDoorsInstall();  // conditions reach SQL; a closed file releases its scan pages
  ExecRecordStmtsInstall();  // RC_INSERT, RC_DELETE, RC_WRITE, RC_UPDATE and FILESELECT's file list
  TransStmtsInstall();  // EXPORT and IMPORT run the transfer engine
}

}  // namespace rt
