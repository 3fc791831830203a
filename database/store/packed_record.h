#pragma once
// Packed record: u16 N, N u16 end offsets (from the record's start), then
// the field bytes. A field of zero or negative length is empty (null).
// Texts end with one zero byte; numbers are little-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/store/byte_order.h"
#include "database/store/item_address.h"

using GdfPackedRecord = std::uint8_t;  // records are addressed by their first byte

// Random access by field index.
std::uint16_t PackedFieldCount(const GdfPackedRecord* record);
// Pointer and length of field i; false when i >= N or the field is empty.
bool PackedField(const GdfPackedRecord* record, int index, const std::uint8_t*& data, int& length);
std::string PackedFieldText(const GdfPackedRecord* record, int index, const std::string& def = {});
std::string PackedFieldBytes(const GdfPackedRecord* record, int index);
std::size_t PackedRecordSize(const GdfPackedRecord* record);
// Writes field i; fields are written in ascending order (field i starts at
// the end of field i - 1). Returns the record's new size.
std::size_t PackedSetField(GdfPackedRecord* record, int index, const void* data, int length);
std::size_t PackedSetText(GdfPackedRecord* record, int index, std::string_view text);

// Reads the fields one after the other; each read returns its default when
// the field is empty or the record has fewer fields.
class TPackedRecordReader {
public:
  void Start(const GdfPackedRecord* record);
  std::string ReadText(const std::string& def = {});
  std::uint8_t ReadByte(std::uint8_t def = 0);
  std::int32_t ReadInt32(std::int32_t def = 0);
  std::int64_t ReadInt64(std::int64_t def = 0);  // also date-time values
  GdfItemAddress ReadAddress(const GdfItemAddress& def = NilItemAddress);
  bool ReadRaw(const std::uint8_t*& data, int& length);
  int Index() const noexcept { return index_; }

private:
  bool Next(const std::uint8_t*& data, int& length);
  const GdfPackedRecord* record_ = nullptr;
  int index_ = 0;
};

// Appends the fields one after the other into a caller's buffer. Writing
// past capacity is an internal error.
class TPackedRecordWriter {
public:
  void Start(GdfPackedRecord* buffer, int fieldCount, std::size_t capacity = SIZE_MAX);
  void WriteText(std::string_view text);
  void WriteBytes(const void* data, int length);
  void WriteByte(std::uint8_t value);
  void WriteInt32(std::int32_t value);
  void WriteInt64(std::int64_t value);
  void WriteAddress(const GdfItemAddress& address);
  // Closes the fields before index as empty.
  void SkipTo(int index);
  // Appends length bytes as one field and returns them for the caller to fill.
  std::uint8_t* Reserve(int length);
  // Closes all remaining fields as empty; returns the record's size.
  std::size_t Finish();
  std::size_t Position() const noexcept { return pos_; }

private:
  void CloseField();
  GdfPackedRecord* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  int count_ = 0;
  int index_ = 0;
  std::size_t pos_ = 0;
};

namespace database {

// Checks a packed record that may extend over at most avail bytes: the
// count and every end offset lie inside. Damaged records are not read.
bool PackedRecordFits(const std::uint8_t* record, std::size_t avail);
// Field i of a record that may extend over at most avail bytes; false when
// absent or empty. Only what this field's bytes need is checked: the offset
// table and the field lie within the record (scans read every field of
// every record this way, hence inline).
inline bool CheckedPackedField(const std::uint8_t* record, std::size_t avail, int index, const std::uint8_t*& data,
                               int& length) {
  if (!record || avail < 2) return false;
  const int n = GetU16(record);
  if (2 + 2 * static_cast<std::size_t>(n) > avail) return false;
  if (index < 0 || index >= n) return false;
  const int start = index == 0 ? 2 + 2 * n : GetU16(record + 2 + 2 * (index - 1));
  const int end = GetU16(record + 2 + 2 * index);
  if (end - start <= 0 || start < 2 + 2 * n || static_cast<std::size_t>(end) > avail) return false;
  data = record + start;
  length = end - start;
  return true;
}

}  // namespace database
