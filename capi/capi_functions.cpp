#include "capi/capi_functions.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "capi/library_lock.h"
#include "capi/pending_releases.h"

namespace capi {
namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::mutex g_nameMutex;

// One loaded library: the lock its calls are made under, and the releases
// it refused (its table of applications is the process's, whichever binding
// registered them). The refused releases' lock is taken under the library's
// lock, never the other way round.
struct TLibrary {
  TLibraryLock lock;
  std::shared_ptr<TPendingReleases> pending;
};

using TWait = TLibraryLock::TWait;

struct TLibraries {
  std::mutex mutex;
  std::map<void*, std::shared_ptr<TLibrary>> byHandle;
};

TLibraries& Libraries() {
  static TLibraries libraries;
  return libraries;
}

// Run as the process ends, before the libraries' own clean-up (which closes
// libcapi20's connection to its peer): a call still inside a library is let
// finish, and none is made after. A call CAPI left unanswered, or one its
// caller gave up on (the program is asked to end), is not waited for: it
// may never come back. The library's clean-up would then close the
// connection under it, so the process ends here with its status, without
// that clean-up (the system closes the connection as the process goes).
void KeepCallsOutAtExit(int status, void*) {
  TLibraryLock::KeepCallsOut();
  bool callInside = false;
  {
    TLibraries& libraries = Libraries();
    std::lock_guard guard(libraries.mutex);
    for (const auto& [handle, library] : libraries.byHandle)
      if (!library->lock.LetCallInsideFinish()) callInside = true;
  }
  if (callInside) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
}

// The library behind a handle. dlopen gives one handle per library, and
// RTLD_NODELETE keeps it loaded for the process: an entry never comes to
// another library.
std::shared_ptr<TLibrary> LibraryOf(void* handle, TPendingReleases::ReleaseFn release,
                                    TPendingReleases::FileNoFn fileno) {
  TLibraries& libraries = Libraries();
  // Registered after the table was made, so run before it goes.
  static const bool keptOut = ::on_exit(KeepCallsOutAtExit, nullptr) == 0;
  (void)keptOut;
  std::lock_guard guard(libraries.mutex);
  std::shared_ptr<TLibrary>& library = libraries.byHandle[handle];
  if (!library) {
    library = std::make_shared<TLibrary>();
    library->pending = std::make_shared<TPendingReleases>(std::move(release), std::move(fileno));
  }
  return library;
}

// What the library's wait would answer, found without it: its wait is a
// select on the descriptor, readable being a message or the connection's
// end.
unsigned WaitReadable(int fd, unsigned timeoutMs) {
  using namespace std::chrono;
  const auto end = steady_clock::now() + milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
    const int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    if (n > 0) return (p.revents & POLLNVAL) ? kMessageOsResourceError : 0u;
    if (n == 0) return kQueueEmpty;
    if (errno != EINTR) return kMessageOsResourceError;
  }
}

std::string g_libraryName = "libcapi20.so.3";

// The handle is closed when the last binding that uses it goes.
struct LibraryHandle {
  void* handle = nullptr;
  ~LibraryHandle() {
    if (handle) ::dlclose(handle);
  }
};

template <class F>
F* Symbol(void* handle, const char* name) {
  return reinterpret_cast<F*>(::dlsym(handle, name));
}

}  // namespace

std::string FindDllPath(const std::string& FileName) {
  if (FileName.find('/') != std::string::npos) return FileExists(FileName) ? FileName : std::string();
  for (const std::string& folder : {ProgramFolder(), CurrentFolder()}) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + FileName;
    if (FileExists(path)) return path;
  }
  return {};
}

std::string CapiLibraryName() {
  std::lock_guard lock(g_nameMutex);
  return g_libraryName;
}

void SetCapiLibraryName(const std::string& name) {
  std::lock_guard lock(g_nameMutex);
  g_libraryName = name;
}

