/*
 * Provides two kinds of exclusion between running instances, both built on byte-range locks on
 * files in a per-user runtime folder. The shared block is a file mapped into memory: its records
 * are read and written through the mapping, while the right to use a record is a lock on the same
 * bytes of the file. A call claim needs no content, just a lock on the first byte of a file named
 * after the number. Both keep their descriptor open for as long as a lock is to last, since
 * closing it gives the lock up.
 */
#include "callserver/shared_mem.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/format.h"

namespace callserver {

namespace {

// F_OFD_SETLK does not wait: a conflicting lock makes it fail at once. The lock belongs to the
// open file, not the process, so two objects in one process exclude each other too. The zeroed
// structure matters, as this command requires l_pid to be 0.
bool LockRange(int fd, off_t start, off_t len, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t GetLe32(const unsigned char* p) {
  // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Claim file names: digits and a few safe characters, others as "_".
std::string SafeName(const std::string& s) {
  std::string out;
  for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-') ? c : '_';
  return out;
}

}  // namespace

std::string RuntimeFolder() {
  std::string folder;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && platform::DirectoryExists(xdg))
    folder = platform::IncludeTrailingPathDelimiter(xdg) + "telvanto/";
  else
    folder = platform::TempFolder() + "telvanto-" + IntToStr(getuid()) + "/";
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

TClaimLock::TClaimLock(const std::string& callingNumber)
    : path_(RuntimeFolder() + "Telvanto" + SafeName(callingNumber) + ".claim") {}

TClaimLock::~TClaimLock() { Release(); }

bool TClaimLock::TryClaim() {
  if (held_) return true;
  // The descriptor stays open after a refused lock, so a later attempt just repeats the locking.
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  held_ = LockRange(fd_, 0, 1, F_WRLCK);
  return held_;
}

void TClaimLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // drops the lock
  fd_ = -1;
  held_ = false;
}

}  // namespace callserver

// O_EXCL shows whether this object made the file, which sets created_. A shorter file is extended
// with zero bytes; a longer one is left alone, so mappings of other instances keep their pages.
TSharedMem::TSharedMem(std::string name, int size) : name_(std::move(name)), size_(size) {
  const std::string path = callserver::RuntimeFolder() + name_ + ".shm";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    created_ = true;
  } else if (errno == EEXIST) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || (st.st_size < size_ && ::ftruncate(fd_, size_) != 0)) {
    // errno is saved first because close may change it. The destructor does not run when a
    // constructor throws, so the descriptor is closed here.
    const int err = errno;
    if (fd_ >= 0) ::close(fd_);
    throw callserver::ESharedMemError(FormatMessage("Error creating shared memory %s (%d)", {name_, IntToStr(err)}));
  }
  void* v = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (v == MAP_FAILED) {
    const int err = errno;
    ::close(fd_);
    throw callserver::ESharedMemError(FormatMessage("Error creating shared memory %s (%d)", {name_, IntToStr(err)}));
  }
  view_ = static_cast<unsigned char*>(v);
}

TSharedMem::~TSharedMem() {
  if (view_) ::munmap(view_, static_cast<std::size_t>(size_));
  if (fd_ >= 0) ::close(fd_);
}

bool TSharedMem::TryClaimRecord(int index) {
  if (index < 0 || index >= kRecordCount) return false;
  // Record 2 covers bytes 24 to 35. All 85 records take 1020 bytes.
  return callserver::LockRange(fd_, static_cast<off_t>(index) * kRecordSize, kRecordSize, F_WRLCK);
}

void TSharedMem::ReleaseRecord(int index) {
  if (index < 0 || index >= kRecordCount) return;
  callserver::LockRange(fd_, static_cast<off_t>(index) * kRecordSize, kRecordSize, F_UNLCK);
}

callserver::TInstanceRecord TSharedMem::ReadRecord(int index) const {
  const unsigned char* p = view_ + index * kRecordSize;
  return {callserver::GetLe32(p), callserver::GetLe32(p + 4), callserver::GetLe32(p + 8)};
}

void TSharedMem::WriteRecord(int index, const callserver::TInstanceRecord& r) {
  if (index < 0 || index >= kRecordCount) return;
  unsigned char* p = view_ + index * kRecordSize;
  callserver::PutLe32(p, r.AppHandle);
  callserver::PutLe32(p + 4, r.Process);
  callserver::PutLe32(p + 8, r.Alive);
}
