// Streams: the numbered stream table, line reading with every line end, writes in pieces,
// the whole-file operations and the file-name boundary under them.
#include "runtime/core/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace {

using rt::StrPair;

StrPair P(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }
StrPair P(const char* s) { return rt::StrPair{s, static_cast<uint16_t>(std::strlen(s))}; }

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rt::MemCreated()) {
      ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);  // string slots, blocks and system variables
    }
    rt::ErrSet(2, 0, 0, 0);
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    char tmpl[] = "/tmp/vn_stream_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    for (uint16_t h = 3; h < rt::kStreamCount; ++h) rt::StreamClose(h);
    rt::TmpMark(mark_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0;
  }
  // Every line of a file by StreamReadLine, then the status that ended the reading.
  std::vector<std::string> Lines(const std::string& name, rt::Status* end) const {
    std::vector<std::string> lines;
    uint16_t h = rt::StreamOpen(P(Path(name)), rt::kStreamNoUpdate);
    EXPECT_LT(h, rt::kStreamCount);
    for (int guard = 0; guard < 100; ++guard) {
      StrPair line = rt::StreamReadLine(h, rt::kStreamHere, rt::kStreamLine);
      if (rt::StrIsStatus(line)) {
        *end = line.len;
        break;
      }
      lines.emplace_back(rt::StrView(line));
    }
    rt::StreamClose(h);
    return lines;
  }

  std::string dir_;
  uint16_t mark_ = 0;
};

// Line reading -------------------------------------------------------------------------

TEST_F(StreamTest, ReadsLinesOfEveryEnding) {
  const std::string longLine(1300, 'x');     // spans three pieces
  const std::string splitLine(511, 'y');     // its CR ends the first piece, its LF starts the next
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF, LF, CR and no last end", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"lone Ctrl-Z after the last line", "a\r\nb\r\n\x1A", {"a", "b"}},
      {"empty lines", "\r\n\n\r\nz\n", {"", "", "", "z"}},
      {"CR CR is two line ends", "p\r\rq", {"p", "", "q"}},
      {"a line over several pieces", longLine + "\nend", {longLine, "end"}},
      {"CR LF split between pieces", splitLine + "\r\nnext\r\n", {splitLine, "next"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("lines.txt", c.bytes);
    rt::Status end = 0;
    EXPECT_EQ(Lines("lines.txt", &end), c.lines);
    EXPECT_EQ(end, rt::kStatusDiskIo);  // the end of the file, after the last line
  }
}

// Readers of application files ask for a UTF-8 byte-order mark to be passed over; other
// readers get every byte of the file.
TEST_F(StreamTest, ByteOrderMarkIsSkippedOnlyWhenAsked) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string bytes;
    std::string first;  // the first line read with the flag
  } cases[] = {
      {"a mark", mark + "uno\r\ndos", "uno"},
      {"a mark and an empty line", mark + "\r\nx", ""},
      {"no mark", "uno\r\n", "uno"},
      {"a mark cut short", "\xEF\xBB" "x\r\n", "\xEF\xBB" "x"},
      {"the mark later in the file", "a" + mark + "\r\n", "a" + mark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("marked.txt", c.bytes);
    uint16_t h = rt::StreamOpen(P(Path("marked.txt")), rt::kStreamNoUpdate | rt::kStreamSkipMark);
    ASSERT_LT(h, rt::kStreamCount);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    EXPECT_EQ(rt::StrView(rt::StreamReadLine(h, rt::kStreamHere, rt::kStreamLine)), c.first);
    rt::TmpMark(m);
    rt::StreamClose(h);
  }
  // A file that is only the mark has no line; without the flag the mark is the first line.
  Write("marked.txt", mark);
  uint16_t h = rt::StreamOpen(P(Path("marked.txt")), rt::kStreamNoUpdate | rt::kStreamSkipMark);
  ASSERT_LT(h, rt::kStreamCount);
  EXPECT_EQ(rt::StreamReadLine(h, rt::kStreamHere, rt::kStreamLine).len, rt::kStatusDiskIo);
  rt::StreamClose(h);
  Write("marked.txt", mark + "uno\r\n");
  rt::Status end = 0;
  EXPECT_EQ(Lines("marked.txt", &end), std::vector<std::string>{mark + "uno"});
  // The statement files read whole pass over it too.
  Write("marked.txt", mark + "A=1\r\nB=2\r\n");
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(rt::StrView(rt::StreamFileReadJoined(P(Path("marked.txt")), P(";"))), "A=1;B=2;");
  rt::TmpMark(m);
}

