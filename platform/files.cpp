#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "platform/datetime_internal.h"
#include "platform/text.h"

namespace platform {

namespace {

const char* kInUse = "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird.";

// The reason text of a failed call, in the words the platform used.
std::string reasonText(int err) { return SystemErrorReason(err); }

}  // namespace

std::string SystemErrorReason(int err) {
  switch (err) {
    case ENOENT: return "Das System kann die angegebene Datei nicht finden.";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Ordner.";
    case EACCES:
    case EPERM: return "Zugriff verweigert.";
    case EROFS: return "Das Dateisystem ist schreibgesch\xFCtzt.";
    case EISDIR: return "Das ist ein Ordner, keine Datei.";
    case EEXIST: return "Die Datei ist bereits vorhanden.";
    case ENOTEMPTY: return "Der Ordner ist nicht leer.";
    case ENOSPC: return "Auf dem Datentr\xE4ger ist nicht gen\xFCgend Speicherplatz vorhanden.";
    case EDQUOT: return "Das Speicherkontingent auf dem Datentr\xE4ger ist ersch\xF6pft.";
    case EFBIG: return "Die Datei ist f\xFCr das Dateisystem zu gro\xDF.";
    case ENAMETOOLONG: return "Der Dateiname oder der Pfad ist zu lang.";
    case ELOOP: return "Der Pfad enth\xE4lt zu viele symbolische Verkn\xFCpfungen (oder eine Schleife).";
    case EXDEV: return "Die Datei kann nicht auf ein anderes Dateisystem verschoben werden.";
    case EMFILE:
    case ENFILE: return "Es sind zu viele Dateien ge\xF6" "ffnet.";
    case EIO: return "Ein-/Ausgabefehler des Datentr\xE4gers.";
    case ENOMEM: return "Nicht gen\xFCgend Arbeitsspeicher.";
    case EBUSY:
    case ETXTBSY: return "Die Datei oder das Ger\xE4t ist belegt.";
    case ENXIO:
    case ENODEV: return "Das Ger\xE4t ist nicht vorhanden.";
    case EAGAIN: return kInUse;
    case ECONNREFUSED: return "Die Verbindung wurde abgelehnt.";
    case ECONNRESET:
    case EPIPE: return "Die Verbindung wurde von der Gegenstelle getrennt.";
    case ETIMEDOUT: return "Die Zeit f\xFCr die Verbindung ist abgelaufen.";
    case EHOSTUNREACH:
    case ENETUNREACH: return "Der Rechner ist im Netz nicht erreichbar.";
    default: {
      // Rarer causes: their number, and the system's words in the locale's
      // character set.
      const char* words = std::strerror(err);
      const char* codeset = ::nl_langinfo(CODESET);
      const std::string said = codeset && std::strcmp(codeset, "UTF-8") == 0 ? text::Utf8ToCp1252(words) : words;
      return "Systemfehler " + std::to_string(err) + ": " + said + ".";
    }
  }
}

std::string FileErrorReason(const std::exception& e) {
  if (const auto* withReason = dynamic_cast<const TFileErrorReason*>(&e); withReason && !withReason->Reason().empty())
    return withReason->Reason();
  return ExceptionTextCp1252(e);
}

int FileSystemError(const std::exception& e) {
  const auto* withReason = dynamic_cast<const TFileErrorReason*>(&e);
  return withReason ? withReason->SystemError() : 0;
}

namespace {

// The messages are engine text; the path in them is the system's UTF-8.
[[noreturn]] void throwOpenError(const std::string& path, int err) {
  throw EFOpenError("Datei " + text::Utf8ToCp1252(path) + " kann nicht ge\xF6" "ffnet werden. " + reasonText(err));
}
[[noreturn]] void throwInUse(const std::string& path) {
  throw EFileInUseError("Datei " + text::Utf8ToCp1252(path) + " kann nicht ge\xF6" "ffnet werden. " + kInUse, kInUse,
                        EAGAIN);
}
[[noreturn]] void throwCreateError(const std::string& path, int err) {
  const std::string reason = reasonText(err);
  throw EFileCreateError("Datei " + text::Utf8ToCp1252(path) + " kann nicht erstellt werden. " + reason, reason, err);
}
// err is taken before the message is built: building it may touch errno.
[[noreturn]] void throwReadError(const std::string& path, int err) {
  throw EReadError("Stream-Lesefehler: " + text::Utf8ToCp1252(path) + ". " + reasonText(err));
}
[[noreturn]] void throwWriteError(const std::string& path, int err) {
  throw EWriteError("Stream-Schreibfehler: " + text::Utf8ToCp1252(path) + ". " + reasonText(err));
}

std::string envOr(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  if (v && *v) return v;
  return std::string(fallback);
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string homeFolder() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/";
}

// Share modes as open-file-description locks (they conflict between two
// opens of one process as well as between processes):
// - ReadWrite: a write lock on [0, kShareByte): conflicts with ReadWrite and
//   Create, not with ReadOnly;
// - Create: a write lock on the whole range: conflicts with everything;
// - ReadOnly: a read lock on the byte kShareByte alone: conflicts only with
//   Create.
constexpr off_t kShareByte = off_t{1} << 62;

int setLock(int fd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  return errno;
}

int lockForMode(int fd, FileMode mode) {
  switch (mode) {
    case FileMode::ReadOnly: return setLock(fd, F_RDLCK, kShareByte, 1);
    case FileMode::ReadWrite: return setLock(fd, F_WRLCK, 0, kShareByte);
    case FileMode::Create: return setLock(fd, F_WRLCK, 0, 0);
  }
  return EINVAL;
}

// Whether another open file description holds a lock that a lock of this
// type over [start, start+len) would meet.
bool conflicts(int fd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Someone holds the file open in ReadWrite or Create mode.
bool heldForWriting(int fd) { return conflicts(fd, F_RDLCK, 0, kShareByte); }
// Someone holds the file open in any mode.
bool heldAtAll(int fd) { return conflicts(fd, F_WRLCK, 0, 0); }

std::string normalizeSeparators(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  // Collapse repeated delimiters.
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  return out;
}

bool lexists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case: the first
// in byte order. Empty when none.
std::string findNoCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (text::AsciiSameText(n, name) && (!found || n < best)) {
      best = std::string(n);
      found = true;
    }
  }
  ::closedir(d);
  return best;
}

int fsyncFolder(const std::string& folder) {
  const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  const int r = ::fsync(dfd) == 0 ? 0 : errno;
  ::close(dfd);
  // Some file systems refuse fsync on a folder; that is not a failure.
  return r == EINVAL ? 0 : r;
}

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

TDateTime toLocalDateTime(const struct timespec& ts) {
  std::tm local{};
  const std::time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  const auto days = detail::DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const double frac =
      (local.tm_hour * 3600000.0 + local.tm_min * 60000.0 + local.tm_sec * 1000.0 + ts.tv_nsec / 1000000) /
      MSecsPerDay;
  return detail::CombineDateTime(days, frac);
}

// Takes the share-mode lock of an opened file; a conflict or failure closes
// the file and raises the open error.
void lockOrClose(int fd, FileMode mode, const std::string& path) {
  const int err = lockForMode(fd, mode);
  // A file system without lock support still opens, unprotected.
  if (err != 0 && err != ENOLCK && err != EOPNOTSUPP && err != EINVAL) {
    ::close(fd);
    if (err == EAGAIN || err == EACCES) throwInUse(path);
    throwOpenError(path, err);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TFileHandle

TFileHandle::TFileHandle(std::string_view path, FileMode mode) : mode_(mode), path_(ResolvePath(path)) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::ReadOnly: flags |= O_RDONLY; break;
    case FileMode::ReadWrite: flags |= O_RDWR; break;
    case FileMode::Create: flags |= O_RDWR | O_CREAT; break;
  }
  const int fd = ::open(path_.c_str(), flags, 0666);
  if (fd < 0) {
    const int err = errno;
    if (mode == FileMode::Create) throwCreateError(path_, err);
    throwOpenError(path_, err);
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (mode == FileMode::Create) throwCreateError(path_, EISDIR);
    throwOpenError(path_, EISDIR);
  }
  lockOrClose(fd, mode, path_);
  if (mode == FileMode::Create && ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    throwCreateError(path_, e);
  }
  fd_ = fd;
}

TFileHandle TFileHandle::Adopt(int fd, std::string path, FileMode mode) {
  lockOrClose(fd, mode, path);
  TFileHandle handle;
  handle.fd_ = fd;
  handle.mode_ = mode;
  handle.path_ = std::move(path);
  return handle;
}

TFileHandle::~TFileHandle() { Close(); }

TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : fd_(other.fd_), mode_(other.mode_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    mode_ = other.mode_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void TFileHandle::Close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);  // releases the open-file-description lock
    fd_ = -1;
  }
}

