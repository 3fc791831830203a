/*
 * Keeps report pages as a chain of records in one byte stream and reads them back by number. Each
 * record names the offset of the next and ends with its own, so the chain can be walked both ways,
 * starting from a cursor on the record last reached. AddPage appends a record and counts it once
 * complete; GetPage finds, checks and decodes one; LoadFromFile walks the whole chain before it
 * accepts a file. The mutex guards the stream and the positions in it, and private helpers that
 * touch the stream expect the caller to hold it.
 */
#include "report/page_list.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "report/br_compress.h"

using printing::TPageImage;

namespace {

// Copies bytes because fields may lie at unaligned offsets, such as 5 in the header. The byte
// order is that of the machine.
void PutI32(char* p, std::int32_t v) { std::memcpy(p, &v, 4); }
std::int32_t GetI32(const char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// What a message calls the store: the loaded file, by its path exactly as
// the system has it, else the report's own store (UTF-8).
std::string TBRPageList::ShownName() const {
  return !sourceName_.empty() ? "Die Seitendatei \u201E" + sourceName_ + "\u201C" : std::string("Der Seitenspeicher des Reports");
}

// What the user can do about a damaged store.
std::string TBRPageList::Advice() const {
  return !sourceName_.empty() ? "\u00D6ffnen Sie eine unbesch\u00E4digte Kopie der Datei, oder erstellen Sie den "
                                "Report neu und speichern Sie ihn noch einmal."
                              : "Erstellen Sie den Report neu.";
}

void TBRPageList::Damaged(const std::string& detail) const {
  // A detail taken from another exception may already end in a full stop; then only a space is
  // added before the advice.
  const bool closed = !detail.empty() && detail.back() == '.';
  throw EBRError(TMessageText::FromUtf8(ShownName() + " ist besch\u00E4digt: " + detail + (closed ? " " : ". ") + Advice()));
}

// Forgets the positions and the file name that belonged to the old stream. The page count is left
// alone; Clear is what sets it to zero.
void TBRPageList::SetStream(std::unique_ptr<TBRStream> stream) {
  std::lock_guard lock(mutex_);
  stream_ = std::move(stream);
  appendAt_ = -1;
  lastRecord_ = -1;
  haveCursor_ = false;
  headerSize_ = kBRPageFileHeaderSize;
  sourceName_.clear();
}

// Afterwards GetPage returns null and AddPage throws until a new stream is set, while PageCount
// keeps its value.
std::unique_ptr<TBRStream> TBRPageList::TakeStream() {
  std::lock_guard lock(mutex_);
  haveCursor_ = false;
  return std::move(stream_);
}

std::int32_t TBRPageList::PageCount() const { return pageCount_.load(); }

void TBRPageList::Clear() {
  std::lock_guard lock(mutex_);
  pageCount_ = 0;
  appendAt_ = -1;
  lastRecord_ = -1;
  haveCursor_ = false;
}

void TBRPageList::WriteFileHeader() {
  std::lock_guard lock(mutex_);
  WriteFileHeaderLocked(pageCount_.load());
}

// Separate from WriteFileHeader because AddPage calls it with the mutex held, and a std::mutex
// must not be locked twice by one thread.
void TBRPageList::WriteFileHeaderLocked(std::int32_t count) {
  if (!stream_) return;
  char h[kBRPageFileHeaderSize] = {};
  h[0] = 3;
  h[2] = 40;
  PutI32(h + 5, count);
  const double now = Clock::Current().Now();
  std::memcpy(h + 9, &now, 8);
  h[18] = compression_ ? 1 : 0;
  const std::int64_t pos = stream_->Position();
  stream_->Seek(0, SEEK_SET);
  stream_->Write(h, sizeof h);
  // Returns to the old position, but never to one inside the header: on a new stream the position
  // goes from 0 to 120.
  stream_->Seek(std::max<std::int64_t>(pos, sizeof h), SEEK_SET);
}

void TBRPageList::AddPage(const TPageImage& page) {
  // Done before locking, so other threads can use the store while the image is being packed.
  const std::string bytes = page.Save(pageForm_);
  std::lock_guard lock(mutex_);
  if (!stream_) throw EBRError("The page store has no stream");
  // The count grows only once the record is complete, so a failed write
  // (no room for the temporary file) leaves no page that cannot be read.
  const std::int32_t number = pageCount_.load() + 1;
  // Writing the header first makes an empty stream 120 bytes long, so the seek to the end below
  // yields 120 for page 1. Later pages do not update the count in it; WriteFileHeader does.
  if (number == 1) WriteFileHeaderLocked(1);
  // Behind the last complete record (a failed write leaves nothing that counts).
  const std::int64_t start = appendAt_ >= 0 ? stream_->Seek(appendAt_, SEEK_SET) : stream_->Seek(0, SEEK_END);
  char head[8];
  PutI32(head, number);
  // A provisional offset. start + 4 is less than the start + 12 that ReadRecordHead demands, so a
  // record broken off before the real offset is filled in is recognised as damaged.
  PutI32(head + 4, static_cast<std::int32_t>(start + 4));
  stream_->Write(head, 8);
  if (compression_) {
    char raw[4];
    PutI32(raw, static_cast<std::int32_t>(bytes.size()));
    stream_->Write(raw, 4);
    std::string code;
    code.reserve(bytes.size() / 2);
    {
      // The block ends the coder before the code is written, so anything its destructor still
      // emits is included.
      TBRCompress coder([&code](std::uint8_t b) { code.push_back(static_cast<char>(b)); });
      for (unsigned char b : bytes) coder.Compress(b);
    }
    stream_->Write(code.data(), code.size());
  } else {
    stream_->Write(bytes.data(), bytes.size());
  }
  char tail[4];
  // Uncompressed, 100 bytes of data in a record at 120 occupy 128 to 227; this trailer at 228
  // holds 120, and the record ends at 232, which then replaces the provisional offset.
  PutI32(tail, static_cast<std::int32_t>(start));
  stream_->Write(tail, 4);
  const std::int64_t end = stream_->Position();
  stream_->Seek(start + 4, SEEK_SET);
  PutI32(tail, static_cast<std::int32_t>(end));
  stream_->Write(tail, 4);
  stream_->Seek(end, SEEK_SET);
  appendAt_ = end;
  lastRecord_ = start;
  pageCount_ = number;
}

TBRPageList::RecordPos TBRPageList::ReadRecordHead(std::int64_t offset, std::int32_t expectedPage) {
  const std::int64_t size = stream_->Size();
  // 12 bytes is the smallest record: page number, next offset and trailer around empty data.
  if (offset < headerSize_ || offset + 12 > size) Damaged("ein Satz liegt au\u00DFerhalb der Datei");
  char head[8];
  stream_->Seek(offset, SEEK_SET);
  stream_->ReadBuffer(head, 8);
  RecordPos r;
  r.offset = offset;
  r.page = GetI32(head);
  r.next = GetI32(head + 4);
  if (r.page != expectedPage) Damaged("Seite " + std::to_string(expectedPage) + " steht nicht an ihrer Stelle");
  // Since next lies at least 12 bytes further on, each step forward advances and a chain cannot
  // loop. It may equal the size, as for the last record.
  if (r.next < offset + 12 || r.next > size) Damaged("der Satz der Seite " + std::to_string(expectedPage) + " hat eine falsche L\u00E4nge");
  char tail[4];
  stream_->Seek(r.next - 4, SEEK_SET);
  stream_->ReadBuffer(tail, 4);
  if (GetI32(tail) != offset) Damaged("der Satz der Seite " + std::to_string(expectedPage) + " ist nicht abgeschlossen");
  return r;
}

// Expects n within 1..PageCount. A cursor is used whenever there is one, else the nearer end: of
// 10 pages, page 8 is reached backwards from 10, and page 5 forwards from 1.
TBRPageList::RecordPos TBRPageList::SeekToPage(std::int32_t n) {
  RecordPos cur;
  if (n == 1) {
    cur = ReadRecordHead(headerSize_, 1);
  } else {
    if (haveCursor_) {
      cur = cursor_;
    } else if (n > pageCount_.load() / 2) {
      // Far end: the last record written here, else the one the file's last
      // four bytes point at.
      std::int64_t last = lastRecord_;
      if (last < 0) {
        const std::int64_t size = stream_->Size();
        if (size < headerSize_ + 12) Damaged("sie enth\u00E4lt keine Seiten");
        char tail[4];
        stream_->Seek(size - 4, SEEK_SET);
        stream_->ReadBuffer(tail, 4);
        last = GetI32(tail);
      }
      cur = ReadRecordHead(last, pageCount_.load());
    } else {
      cur = ReadRecordHead(headerSize_, 1);
    }
    while (cur.page < n) cur = ReadRecordHead(cur.next, cur.page + 1);
    while (cur.page > n) {
      char tail[4];
      // The four bytes before a record are its predecessor's trailer. There is always a
      // predecessor, as n is at least 2 in this branch. prev must lie before the current record,
      // so each step really goes back.
      stream_->Seek(cur.offset - 4, SEEK_SET);
      stream_->ReadBuffer(tail, 4);
      const std::int64_t prev = GetI32(tail);
      if (prev >= cur.offset) Damaged("ihre S\u00E4tze laufen nicht vorw\u00E4rts");
      const RecordPos p = ReadRecordHead(prev, cur.page - 1);
      if (p.next != cur.offset) Damaged("die S\u00E4tze der Seiten " + std::to_string(p.page) + " und " +
                                        std::to_string(cur.page) + " schlie\u00DFen nicht aneinander an");
      cur = p;
    }
  }
  cursor_ = cur;
  haveCursor_ = true;
  return cur;
}

std::string TBRPageList::ReadPageData(const RecordPos& r) {
  // Leaves out the 8-byte head and the 4-byte trailer. ReadRecordHead has made sure that end is
  // not below start.
  const std::int64_t start = r.offset + 8, end = r.next - 4;
  stream_->Seek(start, SEEK_SET);
  if (!compression_) {
    std::string data(static_cast<std::size_t>(end - start), '\0');
    stream_->ReadBuffer(data.data(), data.size());
    return data;
  }
  if (end - start < 4) Damaged("Seite " + std::to_string(r.page) + " hat keine L\u00E4nge");
  char raw[4];
  stream_->ReadBuffer(raw, 4);
  // The stated length is checked before memory is reserved for it: 10 bytes of code may claim up
  // to 80 bytes, and 81 are refused.
  const std::int64_t rawSize = GetI32(raw);
  const std::int64_t codeBytes = end - start - 4;
  // Every byte takes at least one bit of code.
  if (rawSize < 0 || rawSize > 8 * codeBytes)
    Damaged("Seite " + std::to_string(r.page) + " gibt " + std::to_string(rawSize) + " Bytes an");
  std::string code(static_cast<std::size_t>(codeBytes), '\0');
  stream_->ReadBuffer(code.data(), code.size());
  std::string data;
  data.reserve(static_cast<std::size_t>(rawSize));
  std::size_t at = 0;
  TBRCompress coder([&](std::uint8_t& b) {
    if (at >= code.size()) return false;
    b = static_cast<std::uint8_t>(code[at++]);
    return true;
  });
  try {
    for (std::int64_t i = 0; i < rawSize; ++i) {
      std::uint8_t b;
      coder.Expand(b);
      data.push_back(static_cast<char>(b));
    }
  } catch (const EBRError& e) {
    Damaged("Seite " + std::to_string(r.page) + ": " + ExceptionTextUtf8(e));
  }
  return data;
}

std::unique_ptr<TPageImage> TBRPageList::GetPage(std::int32_t n) {
  if (n < 1 || n > pageCount_.load()) return nullptr;
  // Copied out under the lock and decoded after it is released, so a slow image does not hold up
  // other threads.
  std::string data;
  {
    std::lock_guard lock(mutex_);
    if (!stream_) return nullptr;
    try {
      const RecordPos r = SeekToPage(n);
      data = ReadPageData(r);
      stream_->Seek(r.next, SEEK_SET);
    } catch (const EBRError&) {
      // After a failure the position is in doubt, so the next call starts from an end of the
      // chain. Messages made by Damaged pass unchanged; other exceptions are wrapped in one below.
      haveCursor_ = false;
      throw;
    } catch (const Exception& e) {
      haveCursor_ = false;
      Damaged(ExceptionTextUtf8(e));
    }
  }
  try {
    return std::make_unique<TPageImage>(TPageImage::Load(data));
  } catch (const printing::EPageImageError& e) {
    Damaged("Seite " + std::to_string(n) + ": " + ExceptionTextUtf8(e));
  }
}

std::int64_t TBRPageList::BRPageFileHeaderSize(TBRStream& stream) {
  const std::int64_t pos = stream.Position();
  const std::int64_t size = stream.Size();
  std::int64_t result = kBRPageFileHeaderSize;
  char sig[4];
  // Looks for the signature 49 bytes behind the end of a longer header: 124 + 49 = 173 and 128 +
  // 49 = 177. A stream too short for it, or without it, counts as having the 120-byte header.
  auto emfAt = [&](std::int64_t offset) {
    if (size < offset + 4) return false;
    stream.Seek(offset, SEEK_SET);
    stream.ReadBuffer(sig, 4);
    return std::memcmp(sig, "EMF\0", 4) == 0;
  };
  if (emfAt(173))
    result = 124;
  else if (emfAt(177))
    result = 128;
  stream.Seek(pos, SEEK_SET);
  return result;
}

// Checks the record frames only; page data is decoded first in GetPage. The cursor ends on the
// last page, and a count of 0 reads nothing.
void TBRPageList::CheckChain() {
  std::int64_t offset = headerSize_;
  RecordPos r;
  for (std::int32_t k = 1; k <= pageCount_.load(); ++k) {
    r = ReadRecordHead(offset, k);
    offset = r.next;
  }
  if (pageCount_.load() > 0) {
    cursor_ = r;
    haveCursor_ = true;
  }
}

void TBRPageList::LoadFromFile(const std::string& fileName) {
  std::lock_guard lock(mutex_);
  stream_.reset();
  appendAt_ = lastRecord_ = -1;
  pageCount_ = 0;
  haveCursor_ = false;
  // Set before the file is opened, so that Damaged can name it.
  sourceName_ = fileName;
  try {
    auto s = TBRStream::ConstructOnFile(fileName);
    const std::int64_t size = s->Size();
    const std::int64_t headerSize = BRPageFileHeaderSize(*s);
    if (size < headerSize) Damaged("sie ist k\u00FCrzer als ihr Kopf");
    std::string h(static_cast<std::size_t>(headerSize), '\0');
    s->Seek(0, SEEK_SET);
    s->ReadBuffer(h.data(), h.size());
    std::uint16_t version = 0;
    std::memcpy(&version, h.data(), 2);
    if (version != 3) Damaged("ihre Formatversion " + std::to_string(version) + " ist unbekannt");
    // Older writers aligned the fields to four bytes.
    const bool aligned = headerSize != kBRPageFileHeaderSize;
    // In the aligned header both fields lie 3 bytes further on: 5 becomes 8, and 18 becomes 21.
    const std::int32_t count = GetI32(h.data() + (aligned ? 8 : 5));
    const bool compressed = h[aligned ? 21 : 18] != 0;
    if (count < 0) Damaged("ihre Seitenzahl ist negativ");
    // CheckChain reads through these members, so they are set before the file is fully checked,
    // and the handler below undoes them if it fails.
    stream_ = std::move(s);
    headerSize_ = headerSize;
    compression_ = compressed;
    pageCount_ = count;
    CheckChain();
  } catch (...) {
    stream_.reset();
    pageCount_ = 0;
    haveCursor_ = false;
    headerSize_ = kBRPageFileHeaderSize;
    throw;
  }
}

void TBRPageList::SaveToFile(const std::string& fileName) {
  std::lock_guard lock(mutex_);
  platform::TAtomicFile file(fileName);
  // The bytes are copied as they stand, so the header carries the count last written to it.
  // Without a stream the saved file is empty.
  if (stream_)
    stream_->SaveToStream([&file](const char* p, std::size_t n) { file.Write(std::string_view(p, n)); });
  file.Commit();
  haveCursor_ = false;
}
