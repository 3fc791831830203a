#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <filesystem>
#include <vector>
#include <thread>

#include "temp_dir.h"

using namespace platform;

namespace {

const char* modeName(FileMode m) {
  switch (m) {
    case FileMode::ReadOnly: return "ReadOnly";
    case FileMode::ReadWrite: return "ReadWrite";
    case FileMode::Create: return "Create";
  }
  return "?";
}

}  // namespace

class Files : public TempDirTest {};

TEST_F(Files, ShareModesWithinOneProcess) {
  struct Case { FileMode first, second; bool conflict; };
  const Case cases[] = {
      {FileMode::ReadOnly, FileMode::ReadOnly, false},
      {FileMode::ReadOnly, FileMode::ReadWrite, false},
      {FileMode::ReadWrite, FileMode::ReadOnly, false},
      {FileMode::ReadWrite, FileMode::ReadWrite, true},
      {FileMode::ReadWrite, FileMode::Create, true},
      {FileMode::Create, FileMode::ReadWrite, true},
      {FileMode::Create, FileMode::Create, true},
      {FileMode::Create, FileMode::ReadOnly, true},   // Create is exclusive
      {FileMode::ReadOnly, FileMode::Create, true},
  };
  for (const auto& c : cases) {
    WriteFile("t.tlk", "contents");
    TFileHandle first(Path("t.tlk"), c.first);
    if (c.conflict) {
      try {
        TFileHandle second(Path("t.tlk"), c.second);
        ADD_FAILURE() << modeName(c.first) << " then " << modeName(c.second) << " did not conflict";
      } catch (const EFileInUseError& e) {
        EXPECT_STREQ(e.ClassName(), "EFOpenError");
        EXPECT_EQ(e.Message(), "Datei " + Path("t.tlk") +
                                   " kann nicht ge\xF6" "ffnet werden. Der Prozess kann nicht auf die Datei "
                                   "zugreifen, da sie von einem anderen Prozess verwendet wird.");
      }
      // A refused Create must not have cut the file.
      EXPECT_EQ(ReadFile("t.tlk"), c.first == FileMode::Create ? "" : "contents");
      first.Close();
      EXPECT_NO_THROW(TFileHandle(Path("t.tlk"), c.second)) << "after the first one closed";
    } else {
      EXPECT_NO_THROW(TFileHandle(Path("t.tlk"), c.second)) << modeName(c.first) << " then " << modeName(c.second);
    }
  }
}

TEST_F(Files, ShareModesBetweenProcesses) {
  WriteFile("log.tlk", "line\r\n");
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(toChild[1]);  // so that the read below ends when the parent goes
    ::close(toParent[0]);
    int rc = 0;
    try {
      TFileHandle held(Path("log.tlk"), FileMode::ReadWrite);
      char c = 'L';
      if (::write(toParent[1], &c, 1) != 1) rc = 2;
      if (::read(toChild[0], &c, 1) != 1) rc = 3;  // hold until the parent has tried
    } catch (...) {
      rc = 1;
    }
    ::_exit(rc);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  // Releases the child however this test ends.
  struct Release {
    int fd;
    ~Release() {
      if (fd >= 0) ::close(fd);
    }
  } release{toChild[1]};
  char c;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  EXPECT_THROW(TFileHandle(Path("log.tlk"), FileMode::ReadWrite), EFileInUseError);
  EXPECT_THROW(TFileHandle(Path("log.tlk"), FileMode::Create), EFileInUseError);
  EXPECT_TRUE(FileInUse(Path("log.tlk")));
  EXPECT_FALSE(DeleteFile(Path("log.tlk")));
  {
    TFileHandle reader(Path("log.tlk"), FileMode::ReadOnly);  // readers are never refused
    char buf[16];
    EXPECT_EQ(reader.Read(buf, sizeof buf), 6u);
  }
  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  ::close(release.fd);
  release.fd = -1;
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's exit released its lock.
  EXPECT_FALSE(FileInUse(Path("log.tlk")));
  EXPECT_NO_THROW(TFileHandle(Path("log.tlk"), FileMode::ReadWrite));
  // And the other way round: the parent holds, a child is refused.
  TFileHandle held(Path("log.tlk"), FileMode::ReadWrite);
  EXPECT_EQ(RunInChild([&] {
              try {
                TFileHandle second(Path("log.tlk"), FileMode::ReadWrite);
                return 1;
              } catch (const EFileInUseError&) {
                return 0;
              }
            }),
            0);
  ::close(toParent[0]);
}