TEST_F(StreamTest, StreamReadLeavesThePositionAfterTheLineEnd) {
  Write("pos.txt", "ab\r\ncd\nef");
  uint16_t h = rt::StreamOpen(P(Path("pos.txt")), rt::kStreamNoUpdate);
  char buf[16];
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, sizeof buf), 2);
  EXPECT_EQ(rt::StreamTell(h), 4u);
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, sizeof buf), 2);
  EXPECT_EQ(rt::StreamTell(h), 7u);
  EXPECT_FALSE(rt::StreamEof(h));
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_TRUE(rt::StreamEof(h));
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, sizeof buf), rt::kStreamFailed);
  // An explicit offset reads from there; a count reads bytes, line ends included.
  EXPECT_EQ(rt::StreamRead(h, 1, 4, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "b\r\nc");
}

TEST_F(StreamTest, LineLongerThanTheBufferIsNotSkipped) {
  Write("long.txt", "0123456789\nok\n");
  uint16_t h = rt::StreamOpen(P(Path("long.txt")), rt::kStreamNoUpdate);
  char buf[4];
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, sizeof buf), rt::kStreamFailed);
  EXPECT_EQ(rt::StreamTell(h), 0u);  // the line is still there to be read
  char exact[10];
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, exact, sizeof exact), 10);
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "ok");
}

TEST_F(StreamTest, EndOfFileIsReportedEvenWithNoRoomLeft) {
  // A line reader whose buffer is already used up must still learn that the file has ended,
  // or it would take an endless run of empty lines.
  Write("two.txt", "ab\n");
  uint16_t h = rt::StreamOpen(P(Path("two.txt")), rt::kStreamNoUpdate);
  char buf[4];
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, sizeof buf), 2);
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, 0), rt::kStreamFailed);
  EXPECT_EQ(rt::StreamRead(h, 0, rt::kStreamLine, buf, 0), rt::kStreamFailed);  // "ab" does not fit
  rt::StreamClose(h);
  Write("empty-line.txt", "\nx");
  h = rt::StreamOpen(P(Path("empty-line.txt")), rt::kStreamNoUpdate);
  EXPECT_EQ(rt::StreamRead(h, rt::kStreamHere, rt::kStreamLine, buf, 0), 0);  // an empty line fits
  EXPECT_EQ(rt::StreamTell(h), 1u);
  rt::StreamClose(h);
}

TEST_F(StreamTest, LineLongerThanTheFreeTemporarySpaceGivesItsOwnStatus) {
  // Shrink the free temporary space below the line's length.
  for (;;) {
    StrPair space = rt::TmpFreeSpace();
    if (space.len < 3000) break;
    uint16_t take = space.len - 2500 > 60000 ? 60000 : static_cast<uint16_t>(space.len - 2500);
    ASSERT_FALSE(rt::StrIsStatus(rt::TmpAlloc(take, 255)));
  }
  ASSERT_LT(rt::TmpFreeSpace().len, 3000);
  Write("big.txt", "short\n" + std::string(4000, 'L') + "\nafter\n");
  uint16_t h = rt::StreamOpen(P(Path("big.txt")), rt::kStreamNoUpdate);
  StrPair line = rt::StreamReadLine(h, rt::kStreamHere, rt::kStreamLine);
  EXPECT_EQ(rt::StrView(line), "short");
  line = rt::StreamReadLine(h, rt::kStreamHere, rt::kStreamLine);
  ASSERT_TRUE(rt::StrIsStatus(line));
  EXPECT_EQ(line.len, rt::kStatusStringTooLong);  // not the end of the file
  EXPECT_EQ(rt::ErrGet(), rt::kStatusStringTooLong | (uint32_t{rt::kModStreams} << 16));
  EXPECT_EQ(rt::StreamTell(h), 6u);  // the long line is not consumed
  rt::StreamClose(h);
}

// Opening ------------------------------------------------------------------------------

