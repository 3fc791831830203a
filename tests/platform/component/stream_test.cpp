/*
 * Checks the position, size and error rules of the memory stream and the file stream. The memory
 * tests move the position between calls, since reads, writes and copies all start from it and
 * advance it. The file test opens the same file several times at once, so its blocks decide which
 * streams are still open when the next mode is tried.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/component/stream.h"

namespace {

TEST(ComponentStream, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream m;
  m.WriteString("hello");
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(1);
  char buf[8] = {};
  // Read may deliver less than asked, here the 4 bytes behind position 1, while ReadBuffer and
  // ReadString below throw instead.
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  m.Seek(-2, soEnd);
  EXPECT_EQ(m.ReadString(2), "lo");
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(m.ReadString(1), EReadError);
  m.SetPosition(10);  // beyond the end: writing fills the gap with zeros
  m.WriteString("x");
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.DataString()[7], '\0');
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  m.SetSize(2);
  // Shrinking to 2 pulls the position back from 11.
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(m.DataString(), "he");
}

TEST(ComponentStream, CopyFromCopiesCountOrEverything) {
  TMemoryStream src("abcdef"), dst;
  src.SetPosition(2);
  EXPECT_EQ(dst.CopyFrom(src, 3), 3);
  EXPECT_EQ(dst.DataString(), "cde");
  EXPECT_EQ(dst.CopyFrom(src, 0), 6);  // 0: all of source from its start
  EXPECT_EQ(dst.DataString(), "cdeabcdef");
  src.SetPosition(5);
  EXPECT_THROW(dst.CopyFrom(src, 4), EReadError);
}

TEST(ComponentStream, FileStreamAndShareModes) {
  auto dir = std::filesystem::temp_directory_path() / ("tv_component_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string name = (dir / "data.bin").string();
  {
    TFileStream f(name, fmCreate);
    f.WriteString("0123456789");
  }
  {
    TFileStream r(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(r.Size(), 10);
    r.SetPosition(4);
    EXPECT_EQ(r.ReadString(3), "456");
    // The open reader denies writing, so what the newcomer itself allows does not help.
    EXPECT_THROW(TFileStream(name, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    TFileStream r2(name, fmOpenRead | fmShareDenyWrite);  // readers share
    EXPECT_EQ(r2.ReadString(2), "01");
  }
  {
    // Exclusive access succeeds only because both readers closed with the block above.
    TFileStream w(name, fmOpenReadWrite | fmShareExclusive);
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyWrite), EFOpenError);
    w.SetSize(3);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(m.DataString(), "012");
  EXPECT_THROW(TFileStream((dir / "missing").string(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream((dir / "no" / "dir").string(), fmCreate), EFCreateError);
  std::filesystem::remove_all(dir);
}

}  // namespace