TEST_F(Files, OpenErrorsCarryThePlatformMessages) {
  try {
    TFileHandle f(Path("missing.tlk"), FileMode::ReadOnly);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Datei " + Path("missing.tlk") +
                               " kann nicht ge\xF6" "ffnet werden. Das System kann die angegebene Datei nicht finden.");
  }
  try {
    TFileHandle f(Path("no/such/folder/x.tlk"), FileMode::Create);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message().rfind("Datei " + Path("no/such/folder/x.tlk") + " kann nicht erstellt werden.", 0), 0u)
        << e.Message();
  }
  std::filesystem::create_directory(Path("dir"));
  EXPECT_THROW(TFileHandle(Path("dir"), FileMode::ReadOnly), EFOpenError);
  TFileHandle ro;
  WriteFile("r.txt", "abc");
  ro = TFileHandle(Path("r.txt"), FileMode::ReadOnly);
  EXPECT_THROW(ro.Write("x"), EWriteError);
}

TEST_F(Files, ReadWriteSeekAnd64BitPositions) {
  TFileHandle f(Path("data.bin"), FileMode::Create);
  f.Write("hello world");
  EXPECT_EQ(f.Position(), 11);
  EXPECT_EQ(f.Seek(6, SEEK_SET), 6);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(f.Read(buf, 5), 0u);
  const std::int64_t far = std::int64_t{5} << 30;  // beyond 32-bit offsets
  f.WriteAt(far, "Z", 1);
  EXPECT_EQ(f.Size(), far + 1);
  EXPECT_EQ(f.ReadAt(far, buf, 4), 1u);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(f.Position(), 11);  // positional I/O leaves the position alone
  f.Truncate(5);
  EXPECT_EQ(f.Size(), 5);
  f.Flush();
  TFileHandle moved = std::move(f);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_EQ(ReadFile("data.bin"), "hello");
}

TEST_F(Files, ResolvePathTable) {
  WriteFile("Data/PhoneBook.tlk", "");
  WriteFile("INITDATA/FieldInfo.Tlk", "");
  WriteFile("Mixed/a.txt", "");
  WriteFile("Mixed/A.TXT", "");
  struct Case { std::string in, out; };
  const std::string r = dir_ + "/";
  const Case cases[] = {
      {r + "Data\\PhoneBook.tlk", r + "Data/PhoneBook.tlk"},
      {r + "DATA\\phonebook.TLK", r + "Data/PhoneBook.tlk"},
      {r + "data/missing/X.tlk", r + "Data/missing/X.tlk"},   // missing tail kept as written
      {r + "Nope\\data\\x", r + "Nope/data/x"},
      {r + "Mixed/a.txt", r + "Mixed/a.txt"},                  // exact matches win
      {r + "Mixed/A.TXT", r + "Mixed/A.TXT"},
      {r + "Mixed/A.txt", r + "Mixed/A.TXT"},                  // else the first in byte order
      {r + "initdata\\fieldinfo.tlk", r + "INITDATA/FieldInfo.Tlk"},
      {r + "Data\\\\PhoneBook.tlk", r + "Data/PhoneBook.tlk"},
      {r + "data\\", r + "Data/"},
      {r + "data/../initdata", r + "Data/../INITDATA"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.in), c.out) << c.in;

  // Relative paths resolve against the current folder and stay relative.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  EXPECT_EQ(ResolvePath("data\\phonebook.tlk"), "Data/PhoneBook.tlk");
  EXPECT_EQ(ResolvePath(".\\DATA"), "./Data");
  EXPECT_TRUE(FileExists("DATA\\PHONEBOOK.TLK"));
  std::filesystem::current_path(old);

  // Opening goes through the resolver.
  TFileHandle f(r + "DATA\\PHONEBOOK.TLK", FileMode::ReadWrite);
  EXPECT_EQ(f.Path(), r + "Data/PhoneBook.tlk");
}

