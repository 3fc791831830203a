#include "capi/capi_functions.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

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

// libcapi20 answers the installed, profile and information queries over one
// connection shared by the whole process, and keeps its table of
// applications without locks: these calls are made one at a time.
std::mutex& AdminLock() {
  static std::mutex m;
  return m;
}

// A registration that hangs in the library (a peer that accepts and never
// answers) holds the lock for as long as it hangs: nobody else waits for it
// longer than this, and a query then fails as the library's own would.
constexpr auto kAdminWait = std::chrono::seconds(2);
constexpr unsigned kBusy = 0x1008;  // CAPI's "OS resource error"

// Takes the lock within kAdminWait. Polls: the timed wait of
// std::timed_mutex (pthread_mutex_clocklock) is invisible to this tool
// chain's thread checker, which then takes the unlock for a fault and misses
// the order the lock gives; and a lock made of a condition variable would
// keep the process from ending while a thread waits behind a hanging
// registration (destroying a condition variable waits for its waiters).
bool LockWithin(std::unique_lock<std::mutex>& lock) {
  const auto end = std::chrono::steady_clock::now() + kAdminWait;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

template <class Fn>
auto AdminCall(Fn&& fn, decltype(fn()) busy) {
  std::unique_lock lock(AdminLock(), std::defer_lock);
  if (!LockWithin(lock)) return busy;
  return fn();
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
  // Each entry point keeps the library loaded.
  f->IsInstalled = [lib, installed] { return AdminCall([&] { return installed(); }, kInstalledNoAnswer); };
  // Releases the library refused while its peer was gone are made again
  // before the next registration, once CAPI is there again.
  auto pending = std::make_shared<TPendingReleases>(rel, fileno ? TPendingReleases::FileNoFn(fileno)
                                                                : TPendingReleases::FileNoFn());
  f->Register = [lib, reg, pending](unsigned a, unsigned b, unsigned c, unsigned* id) {
    // Made on a thread of its own by the caller, which waits only so long.
    std::lock_guard lock(AdminLock());
    pending->Retry();
    return reg(a, b, c, id);
  };
  f->Release = [lib, pending](unsigned id) {
    std::unique_lock lock(AdminLock(), std::defer_lock);
    if (LockWithin(lock)) return pending->Release(id);
    // Behind a hanging registration: released once that comes back, so that
    // the id is not lost from the library's table, without holding the caller.
    std::thread([lib, pending, id] {
      std::lock_guard later(AdminLock());
      pending->Release(id);
    }).detach();
    return 0u;
  };
  f->PutMessage = [lib, put](unsigned id, unsigned char* m) { return put(id, m); };
  f->GetMessage = [lib, get](unsigned id, unsigned char** m) { return get(id, m); };
  f->WaitForMessage = [lib, wait](unsigned id, unsigned ms) {
    struct timeval tv {};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return wait(id, &tv);
  };
  if (fileno) f->FileNo = [lib, fileno](unsigned id) { return fileno(id); };
  if (profile)
    f->GetProfile = [lib, profile](unsigned c, unsigned char* b) { return AdminCall([&] { return profile(c, b); }, kBusy); };
  using Info = unsigned char*;
  if (manu)
    f->GetManufacturer = [lib, manu](unsigned c, unsigned char* b) { return AdminCall([&] { return manu(c, b); }, Info{}); };
  if (version)
    f->GetVersion = [lib, version](unsigned c, unsigned char* b) { return AdminCall([&] { return version(c, b); }, Info{}); };
  if (serial)
    f->GetSerialNumber = [lib, serial](unsigned c, unsigned char* b) {
      return AdminCall([&] { return serial(c, b); }, Info{});
    };
  return f;
}

}  // namespace capi
