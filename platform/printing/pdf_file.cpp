#include "platform/printing/pdf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/printing/printer_error.h"
#include "platform/text.h"

namespace printing {
namespace {

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Anything under the name, or a file whose name differs in case only (the
// names are shown and compared as the original platform did).
bool Taken(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || platform::FileExists(path);
}

// A name whose note is there belongs to an earlier print as well.
bool NameTaken(const std::string& name) { return Taken(name) || Taken(platform::ChangeFileExt(name, ".json")); }

bool WriteAll(int fd, const char* p, std::size_t n, std::int64_t offset) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, offset);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += w;
  }
  return true;
}

// A hidden file of a random name beside the final one; 0666 & ~umask like
// any new file.
int CreateHidden(std::string& path, const std::string& prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = prefix;
    for (int i = 0; i < 6; ++i) path += kChars[random() % (sizeof kChars - 1)];
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

TPdfFile::TPdfFile(std::string folder, std::string stem, Kind kind)
    : folder_(std::move(folder)), stem_(std::move(stem)) {
  const std::string dir = folder_.empty() ? std::string(".") : folder_;
  if (kind == Kind::Unnamed) {
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Without unnamed files on this file system (or kernel) a hidden name serves.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
  }
  if (fd_ < 0) {
    std::string path;
    fd_ = CreateHidden(path, platform::IncludeTrailingPathDelimiter(dir) + "." + stem_ + ".pdf.");
    if (fd_ < 0) Fail(errno);
    hidden_ = std::move(path);
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    const int err = errno;
    Release();
    Fail(err);
  }
  pipeRead_ = ends[0];
  pipeWrite_ = ends[1];
  try {
    copier_ = std::thread([this] { Copy(); });
  } catch (...) {
    Release();
    throw;
  }
}

TPdfFile::~TPdfFile() { Release(); }

void TPdfFile::Release() noexcept {
  WriterOpened();
  // The writer has closed its end before: the copy has ended or ends now.
  if (copier_.joinable()) copier_.join();
  if (pipeRead_ >= 0) ::close(pipeRead_);
  pipeRead_ = -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!hidden_.empty()) ::unlink(hidden_.c_str());
  hidden_.clear();
}

std::string TPdfFile::WriterPath() const { return FdPath(pipeWrite_); }

void TPdfFile::WriterOpened() noexcept {
  if (pipeWrite_ < 0) return;
  ::close(pipeWrite_);
  pipeWrite_ = -1;
}

void TPdfFile::Copy() {
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    const ssize_t n = ::read(pipeRead_, buffer.data(), buffer.size());
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not to be had from a pipe of our own; the file is lost either way.
      if (copyError_ == 0) copyError_ = errno;
      return;
    }
    // After a failed write the rest is read and dropped: the writer must not
    // wait on a full pipe, and the file is lost anyway.
    if (copyError_ != 0) continue;
    if (!WriteAll(fd_, buffer.data(), static_cast<std::size_t>(n), copied_)) {
      copyError_ = errno;
      continue;
    }
    copied_ += n;
  }
}

void TPdfFile::Finish() {
  WriterOpened();
  if (copier_.joinable()) copier_.join();
  if (copyError_ != 0) Fail(copyError_);
}

QByteArray TPdfFile::Contents() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) Fail(errno);
  // What was copied, no more and no less: anything else is not our file.
  if (st.st_size != copied_) Fail(EIO);
  QByteArray bytes(static_cast<qsizetype>(copied_), Qt::Uninitialized);
  std::int64_t done = 0;
  while (done < copied_) {
    const ssize_t n = ::pread(fd_, bytes.data() + done, static_cast<std::size_t>(copied_ - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) Fail(EIO);
    done += n;
  }
  return bytes;
}

void TPdfFile::Patch(std::int64_t offset, const QByteArray& bytes) {
  if (!WriteAll(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()), offset)) Fail(errno);
}

bool TPdfFile::TakeName(const std::string& name, int& err) {
  if (hidden_.empty()) {
    // An unnamed file gets its first name; a link never replaces one.
    if (::linkat(AT_FDCWD, FdPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    err = errno;
    return false;
  }
  if (::renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
    hidden_.clear();
    return true;
  }
  err = errno;
  if (err != EINVAL && err != ENOSYS) return false;
  // A file system that cannot rename without replacing: a link, then the
  // hidden name goes.
  if (::link(hidden_.c_str(), name.c_str()) != 0) {
    err = errno;
    return false;
  }
  ::unlink(hidden_.c_str());
  hidden_.clear();
  return true;
}

std::string TPdfFile::Publish() {
  if (::fsync(fd_) != 0 && errno != EINVAL) Fail(errno);
  for (int n = 1; published_.empty(); ++n) {
    const std::string name = NumberedName(n);
    if (NameTaken(name)) continue;
    int err = 0;
    if (TakeName(name, err)) {
      published_ = name;
    } else if (err != EEXIST) {
      Fail(err);
    }
  }
  int err = 0;
  const int folderFd = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0 || (::fsync(folderFd) != 0 && errno != EINVAL)) err = errno;
  if (folderFd >= 0) ::close(folderFd);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    EPrinterError failure = Failure(platform::SystemErrorReason(err), err);
    Withdraw();
    throw failure;
  }
  return published_;
}

void TPdfFile::Withdraw() {
  if (published_.empty()) return;
  ::unlink(published_.c_str());
  published_.clear();
}

std::string TPdfFile::NumberedName(int n) const {
  const std::string base = platform::IncludeTrailingPathDelimiter(folder_) + stem_;
  return n == 1 ? base + ".pdf" : base + " (" + std::to_string(n) + ").pdf";
}

std::string TPdfFile::FirstFreeName() const {
  int n = 1;
  while (NameTaken(NumberedName(n))) ++n;
  return NumberedName(n);
}

EPrinterError TPdfFile::Failure(const std::string& reason, int err) const {
  // The message is made in UTF-8: the names in it stay as the disk has them.
  const std::string file = published_.empty() ? FirstFreeName() : published_;
  const std::string& folder = folder_;  // UTF-8 as well
  std::string advice;
  switch (err) {
    case ENOSPC: advice = "Schaffen Sie Platz im PDF-Ordner " + folder + " und drucken Sie erneut."; break;
    case EFBIG: advice = "Drucken Sie weniger Seiten auf einmal."; break;
    case ENOENT:
    case ENOTDIR:
      advice = "Legen Sie den PDF-Ordner " + folder +
               " an oder wählen Sie mit TELVANTO_PDF_DIR einen anderen, und drucken Sie erneut.";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      advice = "Wählen Sie mit TELVANTO_PDF_DIR einen PDF-Ordner, in den Sie schreiben dürfen, oder "
               "prüfen Sie die Rechte von " + folder + ", und drucken Sie erneut.";
      break;
    default: advice = "Prüfen Sie den PDF-Ordner " + folder + " und drucken Sie erneut."; break;
  }
  return EPrinterError(TMessageText::FromUtf8("PDF-Datei " + file + " kann nicht erstellt werden. " +
                                       text::Cp1252ToUtf8(reason) + " " + advice));
}

void TPdfFile::Fail(int err) const { throw Failure(platform::SystemErrorReason(err), err); }

}  // namespace printing