TEST_F(Files, FindFilesIgnoresCase) {
  for (const char* n : {"A.TLK", "b.tlk", "c.Tlk", "d.tlkx", "e.txt", "FieldInfo.Tlk"}) WriteFile(std::string("DATA/") + n, "");
  std::filesystem::create_directory(Path("DATA/f.tlk"));  // folders are not listed
  EXPECT_EQ(FindFiles(Path("data"), "*.tlk"), (std::vector<std::string>{"A.TLK", "FieldInfo.Tlk", "b.tlk", "c.Tlk"}));
  EXPECT_EQ(FindFiles(Path("data"), "?.TL?"), (std::vector<std::string>{"A.TLK", "b.tlk", "c.Tlk"}));
  EXPECT_TRUE(FindFiles(Path("none"), "*").empty());

  struct Case { const char* name; const char* mask; bool match; };
  const Case cases[] = {
      {"PhoneLog.tlk", "*.tlk", true},   {"PhoneLog.TLK", "*.tlk", true}, {"x.tlk.bak", "*.tlk", false},
      {"abc", "a*c", true},              {"ac", "a*c", true},             {"ab", "a*c", false},
      {"aXbXc", "a*b*c", true},          {"", "*", true},                 {"", "?", false},
      {"a.b", "*.*", true},              {"abc", "abc", true},            {"abcd", "abc", false},
      {"mississippi", "*sip*", true},    {"x", "**x**", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST_F(Files, AtomicSaveReplacesAndKeepsPermissions) {
  WriteFile("Telvanto.ini", "old");
  ::chmod(Path("Telvanto.ini").c_str(), 0640);
  AtomicSave(Path("telvanto.INI"), "new contents");  // the existing file, whatever the case
  EXPECT_EQ(ReadFile("Telvanto.ini"), "new contents");
  struct stat st;
  ASSERT_EQ(::stat(Path("Telvanto.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(CountEntries(), 1u);  // no temporary file left
  AtomicSave(Path("fresh.ini"), "");
  EXPECT_TRUE(FileExists(Path("fresh.ini")));
  EXPECT_EQ(FileSize(Path("fresh.ini")), 0);
}

TEST_F(Files, AtomicSaveFailureKeepsTheOldFile) {
  WriteFile("keep.ini", "old");
  // A write that fails half way (file size limit) leaves the old contents.
  const int rc = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {8, 8};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    try {
      AtomicSave(Path("keep.ini"), std::string(100, 'x'));
      return 1;
    } catch (const EFCreateError&) {
      return 0;
    }
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFile("keep.ini"), "old");
  EXPECT_EQ(CountEntries(), 1u);

  // Readers do not stop a save; they keep the contents they opened.
  {
    TFileHandle reader(Path("keep.ini"), FileMode::ReadOnly);
    EXPECT_TRUE(FileInUse(Path("keep.ini")));
    EXPECT_FALSE(DeleteFile(Path("keep.ini")));
    AtomicSave(Path("keep.ini"), "new");
    char buf[8];
    EXPECT_EQ(std::string(buf, reader.Read(buf, sizeof buf)), "old");
  }
  EXPECT_EQ(ReadFile("keep.ini"), "new");
  AtomicSave(Path("keep.ini"), "old");
  // A target held open for writing is not swapped under its holder.
  {
    TFileHandle held(Path("keep.ini"), FileMode::ReadWrite);
    EXPECT_THROW(AtomicSave(Path("keep.ini"), "new"), EFileInUseError);
  }
  EXPECT_EQ(ReadFile("keep.ini"), "old");
  EXPECT_EQ(CountEntries(), 1u);

  // A read-only folder (only meaningful without root's override).
  if (::geteuid() != 0) {
    WriteFile("ro/keep.ini", "old");
    ::chmod(Path("ro").c_str(), 0555);
    EXPECT_THROW(AtomicSave(Path("ro/keep.ini"), "new"), EFCreateError);
    ::chmod(Path("ro").c_str(), 0755);
    EXPECT_EQ(ReadFile("ro/keep.ini"), "old");
  }
  EXPECT_THROW(AtomicSave(Path("missing/x.ini"), "new"), EFCreateError);
}

namespace {

// Names of the entries of a folder, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A save with a backup killed at each step: the name holds the old or the
// new file, the backup the previous backup or the old file, never nothing.
TEST_F(Files, ACommitWithBackupKilledAtEveryStepLeavesTheFileUnderItsName) {
  struct Row {
    SaveStep killedAt;
    const char* file;
    const char* backup;
    bool leftover;  // the killed save's temporary file is still there
  };
  const Row rows[] = {{SaveStep::Written, "old", "older", true},
                      {SaveStep::BackedUp, "old", "old", true},
                      {SaveStep::Replaced, "new", "old", false}};
  for (const Row& r : rows) {
    const auto step = static_cast<int>(r.killedAt);
    std::filesystem::remove_all(Path("k"));
    WriteFile("k/A.BR2", "old");
    WriteFile("k/A.BAK", "older");
    const int rc = RunInChild([&] {
      SetSaveStepHook([&](SaveStep s, const std::string&) {
        if (s == r.killedAt) ::kill(::getpid(), SIGKILL);
      });
      TAtomicFile file(Path("k/A.BR2"));
      file.Write("new");
      file.Commit(Path("k/A.BAK"));
      return 0;
    });
    EXPECT_EQ(rc, -1) << step;  // killed, not ended
    EXPECT_EQ(ReadFile("k/A.BR2"), r.file) << step;
    EXPECT_EQ(ReadFile("k/A.BAK"), r.backup) << step;
    EXPECT_EQ(Entries(Path("k")).size(), r.leftover ? 3u : 2u) << step;
  }
}

TEST_F(Files, ACommitReportsItsStepsInOrderWithTheNameAlwaysHeld) {
  WriteFile("A.BR2", "old");
  std::vector<std::string> seen;
  const SaveStepHook old = SetSaveStepHook([&](SaveStep s, const std::string& target) {
    seen.push_back(std::to_string(static_cast<int>(s)) + ":" + ReadFile("A.BR2") + "/" + ReadFile("a.bak"));
    EXPECT_EQ(target, Path("A.BR2"));
  });
  TAtomicFile file(Path("a.br2"));
  file.Write("new");
  file.Commit(Path("a.bak"));
  // No backup without a file; the file name's case is found, the backup's
  // kept as written when it does not exist.
  ::unlink(Path("A.BR2").c_str());
  TAtomicFile second(Path("A.BR2"));
  second.Write("first");
  second.Commit(Path("A.BAK"));
  SetSaveStepHook(old);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:old/", "1:old/old", "2:new/old", "0:/old", "2:first/old"}));
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"A.BR2", "a.bak"}));
  // The backup is a file of its own: the next save does not change it.
  AtomicSave(Path("A.BR2"), "third");
  EXPECT_EQ(ReadFile("a.bak"), "old");
}

// Where no hard link can be made (another file system), the backup is a
// copy, put in place the same way.
TEST_F(Files, ABackupOnAnotherFileSystemIsACopy) {
  struct stat here, there;
  ASSERT_EQ(::stat(dir_.c_str(), &here), 0);
  if (::stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev) GTEST_SKIP() << "no second file system";
  std::string other = "/dev/shm/tvplat-backup.XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  WriteFile("A.BR2", "old");
  std::ofstream(other + "/A.BAK") << "older";
  std::vector<std::string> seen;
  const SaveStepHook old = SetSaveStepHook([&](SaveStep s, const std::string& target) {
    if (target == Path("A.BR2")) seen.push_back(std::to_string(static_cast<int>(s)) + ":" + ReadFile("A.BR2"));
  });
  TAtomicFile file(Path("A.BR2"));
  file.Write("new");
  file.Commit(other + "/A.BAK");
  SetSaveStepHook(old);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:old", "1:old", "2:new"}));
  std::ifstream in(other + "/A.BAK");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(Entries(other), std::vector<std::string>{"A.BAK"});
  std::filesystem::remove_all(other);
}

TEST_F(Files, AFailingBackupLeavesFileAndBackupAlone) {
  WriteFile("A.BR2", "old");
  std::filesystem::create_directories(Path("A.BAK/inside"));  // a folder is not replaced by a file
  try {
    TAtomicFile file(Path("A.BR2"));
    file.Write("new");
    file.Commit(Path("A.BAK"));
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(Path("A.BAK")), std::string::npos) << e.what();
    EXPECT_EQ(FileErrorReason(e), SystemErrorReason(EISDIR));
  }
  EXPECT_EQ(ReadFile("A.BR2"), "old");
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"A.BAK", "A.BR2"}));
}

