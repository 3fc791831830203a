/*
 * Keeps a run of bytes with one read and write position, first in a string and, once that outgrows
 * its limit, in a file. The public calls take the lock and then branch on inMemory_, which decides
 * whether memory_ and position_ or file_ hold the truth. The switch happens inside a write and is
 * never undone.
 */
#include "report/br_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/exception.h"

using namespace platform;

std::unique_ptr<TBRStream> TBRStream::ConstructInMemory(std::int32_t memoryLimit) {
  std::unique_ptr<TBRStream> s(new TBRStream);
  s->memoryLimit_ = memoryLimit;
  return s;
}

std::unique_ptr<TBRStream> TBRStream::ConstructOnFile(const std::string& fileName) {
  std::unique_ptr<TBRStream> s(new TBRStream);
  s->file_ = TFileHandle(fileName, FileMode::ReadOnly);
  s->inMemory_ = false;
  s->readOnly_ = true;
  s->fileName_ = fileName;
  return s;
}

TBRStream::~TBRStream() {
  std::lock_guard lock(lock_);
  file_.Close();
}

std::size_t TBRStream::Read(void* buffer, std::size_t n) {
  std::lock_guard lock(lock_);
  if (!inMemory_) return file_.Read(buffer, n);
  // Seek may leave the position past the end. Returning here also keeps the subtraction below from
  // wrapping round.
  if (position_ >= static_cast<std::int64_t>(memory_.size())) return 0;
  const std::size_t k = std::min<std::size_t>(n, memory_.size() - static_cast<std::size_t>(position_));
  std::memcpy(buffer, memory_.data() + position_, k);
  position_ += static_cast<std::int64_t>(k);
  return k;
}

// Takes no lock itself: Read locks for each piece, and std::mutex must not be locked twice by one
// thread.
void TBRStream::ReadBuffer(void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const std::size_t k = Read(p, n);
    if (k == 0) throw EReadError("Stream-Lesefehler: die Daten enden vorzeitig");
    p += k;
    n -= k;
  }
}

void TBRStream::Write(const void* buffer, std::size_t n) {
  std::lock_guard lock(lock_);
  if (readOnly_) throw EWriteError("Stream-Schreibfehler: nur zum Lesen ge\xF6" "ffnet");
  if (!inMemory_) {
    file_.Write(buffer, n);
    return;
  }
  // Overwrites from the position and grows only by what is lacking: 10 bytes held, position 8 and
  // 5 bytes written give a size of 13. A gap left by a seek past the end is filled with zeros by
  // resize.
  const auto end = static_cast<std::size_t>(position_) + n;
  if (end > memory_.size()) memory_.resize(end);
  std::memcpy(memory_.data() + position_, buffer, n);
  position_ = static_cast<std::int64_t>(end);
  // Checked after the copy, so the move takes the new bytes along. Content of exactly the limit
  // stays in memory.
  if (static_cast<std::int64_t>(memory_.size()) > memoryLimit_) MoveToFile();
}

// Runs with the lock already held by Write, so it must not call the public methods.
void TBRStream::MoveToFile() {
  const std::string name = CreateTempFile("BRP");
  TFileHandle f;
  try {
    f = TFileHandle(name, FileMode::ReadWrite);
  } catch (...) {
    DeleteFile(name);
    throw;
  }
  // The open descriptor keeps the file; with its name gone at once nothing
  // stays behind, however the run ends (a killed report left its pages).
  // Removed past the share check: the open handle is our own.
  ::unlink(name.c_str());
  f.Write(memory_);
  // Writing left the handle at the end, while the stream's position may lie earlier after a seek
  // back.
  f.Seek(position_, SEEK_SET);
  // Members change only once the write and the seek have succeeded; if either throws, the stream
  // still holds its content in memory.
  file_ = std::move(f);
  tempName_ = name;
  fileName_ = name;
  inMemory_ = false;
  // The swap gives the buffer back, where clear() could keep its capacity.
  std::string().swap(memory_);
}

std::int64_t TBRStream::Seek(std::int64_t offset, int whence) {
  std::lock_guard lock(lock_);
  if (!inMemory_) return file_.Seek(offset, whence);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : static_cast<std::int64_t>(memory_.size());
  const std::int64_t p = base + offset;
  if (p < 0) throw EReadError("Stream-Lesefehler: Position vor dem Anfang");
  position_ = p;
  return p;
}

std::int64_t TBRStream::Position() {
  std::lock_guard lock(lock_);
  return inMemory_ ? position_ : file_.Position();
}

std::int64_t TBRStream::Size() {
  std::lock_guard lock(lock_);
  return inMemory_ ? static_cast<std::int64_t>(memory_.size()) : file_.Size();
}

// The sink runs under the lock and must not call this stream. 25000 bytes arrive as 10240, 10240
// and 4520, and the position ends up behind the last byte.
void TBRStream::SaveToStream(const std::function<void(const char*, std::size_t)>& sink) {
  std::lock_guard lock(lock_);
  if (inMemory_) {
    for (std::size_t at = 0; at < memory_.size(); at += 10240)
      sink(memory_.data() + at, std::min<std::size_t>(10240, memory_.size() - at));
    position_ = static_cast<std::int64_t>(memory_.size());
    return;
  }
  char buffer[10240];
  file_.Seek(0, SEEK_SET);
  for (;;) {
    const std::size_t k = file_.Read(buffer, sizeof buffer);
    if (k == 0) break;
    sink(buffer, k);
  }
}

bool TBRStream::InMemory() {
  std::lock_guard lock(lock_);
  return inMemory_;
}

std::string TBRStream::TempFileName() {
  std::lock_guard lock(lock_);
  return tempName_;
}

std::string TBRStream::FileName() {
  std::lock_guard lock(lock_);
  return fileName_;
}
