#include "platform/read_whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/text.h"

namespace platform {

namespace {

// Why a file of this kind is not read, in the platform's words.
std::string notRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return "Der Pfad bezeichnet einen Ordner, keine Datei.";
  if (S_ISFIFO(mode)) return "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei.";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Der Pfad bezeichnet ein Ger\xE4t, keine gew\xF6hnliche Datei.";
  if (S_ISSOCK(mode)) return "Der Pfad bezeichnet einen Socket, keine gew\xF6hnliche Datei.";
  return "Der Pfad bezeichnet keine gew\xF6hnliche Datei.";
}

std::string tooLargeReason(std::int64_t size, std::int64_t maxBytes) {
  return "Die Datei ist mit " + std::to_string(size) + " Bytes gr\xF6\xDF" "er als die erlaubten " +
         std::to_string(maxBytes) + " Bytes.";
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw EFileRefusedError("Datei " + text::Utf8ToCp1252(path) + " kann nicht gelesen werden. " + reason, reason);
}

// A descriptor closed when it goes out of scope, until it is handed on.
class TOwnedFd {
public:
  explicit TOwnedFd(int fd) : fd_(fd) {}
  ~TOwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TOwnedFd(const TOwnedFd&) = delete;
  TOwnedFd& operator=(const TOwnedFd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// Opens the file without waiting for anything: a pipe without a writer
// opens at once, a terminal does not become the process's. -1 with errno.
int openWithoutWaiting(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

std::optional<std::string> ReadWholeFile(std::string_view path, std::int64_t maxBytes) {
  const std::string resolved = ResolvePath(path);
  TOwnedFd fd(openWithoutWaiting(resolved));
  if (fd.Get() < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::nullopt;
    // A socket (or a device without its driver) does not open at all.
    struct stat st {};
    if (err == ENXIO && ::stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      refuse(resolved, notRegularReason(st.st_mode));
    const std::string reason = SystemErrorReason(err);
    throw EFileUnopenedError("Datei " + text::Utf8ToCp1252(resolved) + " kann nicht ge\xF6" "ffnet werden. " + reason,
                             reason, err);
  }
  // What was opened is what is judged: the name may point elsewhere by now.
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    const int err = errno;
    throw EReadError("Stream-Lesefehler: " + text::Utf8ToCp1252(resolved) + ". " + SystemErrorReason(err));
  }
  if (!S_ISREG(st.st_mode)) refuse(resolved, notRegularReason(st.st_mode));
  if (st.st_size > maxBytes) refuse(resolved, tooLargeReason(st.st_size, maxBytes));
  // A regular file reads as it always does (a file system may make a
  // non-blocking read of it fail while its data is away).
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    throw EReadError("Stream-Lesefehler: " + text::Utf8ToCp1252(resolved) + ". " + SystemErrorReason(err));
  }
  TFileHandle f = TFileHandle::Adopt(fd.Release(), resolved, FileMode::ReadOnly);
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const std::size_t n = f.Read(buf, sizeof buf);
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (static_cast<std::int64_t>(data.size() + n) > maxBytes)
      refuse(resolved, tooLargeReason(static_cast<std::int64_t>(data.size() + n), maxBytes));
    data.append(buf, n);
  }
  return data;
}

}  // namespace platform