TEST_F(Files, ErrorsCarryTheSystemsReason) {
  try {
    AtomicSave(Path("missing/x.ini"), "new");
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(FileErrorReason(e), "Das System kann die angegebene Datei nicht finden.");
    EXPECT_EQ(std::string(e.what()), "Datei " + Path("missing/x.ini") + " kann nicht erstellt werden. " + FileErrorReason(e));
  }
  EXPECT_EQ(SystemErrorReason(ENOSPC), "Auf dem Datentr\xE4ger ist nicht gen\xFCgend Speicherplatz vorhanden.");
  EXPECT_EQ(SystemErrorReason(EACCES), "Zugriff verweigert.");
  // In the platform's words, whatever the locale's.
  EXPECT_EQ(SystemErrorReason(EFBIG), "Die Datei ist f\xFCr das Dateisystem zu gro\xDF.");
  EXPECT_EQ(SystemErrorReason(EROFS), "Das Dateisystem ist schreibgesch\xFCtzt.");
  // An exception without a reason of its own gives its message.
  EXPECT_EQ(FileErrorReason(EReadError("Stream-Lesefehler")), "Stream-Lesefehler");
}

namespace {

// The message of the exception step raises, run in a child process (which
// may change its own mounts and limits); "(no error)" when there is none.
std::string MessageInChild(const std::function<void()>& step) {
  int fds[2];
  if (::pipe(fds) != 0) return "(no pipe)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string message = "(no error)";
    try {
      step();
    } catch (const std::exception& e) {
      message = e.what();
    }
    for (std::size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(fds[1], message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return message;
}

// In a mount namespace of its own (as root, else as root of a user
// namespace), mounts a small tmpfs over folder with options. False when the
// system allows neither.
bool MountPrivateTmpfs(const std::string& folder, unsigned long flags, const char* options) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tv-test", folder.c_str(), "tmpfs", flags, options) == 0;
}

}  // namespace

// Every cause a file operation meets has its own German reason, the one the
// system gives, not a stand-in: a read-only file system is no denied access.
TEST_F(Files, EachCauseOfAFileErrorHasItsOwnGermanReason) {
  ASSERT_TRUE(ForceDirectories(Path("ro")));
  ASSERT_TRUE(ForceDirectories(Path("full")));
  WriteFile("a.txt", "x");
  ::symlink(Path("loop2").c_str(), Path("loop1").c_str());
  ::symlink(Path("loop1").c_str(), Path("loop2").c_str());
  const std::string longName = std::string(300, 'n');
  const std::string noMounts = "(no mount namespace)";
  struct Case {
    const char* cause;
    int err;
    std::function<void()> step;
    std::string message;  // the whole message ("" for a reason without a step)
    std::string reason;
  };
  const Case cases[] = {
      {"read-only file system", EROFS,
       [&] {
         if (!MountPrivateTmpfs(Path("ro"), MS_RDONLY, "size=64k")) throw Exception(noMounts);
         AtomicSave(Path("ro/Telvanto.ini"), "x");
       },
       "Datei " + Path("ro/Telvanto.ini") + " kann nicht erstellt werden. Das Dateisystem ist schreibgesch\xFCtzt.",
       "Das Dateisystem ist schreibgesch\xFCtzt."},
      {"full disk", ENOSPC,
       [&] {
         if (!MountPrivateTmpfs(Path("full"), 0, "size=64k")) throw Exception(noMounts);
         AtomicSave(Path("full/PhoneLog.tlk"), std::string(1 << 20, 'x'));
       },
       "Datei " + Path("full/PhoneLog.tlk") + " kann nicht erstellt werden. Auf dem Datentr\xE4ger ist nicht "
       "gen\xFCgend Speicherplatz vorhanden.",
       "Auf dem Datentr\xE4ger ist nicht gen\xFCgend Speicherplatz vorhanden."},
      {"file size limit", EFBIG,
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit lim {8, 8};
         ::setrlimit(RLIMIT_FSIZE, &lim);
         AtomicSave(Path("big.ini"), std::string(100, 'x'));
       },
       "Datei " + Path("big.ini") + " kann nicht erstellt werden. Die Datei ist f\xFCr das Dateisystem zu gro\xDF.",
       "Die Datei ist f\xFCr das Dateisystem zu gro\xDF."},
      {"name too long", ENAMETOOLONG, [&] { TFileHandle(Path(longName), FileMode::ReadOnly); },
       "Datei " + Path(longName) + " kann nicht ge\xF6" "ffnet werden. Der Dateiname oder der Pfad ist zu lang.",
       "Der Dateiname oder der Pfad ist zu lang."},
      {"symbolic link loop", ELOOP, [&] { TFileHandle(Path("loop1"), FileMode::ReadOnly); },
       "Datei " + Path("loop1") + " kann nicht ge\xF6" "ffnet werden. Der Pfad enth\xE4lt zu viele symbolische "
       "Verkn\xFCpfungen (oder eine Schleife).",
       "Der Pfad enth\xE4lt zu viele symbolische Verkn\xFCpfungen (oder eine Schleife)."},
      {"a file as a folder", ENOTDIR, [&] { TFileHandle(Path("a.txt/b.txt"), FileMode::ReadOnly); },
       "Datei " + Path("a.txt/b.txt") + " kann nicht ge\xF6" "ffnet werden. Ein Teil des Pfades ist kein Ordner.",
       "Ein Teil des Pfades ist kein Ordner."},
      {"a folder as a file", EISDIR, [&] { TFileHandle(Path("ro"), FileMode::ReadOnly); },
       "Datei " + Path("ro") + " kann nicht ge\xF6" "ffnet werden. Das ist ein Ordner, keine Datei.",
       "Das ist ein Ordner, keine Datei."},
      {"missing file", ENOENT, [&] { TFileHandle(Path("fehlt.txt"), FileMode::ReadOnly); },
       "Datei " + Path("fehlt.txt") + " kann nicht ge\xF6" "ffnet werden. Das System kann die angegebene Datei nicht "
       "finden.",
       "Das System kann die angegebene Datei nicht finden."},
      {"denied", EACCES, nullptr, "", "Zugriff verweigert."},
      {"quota", EDQUOT, nullptr, "", "Das Speicherkontingent auf dem Datentr\xE4ger ist ersch\xF6pft."},
      {"other file system", EXDEV, nullptr, "", "Die Datei kann nicht auf ein anderes Dateisystem verschoben werden."},
      {"input/output", EIO, nullptr, "", "Ein-/Ausgabefehler des Datentr\xE4gers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(SystemErrorReason(c.err), c.reason);
    if (!c.step) continue;
    const std::string message = MessageInChild(c.step);
    if (message == noMounts) {
      std::cerr << "no mount namespace here: " << c.cause << " checked by its reason only\n";
      continue;
    }
    EXPECT_EQ(message, c.message);
  }
  // No two causes share a wording, and every one is a German sentence.
  std::set<std::string> seen;
  for (int err : {ENOENT, ENOTDIR, EACCES, EROFS, EISDIR, EEXIST, ENOTEMPTY, ENOSPC, EDQUOT, EFBIG, ENAMETOOLONG,
                  ELOOP, EXDEV, EMFILE, EIO, ENOMEM, EBUSY, ENXIO, EAGAIN, ECONNREFUSED, ECONNRESET, ETIMEDOUT,
                  EHOSTUNREACH}) {
    const std::string reason = SystemErrorReason(err);
    EXPECT_TRUE(seen.insert(reason).second) << err << ": " << reason;
    EXPECT_TRUE(reason.ends_with('.')) << reason;
  }
  // A rare cause keeps its number.
  EXPECT_TRUE(SystemErrorReason(EREMOTEIO).starts_with("Systemfehler " + std::to_string(EREMOTEIO) + ": "))
      << SystemErrorReason(EREMOTEIO);
}

// What a killed save leaves is swept by a process started after it; files
// that only look alike, saves still running and files newer than the
// sweeping process stay.
TEST_F(Files, RemoveStaleSaveFilesTakesOnlyWhatKilledSavesLeft) {
  WriteFile("A.BR2", "old");
  // A save killed after writing its file.
  EXPECT_EQ(RunInChild([&] {
              SetSaveStepHook([](SaveStep, const std::string&) { ::kill(::getpid(), SIGKILL); });
              TAtomicFile file(Path("A.BR2"));
              file.Write("new");
              file.Commit();
              return 0;
            }),
            -1);
  std::vector<std::string> afterKill = Entries(dir_);
  ASSERT_EQ(afterKill.size(), 2u);
  const std::string leftover = afterKill[0];
  ASSERT_TRUE(leftover.starts_with(".A.BR2.")) << leftover;
  // Look-alikes of a user's, old enough.
  for (const char* name : {".A.BR2", ".A.BR2.abc", "A.BR2.abcdef", ".A.txt.abcdef", ".A.BR2.ab-def", ".A.BR2.abcdefg"})
    WriteFile(name, "user's");
  // A save still running in this process.
  TAtomicFile running(Path("B.BR2"));
  running.Write("running");
  const std::size_t before = Entries(dir_).size();
  // This process started before all of them: nothing is taken.
  EXPECT_EQ(RemoveStaleSaveFiles(dir_, "*.br2"), 0);
  EXPECT_EQ(Entries(dir_).size(), before);
  // A process started after them takes the killed save's file only.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(RunInChild([&] { return RemoveStaleSaveFiles(dir_, "*.br2"); }), 1);
  std::vector<std::string> expected = afterKill;
  expected.erase(expected.begin());
  for (const char* name : {".A.BR2", ".A.BR2.abc", "A.BR2.abcdef", ".A.txt.abcdef", ".A.BR2.ab-def", ".A.BR2.abcdefg"})
    expected.push_back(name);
  std::vector<std::string> now = Entries(dir_);
  now.erase(std::remove_if(now.begin(), now.end(), [](const std::string& n) { return n.starts_with(".B.BR2."); }),
            now.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(now, expected);
  EXPECT_EQ(ReadFile("A.BR2"), "old");
  running.Commit();
  EXPECT_EQ(ReadFile("B.BR2"), "running");
  // Another mask leaves it all.
  EXPECT_EQ(RunInChild([&] { return RemoveStaleSaveFiles(dir_, "*.ini"); }), 0);
  EXPECT_EQ(Entries(dir_).size(), now.size() + 1);
}

namespace {

// A child that saves a file and stops mid-way: after its first write it
// says so through a pipe and waits for a byte on another; then it writes
// the rest and commits (exit 0; 1 when the save fails).
class PausedSave {
public:
  PausedSave(const std::string& path, const std::string& bytes) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      int rc = 1;
      try {
        TAtomicFile file(path);
        file.Write(bytes.substr(0, bytes.size() / 2));
        char c = 'r';
        if (::write(ready_[1], &c, 1) != 1 || ::read(go_[0], &c, 1) != 1) ::_exit(2);
        file.Write(bytes.substr(bytes.size() / 2));
        file.Commit();
        rc = 0;
      } catch (...) {
      }
      ::_exit(rc);
    }
    char c = 0;
    ready = pid_ > 0 && ::read(ready_[0], &c, 1) == 1;
  }
  ~PausedSave() {
    if (pid_ > 0) Kill();
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
  }
  int Finish() {
    const char c = 'g';
    if (::write(go_[1], &c, 1) != 1) return -1;
    return Wait();
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  bool ready = false;

private:
  int Wait() {
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
};

// Waits until the clock has passed the change time of every entry of dir
// by far more than a process start time's resolution: a process started
// then counts them as older than itself.
void WaitUntilOlderThanANewProcess(const std::string& dir) {
  std::int64_t newest = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0)
      newest = std::max<std::int64_t>(newest, std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec);
  }
  const auto now = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
  };
  while (now() < newest + 50000000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::vector<std::string> TemporariesOf(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : Entries(dir))
    if (entry.starts_with("." + name + ".")) found.push_back(entry);
  return found;
}

}  // namespace

