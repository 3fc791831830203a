/*
 * Keeps one database file on the local disk: it reads and writes ranges of data, hands out space
 * and takes it back. A write transaction goes through RegisterWriter, AllocateData and WriteData
 * to WriteRootBlock, which flushes the data before the header that points at it. Freed ranges wait
 * as linked free-list items, one list per size class, until no reader can need them. lock_ guards
 * the header, the root copy and the free-list state; since methods that hold it call others that
 * lock it again, it must be a mutex its own thread can take twice.
 */
#include "database/store/local_filer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "database/store/indirect_page_reader.h"
#include "platform/error_output.h"
#include "platform/files.h"
#include "platform/text.h"

using namespace database;

namespace {

// Guards of the free-space search, per thread: only for the debug trace.
thread_local bool t_allocating = false;
thread_local bool t_recycling = false;

// An empty value of the variable counts as set; only its absence silences the trace.
void DebugTrace(const char* text) {
  if (std::getenv("TELVANTO_DB_DEBUG")) platform::WriteErrorLine(text);
}

// Marks a flag for the life of the scope and clears it on every way out, exceptions included. It
// clears instead of restoring, so an inner scope on the same flag would end the outer mark;
// AllocateData opens its scope only while t_allocating is not set.
class TFlagScope {
public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& flag_;
};

// pread may deliver less than asked, so the rest is fetched in a loop; 0 bytes mean the end of the
// file and count as failure. The position goes with each call, so threads share fd_ without moving
// a common file offset.
bool ReadFull(int fd, void* buffer, std::size_t size, std::uint64_t pos) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    pos += static_cast<std::uint64_t>(n);
  }
  return true;
}

// After a false result the first part of the range may already be written, so callers must not
// rely on its old content.
bool WriteFull(int fd, const void* buffer, std::size_t size, std::uint64_t pos) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    pos += static_cast<std::uint64_t>(n);
  }
  return true;
}

[[noreturn]] void RaiseInvalidAccess() { throw EGdfException("access to non valid file data", kCodeOrdinary); }

// Messages are engine text; the file's name is the system's UTF-8.
std::string NameText(const std::string& fileName) { return text::Utf8ToCp1252(fileName); }

// An operation on the file failed: its name and the system's reason (errno
// is taken first, before anything else can change it).
[[noreturn]] void RaiseFileError(const char* operation, const std::string& fileName) {
  const int err = errno;
  throw EGdfException(
      std::string(operation) + ": " + NameText(fileName) + " (" + platform::SystemErrorReason(err) + ")",
      kCodeOrdinary);
}

}  // namespace

void TGdfLocalFiler::CreateNewFile(const std::string& fileName) {
  // Written beside the target and linked into place, so that a crash never
  // leaves a file with half a header and two creators never overwrite each
  // other.
  std::string temp = fileName + ".XXXXXX";
  // mkostemp puts the real name into temp itself, which link and unlink use afterwards.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EGdfException("cannot open file: " + NameText(fileName), kCodeOrdinary);
  const GdfFileHeader header = GdfFileHeader::New();
  // The header has to be on disk before the final name exists, hence the fsync ahead of link.
  const bool ok = WriteFull(fd, header.Bytes, kFileHeaderSize, 0) && ::fsync(fd) == 0;
  ::close(fd);
  // link refuses an existing name where rename would replace it. EEXIST means that another creator
  // was quicker; its file serves just as well, so this counts as success and the constructor opens
  // whichever file is there.
  if (ok && ::link(temp.c_str(), fileName.c_str()) != 0 && errno != EEXIST) {
    ::unlink(temp.c_str());
    throw EGdfException("cannot open file: " + NameText(fileName), kCodeOrdinary);
  }
  ::unlink(temp.c_str());
  if (!ok) throw EGdfException("cannot open file: " + NameText(fileName), kCodeOrdinary);
}

