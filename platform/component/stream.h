#pragma once
// Byte streams in the platform's classic shape: Read/Write move as many bytes
// as they can and answer the count; ReadBuffer/WriteBuffer move all or raise
// EReadError/EWriteError. Positions and sizes are 64-bit.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exception.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

// File open modes and share modes, combined with "|" as on the platform.
constexpr unsigned fmCreate = 0xFFFF;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t size);
  std::int64_t Remaining() { return Size() - Position(); }

  void ReadBuffer(void* buffer, std::int64_t count);         // EReadError when short
  void WriteBuffer(const void* buffer, std::int64_t count);  // EWriteError when short
  // Copies count bytes from source (count 0: all of source from its start).
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  // Convenience for byte strings (cp1252 text, binary data).
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
  std::string ReadString(std::int64_t count);  // exactly count bytes or EReadError
};

// Growable in-memory stream.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(const std::string& bytes)
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data()),
              reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()) {}

  // Final: the component reader takes the bytes directly (below), so a
  // memory stream reads the same whatever it is derived into.
  std::int64_t Read(void* buffer, std::int64_t count) final;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) final;
  std::int64_t Size() final { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;

  // ReadBuffer without a virtual call, for readers that take a value at a
  // time; a short read goes the general way (its position and its error).
  void ReadDirect(void* buffer, std::int64_t count) {
    if (count > 0 && pos_ >= 0 && count <= Size() - pos_) {
      std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(count));
      pos_ += count;
    } else {
      ReadBuffer(buffer, count);
    }
  }
  // The byte at the position, -1 at the end.
  int PeekByte() const {
    return pos_ >= 0 && pos_ < static_cast<std::int64_t>(data_.size()) ? data_[static_cast<std::size_t>(pos_)] : -1;
  }
  std::int64_t CurrentPosition() const { return pos_; }

  void Clear();
  // Reserves room for a stream of that size (never shrinks, never changes Size).
  void SetCapacity(std::int64_t capacity);
  const std::uint8_t* Memory() const { return data_.data(); }
  // A byte copy (pointer range, so that it is one block copy).
  std::string DataString() const { return std::string(reinterpret_cast<const char*>(data_.data()), data_.size()); }
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

private:
  std::vector<std::uint8_t> data_;
  std::int64_t pos_ = 0;
};

// Stream over a string value (a memory stream that starts with its content).
class TStringStream : public TMemoryStream {
public:
  explicit TStringStream(const std::string& bytes = {}) : TMemoryStream(bytes) {}
};

// A file. Share modes are open-file-description locks: fmShareExclusive and
// fmShareDenyWrite take a lock that conflicts with writers (and, for
// exclusive, readers) of other openers; a conflict raises EFOpenError.
class TFileStream : public TStream {
public:
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

private:
  std::string fileName_;
  int fd_ = -1;
};