// A settings file's save killed mid-write leaves its 4 MB temporary file;
// the next process that saves the file removes it, and leaves alone the
// temporary file of a save of the same file that another process is still
// running: both live saves end well, and nothing is left beside the file.
TEST_F(Files, ASaveSweepsWhatKilledSavesOfItsFileLeftButNoRunningSave) {
  const std::string name = "BRDESIGN.INI";
  WriteFile(name, "[History]\r\nHistory1=/r/a.2Tl\r\n");
  WriteFile("OTHER.INI", "[A]\r\n");
  {
    PausedSave killed(Path(name), std::string(8 << 20, 'k'));
    ASSERT_TRUE(killed.ready);
    killed.Kill();
  }
  const std::vector<std::string> leftover = TemporariesOf(dir_, name);
  ASSERT_EQ(leftover.size(), 1u);
  // Another file's leftover is that file's to sweep.
  {
    PausedSave other(Path("OTHER.INI"), "[B]\r\n");
    ASSERT_TRUE(other.ready);
    other.Kill();
  }
  ASSERT_EQ(TemporariesOf(dir_, "OTHER.INI").size(), 1u);
  PausedSave running(Path(name), "[History]\r\nHistory1=/r/running.2Tl\r\n");
  ASSERT_TRUE(running.ready);
  std::vector<std::string> runningTemp = TemporariesOf(dir_, name);
  std::erase(runningTemp, leftover[0]);
  ASSERT_EQ(runningTemp.size(), 1u);
  // A process started after all of them saves the same file.
  WaitUntilOlderThanANewProcess(dir_);
  EXPECT_EQ(RunInChild([&] {
              AtomicSave(Path(name), "[History]\r\nHistory1=/r/second.2Tl\r\n");
              return 0;
            }),
            0);
  EXPECT_EQ(ReadFile(name), "[History]\r\nHistory1=/r/second.2Tl\r\n");
  EXPECT_EQ(TemporariesOf(dir_, name), runningTemp);
  EXPECT_EQ(TemporariesOf(dir_, "OTHER.INI").size(), 1u);
  // The save that was running ends well, after the other.
  EXPECT_EQ(running.Finish(), 0);
  EXPECT_EQ(ReadFile(name), "[History]\r\nHistory1=/r/running.2Tl\r\n");
  EXPECT_TRUE(TemporariesOf(dir_, name).empty());
}