CapiBinding LoadCapiLibrary(const std::string& fileName) {
  std::string path = FindDllPath(fileName);
  if (path.empty()) {
    if (fileName.find('/') != std::string::npos) return nullptr;
    path = fileName;  // the system's library path
  }
  // NODELETE: libcapi20 loads its own transport modules and keeps state
  // that must outlive a component that lets go of it.
  // A connection to a remote CAPI that ends under a write must give an
  // error, not end the process.
  static const bool pipeIgnored = [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    ::sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGPIPE, &sa, nullptr) == 0;
  }();
  (void)pipeIgnored;
  auto lib = std::make_shared<LibraryHandle>();
  lib->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib->handle) return nullptr;

  using RegisterFn = unsigned(unsigned, unsigned, unsigned, unsigned*);
  using ReleaseFn = unsigned(unsigned);
  using PutFn = unsigned(unsigned, unsigned char*);
  using GetFn = unsigned(unsigned, unsigned char**);
  using WaitFn = unsigned(unsigned, struct timeval*);
  using ProfileFn = unsigned(unsigned, unsigned char*);
  using InfoFn = unsigned char*(unsigned, unsigned char*);
  using InstalledFn = unsigned();
  using FileNoFn = int(unsigned);

  auto* installed = Symbol<InstalledFn>(lib->handle, "capi20_isinstalled");
  auto* reg = Symbol<RegisterFn>(lib->handle, "capi20_register");
  auto* rel = Symbol<ReleaseFn>(lib->handle, "capi20_release");
  auto* put = Symbol<PutFn>(lib->handle, "capi20_put_message");
  auto* get = Symbol<GetFn>(lib->handle, "capi20_get_message");
  auto* wait = Symbol<WaitFn>(lib->handle, "capi20_waitformessage");
  auto* profile = Symbol<ProfileFn>(lib->handle, "capi20_get_profile");
  auto* manu = Symbol<InfoFn>(lib->handle, "capi20_get_manufacturer");
  auto* version = Symbol<InfoFn>(lib->handle, "capi20_get_version");
  auto* serial = Symbol<InfoFn>(lib->handle, "capi20_get_serial_number");
  auto* fileno = Symbol<FileNoFn>(lib->handle, "capi20_fileno");
  if (!installed || !reg || !rel || !put || !get || !wait) return nullptr;

  auto f = std::make_shared<CapiFunctions>();
  // Releases the library refused while its peer was gone are made again
  // before the next registration, once CAPI is there again.
  const auto library =
      LibraryOf(lib->handle, rel, fileno ? TPendingReleases::FileNoFn(fileno) : TPendingReleases::FileNoFn());
  // Each entry point keeps the library loaded, and is made under its lock
  // (library_lock.h) with the answer it gives when it cannot be made.
  f->IsInstalled = [lib, library, installed] {
    return library->lock.Make(TWait::kBounded, installed).value_or(unsigned{ceNoAnswer});
  };
  f->Register = [lib, library, reg](unsigned a, unsigned b, unsigned c, unsigned* id) {
    return library->lock
        .Make(TWait::kUntilFree,
              [&] {
                library->pending->Retry();
                return reg(a, b, c, id);
              })
        .value_or(kRegisterBusy);
  };
  f->Release = [lib, library](unsigned id) {
    const auto release = [library, id] { return library->pending->Release(id); };
    if (const auto made = library->lock.Make(TWait::kBounded, release)) return *made;
    if (TLibraryLock::CallsKeptOut()) return kMessageBusy;  // the library lets go of everything as it ends
    // Behind a call that keeps the library: made late, once that is back,
    // without holding the caller (library_lock.h).
    try {
      std::thread([lib, library, release] { library->lock.Make(TWait::kUntilFree, release); }).detach();
    } catch (const std::system_error&) {
      return kMessageOsResourceError;  // no thread to make it late on: not made
    }
    return 0u;
  };
  f->PutMessage = [lib, library, put](unsigned id, unsigned char* m) {
    return library->lock.Make(TWait::kBounded, [&] { return put(id, m); }).value_or(kMessageBusy);
  };
  // Made only once the descriptor is readable: the remote module reads
  // without waiting for data to be there.
  f->GetMessage = [lib, library, get](unsigned id, unsigned char** m) {
    return library->lock.Make(TWait::kBounded, [&] { return get(id, m); }).value_or(kMessageBusy);
  };
  f->WaitForMessage = [lib, library, wait, fileno](unsigned id, unsigned ms) -> unsigned {
    if (fileno) {
      const auto fd = library->lock.Make(TWait::kBounded, [&] { return fileno(id); });
      if (!fd) return kMessageBusy;
      if (*fd >= 0) return WaitReadable(*fd, ms);
    }
    // Nothing to wait on outside: asked without a wait, in steps, the lock
    // free between them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const unsigned r = library->lock
                             .Make(TWait::kBounded,
                                   [&] {
                                     struct timeval none {};
                                     return wait(id, &none);
                                   })
                             .value_or(kMessageBusy);
      if (r != kQueueEmpty || std::chrono::steady_clock::now() >= end) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  if (fileno)
    f->FileNo = [lib, library, fileno](unsigned id) {
      return library->lock.Make(TWait::kBounded, [&] { return fileno(id); }).value_or(-1);
    };
  if (profile)
    f->GetProfile = [lib, library, profile](unsigned c, unsigned char* b) {
      return library->lock.Make(TWait::kBounded, [&] { return profile(c, b); }).value_or(kMessageBusy);
    };
  // An information query: buf, or nullptr.
  const auto info = [lib, library](InfoFn* query) -> std::function<unsigned char*(unsigned, unsigned char*)> {
    if (!query) return {};
    return [lib, library, query](unsigned c, unsigned char* b) {
      return library->lock.Make(TWait::kBounded, [&] { return query(c, b); }).value_or(nullptr);
    };
  };
  f->GetManufacturer = info(manu);
  f->GetVersion = info(version);
  f->GetSerialNumber = info(serial);
  return f;
}

}  // namespace capi
