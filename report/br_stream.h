#pragma once
// The byte stream of a page store: in memory up to a limit, then moved
// (once) into a temporary file "BRP......" in the temporary folder, whose
// name is removed as soon as it is open: the space goes with the stream or
// the process, whichever ends first. A stream opened on a stored file reads
// it shared and never deletes it. Every call runs under the stream's own
// lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files.h"

class TBRStream {
public:
  static std::unique_ptr<TBRStream> ConstructInMemory(std::int32_t memoryLimit);
  static std::unique_ptr<TBRStream> ConstructOnFile(const std::string& fileName);
  ~TBRStream();
  TBRStream(const TBRStream&) = delete;
  TBRStream& operator=(const TBRStream&) = delete;

  // Reads up to n bytes; returns how many were read.
  std::size_t Read(void* buffer, std::size_t n);
  // Reads exactly n bytes or raises EReadError.
  void ReadBuffer(void* buffer, std::size_t n);
  void Write(const void* buffer, std::size_t n);
  std::int64_t Seek(std::int64_t offset, int whence);
  std::int64_t Position();
  std::int64_t Size();
  // Copies the whole content from position 0 in chunks of 10240 bytes.
  void SaveToStream(const std::function<void(const char*, std::size_t)>& sink);

  bool InMemory();
  // The name the temporary file had, once the content moved there (for
  // messages: the name is gone from the folder); empty otherwise.
  std::string TempFileName();
  // The file read from or moved to, for messages ("" while in memory).
  std::string FileName();
  bool ReadOnly() const { return readOnly_; }

private:
  TBRStream() = default;
  void MoveToFile();

  std::mutex lock_;
  bool inMemory_ = true;
  bool readOnly_ = false;
  std::string memory_;
  std::int64_t position_ = 0;
  std::int32_t memoryLimit_ = 250000;
  platform::TFileHandle file_;
  std::string fileName_;
  std::string tempName_;
};