TEST_F(StreamTest, OpenModesByFlags) {
  // Reading without flag 8 creates a missing file; with it the file stays missing.
  EXPECT_EQ(rt::StreamOpen(P(Path("absent.dat")), rt::kStreamNoUpdate | rt::kStreamQuiet), rt::kStatusFileNotFound);
  EXPECT_FALSE(Exists("absent.dat"));
  uint16_t h = rt::StreamOpen(P(Path("created.dat")), 0);
  ASSERT_LT(h, rt::kStreamCount);
  EXPECT_TRUE(Exists("created.dat"));
  rt::StreamClose(h);

  // Write truncates; update writes in place; append adds at the end.
  Write("f.dat", "abcdef");
  h = rt::StreamOpen(P(Path("f.dat")), 0);
  EXPECT_EQ(rt::StreamWrite(h, 1, "XY", 2), 2);
  rt::StreamClose(h);
  EXPECT_EQ(Read("f.dat"), "aXYdef");
  h = rt::StreamOpen(P(Path("f.dat")), rt::kStreamAppend);
  EXPECT_EQ(rt::StreamWriteText(h, 0, P("++")), 2);
  rt::StreamClose(h);
  EXPECT_EQ(Read("f.dat"), "aXYdef++");
  h = rt::StreamOpen(P(Path("f.dat")), rt::kStreamWrite);
  EXPECT_EQ(rt::StreamSize(h), 0u);
  EXPECT_EQ(rt::StreamWriteText(h, rt::kStreamAtEnd, P("new")), 3);
  EXPECT_EQ(rt::StreamSize(h), 3u);
  rt::StreamClose(h);
  EXPECT_EQ(Read("f.dat"), "new");
}

TEST_F(StreamTest, FailedOpenIsNotedUnlessQuiet) {
  EXPECT_EQ(rt::StreamOpen(P(Path("nope.dat")), rt::kStreamNoUpdate | rt::kStreamQuiet), rt::kStatusFileNotFound);
  EXPECT_EQ(rt::ErrGet(), 0u);
  EXPECT_EQ(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)), "");

  EXPECT_EQ(rt::StreamOpen(P(Path("nope.dat")), rt::kStreamNoUpdate), rt::kStreamFailed);
  EXPECT_EQ(rt::ErrGet(), rt::kStatusFileNotFound | (uint32_t{rt::kModStreams} << 16));
  EXPECT_EQ(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)), Path("nope.dat"));

  std::string tooLong(rt::kStreamNameMax, 'n');
  EXPECT_EQ(rt::StreamOpen(P(tooLong), rt::kStreamQuiet), rt::kStatusDataError);
  EXPECT_EQ(rt::StreamOpen(P(""), rt::kStreamQuiet), rt::kStatusDataError);
}

TEST_F(StreamTest, FortiethOpenFindsTheTableFull) {
  std::vector<uint16_t> handles;
  for (int i = 0; i < 37; ++i) {
    uint16_t h = rt::StreamOpen(P(Path("s" + std::to_string(i))), 0);
    ASSERT_LT(h, rt::kStreamCount) << i;
    handles.push_back(h);
  }
  EXPECT_EQ(handles.front(), 3);
  EXPECT_EQ(handles.back(), 39);
  EXPECT_EQ(rt::StreamOpen(P(Path("one-more")), rt::kStreamQuiet), rt::kStatusDataOutBound);
  EXPECT_EQ(rt::StreamOpen(P(Path("one-more")), 0), rt::kStreamFailed);
  EXPECT_EQ(rt::ErrGet() & 0xFFFF, rt::kStatusDataOutBound);
  // A closed entry is the first free one again.
  EXPECT_EQ(rt::StreamClose(handles[5]), rt::kStatusOk);
  EXPECT_EQ(rt::StreamOpen(P(Path("one-more")), 0), handles[5]);
}

TEST_F(StreamTest, ConIsAStandardStreamThatIsNeverClosed) {
  EXPECT_EQ(rt::StreamOpen(P("CON"), rt::kStreamWrite), rt::kStreamStdOut);
  EXPECT_EQ(rt::StreamOpen(P("con"), 0), rt::kStreamStdIn);
  EXPECT_EQ(rt::StreamOpen(P("CON"), rt::kStreamWrite | rt::kStreamNoUpdate), rt::kStreamStdIn);
  EXPECT_EQ(rt::StreamClose(rt::kStreamStdOut), rt::kStatusOk);
  EXPECT_EQ(rt::StreamWriteText(rt::kStreamStdErr, rt::kStreamAtEnd, P("")), 0);
  EXPECT_EQ(rt::StreamWriteText(rt::kStreamStdOut, rt::kStreamAtEnd, P("still open\n")), 11);
  EXPECT_EQ(rt::StreamSize(rt::kStreamStdOut), rt::kStreamNoSize);
  EXPECT_EQ(rt::StreamTell(rt::kStreamStdIn), 0u);
}