TGdfLocalFiler::TGdfLocalFiler(const std::string& fileName, bool readOnly, const std::string& alias)
    : TGdfFiler(alias), fileName_(fileName), readOnly_(readOnly) {
  struct stat st;
  if (::stat(fileName.c_str(), &st) != 0) CreateNewFile(fileName);
  fd_ = ::open(fileName.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0) throw EGdfException("cannot open file: " + NameText(fileName), kCodeOrdinary);
  // A constructor that throws never reaches the destructor, so each failure after the open has to
  // close fd_ here.
  auto fail = [this](std::string message) {
    ::close(fd_);
    fd_ = -1;
    throw EGdfException(std::move(message), kCodeOrdinary);
  };
  if (!readOnly) {
    // One writing opener per file; readers open without a lock.
    struct flock fl {};
    // The zeroed fields matter: l_start and l_len of 0 cover the whole file, and this kind of lock
    // demands l_pid 0. It belongs to this one open, so a second writing open within the same
    // process is refused too.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      // Held by another writer: say so, so that nobody looks for a broken file.
      if (errno == EAGAIN || errno == EACCES)
        fail("Die Datei " + NameText(fileName) + " wird von einem anderen Programm geschrieben");
      fail("cannot open file: " + NameText(fileName));
    }
  }
  // Read after the lock is taken, so that a writer does not start from a header which another
  // writer is still changing.
  if (!ReadFull(fd_, header_.Bytes, kFileHeaderSize, 0) || header_.Magic() != kMagic)
    fail(FormatMessage("File: %s is not a dbKorvalis-File", NameText(fileName).c_str()));
  // The major version must match and the minor one may be older but not newer: if the current
  // version were 3.2, a 3.1 file would open while 3.3 and 2.2 would be refused.
  if (header_.VersionMajor() != kVersionMajor || header_.VersionMinor() > kVersionMinor)
    fail(FormatMessage("File: %s has Version: %d.%d please convert to Version: %d.%d", NameText(fileName).c_str(),
                       static_cast<int>(header_.VersionMajor()), static_cast<int>(header_.VersionMinor()),
                       static_cast<int>(kVersionMajor), static_cast<int>(kVersionMinor)));
  // A writer lifts the file to the current minor version at once; a reader leaves it as found.
  if (header_.VersionMinor() < kVersionMinor && !readOnly) {
    header_.SetVersionMinor(kVersionMinor);
    try {
      WriteHeader();
    } catch (const std::exception& e) {
      fail(ExceptionTextCp1252(e));
    }
  }
  rootCopy_ = header_.Root();
  struct stat opened;
  if (::fstat(fd_, &opened) == 0) fileSize_ = static_cast<std::uint64_t>(opened.st_size);
  // make_unique value-initialises the array, so each entry starts as null, which Segment takes as
  // not yet mapped.
  segments_ = std::make_unique<std::atomic<const std::uint8_t*>[]>(kMaxSegments);
  try {
    if (const TGdfStoreHooks hooks = StoreHooks(); hooks.NewFixups) fixups_ = hooks.NewFixups(alias);
  } catch (...) {
    // segments_ would free only its array of pointers, so the mappings have to be undone by hand.
    UnmapSegments();
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

TGdfLocalFiler::~TGdfLocalFiler() {
  // The fixups go first, while the mappings and the descriptor still exist.
  fixups_.reset();
  UnmapSegments();
  if (fd_ >= 0) ::close(fd_);
}

// Null when no NewFixups hook was installed or the hook returned nothing; the filer stays the
// owner.
TGdfFixupObjects* TGdfLocalFiler::Fixups() { return fixups_ ? fixups_->Objects() : nullptr; }

// Maps a segment on first use. The first load lets readers pass without a lock; the second, under
// segmentLock_, keeps two threads from mapping the same segment twice. A failed mmap is not
// remembered, so the next read tries again.
const std::uint8_t* TGdfLocalFiler::Segment(std::size_t index) {
  if (index >= kMaxSegments) return nullptr;
  const std::uint8_t* base = segments_[index].load(std::memory_order_acquire);
  if (base) return base;
  std::lock_guard guard(segmentLock_);
  base = segments_[index].load(std::memory_order_acquire);
  if (base) return base;
  // The mapping spans a full segment even if the file ends inside it. Touching a page beyond the
  // end raises SIGBUS, so a caller must first compare its range with the file size, as ReadData
  // does.
  void* mapped = ::mmap(nullptr, kSegmentSize, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(index * kSegmentSize));
  if (mapped == MAP_FAILED) return nullptr;  // reads fall back to pread
  base = static_cast<const std::uint8_t*>(mapped);
  segments_[index].store(base, std::memory_order_release);
  return base;
}

// Leaves the stale pointers in the array, so it may run only once and when no read is under way:
// in the destructor or on the constructor's last failure path.
void TGdfLocalFiler::UnmapSegments() {
  if (!segments_) return;
  for (std::size_t i = 0; i < kMaxSegments; ++i) {
    if (const std::uint8_t* base = segments_[i].load()) ::munmap(const_cast<std::uint8_t*>(base), kSegmentSize);
  }
}

void TGdfLocalFiler::Sync() {
  if (::fdatasync(fd_) != 0)
    RaiseFileError("cannot flush file", fileName_);
}

void TGdfLocalFiler::WriteHeader() {
  if (!WriteFull(fd_, header_.Bytes, kFileHeaderSize, 0))
    RaiseFileError("cannot write file", fileName_);
  Sync();
}

// The copy can be ahead of the header: AllocateData raises AllocUnits only here until
// WriteRootBlock stores it.
GdfRootBlock TGdfLocalFiler::GetRootBlock() {
  std::lock_guard guard(lock_);
  return rootCopy_;
}

GdfFileHeader TGdfLocalFiler::Header() {
  std::lock_guard guard(lock_);
  return header_;
}

// Includes data written since the last commit, because WriteData raises the value in memory at
// once.
std::uint64_t TGdfLocalFiler::EndPos() {
  std::lock_guard guard(lock_);
  return header_.EndPos();
}

void TGdfLocalFiler::WriteRootBlock(const GdfRootBlock& root, bool continueTransaction) {
  std::lock_guard guard(lock_);
  if (readOnly_) throw EGdfException("try to update a readonly database", kCodeReadOnly);
  // Every page of the commit must be on disk before the header points at it.
  Sync();
  // Built from the last stored root, so that PrevStamp takes the stamp being replaced: with 7
  // stored and root.Stamp 8, the file gets PrevStamp 7 and Stamp 8. AllocUnits comes from
  // rootCopy_, the only place where AllocateData counts.
  GdfRootBlock stored = header_.Root();
  stored.PrevStamp = stored.Stamp;
  stored.Stamp = root.Stamp;
  stored.AllocUnits = rootCopy_.AllocUnits;
  stored.NextPage = root.NextPage;
  for (int i = 0; i < 4; ++i) stored.Entries[i] = root.Entries[i];
  // Kept so that a failed write leaves the former root in force in memory; rootCopy_ changes only
  // after success.
  const GdfFileHeader previous = header_;
  header_.SetRoot(stored);
  try {
    WriteHeader();
  } catch (...) {
    header_ = previous;
    throw;
  }
  rootCopy_ = header_.Root();
  // With continueTransaction the writer and its open free list stay registered.
  if (!continueTransaction) UnregisterWriter();
}

// Forgets the space taken at the end since the last commit: with 100 units stored and 130 counted,
// AllocUnits returns to 100 and the same 30 units are handed out again.
void TGdfLocalFiler::ReloadRootBlock() {
  std::lock_guard guard(lock_);
  UnregisterWriter();
  rootCopy_ = header_.Root();
}

void TGdfLocalFiler::StartTransaction(TGdfIndirectPageReader* reader, GdfRootBlock& root) {
  std::lock_guard guard(lock_);
  // Filled under the same lock as the base class call, so no commit can come between the two.
  root = rootCopy_;
  TGdfFiler::StartTransaction(reader, root);
}

void TGdfLocalFiler::FreePage(std::uint32_t) {}
void TGdfLocalFiler::HeartBeat() {}

// Judged by the end position in memory, so the first WriteData makes the file non-empty even
// before a commit.
bool TGdfLocalFiler::IsEmpty() {
  std::lock_guard guard(lock_);
  return header_.EndPos() == kFileHeaderSize;
}

// Copies from a mapped segment where possible and uses pread otherwise. lock_ is released before
// the data is read, so reads can run side by side.
void TGdfLocalFiler::ReadData(std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) {
  std::uint64_t endPos;
  {
    std::lock_guard guard(lock_);
    endPos = header_.EndPos();
  }
  // A range outside the written file is damage, not an empty read.
  if (pos < kFileHeaderSize || size <= 0 || pos + static_cast<std::uint64_t>(size) > endPos) RaiseInvalidAccess();
  const std::uint64_t end = pos + static_cast<std::uint64_t>(size);
  // fileSize_ is a remembered value and can lag behind when another process has extended the file,
  // so the system is asked again before the mapping is ruled out.
  if (end > fileSize_.load(std::memory_order_acquire)) {
    struct stat now;
    if (::fstat(fd_, &now) == 0) {
      std::uint64_t known = fileSize_.load();
      // A failed exchange reloads known, so the loop ends once another thread has stored a size at
      // least as large, and fileSize_ never shrinks.
      while (static_cast<std::uint64_t>(now.st_size) > known &&
             !fileSize_.compare_exchange_weak(known, static_cast<std::uint64_t>(now.st_size))) {
      }
    }
  }
  const std::size_t index = static_cast<std::size_t>(pos / kSegmentSize);
  const std::uint64_t fileSize = fileSize_.load(std::memory_order_acquire);
  // The range must lie inside the real file and inside one segment. A read of 20 bytes that starts
  // 10 bytes before a segment border goes to pread, since neighbouring segments need not be
  // adjacent in memory.
  if (fileSize >= kMapMinimumFileSize && end <= fileSize && (pos % kSegmentSize) + static_cast<std::uint64_t>(size) <= kSegmentSize) {
    if (const std::uint8_t* base = Segment(index)) {
      std::memcpy(buffer, base + pos % kSegmentSize, static_cast<std::size_t>(size));
      return;
    }
  }
  if (!ReadFull(fd_, buffer, static_cast<std::size_t>(size), pos)) RaiseInvalidAccess();
}

void TGdfLocalFiler::WriteData(const std::uint8_t* buffer, std::int32_t size, std::uint64_t pos) {
  std::lock_guard guard(lock_);
  if (readOnly_) throw EGdfException("try to update a readonly database", kCodeReadOnly);
  if (pos < kFileHeaderSize || size <= 0) RaiseInvalidAccess();
  Assert(size <= static_cast<std::int32_t>(kPageSize));
  // Changes memory only; the new end reaches the file with the next header write. Because lock_ is
  // held to the end of the method, ReadData cannot see this end while the data is still being
  // written.
  header_.SetEndPos(std::max(header_.EndPos(), pos + static_cast<std::uint64_t>(size)));
  if (!WriteFull(fd_, buffer, static_cast<std::size_t>(size), pos))
    RaiseFileError("cannot write file", fileName_);
  std::uint64_t known = fileSize_.load();
  while (pos + static_cast<std::uint64_t>(size) > known &&
         !fileSize_.compare_exchange_weak(known, pos + static_cast<std::uint64_t>(size))) {
  }
}

// Free-list items.

bool TGdfLocalFiler::LoadHeader(const GdfItemAddress& key, TFreeListHeader& header) {
  // No open list, a nil key and an entry of the wrong length all give false and leave header
  // untouched, so callers can treat damage like the end of a chain.
  if (!freeList_ || key.IsNil()) return false;
  std::uint8_t item[kFreeHeaderLength];
  if (!freeList_->ReadItem(key, item, sizeof item) || GetU16(item) != kFreeHeaderLength) return false;
  header = TFreeListHeader::Load(item);
  return true;
}

// Does not check for an open free list itself; callers have to make sure of it, usually by a
// LoadHeader that succeeded.
void TGdfLocalFiler::StoreHeader(const GdfItemAddress& key, const TFreeListHeader& header) {
  std::uint8_t item[kFreeHeaderLength];
  header.Store(item);
  freeList_->WriteItem(key, item);
}

bool TGdfLocalFiler::LoadBlock(const GdfItemAddress& key, TFreeBlock& block) {
  if (!freeList_ || key.IsNil()) return false;
  std::uint8_t item[kFreeBlockLength];
  if (!freeList_->ReadItem(key, item, sizeof item) || GetU16(item) != kFreeBlockLength) return false;
  block = TFreeBlock::Load(item);
  return true;
}

void TGdfLocalFiler::StoreBlock(const GdfItemAddress& key, const TFreeBlock& block) {
  std::uint8_t item[kFreeBlockLength];
  block.Store(item);
  freeList_->WriteItem(key, item);
}

// Takes blocks of exactly class cls from the front of the current header's list and never splits a
// larger one. pos is set only when the result is true. The caller holds lock_.
bool TGdfLocalFiler::TakeFreeBlock(int cls, std::uint64_t& pos) {
  TFreeListHeader current;
  if (!LoadHeader(freeListKey_, current)) return false;
  const auto c = static_cast<std::size_t>(cls);
  while (!current.First[c].IsNil()) {
    const GdfItemAddress key = current.First[c];
    TFreeBlock block;
    const bool loaded = LoadBlock(key, block);
    // An unreadable entry has no known successor, so the rest of this class's chain is given up
    // with it.
    current.First[c] = loaded ? block.Next : NilItemAddress;
    if (current.First[c].IsNil()) current.Last[c] = NilItemAddress;
    if (loaded) freeList_->DeleteItem(key);
    // Space outside the allocated part of the file or of another size is
    // never handed out: the entry is damaged, the space is left alone.
    const std::uint64_t end = static_cast<std::uint64_t>(rootCopy_.AllocUnits) * kUnitSize;
    if (loaded && block.Class == cls && block.Pos >= kFileHeaderSize && block.Pos % kUnitSize == 0 &&
        block.Pos + (static_cast<std::uint64_t>(cls) + 1) * kUnitSize <= end) {
      StoreHeader(freeListKey_, current);
      pos = block.Pos;
      return true;
    }
  }
  // Stored even without a find, so that the entries rejected above are not met again by the next
  // search.
  StoreHeader(freeListKey_, current);
  return false;
}

std::uint64_t TGdfLocalFiler::AllocateData(std::int32_t size) {
  if (size <= 0) throw EGdfException("Allocation of empty block", kCodeOrdinary);
  if (size > static_cast<std::int32_t>(kPageSize)) throw EGdfException("Block size %d is too big", kCodeOrdinary, size);
  std::lock_guard guard(lock_);
  if (readOnly_) throw EGdfException("try to update a readonly database", kCodeReadOnly);
  // The class is the number of units less one: with units of U bytes, sizes 1 to U give class 0
  // and one unit, while U + 1 gives class 1 and two units.
  const int cls = (size - 1) / static_cast<int>(kUnitSize);
  bool search = true;
  // The flag does more than feed the trace. A nested call must take fresh space at the end,
  // because a second TakeFreeBlock would change the stored header of which the outer one holds a
  // copy that it writes back later.
  if (t_allocating) {
    DebugTrace("AllocateData called from inside AllocateData");
    search = false;
  } else if (t_recycling) {
    DebugTrace("Error: AllocateData called from inside SearchFreeData");
  }
  if (search && freeList_ && !freeListKey_.IsNil()) {
    TFlagScope scope(t_allocating);
    std::uint64_t pos = 0;
    if (TakeFreeBlock(cls, pos)) return pos;
    // Recycling walks the whole chain of pending headers, so it is tried only when something was
    // freed since the last pass.
    if (!shadowed_ && freesPending_) {
      RecycleFreeSpace();
      if (TakeFreeBlock(cls, pos)) return pos;
    }
  }
  // Nothing fits, so the allocated part grows: with AllocUnits at 40, class 2 gets position 40 *
  // kUnitSize and leaves AllocUnits at 43.
  const std::uint64_t pos = static_cast<std::uint64_t>(rootCopy_.AllocUnits) * kUnitSize;
  rootCopy_.AllocUnits += static_cast<std::uint32_t>(cls + 1);
  allocDirty_ = true;
  return pos;
}

// Records the range under the header named by key instead of making it available at once; the
// block's stamp later tells RecycleFreeSpace whether a reader may still need it.
void TGdfLocalFiler::FreeData(const GdfItemAddress& key, std::int32_t size, std::uint32_t stamp, std::uint64_t pos) {
  std::lock_guard guard(lock_);
  if (t_recycling) DebugTrace("Error: FreeData called from inside SearchFreeData");
  if (pos < kFileHeaderSize || size <= 0 || !freeList_) return;
  Assert(size <= static_cast<std::int32_t>(kPageSize));
  TFreeListHeader header;
  if (!LoadHeader(key, header)) return;  // nowhere to keep it: the space stays unused
  header_.SetEndPos(std::max(header_.EndPos(), pos + static_cast<std::uint64_t>(size)));
  const int cls = (size - 1) / static_cast<int>(kUnitSize);
  const auto c = static_cast<std::size_t>(cls);
  TFreeBlock block;
  block.Pos = pos;
  block.Class = static_cast<std::uint8_t>(cls);
  block.Next = header.First[c];
  block.Stamp = stamp;
  std::uint8_t item[kFreeBlockLength];
  block.Store(item);
  const GdfItemAddress address = freeList_->AddItem(item);
  LoadHeader(key, header);
  header.First[c] = address;
  // New blocks go to the front, so Last changes only when the list was empty.
  if (header.Last[c].IsNil()) header.Last[c] = address;
  StoreHeader(key, header);
  freesPending_ = true;
}

// Moves blocks that are no longer visible to readers from the pending headers to the current one,
// the only header TakeFreeBlock searches. The caller holds lock_.
void TGdfLocalFiler::RecycleFreeSpace() {
  TFlagScope scope(t_recycling);
  TFreeListHeader current;
  if (!LoadHeader(freeListKey_, current)) return;
  const std::uint32_t committed = header_.Root().Stamp;
  GdfItemAddress key = current.NextHeader;
  // The bound of 1048576 headers ends the walk even if damage has bent the chain into a loop.
  for (int guardCount = 0; !key.IsNil() && guardCount < 1 << 20; ++guardCount) {
    TFreeListHeader pending;
    if (!LoadHeader(key, pending)) break;
    const GdfItemAddress next = pending.NextHeader;
    // The versions of a pending header at or above the last committed stamp
    // were replaced by the running transaction: the committed root still
    // uses them, so they wait until that transaction has committed.
    const bool committedUse = writer_ != nullptr && pending.Stamp >= committed;
    std::uint32_t min = 0, max = 0;
    StampRange(pending.Stamp, min, max);
    // With pending.Stamp 9 and max 5 the test is 5 < 8, so the lists are walked: a block of stamp
    // 7 moves and one of stamp 4 stays. With max 8 nothing is walked. The signed 64-bit types keep
    // a stamp of 0 from wrapping around when 1 is subtracted.
    if (!committedUse && static_cast<std::int64_t>(max) < static_cast<std::int64_t>(pending.Stamp) - 1) {
      for (std::size_t c = 0; c < kFreeClasses; ++c) {
        GdfItemAddress kept = NilItemAddress;
        TFreeBlock keptBlock;
        GdfItemAddress at = pending.First[c];
        while (!at.IsNil()) {
          TFreeBlock block;
          if (!LoadBlock(at, block)) break;
          const GdfItemAddress following = block.Next;
          if (block.Stamp > max) {
            // No reader at or below this header's stamp can see the block.
            block.Next = current.First[c];
            StoreBlock(at, block);
            current.First[c] = at;
            if (current.Last[c].IsNil()) current.Last[c] = at;
            // Closes the gap the moved block leaves. In a list A, B, C where only B moves, kept is
            // A and its Next becomes C; if A moves, no block has been kept yet and the header's
            // First becomes B.
            if (kept.IsNil()) {
              pending.First[c] = following;
            } else {
              keptBlock.Next = following;
              StoreBlock(kept, keptBlock);
            }
          } else {
            kept = at;
            keptBlock = block;
          }
          at = following;
        }
        // kept is now the last block that stayed, or nil when none did, in which case First must
        // be nil as well.
        pending.Last[c] = kept;
        if (kept.IsNil()) pending.First[c] = NilItemAddress;
      }
      StoreHeader(key, pending);
    }
    key = next;
  }
  StoreHeader(freeListKey_, current);
  freesPending_ = false;
  allocDirty_ = false;
}

// Creates a header that is not linked into the chain of pending headers; it is reached only
// through the returned key, which the caller keeps for ReleaseReaderSpace.
GdfItemAddress TGdfLocalFiler::NewReaderHeader(std::uint32_t stamp) {
  std::lock_guard guard(lock_);
  if (!freeList_) return NilItemAddress;
  TFreeListHeader header;
  header.Stamp = stamp;
  std::uint8_t item[kFreeHeaderLength];
  header.Store(item);
  return freeList_->AddItem(item);
}

// Hands the blocks under a reader's header to the current lists, where they can be allocated
// without a further stamp check. The header is deleted only after that, as it is the way to its
// blocks; key becomes nil, so a second call does nothing.
void TGdfLocalFiler::ReleaseReaderSpace(GdfItemAddress& key) {
  std::lock_guard guard(lock_);
  if (key.IsNil()) return;
  TFreeListHeader reader, current;
  if (LoadHeader(key, reader) && LoadHeader(freeListKey_, current)) {
    AppendClassLists(current, reader);
    StoreHeader(freeListKey_, current);
  }
  if (freeList_) freeList_->DeleteItem(key);
  key = NilItemAddress;
}

// Joins each list of from to the end of the matching list of into by changing one tail block. The
// new First and Last exist only in the caller's copy, so into must be stored afterwards and from
// deleted, or its blocks would be reachable twice.
void TGdfLocalFiler::AppendClassLists(TFreeListHeader& into, const TFreeListHeader& from) {
  for (std::size_t c = 0; c < kFreeClasses; ++c) {
    if (from.First[c].IsNil()) continue;
    GdfItemAddress last = from.Last[c];
    if (last.IsNil()) {
      // Damaged last pointer: find the end by walking.
      TFreeBlock block;
      for (GdfItemAddress at = from.First[c]; !at.IsNil() && LoadBlock(at, block); at = block.Next) last = at;
    }
    if (into.Last[c].IsNil()) {
      into.First[c] = from.First[c];
    } else {
      TFreeBlock tail;
      if (LoadBlock(into.Last[c], tail)) {
        tail.Next = from.First[c];
        StoreBlock(into.Last[c], tail);
      } else {
        into.First[c] = from.First[c];
      }
    }
    into.Last[c] = last;
  }
}

// Prepares the free list for a write transaction: it stamps the current header, merges the pending
// headers that no reader needs and ensures a pending header for the versions this transaction
// replaces. Registering the same reader again is allowed, a second writer is not.
void TGdfLocalFiler::RegisterWriter(TGdfIndirectPageReader* reader) {
  std::lock_guard guard(lock_);
  if (writer_ && writer_ != reader) throw EGdfException("Only one Write-Transaction allowed", kCodeOrdinary);
  writer_ = reader;
  if (readOnly_) return;  // every write raises the readonly error anyway
  writerStorage_ = reader->Storage();
  if (!freeList_) freeList_ = writerStorage_ ? writerStorage_->OpenFreeList() : nullptr;
  if (!freeList_) return;
  const std::uint32_t newStamp = reader->Root().Stamp;
  const std::uint32_t prevStamp = reader->Root().PrevStamp;

  freeListKey_ = freeList_->FirstItem();
  TFreeListHeader current;
  if (!freeListKey_.IsNil() && LoadHeader(freeListKey_, current)) {
    current.Stamp = newStamp;
    // Headers older than every active reader are merged into the current
    // one. OldestStamp only looks at the readers up to the one that ended
    // last; the minimum over all active readers keeps a long-running
    // snapshot's versions even when it started before them.
    std::uint32_t oldest = oldestStamp_ != 0 ? std::min(oldestStamp_, prevStamp) : prevStamp;
    for (auto* other : readers_)
      if (other != reader) oldest = std::min(oldest, other->Root().Stamp);
    GdfItemAddress key = current.NextHeader;
    while (!key.IsNil()) {
      TFreeListHeader pending;
      // The chain is in stamp order, so the first header that is too young ends the merge. With
      // prevStamp 11 and another reader at 8, headers 5 and 7 are merged while 8 and later ones
      // stay.
      if (!LoadHeader(key, pending) || pending.Stamp >= oldest) break;
      AppendClassLists(current, pending);
      current.NextHeader = pending.NextHeader;
      // The mark must not go on naming a header that is about to be deleted.
      if (current.PendingHeader == key) current.PendingHeader = NilItemAddress;
      freeList_->DeleteItem(key);
      key = current.NextHeader;
    }
    if (key.IsNil()) current.PendingHeader = NilItemAddress;
    StoreHeader(freeListKey_, current);
  } else {
    current = TFreeListHeader();
    current.Stamp = newStamp;
    std::uint8_t item[kFreeHeaderLength];
    current.Store(item);
    freeListKey_ = freeList_->AddItem(item);
  }

  pendingKey_ = current.PendingHeader;
  TFreeListHeader pending;
  const bool havePending = LoadHeader(pendingKey_, pending);
  // A pending header is reused only if it already carries at least prevStamp: with prevStamp 11,
  // one of stamp 10 belongs to an earlier commit and a fresh one is added.
  if (!havePending || pending.Stamp < prevStamp) {
    TFreeListHeader fresh;
    fresh.Stamp = prevStamp;
    std::uint8_t item[kFreeHeaderLength];
    fresh.Store(item);
    const GdfItemAddress address = freeList_->AddItem(item);
    LoadHeader(freeListKey_, current);
    // Appended at the end of the chain, which keeps it in stamp order.
    GdfItemAddress tail = freeListKey_;
    TFreeListHeader tailHeader = current;
    for (GdfItemAddress at = current.NextHeader; !at.IsNil();) {
      TFreeListHeader h;
      if (!LoadHeader(at, h)) break;
      tail = at;
      tailHeader = h;
      at = h.NextHeader;
    }
    tailHeader.NextHeader = address;
    // With an empty chain the tail is the current header itself. Its link then goes into current,
    // which is stored below; a separate tailHeader write would be overwritten there.
    if (tail == freeListKey_) {
      current.NextHeader = address;
    } else {
      StoreHeader(tail, tailHeader);
    }
    current.PendingHeader = address;
    StoreHeader(freeListKey_, current);
    pendingKey_ = address;
  }
  // Space was taken at the end since the last recycling pass, so reusable blocks are collected
  // before this writer allocates.
  if (allocDirty_) RecycleFreeSpace();
}

// Once freeList_ is null, LoadHeader and LoadBlock fail, FreeData records nothing and AllocateData
// takes space at the end, until the next RegisterWriter opens the list again. Without a writer the
// call does nothing.
void TGdfLocalFiler::UnregisterWriter() {
  std::lock_guard guard(lock_);
  if (!writer_) return;
  if (freeList_ && writerStorage_) writerStorage_->CloseFreeList(freeList_);
  writer_ = nullptr;
  writerStorage_ = nullptr;
  freeList_ = nullptr;
}

// Brings the stored header back in line with pendingKey_ when the two differ; equal keys cause no
// write. Calls with neither bit 4 nor bit 32 set are ignored, as are those without an open free
// list.
void TGdfLocalFiler::StateChanged(int flags) {
  std::lock_guard guard(lock_);
  if (!(flags & (4 | 32)) || !freeList_) return;
  TFreeListHeader current;
  if (LoadHeader(freeListKey_, current) && !(current.PendingHeader == pendingKey_)) {
    current.PendingHeader = pendingKey_;
    StoreHeader(freeListKey_, current);
  }
}
