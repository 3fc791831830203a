/*
 * Implements byte streams over memory and over POSIX files. Read and Write report how many bytes
 * they moved, and the base-class helpers build on them: ReadBuffer and WriteBuffer turn a short
 * count into an exception, and CopyFrom and ReadString go through those. Each stream has a single
 * position shared by reading and writing, so a caller that writes and then reads back must seek
 * first. File streams also apply the share mode while opening, through open-file-description
 * locks.
 */
#include "platform/component/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"

// Measures by seeking to the end and then back, so the position is unchanged afterwards. File
// streams use this version.
std::int64_t TStream::Size() {
  std::int64_t pos = Seek(0, soCurrent);
  std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream-Gr\xF6\xDF" "e kann nicht ge\xE4ndert werden"); }

// A count of 0 succeeds without calling Read. On a short read the position has already moved past
// the bytes that were there.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream-Lesefehler");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream-Schreibfehler");
}

std::string TStream::ReadString(std::int64_t count) {
  // Checked before the string is allocated, so a damaged length raises an error instead of
  // requesting a huge block.
  if (count < 0 || count > Remaining()) throw EReadError("Stream-Lesefehler");
  std::string s(static_cast<std::size_t>(count), '\0');
  ReadBuffer(s.data(), count);
  return s;
}

// A nonzero count copies from the source's current position, while 0 rewinds the source first.
// Blocks are at most 64 KB: 150000 bytes go as 65536, 65536 and 18928. If the source runs short,
// blocks already written stay in the destination.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const std::int64_t result = count;
  char buffer[65536];
  while (count > 0) {
    std::int64_t n = std::min<std::int64_t>(count, sizeof buffer);
    source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    count -= n;
  }
  return result;
}

// --- TMemoryStream ---------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  // Readers of stored definitions take one byte at a time: no call for it.
  const auto size = static_cast<std::int64_t>(data_.size());
  // Seek may leave the position beyond the end, so this test also keeps size - pos_ positive
  // below.
  if (count <= 0 || pos_ >= size) return 0;
  const std::int64_t n = std::min(count, size - pos_);
  if (n == 1)
    *static_cast<std::uint8_t*>(buffer) = data_[static_cast<std::size_t>(pos_)];
  else
    std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (pos_ == Size()) {
    data_.insert(data_.end(), bytes, bytes + count);  // appending: no zero fill first
    pos_ += count;
    return count;
  }
  // Overwrites in place and grows only for the part past the end. With size 4, position 6 and
  // count 3 the size becomes 9, and bytes 4 and 5 are zero.
  if (pos_ + count > Size()) data_.resize(static_cast<std::size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, bytes, static_cast<std::size_t>(count));
  pos_ += count;
  return count;
}

// There is no upper limit: a target past the end is kept, and only a later Write grows the data. A
// negative target raises before the position changes.
std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
  std::int64_t target = base + offset;
  if (target < 0) throw EStreamError("Ung\xFCltige Stream-Position");
  pos_ = target;
  return pos_;
}

// Growing appends zero bytes; shrinking pulls a position past the new end back to it.
void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError("Ung\xFCltige Stream-Gr\xF6\xDF" "e");
  data_.resize(static_cast<std::size_t>(size));
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::SetCapacity(std::int64_t capacity) {
  if (capacity > Size()) data_.reserve(static_cast<std::size_t>(capacity));
}

// Replaces the whole content with all of the source, wherever the source stood, and leaves this
// stream at its start, ready for reading.
void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  std::int64_t n = source.Size();
  SetSize(n);
  pos_ = 0;
  if (n) source.ReadBuffer(data_.data(), n);
}

// Writes all bytes whatever the current position is, at the destination's own position.
void TMemoryStream::SaveToStream(TStream& dest) const {
  if (!data_.empty()) dest.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// --- TFileStream -----------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
  // The low two bits of mode give the access and 0xF0 masks the share mode. Creating is recognised
  // first, because fmCreate (0xFFFF) sets all of those bits and would otherwise be read as access
  // 3.
  const bool create = mode == fmCreate || (mode & 0xFF00) == 0xFF00;
  unsigned access = create ? fmOpenReadWrite : (mode & 0x3);
  int flags = O_CLOEXEC;
  flags |= access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  if (create) flags |= O_CREAT | O_TRUNC;
  fd_ = ::open(fileName.c_str(), flags, 0644);
  // Saved at once, since the calls that build the message may overwrite errno.
  const int openError = errno;
  // The messages are engine text; the name in them is the system's UTF-8.
  const std::string shownName = text::Utf8ToCp1252(fileName);
  if (fd_ < 0) {
    const std::string why = platform::SystemErrorReason(openError);
    if (create) throw EFCreateError("Datei " + shownName + " kann nicht erstellt werden. " + why);
    throw EFOpenError("Datei " + shownName + " kann nicht ge\xF6" "ffnet werden. " + why);
  }
  unsigned share = mode & 0xF0;
  if (!create && (share == fmShareExclusive || share == fmShareDenyWrite || share == fmShareDenyRead)) {
    // Exclusive: a write lock (needs write access; fall back to a read lock).
    struct flock fl {};
    fl.l_type = (share == fmShareExclusive && access != fmOpenRead) ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    // A read lock needs a descriptor open for reading, so a write-only one takes a write lock
    // instead.
    if (fl.l_type == F_RDLCK && access == fmOpenWrite) fl.l_type = F_WRLCK;
    // The zeroed start and length cover the whole file, and F_OFD_SETLK fails at once instead of
    // waiting. The descriptor is closed by hand because the destructor does not run when a
    // constructor throws.
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      ::close(fd_);
      fd_ = -1;
      throw EFOpenError("Datei " + shownName + " kann nicht ge\xF6" "ffnet werden. Die Datei wird von einem anderen Prozess verwendet");
    }
  } else if (!create && access != fmOpenRead) {
    // Writers conflict with openers that deny writing.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // F_OFD_GETLK takes no lock; it overwrites its argument with a conflicting lock or sets
    // F_UNLCK, hence the copy.
    struct flock probe = fl;
    if (::fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
      ::close(fd_);
      fd_ = -1;
      throw EFOpenError("Datei " + shownName + " kann nicht ge\xF6" "ffnet werden. Die Datei wird von einem anderen Prozess verwendet");
    }
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// The system may deliver fewer bytes than asked, so it loops until count is reached, the file ends
// or an error occurs. A call interrupted by a signal is repeated.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Ung\xFCltige Stream-Position");
  return r;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EStreamError("Stream-Gr\xF6\xDF" "e kann nicht ge\xE4ndert werden");
  // ftruncate does not move the file offset, so a position beyond the new end is brought back
  // here.
  if (Position() > size) Seek(size, soBeginning);
}
