// A program that prints on the virtual printer the way a report does, for
// the tests that need a process of its own: two programs printing into one
// folder, or a print under a file-size limit, on a full or read-only file
// system, or without the right to write.
//
//   print_job_child FOLDER COUNT PAGES [OPTION...]
//     --fsize BYTES   the file-size limit (a write beyond it fails)
//     --tmpfs KB      a file system of that size on FOLDER, in a mount
//                     namespace of this process alone (exit 77 where the
//                     system allows none)
//     --read-only     ... mounted read-only
//     --leave BYTES   ... filled up until no more than BYTES are free
//     --as-nobody     runs as the user nobody when started as root
//     --name NAME     the document's name (UTF-8), else "Anrufliste"
//
// Each job is named after the document. Lines on standard output (UTF-8):
// "OK <pdf>" per print, "FAIL <message>" for the first failed one (as the
// user reads it), then "LEFT <name>" for each entry the folder holds. Exit 0
// when every print succeeded, 1 when one failed.
#include <QColor>
#include <QGuiApplication>
#include <QPainter>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/printing/print_job.h"
#include "platform/printing/print_output.h"
#include "platform/exception.h"
#include "platform/process_signals.h"
#include "virtual_printer_environment.h"

namespace {

constexpr int kSkip = 77;

bool MountTmpfs(const std::string& folder, long kb, bool readOnly) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Mounts made here stay in this process's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(kb) + "k";
  return ::mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

// Fills the file system of folder until at most `leave` bytes are free.
bool FillUp(const std::string& folder, long leave) {
  const std::string filler = folder + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(4096, 'x');
  for (;;) {
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) break;
    if (static_cast<long>(fs.f_bavail * fs.f_frsize) <= leave) break;
    if (::write(fd, block.data(), block.size()) <= 0) break;
  }
  return ::close(fd) == 0;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Pages of shapes only (no font to embed): a few hundred bytes each.
void PrintOne(int pages) {
  printing::TPrintJob job;
  job.Begin();
  for (int page = 0; page < pages; ++page) {
    if (page > 0) job.NewPage();
    QPainter& p = job.Painter();
    for (int i = 0; i < 8; ++i)
      p.fillRect(200 + 300 * i, 200 + 150 * page % 3000, 250, 250, QColor::fromHsv((page * 37 + i * 45) % 360, 200, 200));
    p.drawLine(0, 0, 1000 + page, 2000);
  }
  job.End();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FOLDER COUNT PAGES [--fsize BYTES] [--tmpfs KB [--read-only] [--leave BYTES]] [--as-nobody] [--name NAME]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int pages = std::atoi(argv[3]);
  long fsize = 0, tmpfsKb = 0, leave = -1;
  bool readOnly = false, asNobody = false;
  std::string name = "Anrufliste";
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fsize" && i + 1 < argc) fsize = std::atol(argv[++i]);
    else if (arg == "--tmpfs" && i + 1 < argc) tmpfsKb = std::atol(argv[++i]);
    else if (arg == "--leave" && i + 1 < argc) leave = std::atol(argv[++i]);
    else if (arg == "--read-only") readOnly = true;
    else if (arg == "--as-nobody") asNobody = true;
    else if (arg == "--name" && i + 1 < argc) name = argv[++i];
    else return 2;
  }
  if (tmpfsKb > 0 && !MountTmpfs(folder, tmpfsKb, readOnly)) {
    std::printf("SKIP no file system of its own: %s\n", std::strerror(errno));
    return kSkip;
  }
  if (leave >= 0 && !FillUp(folder, leave)) return 3;

  testsupport::UseOnlyTheVirtualPrinter(folder);
  const auto app = testsupport::MakeGuiApplication("print_job_child");
  if (asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
  // The folder's own rights must be what refuses nobody, not a folder above
  // it that nobody cannot pass.
  if (asNobody && ::access(folder.c_str(), R_OK | X_OK) != 0) {
    std::printf("SETUP %s out of reach: %s\n", folder.c_str(), std::strerror(errno));
    return 3;
  }
  if (fsize > 0) {
    platform::IgnoreFileSizeSignal();
    const rlimit limit{static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  }

  int status = 0;
  for (int n = 0; n < count && status == 0; ++n) {
    printing::TPrintOutput output(name);
    try {
      PrintOne(pages);
      for (const std::string& file : output.Files()) std::printf("OK %s\n", file.c_str());
    } catch (const std::exception& e) {
      std::printf("FAIL %s\n", ExceptionTextUtf8(e).c_str());
      for (const std::string& file : output.Files()) std::printf("NOTED %s\n", file.c_str());
      status = 1;
    }
  }
  for (const std::string& name : Entries(folder)) std::printf("LEFT %s\n", name.c_str());
  return status;
}