TEST_F(Files, ReadersSeeOldOrNewContentsOnly) {
  const std::string a(5000, 'a');
  const std::string b(300, 'b');
  AtomicSave(Path("swap.ini"), a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i) AtomicSave(Path("swap.ini"), i % 2 ? a : b);
    stop = true;
  });
  int reads = 0;
  while (!stop || reads < 10) {
    const std::string s = ReadFile("swap.ini");
    ASSERT_TRUE(s == a || s == b) << "torn read of " << s.size() << " bytes";
    ++reads;
  }
  writer.join();
}

TEST_F(Files, FolderRules) {
  struct Case { const char* var; const char* value; std::function<std::string()> get; std::string expected; };
  const Case cases[] = {
      {"TELVANTO_PROGRAM_DIR", "/opt/telvanto", ProgramFolder, "/opt/telvanto/"},
      {"TELVANTO_WINDIR", "/srv/win/", WindowsFolder, "/srv/win/"},
      {"TELVANTO_SYSDIR", "/lib32", SystemFolder, "/lib32/"},
      {"TMPDIR", "/var/tmp", TempFolder, "/var/tmp/"},
  };
  for (const auto& c : cases) {
    ScopedEnv env(c.var, c.value);
    EXPECT_EQ(c.get(), c.expected) << c.var;
  }
  {
    ScopedEnv a("TELVANTO_PROGRAM_DIR", nullptr);
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(ProgramFolder(), ExtractFilePath(std::string(buf, n)));
  }
  {
    ScopedEnv a("TELVANTO_WINDIR", nullptr), b("XDG_CONFIG_HOME", "/cfg"), c("HOME", "/home/u");
    EXPECT_EQ(WindowsFolder(), "/cfg/");
  }
  {
    ScopedEnv a("TELVANTO_WINDIR", ""), b("XDG_CONFIG_HOME", nullptr), c("HOME", "/home/u");
    EXPECT_EQ(WindowsFolder(), "/home/u/.config/");
  }
  {
    ScopedEnv a("TMPDIR", nullptr);
    EXPECT_EQ(TempFolder(), "/tmp/");
  }
}

