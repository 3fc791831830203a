#pragma once
// The entry points of the CAPI 2.0 library, bound at run time from
// libcapi20.so.3 or injected by a test.
//
// libcapi20 is not thread-safe: its remote module shares one connection and
// static results between the applications of a process, and reconnects from
// inside its calls. A loaded library's calls are therefore made one at a
// time, under one lock for the whole process, and none is made to wait for a
// message inside it: that wait is a poll of the application's descriptor,
// outside. As the process ends, the library's own clean-up runs once the
// call inside it (if any) has come back.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace capi {

// IsInstalled's answer when a registration that hangs in the library (a
// peer that takes the connection and never answers) keeps the question
// from being asked: CAPI is there, it does not answer. Not a CAPI value.
inline constexpr unsigned kInstalledNoAnswer = 0x6005;
// What a message call answers when another call keeps the library (one that
// waits for its peer) beyond the lock's bound: CAPI's "message not accepted
// because of an internal busy condition". Nothing was fetched or put.
inline constexpr unsigned kLibraryBusy = 0x1107;
// CAPI's "queue is empty": no message came.
inline constexpr unsigned kQueueEmpty = 0x1104;

struct CapiFunctions {
  // 0 when CAPI is there; kInstalledNoAnswer, or the library's error.
  std::function<unsigned()> IsInstalled;
  std::function<unsigned(unsigned maxLogicalConnection, unsigned maxBDataBlocks, unsigned maxBDataLen,
                         unsigned* applId)>
      Register;
  std::function<unsigned(unsigned applId)> Release;
  std::function<unsigned(unsigned applId, unsigned char* msg)> PutMessage;
  // Fetches the next message without waiting; the buffer belongs to the
  // library and stays valid until the next fetch (a DATA_B3_IND's data until
  // its response).
  std::function<unsigned(unsigned applId, unsigned char** msg)> GetMessage;
  // Waits at most timeoutMs for a message, outside the library; 0 when one
  // is there (or the connection ended), kQueueEmpty when none came, kLibraryBusy
  // when the library could not be asked for its descriptor.
  std::function<unsigned(unsigned applId, unsigned timeoutMs)> WaitForMessage;
  // The file descriptor that becomes readable when a message is there (or
  // the connection to CAPI ends); may be empty, or give -1.
  std::function<int(unsigned applId)> FileNo;
  std::function<unsigned(unsigned controller, unsigned char* buf64)> GetProfile;  // may be empty
  std::function<unsigned char*(unsigned controller, unsigned char* buf64)> GetManufacturer;
  std::function<unsigned char*(unsigned controller, unsigned char* buf)> GetVersion;
  std::function<unsigned char*(unsigned controller, unsigned char* buf)> GetSerialNumber;
};

using CapiBinding = std::shared_ptr<const CapiFunctions>;

// Where the library is looked for: a name with a path part is taken as it
// is when the file exists; a bare name is looked for in the program's
// folder, then the current folder. Empty when not found there (the loader
// then tries the system's library path).
std::string FindDllPath(const std::string& FileName);

// While it lives, a wait of this thread for the library's lock ends as soon
// as stop is set (a CAPI thread that is to end does not wait behind another
// thread's call).
class TLockWaitStop {
public:
  explicit TLockWaitStop(const std::atomic<bool>& stop);
  ~TLockWaitStop();
  TLockWaitStop(const TLockWaitStop&) = delete;
  TLockWaitStop& operator=(const TLockWaitStop&) = delete;

private:
  const std::atomic<bool>* previous_;
};

// The library's file name ("libcapi20.so.3" unless a test changes it).
std::string CapiLibraryName();
void SetCapiLibraryName(const std::string& name);

// Loads the library and binds its entry points; nullptr when it is missing
// or lacks one of the required ones. Every binding holds its own reference
// to the library; the bindings of one library share its lock and the
// releases it refused.
CapiBinding LoadCapiLibrary(const std::string& fileName);

}  // namespace capi
