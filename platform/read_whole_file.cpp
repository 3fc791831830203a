#include "platform/read_whole_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/text.h"

namespace platform {

namespace {

// Why a file of this kind is not read, in the platform's words.
std::string notRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return "Der Pfad bezeichnet einen Ordner, keine Datei.";
  if (S_ISFIFO(mode)) return "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei.";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Der Pfad bezeichnet ein Ger\xE4t, keine gew\xF6hnliche Datei.";
  return "Der Pfad bezeichnet keine gew\xF6hnliche Datei.";
}

std::string tooLargeReason(std::int64_t size, std::int64_t maxBytes) {
  return "Die Datei ist mit " + std::to_string(size) + " Bytes gr\xF6\xDF" "er als die erlaubten " +
         std::to_string(maxBytes) + " Bytes.";
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw EFileRefusedError("Datei " + text::Utf8ToCp1252(path) + " kann nicht gelesen werden. " + reason, reason);
}

// Refuses what a whole-file reader must not read.
void checkReadable(const std::string& path, const struct stat& st, std::int64_t maxBytes) {
  if (!S_ISREG(st.st_mode)) refuse(path, notRegularReason(st.st_mode));
  if (st.st_size > maxBytes) refuse(path, tooLargeReason(st.st_size, maxBytes));
}

}  // namespace

std::optional<std::string> ReadWholeFile(std::string_view path, std::int64_t maxBytes) {
  // Looked at before it is opened: opening a pipe waits for a writer.
  const std::string resolved = ResolvePath(path);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::nullopt;
    throw EFOpenError("Datei " + text::Utf8ToCp1252(resolved) + " kann nicht ge\xF6" "ffnet werden. " +
                      SystemErrorReason(err));
  }
  checkReadable(resolved, st, maxBytes);
  TFileHandle f(resolved, FileMode::ReadOnly);
  // The name may have been pointed elsewhere in between.
  if (::fstat(f.Fd(), &st) != 0) throw EReadError("Stream-Lesefehler: " + text::Utf8ToCp1252(resolved));
  checkReadable(resolved, st, maxBytes);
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
