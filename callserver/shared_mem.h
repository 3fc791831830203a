#pragma once
// The "TELVANTO" instance block and the per-number call claim.
//
// The block keeps its 1024-byte layout of 12-byte records {AppHandle,
// Process, Alive}, but lives in a file of the user's runtime folder, and a
// record counts as in use only while its owner holds an open-file-description
// lock on the record's bytes. The kernel drops such locks when the process
// ends, however it ends, so a crashed instance never blocks the next start.
// Claims of an incoming call work the same way, one lock file per number.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace callserver {

TELVANTO_EXCEPTION(ESharedMemError, Exception);

// $XDG_RUNTIME_DIR/telvanto/, else <temp>/telvanto-<uid>/; created on use.
std::string RuntimeFolder();

struct TInstanceRecord {
  std::uint32_t AppHandle = 0;
  std::uint32_t Process = 0;
  std::uint32_t Alive = 0;
};

}  // namespace callserver

class TSharedMem {
public:
  static constexpr int kRecordSize = 12;
  static constexpr int kRecordCount = 85;

  // Creates or opens the block and maps it whole. Raises ESharedMemError
  // "Error creating shared memory %s (%d)".
  TSharedMem(std::string name, int size);
  ~TSharedMem();
  TSharedMem(const TSharedMem&) = delete;
  TSharedMem& operator=(const TSharedMem&) = delete;

  const std::string& Name() const { return name_; }
  int Size() const { return size_; }
  bool Created() const { return created_; }
  unsigned char* View() const { return view_; }

  // Takes record index for this object (false when another holder has it).
  bool TryClaimRecord(int index);
  void ReleaseRecord(int index);
  callserver::TInstanceRecord ReadRecord(int index) const;
  void WriteRecord(int index, const callserver::TInstanceRecord& record);

private:
  std::string name_;
  int size_;
  bool created_ = false;
  int fd_ = -1;
  unsigned char* view_ = nullptr;
};

namespace callserver {

// The claim of an incoming call from one calling number: at most one holder
// among all processes; released by Release, the destructor or the end of
// the process.
class TClaimLock {
public:
  // "Telvanto" + number names the claim.
  explicit TClaimLock(const std::string& callingNumber);
  ~TClaimLock();
  TClaimLock(const TClaimLock&) = delete;
  TClaimLock& operator=(const TClaimLock&) = delete;
  bool TryClaim();
  void Release();
  bool Held() const { return held_; }

private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace callserver
