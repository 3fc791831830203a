// The page store: the splay coder, the stream's move to a temporary file,
// the bytes of stored files, and damaged files.
#include <gtest/gtest.h>

#include <QPainter>
#include <cstring>
#include <fstream>
#include <random>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include "platform/files.h"
#include "platform/printing/canvas.h"
#include "report/br_compress.h"
#include "report/br_stream.h"
#include "report/page_list.h"
#include "report_environment.h"
#include "tests/support/end_child.h"

using namespace platform;
using printing::TPageImage;

namespace {

// Runs the bytes through a new coder, so coding starts from the start tree on each call. Flush
// writes out the last, partly filled byte; without it the final bits of a code that is no multiple
// of 8 bits long would be missing.
std::string Code(std::string_view bytes) {
  std::string out;
  TBRCompress c([&out](std::uint8_t b) { out.push_back(static_cast<char>(b)); });
  for (unsigned char b : bytes) c.Compress(b);
  c.Flush();
  return out;
}

// The caller passes the raw size because the code is asked for exactly that many bytes; the
// padding bits of the last byte are never taken for another one. When the code runs out, the
// source returns false, which the coder turns into an EBRError.
std::string Decode(std::string_view code, std::size_t rawSize) {
  std::size_t at = 0;
  TBRCompress c([&](std::uint8_t& b) {
    if (at >= code.size()) return false;
    b = static_cast<std::uint8_t>(code[at++]);
    return true;
  });
  std::string out;
  for (std::size_t i = 0; i < rawSize; ++i) {
    std::uint8_t b;
    c.Expand(b);
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string Hex(std::string_view s) {
  std::string out;
  char buf[4];
  // The bytes are taken as unsigned: a plain char of value FF could be widened to a negative int
  // and print as FFFFFFFF, cut short by the 4-byte buffer (two digits, a blank and the closing
  // null).
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  // Drops the blank after the last byte. Empty input has none, and pop_back on an empty string is
  // undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

std::int32_t I32(const std::string& s, std::size_t at) {
  std::int32_t v;
  // Copied rather than cast, since fields lie at odd offsets such as 5. There is no range check:
  // at + 4 must not go past the end of the string.
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// Overwrites four bytes in place and never lengthens the string, so the field must already exist.
void PutI32(std::string& s, std::size_t at, std::int32_t v) { std::memcpy(s.data() + at, &v, 4); }

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& file, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on file before a
  // caller loads it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Draws the same picture for the same n, so tests can call it again to get the expected bytes or
// text runs of a stored page. The one text run, "Page n", tells which page came back.
TPageImage TextPage(int n) {
  TPageImage page(794, 1123);
  QPainter& p = page.BeginPaint();
  printing::TCanvas c(p, 96, 96);
  c.Font().SetName("Liberation Sans");
  c.Font().SetSize(12);
  c.TextOut(38, 76, "Page " + std::to_string(n));
  c.MoveTo(38, 100);
  c.LineTo(700, 100);
  page.EndPaint();
  return page;
}

// A page with one small box: a few hundred bytes.
TPageImage TinyPage(int n) {
  // The width of 100 also tells a tiny page from a text page, which is 794 wide.
  TPageImage page(100, 100);
  QPainter& p = page.BeginPaint();
  p.fillRect(n, n, 10, 10, Qt::black);
  page.EndPaint();
  return page;
}

// A store of n text pages (or tiny pages) written to a file.
std::string StoredFile(int pages, bool compressed, const std::string& name, bool tiny = false) {
  // Stream and compression are set before the first page goes in. The header is written after the
  // last page because it holds the page count.
  TBRPageList list;
  list.SetStream(TBRStream::ConstructInMemory(250000));
  list.SetCompression(compressed);
  for (int i = 1; i <= pages; ++i) list.AddPage(tiny ? TinyPage(i) : TextPage(i));
  list.WriteFileHeader();
  const std::string file = reporttest::TempDir() + "/" + name;
  list.SaveToFile(file);
  return file;
}

// Loads a file and fetches every page; true when all of it was readable.
// A damaged file must raise EBRError or a stream error, never crash.
bool LoadAndFetchAll(const std::string& file) {
  TBRPageList list;
  try {
    list.LoadFromFile(file);
  } catch (const Exception&) {
    // A load that throws must not leave a half-read store behind.
    EXPECT_EQ(list.PageCount(), 0);
    return false;
  }
  bool ok = true;
  // Goes on after a bad page, so the later fetches also run on a store that has already failed
  // once. Only EBRError is caught here; any other exception from GetPage escapes and fails the
  // calling test.
  for (int n = list.PageCount(); n >= 1; --n) {
    try {
      if (!list.GetPage(n)) ok = false;
    } catch (const EBRError&) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

TEST(SplayCoderTest, TheStartTreeAndKnownVectors) {
  // The first byte can be worked out by hand: 'a' is 97, its code is 98 = 01100010, and filled in
  // from the lowest bit that gives 01000110 = 46. The codes of 'b' and 'c' already come from a
  // tree changed by the bytes before them.
  EXPECT_EQ(Hex(Code("abc")), "46 3D 01");
  EXPECT_EQ(Decode(Code("abc"), 3), "abc");
  EXPECT_EQ(Decode(std::string("\x46\x3D\x01", 3), 3), "abc");
  // A repeated byte codes shorter and shorter.
  EXPECT_EQ(Hex(Code("aaaa")), "46 45");
  // In the start tree byte b has the 8-bit code of b + 1, most significant
  // bit first (the first bit of a byte is its lowest), and 255 a 9-bit code.
  for (int b = 0; b < 255; ++b) {
    // Each value gets its own Code call, as a coder that has seen one byte no longer has the start
    // tree.
    const std::string one = Code(std::string(1, static_cast<char>(b)));
    ASSERT_EQ(one.size(), 1u) << b;
    // Mirrors the eight bits of b + 1: bit 0 goes to bit 7, bit 1 to bit 6. For b = 0 the code
    // 00000001 becomes 10000000, that is 80.
    std::uint8_t reversed = 0;
    for (int i = 0; i < 8; ++i)
      if ((b + 1) & (1 << i)) reversed |= static_cast<std::uint8_t>(1u << (7 - i));
    EXPECT_EQ(static_cast<std::uint8_t>(one[0]), reversed) << b;
  }
  // Nine bits do not fit one byte, so the flush adds a second.
  EXPECT_EQ(Code(std::string(1, '\xFF')).size(), 2u);
}

TEST(SplayCoderTest, RoundTripsAndStopsOnBadCode) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    // Lengths run from 0 to 2999, so empty input is allowed too.
    std::string data(static_cast<std::size_t>(rng() % 3000), '\0');
    // Odd rounds use only four byte values, which repeat often and pull the tree far out of
    // balance; even rounds draw from all 256.
    for (char& c : data) c = static_cast<char>(round % 2 ? rng() % 4 : rng());
    EXPECT_EQ(Decode(Code(data), data.size()), data);
  }
  // Eight 0 bits reach node 255, whose right child is the phantom leaf 512.
  EXPECT_THROW(Decode(std::string("\x00\x01", 2), 1), EBRError);
  // The code ends before the bytes it should give.
  EXPECT_THROW(Decode(Code("abc").substr(0, 2), 3), EBRError);
}

TEST(PageStreamTest, MovesToATemporaryFileBeyondItsLimit) {
  EXPECT_TRUE(reporttest::TempBrpFiles().empty());
  {
    // With a limit of 0 an empty stream is still in memory, and the first byte written moves it to
    // file.
    auto s = TBRStream::ConstructInMemory(0);
    EXPECT_TRUE(s->InMemory());
    s->Write("abc", 3);
    EXPECT_FALSE(s->InMemory());
    // The file was made in the temporary folder and is open, its name gone.
    EXPECT_EQ(s->TempFileName().rfind(reporttest::TempDir() + "/BRP", 0), 0u) << s->TempFileName();
    EXPECT_TRUE(reporttest::TempBrpFiles().empty());
    EXPECT_EQ(reporttest::OpenUnnamedBrpFiles(), 1);
    s->Write("de", 2);
    EXPECT_EQ(s->Size(), 5);
    // Reads across the join of the write that caused the move and the one after it: from offset 1
    // of "abcde", four bytes are "bcde".
    s->Seek(1, SEEK_SET);
    char buf[4] = {};
    EXPECT_EQ(s->Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "bcde");
  }
  // The block above has ended and destroyed the stream.
  EXPECT_TRUE(reporttest::TempBrpFiles().empty());
  {
    auto s = TBRStream::ConstructInMemory(10);
    s->Write("0123456789", 10);
    // The limit itself still fits: ten bytes stay in memory and the eleventh moves them all.
    EXPECT_TRUE(s->InMemory());
    s->Write("x", 1);
    EXPECT_FALSE(s->InMemory());
    std::string copy;
    // The copy holds the whole content from its first byte, although the stream was last written
    // at its end.
    s->SaveToStream([&](const char* p, std::size_t n) { copy.append(p, n); });
    EXPECT_EQ(copy, "0123456789x");
  }
  // A stream on a stored file never deletes it and does not write.
  const std::string file = reporttest::TempDir() + "/kept.brp";
  WriteAll(file, "stored");
  {
    // An empty temporary name marks a stream that did not make its file itself.
    auto s = TBRStream::ConstructOnFile(file);
    EXPECT_TRUE(s->TempFileName().empty());
    EXPECT_THROW(s->Write("x", 1), EWriteError);
  }
  EXPECT_TRUE(FileExists(file));
  EXPECT_THROW(TBRStream::ConstructOnFile(reporttest::TempDir() + "/missing.brp"), EFOpenError);
}

// A run killed while its pages are on file leaves nothing in the temporary
// folder.
TEST(PageStreamTest, KilledRunLeavesNoTemporaryFile) {
  ASSERT_TRUE(reporttest::TempBrpFiles().empty());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first page of 4096 bytes is far beyond the limit of 16, so the child is surely working
    // on file when it is killed. SIGKILL lets no destructor or handler run; the folder can only be
    // empty if the file lost its name while still in use.
    auto s = TBRStream::ConstructInMemory(16);
    const std::string page(4096, 'p');
    for (int i = 0; i < 64; ++i) s->Write(page.data(), page.size());
    ::raise(SIGKILL);
    testsupport::EndChild(1);
  }
  int status = 0;
  // Waits for the child to end before the folder is looked at. The next check makes sure the
  // signal ended it, as a normal exit would prove nothing here.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(reporttest::TempBrpFiles().empty()) << ::testing::PrintToString(reporttest::TempBrpFiles());
}

TEST(PageFileTest, BytesOfOneAndThreePageFiles) {
  // Drawn anew as the expected content; this works only as long as drawing and saving a page give
  // the same bytes each time.
  const std::string page1 = TextPage(1).Save();
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    const std::string bytes = ReadAll(StoredFile(1, compressed, compressed ? "one-c.brp" : "one.brp"));
    // Header.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 40);
    EXPECT_EQ(bytes[3], 0);
    // The page count lies unaligned at byte 5, followed by the creation time as a double in bytes
    // 9 to 16.
    EXPECT_EQ(I32(bytes, 5), 1);
    double created = 0;
    std::memcpy(&created, bytes.data() + 9, 8);
    EXPECT_DOUBLE_EQ(created, reporttest::StartTime());
    EXPECT_EQ(bytes[18], compressed ? 1 : 0);
    // One record: number, next offset, data, own offset.
    EXPECT_EQ(I32(bytes, 120), 1);
    // The header is 120 bytes long, so the first record starts there. The next offset of the last
    // record is the size of the file.
    EXPECT_EQ(I32(bytes, 124), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(I32(bytes, bytes.size() - 4), 120);
    if (!compressed) {
      // Header, record number and next offset (8), picture, and the record's own offset (4).
      EXPECT_EQ(bytes.size(), 120 + 8 + page1.size() + 4);
      EXPECT_EQ(bytes.substr(128, page1.size()), page1);
    } else {
      // A compressed record has the raw size between the next offset and the code, so the code
      // starts at 132 instead of 128. The reader needs this size to know when to stop expanding.
      EXPECT_EQ(I32(bytes, 128), static_cast<std::int32_t>(page1.size()));
      const std::string code = bytes.substr(132, bytes.size() - 132 - 4);
      // Equal to the output of a new coder, so the page was coded from the start tree.
      EXPECT_EQ(code, Code(page1));
      EXPECT_EQ(Decode(code, page1.size()), page1);
      // A packed page hardly shrinks any more; the picture as recorded does.
      const std::string recorded = TextPage(1).Save(printing::TPageForm::AsRecorded);
      EXPECT_LT(Code(recorded).size(), recorded.size());
    }
  }
  const std::string three = ReadAll(StoredFile(3, false, "three.brp"));
  EXPECT_EQ(I32(three, 5), 3);
  // Follows the records by their next offsets. The four bytes before each next record must lead
  // back to the start of the current one, and the walk must end exactly at the end of the file.
  std::int32_t at = 120;
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(I32(three, static_cast<std::size_t>(at)), n);
    const std::int32_t next = I32(three, static_cast<std::size_t>(at) + 4);
    EXPECT_EQ(I32(three, static_cast<std::size_t>(next) - 4), at);
    at = next;
  }
  EXPECT_EQ(at, static_cast<std::int32_t>(three.size()));
}

// A store asked for the first form keeps each page's picture as recorded
// (as older files hold their pages), and reads them back like packed ones.
TEST(PageFileTest, PagesKeptInTheirFirstFormComeBack) {
  TBRPageList list;
  list.SetStream(TBRStream::ConstructInMemory(250000));
  // Set before the pages are added, as it decides the form in which they are stored.
  list.SetPageForm(printing::TPageForm::AsRecorded);
  for (int n = 1; n <= 3; ++n) list.AddPage(TextPage(n));
  list.WriteFileHeader();
  const std::string file = reporttest::TempDir() + "/first-form.brp";
  list.SaveToFile(file);
  const std::string bytes = ReadAll(file);
  const std::string page1 = TextPage(1).Save(printing::TPageForm::AsRecorded);
  ASSERT_GT(bytes.size(), 128 + page1.size());
  EXPECT_EQ(bytes.substr(128, page1.size()), page1);
  EXPECT_EQ(I32(page1, 4), 1);
  TBRPageList back;
  back.LoadFromFile(file);
  ASSERT_EQ(back.PageCount(), 3);
  // Starts with the last page, so the fetches do not follow the order of the file.
  for (int n : {3, 1, 2}) {
    auto page = back.GetPage(n);
    ASSERT_NE(page, nullptr) << n;
    EXPECT_EQ(page->TextRuns(), TextPage(n).TextRuns()) << n;
  }
}

TEST(PageFileTest, FileDialogFilter) { EXPECT_EQ(BRPageFileFilter(), "BandReport file (*.BRP)|*.BRP"); }

TEST(PageFileTest, AnEmptyStoreIsJustTheHeader) {
  TBRPageList list;
  list.SetStream(TBRStream::ConstructInMemory(250000));
  list.WriteFileHeader();
  const std::string file = reporttest::TempDir() + "/empty.brp";
  list.SaveToFile(file);
  const std::string bytes = ReadAll(file);
  ASSERT_EQ(bytes.size(), 120u);
  EXPECT_EQ(I32(bytes, 5), 0);
  TBRPageList back;
  back.LoadFromFile(file);
  EXPECT_EQ(back.PageCount(), 0);
  // Asking for a page that does not exist gives null, not an exception.
  EXPECT_EQ(back.GetPage(1), nullptr);
}

TEST(PageFileTest, PagesComeBackInAnyOrder) {
  for (bool compressed : {false, true}) {
    TBRPageList list;
    list.LoadFromFile(StoredFile(7, compressed, compressed ? "seven-c.brp" : "seven.brp"));
    ASSERT_EQ(list.PageCount(), 7);
    // Jumps forwards and backwards and asks for page 6 twice in a row, so a fetch must not depend
    // on the one before it.
    for (int n : {5, 2, 7, 1, 6, 6, 3, 4}) {
      auto page = list.GetPage(n);
      ASSERT_NE(page, nullptr) << n;
      ASSERT_EQ(page->TextRuns().size(), 1u);
      EXPECT_EQ(page->TextRuns()[0].Text, "Page " + std::to_string(n));
    }
    // Page numbers start at 1; numbers outside 1 to the count give null.
    EXPECT_EQ(list.GetPage(8), nullptr);
    EXPECT_EQ(list.GetPage(0), nullptr);
    EXPECT_EQ(list.GetPage(-1), nullptr);
  }
}

TEST(PageFileTest, OlderHeaderWithEnhancedMetafilePagesLoadsItsCount) {
  // Two records of fake EMF data behind a 124-byte header.
  std::string emf(120, '\0');
  // A type of 1 in the first field and " EMF" at byte 40 are what marks an enhanced metafile; the
  // rest stays zero.
  emf[0] = 1;
  std::memcpy(emf.data() + 40, " EMF", 4);
  std::string file(124, '\0');
  file[0] = 3;
  file[2] = 40;
  // This header has its count at byte 8, not 5, and its records start at 124.
  PutI32(file, 8, 2);
  for (int n = 1; n <= 2; ++n) {
    const std::size_t start = file.size();
    std::string rec(8, '\0');
    PutI32(rec, 0, n);
    // Each record takes 8 + 120 + 4 = 132 bytes: the first runs from 124 to 256, the second to
    // 388, the end of the file. The links are right, so loading succeeds and only the picture is
    // refused.
    PutI32(rec, 4, static_cast<std::int32_t>(start + 8 + emf.size() + 4));
    file += rec + emf;
    std::string tail(4, '\0');
    PutI32(tail, 0, static_cast<std::int32_t>(start));
    file += tail;
  }
  const std::string path = reporttest::TempDir() + "/emf.brp";
  WriteAll(path, file);
  TBRPageList list;
  list.LoadFromFile(path);
  EXPECT_EQ(list.PageCount(), 2);
  try {
    list.GetPage(2);
    FAIL() << "an enhanced metafile page was accepted";
  } catch (const EBRError& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("erweitertes Metafile (EMF)"), std::string::npos) << msg;
    EXPECT_NE(msg.find("emf.brp"), std::string::npos) << msg;
  }
  // The other page is refused too, with an exception rather than null.
  EXPECT_THROW(list.GetPage(1), EBRError);
}

TEST(DamagedFileTest, EveryTruncationFails) {
  for (bool compressed : {false, true}) {
    // Tiny pages keep the file short, as it is written and loaded once for every length below its
    // full size.
    const std::string good = ReadAll(StoredFile(3, compressed, "good.brp", true));
    const std::string path = reporttest::TempDir() + "/cut.brp";
    for (std::size_t len = 0; len < good.size(); ++len) {
      WriteAll(path, good.substr(0, len));
      EXPECT_FALSE(LoadAndFetchAll(path)) << len;
    }
    // The counter-check: the uncut file loads, so the failures above come from the cut.
    WriteAll(path, good);
    EXPECT_TRUE(LoadAndFetchAll(path));
  }
}

TEST(DamagedFileTest, BadOffsetsSizesAndCodesFailWithTheFileName) {
  const std::string plain = ReadAll(StoredFile(3, false, "plain.brp"));
  const std::string packed = ReadAll(StoredFile(3, true, "packed.brp"));
  // The next offset of record 1 is the start of record 2. The cases below reach the fields of
  // record 2 from it, and the own offset of record 1 four bytes before it.
  const std::int32_t second = I32(plain, 124);
  const std::int32_t secondPacked = I32(packed, 124);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Takes the string by value, so each case starts from the undamaged file and has one fault only.
  auto with = [](std::string s, std::size_t at, std::int32_t v) {
    PutI32(s, at, v);
    return s;
  };
  cases.push_back({"version", [&] { std::string s = plain; s[0] = 2; return s; }()});
  cases.push_back({"next points at itself", with(plain, 124, 120)});
  cases.push_back({"next points backwards", with(plain, static_cast<std::size_t>(second) + 4, 120)});
  cases.push_back({"next outside the file", with(plain, 124, 0x7FFFFFF0)});
  cases.push_back({"negative next", with(plain, 124, -5)});
  cases.push_back({"trailer points at itself", with(plain, static_cast<std::size_t>(second) - 4, second)});
  cases.push_back({"page number out of sequence", with(plain, static_cast<std::size_t>(second), 7)});
  cases.push_back({"count beyond the records", with(plain, 5, 4)});
  cases.push_back({"huge count", with(plain, 5, 0x7FFFFFFF)});
  cases.push_back({"negative count", with(plain, 5, -1)});
  cases.push_back({"huge raw size", with(packed, 128, 0x7FFFFFFF)});
  // The first page's code runs from 132 to the trailer, four bytes before the next record:
  // secondPacked - 136 bytes. A raw byte takes at least one bit, so 100 code bytes can give 800
  // raw bytes at most and 801 must be refused.
  cases.push_back({"raw size past its code", with(packed, 128, 8 * (secondPacked - 136) + 1)});
  cases.push_back({"negative raw size", with(packed, 128, -1)});
  // A compressed page whose code reaches the phantom leaf.
  {
    // Keeps the header of the compressed file, so the record is read as compressed, and sets the
    // count to 1.
    std::string s = packed.substr(0, 120);
    PutI32(s, 5, 1);
    std::string rec(8, '\0');
    PutI32(rec, 0, 1);
    // 120 + 8 + 4 + 2 + 4 = 138 is the true end of this file. All sizes and links agree, so only
    // the code itself can be the reason for the failure.
    PutI32(rec, 4, 120 + 8 + 4 + 2 + 4);
    s += rec;
    std::string raw(4, '\0');
    PutI32(raw, 0, 1);
    s += raw + std::string("\x00\x01", 2);
    std::string tail(4, '\0');
    PutI32(tail, 0, 120);
    s += tail;
    cases.push_back({"phantom leaf", s});
  }
  const std::string path = reporttest::TempDir() + "/damaged.brp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.bytes);
    TBRPageList list;
    try {
      list.LoadFromFile(path);
      // Forwards, then backwards, so a fault that shows in one direction only is still met. The
      // first exception ends the case, and it must be an EBRError that names the file.
      for (int n = 1; n <= list.PageCount(); ++n) list.GetPage(n);
      for (int n = list.PageCount(); n >= 1; --n) list.GetPage(n);
      ADD_FAILURE() << "accepted";
    } catch (const EBRError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged.brp"), std::string::npos) << e.what();
    }
  }
}

TEST(DamagedFileTest, SeededMutationsNeverCrash) {
  // Sanitizer builds search longer; TELVANTO_FUZZ_ITERATIONS sets any length.
#if defined(__SANITIZE_ADDRESS__)
  int rounds = 1500;
#else
  int rounds = 150;
#endif
  // Text that is no number counts as 0 and is raised to one round.
  if (const char* env = std::getenv("TELVANTO_FUZZ_ITERATIONS")) rounds = std::max(1, std::atoi(env));
  const std::string plain = ReadAll(StoredFile(3, false, "fuzz-plain.brp"));
  const std::string packed = ReadAll(StoredFile(3, true, "fuzz-packed.brp"));
  const std::string path = reporttest::TempDir() + "/fuzz.brp";
  // The fixed seed makes the same choices on each run, so a failing round can be repeated.
  std::mt19937 rng(20261212);
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    std::string s = i % 2 ? packed : plain;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      // The string is never empty here, which the remainder needs: the cut below keeps at least
      // one byte.
      const std::size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8))); break;
        case 1: s[at] = static_cast<char>(rng()); break;
        // Writes values from 0 to 15 past the size, so many look like real offsets and get beyond
        // the simplest range checks. Skipped where fewer than four bytes are left.
        case 2: if (at + 4 <= s.size()) PutI32(s, at, static_cast<std::int32_t>(rng() % (s.size() + 16))); break;
        default: s.resize(at + 1); break;
      }
    }
    WriteAll(path, s);
    if (!LoadAndFetchAll(path)) ++failures;
  }
  // A changed byte may go unnoticed, so not every round has to fail, but none at all would mean
  // the edits hit nothing that matters.
  EXPECT_GT(failures, 0);
}