TEST_F(StreamTest, WindowsFormNamesReachTheFileWhateverItsCase) {
  ASSERT_EQ(mkdir(Path("Sub").c_str(), 0755), 0);
  Write("Sub/Data.Txt", "one\r\n");
  std::string windowsName = dir_ + "\\SUB\\DATA.TXT";
  StrPair text = rt::StreamFileRead(P(windowsName), 0, rt::kStreamToEnd);
  EXPECT_EQ(rt::StrView(text), "one\r\n");
  EXPECT_EQ(rt::StreamFileSize(P(windowsName)), 5u);
}

// Writing ------------------------------------------------------------------------------

TEST_F(StreamTest, WritesInPiecesAndAtOffsets) {
  std::string big(1500, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  uint16_t h = rt::StreamOpen(P(Path("w.dat")), rt::kStreamWrite);
  EXPECT_EQ(rt::StreamWrite(h, 0, big.data(), static_cast<uint16_t>(big.size())), 1500);
  EXPECT_EQ(rt::StreamWrite(h, 0, nullptr, 3), rt::kStreamFailed);
  EXPECT_EQ(rt::StreamWriteText(h, 0, StrPair{nullptr, rt::kStatusOutOfMemory}), rt::kStatusOutOfMemory);
  rt::StreamClose(h);
  EXPECT_EQ(Read("w.dat"), big);

  Write("x.dat", "hello world");
  EXPECT_EQ(rt::StreamFileWriteAt(P(Path("x.dat")), 6, P("WORLD")), 5);
  EXPECT_EQ(Read("x.dat"), "hello WORLD");
  EXPECT_EQ(rt::StreamFileWriteAt(P(Path("x.dat")), rt::kStreamAtEnd, P("!")), 1);
  EXPECT_EQ(Read("x.dat"), "hello WORLD!");
  EXPECT_EQ(rt::StreamFileWriteAt(P(Path("x.dat")), rt::kStreamRecreate, P("x")), 1);
  EXPECT_EQ(Read("x.dat"), "x");
  EXPECT_EQ(rt::StreamFileWriteAt(P(Path("x.dat")), 0, P("")), rt::kStreamFailed);
  EXPECT_EQ(rt::StreamFileWriteAt(P(Path("fresh.dat")), 0, P("new")), 3);
  EXPECT_EQ(Read("fresh.dat"), "new");
  EXPECT_EQ(rt::StreamFileWrite(P(Path("fresh.dat")), rt::kStreamAtEnd, P("er")), rt::kStatusOk);
  EXPECT_EQ(rt::StreamFileWrite(P(Path("no/such/folder/f.dat")), 0, P("x")), rt::kStatusFileIo);
}

TEST_F(StreamTest, AnAppendOnlyStreamGathersItsWritesUntilFlushedAndWritesOnlyAtTheEnd) {
  Write("out.txt", "old\r\n");
  int error = 0;
  const uint16_t h = rt::StreamOpenPrivate(P(Path("out.txt")), rt::kStreamPrivateAppendOnly, &error);
  ASSERT_LT(h, rt::kStreamCount);
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "line 1\r\n", 8), 8);
  EXPECT_EQ(rt::StreamWriteText(h, rt::kStreamAtEnd, P("line 2\r\n")), 8);
  // Nothing reached the file yet: no write, seek or flush per piece.
  EXPECT_EQ(Read("out.txt"), "old\r\n");
  // Only the end can be written, and the file is never read back.
  EXPECT_EQ(rt::StreamWrite(h, 0, "x", 1), rt::kStreamFailed);
  char buffer[16];
  EXPECT_EQ(rt::StreamRead(h, 0, 4, buffer, sizeof buffer), rt::kStreamFailed);
  EXPECT_EQ(rt::StreamFlush(h), rt::kStatusOk);
  EXPECT_EQ(Read("out.txt"), "old\r\nline 1\r\nline 2\r\n");
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "tail", 4), 4);
  EXPECT_EQ(rt::StreamClose(h), rt::kStatusOk);
  EXPECT_EQ(Read("out.txt"), "old\r\nline 1\r\nline 2\r\ntail");
}