TEST_F(Files, SmallRoutines) {
  WriteFile("a.txt", "12345");
  EXPECT_TRUE(FileExists(Path("A.TXT")));
  EXPECT_FALSE(FileExists(Path("b.txt")));
  EXPECT_FALSE(FileExists(dir_));
  EXPECT_TRUE(DirectoryExists(dir_));
  EXPECT_EQ(FileSize(Path("a.txt")), 5);
  EXPECT_EQ(FileSize(Path("b.txt")), -1);
  EXPECT_NEAR(FileDateTime(Path("a.txt")), Now(), 5.0 / 86400);
  EXPECT_EQ(FileDateTime(Path("b.txt")), 0);

  EXPECT_TRUE(CopyFile(Path("a.txt"), Path("a.txt.bak")));
  EXPECT_EQ(ReadFile("a.txt.bak"), "12345");
  EXPECT_FALSE(CopyFile(Path("a.txt"), Path("a.txt.bak"), true));
  EXPECT_FALSE(CopyFile(Path("b.txt"), Path("c.txt")));
  EXPECT_FALSE(FileExists(Path("c.txt")));

  EXPECT_FALSE(RenameFile(Path("a.txt"), Path("a.txt.bak")));  // no replacing
  EXPECT_TRUE(RenameFile(Path("a.txt"), Path("A.Txt")));       // a change of case only
  EXPECT_EQ(FindFiles(dir_, "a.txt"), std::vector<std::string>{"A.Txt"});
  {
    TFileHandle held(Path("a.txt.bak"), FileMode::ReadWrite);
    EXPECT_FALSE(DeleteFile(Path("a.txt.bak")));  // in use
  }
  EXPECT_TRUE(DeleteFile(Path("a.txt.bak")));
  EXPECT_FALSE(DeleteFile(Path("a.txt.bak")));

  EXPECT_TRUE(ForceDirectories(Path("x/y/z")));
  EXPECT_TRUE(DirectoryExists(Path("X/Y/Z")));
  EXPECT_TRUE(ForceDirectories(Path("x/y/z/")));

  const std::string tmp = CreateTempFile("BRP", dir_);
  EXPECT_EQ(ExtractFileName(tmp).rfind("BRP", 0), 0u);
  EXPECT_TRUE(FileExists(tmp));

  struct Case { const char* path; const char* dir; const char* name; const char* ext; const char* changed; };
  const Case cases[] = {
      {"C:\\Data\\PhoneBook.tlk", "C:\\Data\\", "PhoneBook.tlk", ".tlk", "C:\\Data\\PhoneBook.bak"},
      {"/a/b.c/d", "/a/b.c/", "d", "", "/a/b.c/d.bak"},
      {"name", "", "name", "", "name.bak"},
      {"x.tar.gz", "", "x.tar.gz", ".gz", "x.tar.bak"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.dir);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    EXPECT_EQ(ChangeFileExt(c.path, ".bak"), c.changed);
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\a\\"), "C:\\a\\");
}