bool TFileHandle::OpenElsewhere() const {
  // An open file description's own locks never conflict with it.
  return fd_ >= 0 && heldAtAll(fd_);
}

std::int64_t TFileHandle::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) throw EReadError("Stream-Lesefehler: " + text::Utf8ToCp1252(path_));
  return st.st_size;
}

std::int64_t TFileHandle::Position() const {
  const off_t p = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0) throw EReadError("Stream-Lesefehler: " + text::Utf8ToCp1252(path_));
  return p;
}

std::int64_t TFileHandle::Seek(std::int64_t offset, int whence) {
  const off_t p = fd_ < 0 ? -1 : ::lseek(fd_, offset, whence);
  if (p < 0) throw EReadError("Ung\xFCltige Stream-Position in " + text::Utf8ToCp1252(path_));
  return p;
}

std::size_t TFileHandle::Read(void* buffer, std::size_t n) {
  for (;;) {
    const ssize_t r = fd_ < 0 ? -1 : ::read(fd_, buffer, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) throwReadError(path_, errno);
  }
}

void TFileHandle::Write(const void* buffer, std::size_t n) {
  if (fd_ < 0 || mode_ == FileMode::ReadOnly || !writeAll(fd_, static_cast<const char*>(buffer), n))
    throwWriteError(path_, fd_ < 0 || mode_ == FileMode::ReadOnly ? EBADF : errno);
}

