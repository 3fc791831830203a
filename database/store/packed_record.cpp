/*
 * Stores a fixed number of optional values in one byte buffer: a u16 field count, one u16 end
 * offset per field, then the values back to back, with offsets counted from the start of the
 * record. A field begins where its predecessor ends, so the writer closes fields strictly in index
 * order and the reader steps through them with a running index. Both sides must agree on the order
 * and type of the fields, because the record holds neither names nor types.
 */
#include "database/store/packed_record.h"

#include <algorithm>
#include <cstring>

#include "database/store/byte_order.h"
#include "platform/exception.h"

using database::GetU16;
using database::PutU16;

namespace {

// With 3 fields the values start at 2 + 2 * 3 = 8, which is where field 0 begins; field 2 begins
// at the end offset of field 1, held at byte 4.
int FieldStart(const GdfPackedRecord* record, int index) {
  const int n = GetU16(record);
  return index == 0 ? 2 + 2 * n : GetU16(record + 2 + 2 * (index - 1));
}

}  // namespace

std::uint16_t PackedFieldCount(const GdfPackedRecord* record) { return GetU16(record); }

bool PackedField(const GdfPackedRecord* record, int index, const std::uint8_t*& data, int& length) {
  if (index < 0 || index >= GetU16(record)) return false;
  const int start = FieldStart(record, index);
  const int end = GetU16(record + 2 + 2 * index);
  // An end equal to the start is a field closed empty, an end of 0 one that was never written;
  // data and length stay untouched for both.
  if (end - start <= 0) return false;
  data = record + start;
  length = end - start;
  return true;
}

std::string PackedFieldText(const GdfPackedRecord* record, int index, const std::string& def) {
  const std::uint8_t* data;
  int length;
  if (!PackedField(record, index, data, length)) return def;
  // The stored zero byte is not part of the text.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, static_cast<std::size_t>(length)));
  return std::string(reinterpret_cast<const char*>(data), end ? static_cast<std::size_t>(end - data)
                                                              : static_cast<std::size_t>(length));
}

