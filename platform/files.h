#pragma once
// Files the way the programs expect them from their original platform:
// share modes, case-insensitive names with "\" separators, saving in place
// without a window in which the file is half written, and the program,
// Windows and temporary folders.
//
// Paths are the system's UTF-8 and passed to it as they are; names read
// from the system (FindFiles) come back as the system holds them. A path
// that goes into engine text (a message, a caption kept in cp1252) passes
// through text::Utf8ToCp1252; one kept in a stored file through
// text::Utf8PathToStored. Case-insensitive matching folds ASCII letters only.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/exception.h"

// The system's reason of a failed file operation ("Zugriff verweigert."),
// kept apart from the message for callers that name the file in their own
// words, and its cause, the system's error number (0 when none is known),
// for callers whose advice depends on it: the words may change, the number
// does not.
class TFileErrorReason {
public:
  explicit TFileErrorReason(std::string reason, int systemError = 0)
      : reason_(std::move(reason)), systemError_(systemError) {}
  virtual ~TFileErrorReason() = default;
  const std::string& Reason() const noexcept { return reason_; }
  int SystemError() const noexcept { return systemError_; }

private:
  std::string reason_;
  int systemError_;
};

// A file another opener holds in a conflicting share mode. Logged under the
// platform's class name.
class EFileInUseError : public EFOpenError, public TFileErrorReason {
public:
  EFileInUseError(std::string message, std::string reason = {}, int systemError = 0)
      : EFOpenError(std::move(message)), TFileErrorReason(std::move(reason), systemError) {}
};

// A file that cannot be created, written or put in place, with the reason.
// Logged under the platform's class name.
class EFileCreateError : public EFCreateError, public TFileErrorReason {
public:
  EFileCreateError(std::string message, std::string reason, int systemError = 0)
      : EFCreateError(std::move(message)), TFileErrorReason(std::move(reason), systemError) {}
};

namespace platform {

// Open modes with the share rules of the original platform, kept with
// open-file-description locks (so they hold between two opens in one process
// as well as between processes):
// - ReadOnly: read, share everything; refused only while a Create holds it;
// - ReadWrite: read and write, deny others writing: a second ReadWrite or a
//   Create fails; ReadOnly openers still succeed;
// - Create: create or truncate, exclusive: fails while anyone has the file
//   open (the lock is taken before the old contents are cut, so a refused
//   Create leaves the file alone).
enum class FileMode { ReadOnly, ReadWrite, Create };

// An open file with its share lock. Move-only; closing releases the lock.
// The path is resolved with ResolvePath first. Errors raise EFOpenError
// ("Datei %s kann nicht geöffnet werden. <reason>"; EFileInUseError for a
// share conflict), EFCreateError for Create ("Datei %s kann nicht erstellt
// werden. <reason>"), EReadError / EWriteError for I/O failures.
class TFileHandle {
public:
  TFileHandle() = default;
  TFileHandle(std::string_view path, FileMode mode);
  // Takes over fd, which the caller opened for the resolved path, and
  // takes mode's share lock on it (for a caller that must look at what it
  // opened before anything else happens to it). On a share conflict fd is
  // closed and EFileInUseError raised.
  static TFileHandle Adopt(int fd, std::string path, FileMode mode);
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Fd() const noexcept { return fd_; }
  const std::string& Path() const noexcept { return path_; }
  FileMode Mode() const noexcept { return mode_; }

  std::int64_t Size() const;
  std::int64_t Position() const;
  // whence: SEEK_SET, SEEK_CUR or SEEK_END; returns the new position.
  std::int64_t Seek(std::int64_t offset, int whence);
  // Reads up to n bytes at the position; 0 at the end of the file.
  std::size_t Read(void* buffer, std::size_t n);
  // Writes all n bytes at the position.
  void Write(const void* buffer, std::size_t n);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Positional I/O that leaves the position alone.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t n) const;
  void WriteAt(std::int64_t offset, const void* buffer, std::size_t n);
  void Truncate(std::int64_t size);
  void Flush();  // to the disk (fsync)
  void Close() noexcept;
  // True while the file is open through another TFileHandle anywhere (any
  // mode): FileInUse as seen by the holder of this handle.
  bool OpenElsewhere() const;

private:
  int fd_ = -1;
  FileMode mode_ = FileMode::ReadOnly;
  std::string path_;
};

// Maps "\" to "/" and resolves each existing component case-insensitively:
// an exact match wins, else the first case-insensitive match in byte order.
// From the first component that does not exist on, the rest is kept as
// written. "a//b" becomes "a/b"; "." and ".." are kept.
std::string ResolvePath(std::string_view path);

// Names (not paths) of the regular files in a folder whose names match a
// pattern with "*" and "?" ignoring ASCII case ("*.tlk" finds "A.TLK"),
// sorted by byte order. The folder is resolved first; a missing folder
// gives an empty list.
std::vector<std::string> FindFiles(std::string_view folder, std::string_view pattern);
bool MatchesMask(std::string_view name, std::string_view pattern);