TEST(PageFileTest, SavingALoadedFileOntoItselfKeepsIt) {
  const std::string file = StoredFile(3, true, "self.brp");
  TBRPageList list;
  list.LoadFromFile(file);
  // The store was loaded from the very file it now writes, so the old content must not be lost
  // before its pages are copied.
  list.SaveToFile(file);
  EXPECT_EQ(list.GetPage(2)->TextRuns()[0].Text, "Page 2");
  // A second store reads the file anew, as the first could still answer from what it holds open.
  TBRPageList again;
  again.LoadFromFile(file);
  ASSERT_EQ(again.PageCount(), 3);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(again.GetPage(n)->TextRuns()[0].Text, "Page " + std::to_string(n));
}

TEST(PageFileTest, AFailedLoadLeavesTheStoreEmpty) {
  TBRPageList list;
  // Loads a good file first, so pages left over from it would show after the failed load.
  list.LoadFromFile(StoredFile(3, false, "before.brp"));
  ASSERT_EQ(list.PageCount(), 3);
  const std::string bad = reporttest::TempDir() + "/bad.brp";
  WriteAll(bad, "not a page file at all");
  EXPECT_THROW(list.LoadFromFile(bad), EBRError);
  EXPECT_EQ(list.PageCount(), 0);
  EXPECT_EQ(list.GetPage(1), nullptr);
  EXPECT_EQ(list.Stream(), nullptr);
}