std::string PackedFieldBytes(const GdfPackedRecord* record, int index) {
  const std::uint8_t* data;
  int length;
  if (!PackedField(record, index, data, length)) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

std::size_t PackedRecordSize(const GdfPackedRecord* record) {
  const int n = GetU16(record);
  std::size_t size = 2 + 2 * static_cast<std::size_t>(n);
  // The largest end is taken rather than the last one, since fields not yet written still hold 0.
  for (int i = 0; i < n; ++i) size = std::max<std::size_t>(size, GetU16(record + 2 + 2 * i));
  return size;
}

// Values behind the field are not moved, so fields are to be set in ascending order. The field
// count must already be stored, and the caller provides the room for the value.
std::size_t PackedSetField(GdfPackedRecord* record, int index, const void* data, int length) {
  const int n = GetU16(record);
  Assert(index >= 0 && index < n);
  int start = FieldStart(record, index);
  if (index > 0 && start == 0) {
    // Earlier fields were never written: close them as empty first.
    for (int i = 0; i < index; ++i) {
      // Runs upwards because each start is the end stored just before it: setting field 2 of 3
      // first in a zeroed record turns the first two ends from 0 to 8.
      if (GetU16(record + 2 + 2 * i) == 0) PutU16(record + 2 + 2 * i, static_cast<std::uint16_t>(FieldStart(record, i)));
    }
    start = FieldStart(record, index);
  }
  if (length > 0) std::memcpy(record + start, data, static_cast<std::size_t>(length));
  PutU16(record + 2 + 2 * index, static_cast<std::uint16_t>(start + std::max(length, 0)));
  return PackedRecordSize(record);
}

std::size_t PackedSetText(GdfPackedRecord* record, int index, std::string_view text) {
  if (text.empty()) return PackedSetField(record, index, nullptr, 0);
  std::string withZero(text);
  withZero.push_back('\0');
  return PackedSetField(record, index, withZero.data(), static_cast<int>(withZero.size()));
}

void TPackedRecordReader::Start(const GdfPackedRecord* record) {
  record_ = record;
  index_ = 0;
}

// The index moves on even when the field is empty, so the following reads stay aligned with their
// fields. A null record or an index past the last field gives false, and the typed reads then
// return their default.
bool TPackedRecordReader::Next(const std::uint8_t*& data, int& length) {
  const int i = index_++;
  return record_ && PackedField(record_, i, data, length);
}

std::string TPackedRecordReader::ReadText(const std::string& def) {
  const int i = index_++;
  return record_ ? PackedFieldText(record_, i, def) : def;
}

std::uint8_t TPackedRecordReader::ReadByte(std::uint8_t def) {
  const std::uint8_t* data;
  int length;
  return Next(data, length) ? data[0] : def;
}

std::int32_t TPackedRecordReader::ReadInt32(std::int32_t def) {
  const std::uint8_t* data;
  int length;
  if (!Next(data, length) || length < 4) return def;
  return static_cast<std::int32_t>(database::GetU32(data));
}

std::int64_t TPackedRecordReader::ReadInt64(std::int64_t def) {
  const std::uint8_t* data;
  int length;
  if (!Next(data, length) || length < 8) return def;
  return static_cast<std::int64_t>(database::GetU64(data));
}

GdfItemAddress TPackedRecordReader::ReadAddress(const GdfItemAddress& def) {
  const std::uint8_t* data;
  int length;
  if (!Next(data, length) || length < 6) return def;
  return GdfItemAddress::Load(data);
}

bool TPackedRecordReader::ReadRaw(const std::uint8_t*& data, int& length) {
  if (Next(data, length)) return true;
  data = nullptr;
  length = 0;
  return false;
}

void TPackedRecordWriter::Start(GdfPackedRecord* buffer, int fieldCount, std::size_t capacity) {
  Assert(fieldCount >= 0 && fieldCount < 0x8000 && capacity >= 2 + 2 * static_cast<std::size_t>(fieldCount));
  buffer_ = buffer;
  capacity_ = capacity;
  count_ = fieldCount;
  index_ = 0;
  PutU16(buffer, static_cast<std::uint16_t>(fieldCount));
  std::memset(buffer + 2, 0, 2 * static_cast<std::size_t>(fieldCount));
  pos_ = 2 + 2 * static_cast<std::size_t>(fieldCount);
}

void TPackedRecordWriter::CloseField() {
  Assert(index_ < count_ && pos_ <= 0xFFFF);
  PutU16(buffer_ + 2 + 2 * index_, static_cast<std::uint16_t>(pos_));
  ++index_;
}

// Closes the field before its bytes exist, so the caller must fill all of them through the
// returned pointer. In a record of 3 fields a first WriteInt32 gets offset 8 and leaves the end of
// field 0 at 12.
std::uint8_t* TPackedRecordWriter::Reserve(int length) {
  Assert(length >= 0 && pos_ + static_cast<std::size_t>(length) <= capacity_);
  std::uint8_t* p = buffer_ + pos_;
  pos_ += static_cast<std::size_t>(length);
  CloseField();
  return p;
}

void TPackedRecordWriter::WriteBytes(const void* data, int length) {
  std::uint8_t* p = Reserve(length);
  if (length > 0) std::memcpy(p, data, static_cast<std::size_t>(length));
}

void TPackedRecordWriter::WriteText(std::string_view text) {
  if (text.empty()) {
    Reserve(0);
    return;
  }
  std::uint8_t* p = Reserve(static_cast<int>(text.size()) + 1);
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
}

void TPackedRecordWriter::WriteByte(std::uint8_t value) { *Reserve(1) = value; }
void TPackedRecordWriter::WriteInt32(std::int32_t value) { database::PutU32(Reserve(4), static_cast<std::uint32_t>(value)); }
void TPackedRecordWriter::WriteInt64(std::int64_t value) { database::PutU64(Reserve(8), static_cast<std::uint64_t>(value)); }
void TPackedRecordWriter::WriteAddress(const GdfItemAddress& address) { address.Store(Reserve(6)); }

// Skipped fields get the current position as their end, which makes them empty; an index already
// passed changes nothing.
void TPackedRecordWriter::SkipTo(int index) {
  while (index_ < index && index_ < count_) CloseField();
}

std::size_t TPackedRecordWriter::Finish() {
  SkipTo(count_);
  return pos_;
}

bool database::PackedRecordFits(const std::uint8_t* record, std::size_t avail) {
  if (!record || avail < 2) return false;
  const std::size_t n = GetU16(record);
  // The table of ends must lie inside avail before the loop reads it: 3 fields need 8 bytes.
  if (2 + 2 * n > avail) return false;
  std::size_t prev = 2 + 2 * n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t end = GetU16(record + 2 + 2 * i);
    if (end > avail) return false;
    // Shorter ends mark empty fields; later ones must not go backwards past
    // the start of the value area.
    if (end >= prev) prev = end;
  }
  return true;
}
