/*
 * Keeps changed pages as fixed-size slots in one unnamed temporary file, opened by the first Put.
 * slots_ maps a page to its byte offset, free_ holds offsets given up by Take or Remove, and end_
 * is where the file grows when none is free. An offset is in slots_ or in free_, not in both, so
 * two pages cannot overwrite each other. Nothing here locks, so callers must serialise their
 * calls.
 */
#include "database/store/page_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "database/store/file_format.h"
#include "database/store/gdf_exception.h"
#include "platform/files.h"
#include "platform/text.h"

using namespace database;

namespace {

[[noreturn]] void RaiseSpillError(const std::string& what) {
  // Saved first, because building the message may itself change errno.
  const int err = errno;
  throw EGdfException("cannot keep changed pages in " + text::Utf8ToCp1252(what) + " (" +
                          platform::SystemErrorReason(err) + ")",
                      kCodeOrdinary);
}

}  // namespace

TGdfPageSpill::TGdfPageSpill(std::string folder) : folder_(std::move(folder)) {}

TGdfPageSpill::~TGdfPageSpill() {
  if (fd_ >= 0) ::close(fd_);
}

void TGdfPageSpill::OpenFile() {
  const std::string folder = folder_.empty() ? "." : folder_;
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = folder + "/.gdfspill.XXXXXX";
  // The call replaces the X characters in name, so the unlink below must use name and not the
  // template.
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) RaiseSpillError(folder);
  ::unlink(name.c_str());
}

void TGdfPageSpill::Put(std::uint32_t page, const std::uint8_t* buffer) {
  if (fd_ < 0) OpenFile();
  std::uint64_t pos;
  if (auto it = slots_.find(page); it != slots_.end()) {
    pos = it->second;
  } else if (!free_.empty()) {
    pos = free_.back();
    free_.pop_back();
  } else {
    // With 8192-byte pages the first three new pages get offsets 0, 8192 and 16384.
    pos = end_;
    end_ += kPageSize;
  }
  std::size_t done = 0;
  while (done < kPageSize) {
    const ssize_t n = ::pwrite(fd_, buffer + done, kPageSize - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A new page's offset goes back for reuse; a page kept before still owns its slot.
      if (!slots_.contains(page)) free_.push_back(pos);
      RaiseSpillError(folder_);
    }
    done += static_cast<std::size_t>(n);
  }
  slots_[page] = pos;
}

void TGdfPageSpill::Read(std::uint32_t page, std::uint8_t* buffer) const {
  const auto it = slots_.find(page);
  if (it == slots_.end()) throw EGdfException(FormatMessage("page %u was not kept", page), kCodeOrdinary);
  const std::uint64_t pos = it->second;
  std::size_t done = 0;
  while (done < kPageSize) {
    const ssize_t n = ::pread(fd_, buffer + done, kPageSize - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseSpillError(folder_);
    done += static_cast<std::size_t>(n);
  }
}

void TGdfPageSpill::Take(std::uint32_t page, std::uint8_t* buffer) {
  Read(page, buffer);
  // Read has raised for a page that is not kept, so the iterator is valid here.
  const auto it = slots_.find(page);
  free_.push_back(it->second);
  slots_.erase(it);
}

void TGdfPageSpill::Remove(std::uint32_t page) {
  const auto it = slots_.find(page);
  if (it == slots_.end()) return;
  free_.push_back(it->second);
  slots_.erase(it);
}

void TGdfPageSpill::Clear() {
  slots_.clear();
  // Old offsets must go together with end_, or one could be handed out twice.
  free_.clear();
  end_ = 0;
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    // Space that stays taken until the file closes; nothing is lost.
  }
}

std::vector<std::uint32_t> TGdfPageSpill::Pages() const {
  std::vector<std::uint32_t> pages;
  pages.reserve(slots_.size());
  for (const auto& [page, pos] : slots_) pages.push_back(page);
  return pages;
}