TEST_F(StreamTest, AnAppendOnlyStreamHoldsAPageOfManyBlocksUntilItIsFlushed) {
  // A report's page is written to its file in one write, whatever the file system's block: the
  // stream's buffer holds far more than one block.
  int error = 0;
  const uint16_t h = rt::StreamOpenPrivate(P(Path("page.txt")), rt::kStreamPrivateAppendOnly, &error);
  ASSERT_LT(h, rt::kStreamCount);
  const std::string line(99, 'x');
  std::string page;
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, (line + "\n").data(), 100), 100);
    page += line + "\n";
  }
  EXPECT_EQ(Read("page.txt").size(), 0u);
  EXPECT_EQ(rt::StreamFlush(h), rt::kStatusOk);
  EXPECT_TRUE(Read("page.txt") == page) << Read("page.txt").size() << " bytes";
  // A second page goes the same way after the first, and the buffer of a closed stream serves
  // the next one opened in its place.
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "end", 3), 3);
  EXPECT_EQ(rt::StreamClose(h), rt::kStatusOk);
  EXPECT_TRUE(Read("page.txt") == page + "end") << Read("page.txt").size() << " bytes";
  const uint16_t again = rt::StreamOpenPrivate(P(Path("page.txt")), rt::kStreamPrivateAppendOnly, &error);
  ASSERT_EQ(again, h);
  EXPECT_EQ(rt::StreamWrite(again, rt::kStreamAtEnd, page.data(), 8000), 8000);
  EXPECT_TRUE(Read("page.txt") == page + "end") << Read("page.txt").size() << " bytes";
  EXPECT_EQ(rt::StreamCloseUndone(again), rt::kStatusOk);
  EXPECT_TRUE(Read("page.txt") == page + "end") << Read("page.txt").size() << " bytes";
}

TEST_F(StreamTest, AnAppendOnlyStreamThatCannotReachTheDiskFailsItsFlushAndItsClose) {
  int error = 0;
  // A flush that fails, then a close with nothing new to write: the close still fails.
  uint16_t h = rt::StreamOpenPrivate(P("/dev/full"), rt::kStreamPrivateAppendOnly, &error);
  ASSERT_LT(h, rt::kStreamCount) << error;
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "page\r\n", 6), 6);
  EXPECT_EQ(rt::StreamFlush(h), rt::kStatusFileIo);
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "more", 4), rt::kStreamFailed);
  EXPECT_EQ(rt::StreamClose(h), rt::kStatusFileIo);
  // Bytes still in the buffer at the close.
  h = rt::StreamOpenPrivate(P("/dev/full"), rt::kStreamPrivateAppendOnly, &error);
  ASSERT_LT(h, rt::kStreamCount);
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "last", 4), 4);
  EXPECT_EQ(rt::StreamClose(h), rt::kStatusFileIo);
  // A descriptor closed under the stream.
  h = rt::StreamOpenPrivate(P(Path("gone.txt")), rt::kStreamPrivateAppendOnly, &error);
  ASSERT_LT(h, rt::kStreamCount);
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "lost", 4), 4);
  int fd = -1;
  for (int candidate = 3; candidate < 1024 && fd < 0; ++candidate) {
    struct stat st, file;
    if (fstat(candidate, &st) == 0 && stat(Path("gone.txt").c_str(), &file) == 0 && st.st_ino == file.st_ino &&
        st.st_dev == file.st_dev) {
      fd = candidate;
    }
  }
  ASSERT_GE(fd, 0);
  ASSERT_EQ(close(fd), 0);
  EXPECT_EQ(rt::StreamFlush(h), rt::kStatusFileIo);
  EXPECT_EQ(rt::StreamClose(h), rt::kStatusFileIo);
}

TEST_F(StreamTest, AppendLineAddsCrLf) {
  EXPECT_TRUE(rt::StreamAppendLine(P(Path("log.txt")), P("first")));
  EXPECT_TRUE(rt::StreamAppendLine(P(Path("log.txt")), P("second")));
  EXPECT_EQ(Read("log.txt"), "first\r\nsecond\r\n");
  EXPECT_FALSE(rt::StreamAppendLine(P(""), P("lost")));
}