TEST(PageFileTest, APageThatCannotBeStoredDoesNotCount) {
  TBRPageList list;
  // Room for the header and the first page only.
  list.SetStream(TBRStream::ConstructInMemory(static_cast<std::int32_t>(120 + 8 + TinyPage(1).Save().size() + 4 + 8)));
  // The limit leaves 8 bytes after this page, too few for another record, so the next page has to
  // move the store to file.
  list.AddPage(TinyPage(1));
  // No temporary folder: the write that crosses the limit fails.
  const std::string tmp = reporttest::TempDir();
  // TMPDIR now names a folder that does not exist, so the temporary file cannot be made.
  setenv("TMPDIR", (tmp + "/missing-folder").c_str(), 1);
  EXPECT_THROW(list.AddPage(TextPage(2)), EFCreateError);
  // Put back at once, for the pages below and for later tests in the same process.
  setenv("TMPDIR", tmp.c_str(), 1);
  EXPECT_EQ(list.PageCount(), 1);
  // Also crosses the limit, and now the move succeeds. The page takes number 2, which the failed
  // one did not use up.
  list.AddPage(TinyPage(3));
  ASSERT_EQ(list.PageCount(), 2);
  // A width of 100 shows that this is the new tiny page and not a rest of the failed text page.
  EXPECT_EQ(list.GetPage(2)->Width(), 100);
  list.AddPage(TextPage(4));
  ASSERT_EQ(list.PageCount(), 3);
  EXPECT_EQ(list.GetPage(3)->TextRuns()[0].Text, "Page 4");
  // The first page was stored in memory before the failure and must have come through the move
  // unharmed.
  EXPECT_EQ(list.GetPage(1)->Width(), 100);
}