// The reason of a system error number in German (Windows-1252), one sentence
// per cause ("Zugriff verweigert." for EACCES); a rare one says its number.
std::string SystemErrorReason(int err);
// The system's reason an exception carries (TFileErrorReason); else its
// message.
std::string FileErrorReason(const std::exception& e);
// The system's error number an exception carries (TFileErrorReason); else 0.
int FileSystemError(const std::exception& e);

// Writes a whole file so that readers see either the old or the new
// contents: a temporary file in the same folder (".<name>.XXXXXX", locked
// while it is written), written and flushed, then renamed over the old one,
// then the folder flushed. The old file's permissions are kept. On any
// failure the old file is untouched, the temporary file removed, and
// EFCreateError (EFileCreateError) raised. A file held open in ReadWrite or
// Create mode by anyone is not replaced (EFileInUseError); readers do not
// stop it (they keep reading the old contents). The first save of a file in
// a process removes what killed saves of that file left beside it (as
// RemoveStaleSaveFiles, for that file's name only).
void AtomicSave(std::string_view path, std::string_view bytes);

// The same for callers that produce the contents piece by piece.
class TAtomicFile {
public:
  explicit TAtomicFile(std::string_view path);
  ~TAtomicFile();  // without Commit: the temporary file is removed
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;
  void Write(std::string_view bytes);
  // With a backup path, and when the file exists, the backup name is made
  // to hold the old contents (a hard link, or a copy where the file system
  // has none, put in place by a rename) after the new contents are on the
  // disk and before they take the file's name: at every moment the name
  // holds the old or the new file, and a failure leaves it untouched.
  void Commit(std::string_view backupPath = {});
  const std::string& TargetPath() const { return target_; }

private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// The steps of a commit, reported to a hook that tests use to stop a save
// between them: the new contents are on the disk beside the file, the
// backup is in place, the file holds the new contents.
enum class SaveStep { Written, BackedUp, Replaced };
using SaveStepHook = std::function<void(SaveStep step, const std::string& target)>;
// Returns the previous hook; an empty hook reports nothing.
SaveStepHook SetSaveStepHook(SaveStepHook hook);

// Removes what saves that were killed left in a folder: TAtomicFile's
// temporary files (".<name>.XXXXXX") of the files whose names match
// fileMask, made before this process started and no longer held by a
// running save. Nothing else is touched; failures are ignored. Answers the
// number removed.
int RemoveStaleSaveFiles(std::string_view folder, std::string_view fileMask);

// Serialises read-change-write cycles of several processes on the files of
// one folder (flock on the folder itself, so no lock files are left behind).
// Held for the scope; a folder that cannot be opened gives no lock.
class TFolderLock {
public:
  explicit TFolderLock(std::string_view folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

private:
  int fd_ = -1;
};

// Folders, each with a trailing "/":
// - the program's folder: $TELVANTO_PROGRAM_DIR, else the executable's;
// - the Windows folder: $TELVANTO_WINDIR, else $XDG_CONFIG_HOME, else ~/.config;
// - the system folder: $TELVANTO_SYSDIR, else /usr/lib;
// - the temporary folder: $TMPDIR, else /tmp;
// - the current folder.
std::string ProgramFolder();
std::string WindowsFolder();
std::string SystemFolder();
std::string TempFolder();
std::string CurrentFolder();

// Small file routines; paths are resolved case-insensitively.
bool FileExists(std::string_view path);       // a regular file (or a link to one)
// Anything at the path (a file, a folder, a pipe, a device; a link counts
// as what it points to): "not found" is said only where this is false.
bool PathExists(std::string_view path);
bool DirectoryExists(std::string_view path);
std::int64_t FileSize(std::string_view path);  // -1 when missing
// Modification time as a local TDateTime; 0 when the file is missing.
TDateTime FileDateTime(std::string_view path);
// Identity of a file's current contents, for "reload when changed".
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> GetFileStamp(std::string_view path);
// True while the file is open through a TFileHandle anywhere (any mode).
bool FileInUse(std::string_view path);
// False when the file is missing, in use (as the original platform refuses
// to delete an open file) or cannot be removed.
bool DeleteFile(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);
// Copies contents and permissions; false on any failure (a partly written
// target is removed). failIfExists refuses an existing target.
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists = false);
bool ForceDirectories(std::string_view path);
// Creates an empty, uniquely named file "<prefix>XXXXXX" in the folder
// (the temporary folder when empty); returns its path. EFCreateError on failure.
std::string CreateTempFile(std::string_view prefix, std::string_view folder = {});

// Path text helpers ("/" and "\" both count as delimiters).
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // with the delimiter
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);   // with the dot
std::string ChangeFileExt(std::string_view path, std::string_view ext);

}  // namespace platform