TEST_F(StreamTest, LogsAreMade0600AndNeverFollowALinkOrLoseTheirFile) {
  // A log made by appending is 0600 whatever the umask.
  ASSERT_TRUE(rt::StreamAppendLine(P(Path("new.log")), P("a")));
  struct stat st{};
  ASSERT_EQ(stat(Path("new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link in a log's place is not followed: the file it points to is left alone.
  {
    std::ofstream(Path("victim.txt"), std::ios::binary) << "keep";
  }
  ASSERT_EQ(symlink(Path("victim.txt").c_str(), Path("linked.log").c_str()), 0);
  EXPECT_FALSE(rt::StreamAppendLine(P(Path("linked.log")), P("leak")));
  EXPECT_FALSE(rt::StreamFileRestart(P(Path("linked.log"))));
  EXPECT_EQ(Read("victim.txt"), "keep");
  // Restarting a log empties the same file: its mode stays, nobody can slip a link in between.
  ASSERT_EQ(chmod(Path("new.log").c_str(), 0600), 0);
  ASSERT_EQ(stat(Path("new.log").c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  EXPECT_TRUE(rt::StreamFileRestart(P(Path("new.log"))));
  ASSERT_EQ(stat(Path("new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(rt::StreamAppendLine(P(Path("new.log")), P("b")));
  EXPECT_EQ(Read("new.log"), "b\r\n");
  // A missing one is made empty, 0600.
  EXPECT_TRUE(rt::StreamFileRestart(P(Path("fresh.log"))));
  ASSERT_EQ(stat(Path("fresh.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StreamTest, PrivateFilesAreMade0600AndOnlyAFileOrADeviceUnderTheirNameIsTaken) {
  Write("victim.txt", "keep");
  Write("kept.txt", "old ");
  ASSERT_EQ(chmod(Path("kept.txt").c_str(), 0640), 0);
  ASSERT_EQ(symlink(Path("victim.txt").c_str(), Path("to_file").c_str()), 0);
  ASSERT_EQ(symlink(Path("made_by_link").c_str(), Path("to_nothing").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", Path("to_device").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    uint16_t options;
    uint16_t status;  // 0: opened
    int error;
  };
  const Case cases[] = {
      {"new.txt", 0, 0, 0},
      {"kept.txt", 0, 0, 0},
      {"to_file", 0, rt::kStatusFileNotFound, ELOOP},
      {"to_file", rt::kStreamPrivateDeviceLink, rt::kStatusFileNotFound, ELOOP},  // a file, not a device
      {"to_nothing", 0, rt::kStatusFileNotFound, ELOOP},
      {"to_nothing", rt::kStreamPrivateDeviceLink, rt::kStatusFileNotFound, ENOENT},
      {"to_device", 0, rt::kStatusFileNotFound, ELOOP},
      {"to_device", rt::kStreamPrivateDeviceLink, 0, 0},
      {"pipe", 0, rt::kStatusFileNotFound, EINVAL},
      {"folder", 0, rt::kStatusFileNotFound, EISDIR},
      {"no_folder/x.txt", 0, rt::kStatusFileNotFound, ENOENT},
  };
  const mode_t before = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    const uint16_t h = rt::StreamOpenPrivate(P(Path(c.name)), c.options, &error);
    EXPECT_EQ(error, c.error);
    if (c.status != 0) {
      EXPECT_EQ(h, c.status);
      continue;
    }
    ASSERT_LT(h, rt::kStreamCount);
    EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "new", 3), 3);
    EXPECT_EQ(rt::StreamClose(h), rt::kStatusOk);
  }
  umask(before);
  EXPECT_EQ(Read("victim.txt"), "keep");
  EXPECT_FALSE(Exists("made_by_link"));
  struct stat st;
  ASSERT_EQ(stat(Path("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A file that was there keeps its mode and its content.
  EXPECT_EQ(Read("kept.txt"), "old new");
  ASSERT_EQ(stat(Path("kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Emptied in place: the same file, its mode kept.
  const ino_t inode = st.st_ino;
  int error = -1;
  uint16_t h = rt::StreamOpenPrivate(P(Path("kept.txt")), rt::kStreamPrivateEmpty, &error);
  ASSERT_LT(h, rt::kStreamCount);
  EXPECT_EQ(rt::StreamWrite(h, rt::kStreamAtEnd, "x", 1), 1);
  rt::StreamClose(h);
  EXPECT_EQ(Read("kept.txt"), "x");
  ASSERT_EQ(stat(Path("kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing was noted: the caller says what failed.
  EXPECT_EQ(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents).len, 0);
}

// Whole files --------------------------------------------------------------------------

TEST_F(StreamTest, WholeFileReads) {
  Write("whole.txt", "a\r\nb\nc\r\n");
  EXPECT_EQ(rt::StrView(rt::StreamFileRead(P(Path("whole.txt")), 3, 2)), "b\n");
  EXPECT_EQ(rt::StrView(rt::StreamFileReadJoined(P(Path("whole.txt")), P(";"))), "a;b;c;");
  StrPair missing = rt::StreamFileRead(P(Path("missing.txt")), 0, rt::kStreamToEnd);
  EXPECT_TRUE(rt::StrIsStatus(missing));
  EXPECT_FALSE(Exists("missing.txt"));  // whole-file reads never create the file
  EXPECT_EQ(rt::StreamFileRead(P(Path("whole.txt")), 0, 50).len, 0xFFFF);  // short read
  EXPECT_EQ(rt::StreamFileSize(P(Path("whole.txt"))), 8u);
  EXPECT_EQ(rt::StreamFileSize(P(Path("missing.txt"))), 0u);

  char buf[4];
  EXPECT_EQ(rt::StreamFileReadPart(P(Path("whole.txt")), 2, rt::kStreamToEnd, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "\nb\nc");
  EXPECT_EQ(rt::StreamFileReadPart(P(Path("missing.txt")), 0, 1, buf, sizeof buf), rt::kStreamFailed);

  // Beyond the free temporary space: 145, nothing claimed.
  Write("huge.txt", std::string(70000, 'h'));
  uint16_t before = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(rt::StreamFileRead(P(Path("huge.txt")), 0, rt::kStreamToEnd).len, rt::kStatusOutOfMemory);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), before);
}

TEST_F(StreamTest, WholeFileReadsOf65535BytesAreByteCounts) {
  // 65535 bytes is both the largest text and the line-mode count of StreamRead; a whole-file
  // read of that size must still read bytes, line ends included.
  std::string bytes(0xFFFF, 'r');
  bytes[10] = '\n';
  bytes[20] = '\r';
  Write("max.txt", bytes);
  ASSERT_EQ(rt::TmpFreeSpace().len, 0xFFFF);
  StrPair text = rt::StreamFileRead(P(Path("max.txt")), 0, rt::kStreamToEnd);
  ASSERT_FALSE(rt::StrIsStatus(text)) << text.len;
  EXPECT_EQ(rt::StrView(text), bytes);
  std::vector<char> buf(0xFFFF);
  EXPECT_EQ(rt::StreamFileReadPart(P(Path("max.txt")), 0, rt::kStreamToEnd, buf.data(), 0xFFFF), 0xFFFF);
  EXPECT_EQ(std::string(buf.data(), buf.size()), bytes);
}

TEST_F(StreamTest, RemoveAndRenameKeepWindowsRules) {
  Write("a.txt", "A");
  Write("b.txt", "B");
  EXPECT_NE(rt::StreamFileRename(P(Path("a.txt")), P(Path("b.txt"))), rt::kStatusOk);
  EXPECT_EQ(Read("b.txt"), "B");
  EXPECT_EQ(rt::StreamFileRename(P(Path("a.txt")), P(Path("c.txt"))), rt::kStatusOk);
  EXPECT_EQ(Read("c.txt"), "A");
  EXPECT_EQ(rt::StreamFileRemove(P(Path("c.txt"))), rt::kStatusOk);
  EXPECT_FALSE(Exists("c.txt"));
  EXPECT_NE(rt::StreamFileRemove(P(Path("c.txt"))), rt::kStatusOk);
}

TEST_F(StreamTest, InputLineReadsTheBatchInputStream) {
  EXPECT_EQ(rt::StrView(rt::StreamInputLine()), "");  // _INHND 0: no batch input
  Write("batch.txt", "first\r\nsecond\n");
  uint16_t h = rt::StreamOpen(P(Path("batch.txt")), rt::kStreamNoUpdate);
  rt::VarSysSet(rt::kSysInHnd, static_cast<int16_t>(h));
  EXPECT_EQ(rt::StrView(rt::StreamInputLine()), "first");
  EXPECT_EQ(rt::StrView(rt::StreamInputLine()), "second");
  EXPECT_EQ(rt::StrView(rt::StreamInputLine()), "");
  rt::VarSysSet(rt::kSysInHnd, 0);
}

}  // namespace