std::size_t TFileHandle::ReadAt(std::int64_t offset, void* buffer, std::size_t n) const {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < n) {
    const ssize_t r = fd_ < 0 ? -1 : ::pread(fd_, p + done, n - done, offset + static_cast<std::int64_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throwReadError(path_, errno);
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

void TFileHandle::WriteAt(std::int64_t offset, const void* buffer, std::size_t n) {
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  if (fd_ < 0 || mode_ == FileMode::ReadOnly) throw EWriteError("Stream-Schreibfehler: " + text::Utf8ToCp1252(path_));
  while (done < n) {
    const ssize_t w = ::pwrite(fd_, p + done, n - done, offset + static_cast<std::int64_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      throwWriteError(path_, errno);
    }
    done += static_cast<std::size_t>(w);
  }
}

void TFileHandle::Truncate(std::int64_t size) {
  if (fd_ < 0 || mode_ == FileMode::ReadOnly || ::ftruncate(fd_, size) != 0)
    throw EWriteError("Stream-Schreibfehler: " + text::Utf8ToCp1252(path_));
}

void TFileHandle::Flush() {
  if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL)
    throwWriteError(path_, errno);
}

// ---------------------------------------------------------------------------
// Names

std::string ResolvePath(std::string_view path) {
  const std::string norm = normalizeSeparators(path);
  if (norm.empty()) return norm;
  std::string out;
  std::size_t pos = 0;
  if (norm[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool resolving = true;
  while (pos < norm.size()) {
    std::size_t end = norm.find('/', pos);
    const bool last = end == std::string::npos;
    if (last) end = norm.size();
    const std::string comp = norm.substr(pos, end - pos);
    std::string use = comp;
    if (resolving && comp != "." && comp != "..") {
      const std::string candidate = out + comp;
      if (!lexists(candidate)) {
        const std::string match = findNoCase(out, comp);
        if (match.empty())
          resolving = false;  // keep the rest as written
        else
          use = match;
      }
    }
    out += use;
    if (!last) out += '/';
    pos = end + 1;
  }
  return out;
}

bool MatchesMask(std::string_view name, std::string_view pattern) {
  // Iterative wildcard match with one backtrack point for the last '*'.
  std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || text::AsciiUpper(pattern[p]) == text::AsciiUpper(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> FindFiles(std::string_view folder, std::string_view pattern) {
  std::vector<std::string> out;
  std::string dir = ResolvePath(folder);
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  const std::string prefix = withSlash(dir);
  while (dirent* e = ::readdir(d)) {
    const std::string_view n(e->d_name);
    if (n == "." || n == ".." || !MatchesMask(n, pattern)) continue;
    struct stat st;
    if (::stat((prefix + std::string(n)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.emplace_back(n);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Atomic save

namespace {

SaveStepHook& saveStepHook() {
  static SaveStepHook hook;
  return hook;
}

void reportStep(SaveStep step, const std::string& target) {
  if (const SaveStepHook& hook = saveStepHook()) hook(step, target);
}

// Six characters of the alphabet mkstemp uses.
std::string randomSuffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 61);
  std::string s(6, 'X');
  for (char& c : s) c = kAlphabet[pick(generator)];
  return s;
}

// The name of the temporary file that stands in for path while it is saved.
std::string tempPattern(const std::string& path) {
  return ExtractFilePath(path) + "." + ExtractFileName(path) + ".XXXXXX";
}

// Makes backup hold what target holds now, replacing it in one step: a hard
// link put in place by a rename, or a copy saved the same way where the file
// system has no links.
bool makeBackup(const std::string& target, std::string_view backupPath) {
  const std::string backup = ResolvePath(backupPath);
  struct stat t, b;
  if (::stat(target.c_str(), &t) != 0) return false;  // nothing to keep
  if (::stat(backup.c_str(), &b) == 0 && b.st_dev == t.st_dev && b.st_ino == t.st_ino) return true;  // kept already
  std::string link = tempPattern(backup);
  int err = EEXIST;
  for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
    link.replace(link.size() - 6, 6, randomSuffix());
    err = ::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }
  if (err == 0) {
    if (::rename(link.c_str(), backup.c_str()) != 0) {
      err = errno;
      ::unlink(link.c_str());
      throwCreateError(backup, err);
    }
    ::unlink(link.c_str());  // left when the backup already was another link to it
    return true;
  }
  if (err != EPERM && err != EXDEV && err != EOPNOTSUPP && err != EMLINK) throwCreateError(backup, err);
  std::ifstream in(target, std::ios::binary);
  if (!in) throwCreateError(backup, errno ? errno : EIO);
  TAtomicFile copy(backup);
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) copy.Write(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  if (in.bad()) throwCreateError(backup, EIO);
  copy.Commit();
  return true;
}

// Nanoseconds since the epoch at which this process started; 0 when the
// system does not tell.
std::int64_t processStartNs() {
  static std::mutex mutex;  // every save's first may ask at once
  static pid_t pid = 0;
  static std::int64_t start = 0;
  std::lock_guard lock(mutex);
  if (pid == ::getpid()) return start;
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // After the command's ")": fields 3 on; the start time is field 22.
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 22 && (fields >> field); ++i)
    if (i == 22) ticks = std::stoull(field);
  const long hz = ::sysconf(_SC_CLK_TCK);
  timespec boot{}, now{};
  if (ticks == 0 || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
    return 0;
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  const std::int64_t sinceBoot = static_cast<std::int64_t>(ticks) * 1000000000 / hz;
  start = ns(now) - (ns(boot) - sinceBoot);
  pid = ::getpid();
  return start;
}

bool isTempSuffix(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

// Removes from folder dir (with its "/") the temporary files of killed
// saves of the files whose names `ofFile` accepts: made before this
// process started and locked by no one.
int removeStale(const std::string& dir, const std::function<bool(std::string_view)>& ofFile) {
  const std::int64_t started = processStartNs();
  if (started == 0) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    // ".<name>.XXXXXX" and nothing else.
    if (n.size() < 9 || n[0] != '.' || n[n.size() - 7] != '.' || !isTempSuffix(n.substr(n.size() - 6))) continue;
    if (!ofFile(n.substr(1, n.size() - 8))) continue;
    const std::string path = dir + std::string(n);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec >= started) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held;
    // A save still running holds its lock; the name is given up under
    // this lock, so a save that locks the file after it sees its name gone.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_ino == st.st_ino &&
        held.st_dev == st.st_dev && ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

// True the first time this process (a forked child anew) saves target:
// that save sweeps what killed saves of the file left.
bool firstSaveOf(const std::string& target) {
  static std::mutex mutex;
  static pid_t owner = 0;
  static std::set<std::string> saved;
  std::lock_guard lock(mutex);
  if (owner != ::getpid()) {
    saved.clear();
    owner = ::getpid();
  }
  return saved.insert(target).second;
}

}  // namespace

SaveStepHook SetSaveStepHook(SaveStepHook hook) {
  SaveStepHook old = std::move(saveStepHook());
  saveStepHook() = std::move(hook);
  return old;
}

TAtomicFile::TAtomicFile(std::string_view path) {
  target_ = ResolvePath(path);
  // Replace what a symbolic link points to, not the link.
  struct stat lst;
  if (::lstat(target_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char buf[PATH_MAX];
    if (::realpath(target_.c_str(), buf)) target_ = buf;
  }
  // Every file saved this way sweeps its own leftovers (a settings file
  // rewritten at each close would else gather them for good).
  if (firstSaveOf(target_)) {
    const std::string folder = ExtractFilePath(target_), name = ExtractFileName(target_);
    removeStale(folder.empty() ? std::string("./") : folder, [&](std::string_view file) { return file == name; });
  }
  for (int tries = 0;; ++tries) {
    temp_ = tempPattern(target_);
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      temp_.clear();
      throwCreateError(target_, err);
    }
    // Held until the file is in place: a sweep for what killed saves left
    // behind passes it by.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A sweep of another process may have taken the name between its making
    // and the lock: the file is then no one's, and another is made.
    struct stat named, held;
    if (::stat(temp_.c_str(), &named) == 0 && ::fstat(fd_, &held) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
      break;
    ::close(fd_);
    fd_ = -1;
    if (tries == 100) {
      temp_.clear();
      throwCreateError(target_, ENOENT);
    }
  }
  // Keep the old file's permissions; a new file gets the usual 0666 & ~umask.
  struct stat st;
  mode_t mode;
  if (::stat(target_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd_, mode);
}

TAtomicFile::~TAtomicFile() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

void TAtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0 || committed_) throw EWriteError("Stream-Schreibfehler: " + text::Utf8ToCp1252(target_));
  if (!writeAll(fd_, bytes.data(), bytes.size())) throwCreateError(target_, errno);
}

void TAtomicFile::Commit(std::string_view backupPath) {
  if (fd_ < 0 || committed_) throw EWriteError("Stream-Schreibfehler: " + text::Utf8ToCp1252(target_));
  if (::fsync(fd_) != 0 && errno != EINVAL) throwCreateError(target_, errno);
  reportStep(SaveStep::Written, target_);
  // A file that someone holds open for writing is not swapped under them.
  const int probe = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    const bool busy = heldForWriting(probe);
    ::close(probe);
    if (busy) throwInUse(target_);
  }
  if (!backupPath.empty() && makeBackup(target_, backupPath)) reportStep(SaveStep::BackedUp, target_);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throwCreateError(target_, errno);
  committed_ = true;
  // Closed only now: the lock kept the temporary file from the sweep. The
  // contents are on the disk already, so closing has nothing left to fail.
  ::close(fd_);
  fd_ = -1;
  fsyncFolder(ExtractFilePath(target_));
  reportStep(SaveStep::Replaced, target_);
}

int RemoveStaleSaveFiles(std::string_view folder, std::string_view fileMask) {
  const std::string dir = folder.empty() ? std::string("./") : withSlash(ResolvePath(folder));
  return removeStale(dir, [&](std::string_view file) { return MatchesMask(file, fileMask); });
}

void AtomicSave(std::string_view path, std::string_view bytes) {
  TAtomicFile f(path);
  f.Write(bytes);
  f.Commit();
}

// ---------------------------------------------------------------------------
// Folders

std::string ProgramFolder() {
  if (const char* v = std::getenv("TELVANTO_PROGRAM_DIR"); v && *v) return withSlash(v);
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return CurrentFolder();
  return ExtractFilePath(std::string_view(buf, static_cast<std::size_t>(n)));
}

std::string WindowsFolder() {
  if (const char* v = std::getenv("TELVANTO_WINDIR"); v && *v) return withSlash(v);
  return withSlash(envOr("XDG_CONFIG_HOME", withSlash(homeFolder()) + ".config"));
}

std::string SystemFolder() { return withSlash(envOr("TELVANTO_SYSDIR", "/usr/lib")); }
std::string TempFolder() { return withSlash(envOr("TMPDIR", "/tmp")); }

std::string CurrentFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return "./";
  return withSlash(buf);
}

// ---------------------------------------------------------------------------
// Small routines

bool FileExists(std::string_view path) {
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(std::string_view path) {
  struct stat st;
  if (::stat(ResolvePath(path).c_str(), &st) == 0) return true;
  // Something that cannot be looked at (a loop of links, a folder without
  // the right to look in) is there all the same: its reader says why.
  return errno != ENOENT && errno != ENOTDIR;
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t FileSize(std::string_view path) {
  struct stat st;
  if (::stat(ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

TDateTime FileDateTime(std::string_view path) {
  struct stat st;
  if (::stat(ResolvePath(path).c_str(), &st) != 0) return 0;
  return toLocalDateTime(st.st_mtim);
}

std::optional<FileStamp> GetFileStamp(std::string_view path) {
  struct stat st;
  if (::stat(ResolvePath(path).c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool FileInUse(std::string_view path) {
  const int fd = ::open(ResolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = heldAtAll(fd);
  ::close(fd);
  return busy;
}

bool DeleteFile(std::string_view path) {
  const std::string p = ResolvePath(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (FileInUse(p)) return false;
  return ::unlink(p.c_str()) == 0;
}

bool RenameFile(std::string_view from, std::string_view to) {
  const std::string src = ResolvePath(from);
  if (!lexists(src)) return false;
  // The target keeps the name as written (a rename may change only the
  // case); its folder is resolved.
  const std::string norm = normalizeSeparators(to);
  const std::string folder = ExtractFilePath(norm);
  const std::string dst = (folder.empty() ? std::string() : ResolvePath(folder)) + ExtractFileName(norm);
  // The platform's rename does not replace an existing file.
  if (ResolvePath(dst) != src && lexists(ResolvePath(dst))) return false;
  return ::rename(src.c_str(), dst.c_str()) == 0;
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  const std::string src = ResolvePath(from);
  const std::string dst = ResolvePath(to);
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                         st.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  // The target must not be in use by a writer, as on the original platform.
  if (lockForMode(out, FileMode::Create) != 0 || ::ftruncate(out, 0) != 0) {
    ::close(in);
    ::close(out);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!writeAll(out, buf, static_cast<std::size_t>(r))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(dst.c_str());
  return ok;
}

bool ForceDirectories(std::string_view path) {
  std::string p = ResolvePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  if (DirectoryExists(p)) return true;
  const std::string parent = ExtractFilePath(p);
  if (!parent.empty() && parent != p && parent != "/" && !ForceDirectories(parent)) return false;
  return ::mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(p));
}

TFolderLock::TFolderLock(std::string_view folder) {
  std::string dir = ResolvePath(folder);
  if (dir.empty()) dir = ".";
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

TFolderLock::~TFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

std::string CreateTempFile(std::string_view prefix, std::string_view folder) {
  std::string path = (folder.empty() ? TempFolder() : withSlash(ResolvePath(folder))) + std::string(prefix) + "XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) throwCreateError(path, errno);
  ::close(fd);
  return path;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  if (s.empty() || (s.back() != '/' && s.back() != '\\')) s += '/';
  return s;
}

namespace {
std::size_t lastDelimiter(std::string_view path) { return path.find_last_of("/\\"); }
}  // namespace

std::string ExtractFilePath(std::string_view path) {
  const auto k = lastDelimiter(path);
  return k == std::string_view::npos ? std::string() : std::string(path.substr(0, k + 1));
}

std::string ExtractFileName(std::string_view path) {
  const auto k = lastDelimiter(path);
  return std::string(k == std::string_view::npos ? path : path.substr(k + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const auto k = lastDelimiter(path);
  const auto dot = path.rfind('.');
  const bool hasExt = dot != std::string_view::npos && (k == std::string_view::npos || dot > k);
  return std::string(hasExt ? path.substr(0, dot) : path) + std::string(ext);
}

}  // namespace platform
