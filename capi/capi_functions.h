#pragma once
// The entry points of the CAPI 2.0 library, bound at run time from
// libcapi20.so.3 or injected by a test.
//
// libcapi20 is not thread-safe: its remote module shares one connection and
// static results between the applications of a process, and reconnects from
// inside its calls. A loaded library's calls are therefore made one at a
// time, under the library's lock (library_lock.h), and none is made to wait
// for a message inside it: that wait is a poll of the application's
// descriptor, outside. A call that cannot be made (the lock not had within
// its bound, or the process ends) does nothing and answers what its entry
// point says below. As the process ends, a call inside the library is let
// come back before the library's own clean-up runs; one CAPI left
// unanswered, or one its caller gave up on, is not waited for, and the
// process then ends without that clean-up.

#include <functional>
#include <memory>
#include <string>

#include "capi/capi_info.h"

namespace capi {

struct CapiFunctions {
  // 0 when CAPI is there, or the library's error. Not made: ceNoAnswer (a
  // call CAPI left unanswered keeps the library: CAPI is there and does not
  // answer).
  std::function<unsigned()> IsInstalled;
  // Waits for the library without bound (library_lock.h says why); first
  // releases again what the library refused. Not made (only as the process
  // ends): kRegisterBusy.
  std::function<unsigned(unsigned maxLogicalConnection, unsigned maxBDataBlocks, unsigned maxBDataLen,
                         unsigned* applId)>
      Register;
  // The library's answer. Not made now: made late, once the call that keeps
  // the library is back, and 0 (kMessageOsResourceError when no thread can
  // be had for it); as the process ends kMessageBusy (the library then lets
  // go of everything).
  std::function<unsigned(unsigned applId)> Release;
  // Not made: kMessageBusy, nothing put.
  std::function<unsigned(unsigned applId, unsigned char* msg)> PutMessage;
  // Fetches the next message without waiting; the buffer belongs to the
  // library and stays valid until the next fetch (a DATA_B3_IND's data until
  // its response). Not made: kMessageBusy, nothing fetched.
  std::function<unsigned(unsigned applId, unsigned char** msg)> GetMessage;
  // Waits at most timeoutMs for a message, outside the library; 0 when one
  // is there (or the connection ended), kQueueEmpty when none came. Not
  // made (the library could not be asked): kMessageBusy.
  std::function<unsigned(unsigned applId, unsigned timeoutMs)> WaitForMessage;
  // The file descriptor that becomes readable when a message is there (or
  // the connection to CAPI ends); may be empty. -1 when there is none, and
  // when not made.
  std::function<int(unsigned applId)> FileNo;
  // May be empty. Not made: kMessageBusy.
  std::function<unsigned(unsigned controller, unsigned char* buf64)> GetProfile;
  // The information queries (may be empty): buf, or nullptr on failure and
  // when not made.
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

// The library's file name ("libcapi20.so.3" unless a test changes it).
std::string CapiLibraryName();
void SetCapiLibraryName(const std::string& name);

// Loads the library and binds its entry points; nullptr when it is missing
// or lacks one of the required ones. Every binding holds its own reference
// to the library; the bindings of one library share its lock and the
// releases it refused.
CapiBinding LoadCapiLibrary(const std::string& fileName);

}  // namespace capi
