#pragma once
// The field types: each keeps its value in the stored byte form shared by
// records, index keys and the update log, and converts between that form,
// text and variants.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "database/store/item_address.h"
#include "database/table/item_class.h"

class TGdfTable;

// Stored values in key order (inline: an index search compares many).
namespace database {

// The last resort of every compare: the longer value sorts last.
inline int LengthTie(int alen, int blen) { return alen < blen ? -1 : (alen > blen ? 1 : 0); }

// Bytes in order, then the shorter first.
inline int CompareStoredBytes(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) {
  const int n = std::min(alen, blen);
  const int c = n > 0 ? std::memcmp(a, b, static_cast<std::size_t>(n)) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return LengthTie(alen, blen);
}

// Texts byte by byte up to the first difference, equal where both end (a
// zero byte); when one runs out first, the shorter first. Eight bytes are
// looked at a time (the last word overlapping the one before, whose bytes
// are equal and not zero): the lowest difference and the lowest zero byte
// of a word are found exactly.
inline int CompareStoredText(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) {
  const int n = std::min(alen, blen);
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      constexpr std::uint64_t kHighs = 0x8080808080808080ull;
      for (int i = 0;; i += 8) {
        const int at = std::min(i, n - 8);
        std::uint64_t x, y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        const std::uint64_t diff = x ^ y;
        const std::uint64_t zero = (x - kOnes) & ~x & kHighs;
        if (diff != 0) {
          const int d = std::countr_zero(diff) / 8;
          if (zero != 0 && std::countr_zero(zero) / 8 < d) return 0;
          return a[at + d] < b[at + d] ? -1 : 1;
        }
        if (zero != 0) return 0;
        if (at + 8 >= n) return LengthTie(alen, blen);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return LengthTie(alen, blen);
}

}  // namespace database

class TGdfIntegerField : public TGdfField {
  TV_PERSISTENT(TGdfIntegerField, TGHIntegerField)
public:
  using TGdfField::TGdfField;
  int TypeId() const override { return 66; }
  std::int32_t GetValue() const;
  void SetValue(std::int32_t v);
  void LoadValue(const std::uint8_t* ptr, int length) override;
  int CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const override;
  std::string MakeSeparator(const std::uint8_t*, int, const std::uint8_t* high, int hlen) const override;
  bool StoredSizeValid(int length) const override { return length == 4; }
  std::string GetAsString() const override;
  void SetAsString(const std::string& text) override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  void Assign(const TGdfField& source) override;

protected:
  bool ConvertDefault(const std::string& text, std::string& out) const override;
};

class TGdfFloatField : public TGdfField {
  TV_PERSISTENT(TGdfFloatField, TGHFloatField)
public:
  using TGdfField::TGdfField;
  int TypeId() const override { return 67; }
  double GetValue() const;
  void SetValue(double v);
  void LoadValue(const std::uint8_t* ptr, int length) override;
  // NaN equals NaN and sorts after every number, so keys stay in order.
  int CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const override;
  std::string MakeSeparator(const std::uint8_t*, int, const std::uint8_t* high, int hlen) const override;
  bool StoredSizeValid(int length) const override { return length == 8; }
  std::string GetAsString() const override;
  void SetAsString(const std::string& text) override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  void Assign(const TGdfField& source) override;

protected:
  bool ConvertDefault(const std::string& text, std::string& out) const override;
};

class TGdfDateTimeField : public TGdfFloatField {
  TV_PERSISTENT(TGdfDateTimeField, TGHFloatField)
public:
  using TGdfFloatField::TGdfFloatField;
  int TypeId() const override { return 71; }
  std::string GetAsString() const override;
  void SetAsString(const std::string& text) override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  bool ConvertDefault(const std::string& text, std::string& out) const override;
};

class TGdfBooleanField : public TGdfField {
  TV_PERSISTENT(TGdfBooleanField, TGHField)
public:
  using TGdfField::TGdfField;
  int TypeId() const override { return 68; }
  bool GetValue() const;
  void SetValue(bool v);
  void LoadValue(const std::uint8_t* ptr, int length) override;
  bool StoredSizeValid(int length) const override { return length == 1 || length == 2; }
  std::string GetAsString() const override;
  void SetAsString(const std::string& text) override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  bool ConvertDefault(const std::string& text, std::string& out) const override;
};

class TGdfCharField : public TGdfField {
  TV_PERSISTENT(TGdfCharField, TGHCharField)
public:
  using TGdfField::TGdfField;
  int TypeId() const override { return 70; }
  std::string GetText() const;
  // An empty text makes the field null (it then reads as its default).
  void SetText(const std::string& text);
  void LoadValue(const std::uint8_t* ptr, int length) override;
  int CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const override;
  std::string MakeSeparator(const std::uint8_t* low, int llen, const std::uint8_t* high, int hlen) const override;
  std::string GetAsString() const override { return GetText(); }
  void SetAsString(const std::string& text) override { SetText(text); }
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  bool ConvertDefault(const std::string& text, std::string& out) const override;
};

class TGdfByteArrayField : public TGdfField {
  TV_PERSISTENT(TGdfByteArrayField, TGHField)
public:
  using TGdfField::TGdfField;
  std::string GetBytes() const;
  // Edit state: the pending value gets n bytes (kept from the old value,
  // zero-filled beyond); 0 makes it null. Returns the buffer.
  std::uint8_t* SetSize(int n);
  void SetBytes(const std::string& bytes);
  void LoadValue(const std::uint8_t* ptr, int length) override;
};

class TGdfObjectIDField : public TGdfByteArrayField {
  TV_PERSISTENT(TGdfObjectIDField, TGHField)
public:
  using TGdfByteArrayField::TGdfByteArrayField;
  int TypeId() const override { return 79; }
  std::int64_t GetValue() const;
  // 0 makes the field null.
  void SetValue(std::int64_t v);
  void LoadValue(const std::uint8_t* ptr, int length) override;
  bool StoredSizeValid(int length) const override { return length == 8; }
  std::string GetAsString() const override;
  void SetAsString(const std::string& text) override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  // The 8 stored bytes as they are (edit state).
  void SetIDBytes(const std::string& bytes) { SetPending(bytes); }
};

// The header's field classes keep their stored hierarchy: the short
// reference (6 bytes) derives from the reference (address plus a flag byte)
// and overrides what differs.
class TGdfReferenceField : public TGdfField {
  TV_PERSISTENT(TGdfReferenceField, TGHField)
public:
  using TGdfField::TGdfField;
  int TypeId() const override { return 80; }
  // NilItemAddress when null.
  GdfItemAddress GetAddress() const;
  void SetAddress(const GdfItemAddress& address);
  // The flag byte (bit 0: the target was inserted in the running transaction).
  std::uint8_t PendingFlag() const;
  // Edit state: the address, with the flag from the target's log state.
  void SetReference(const GdfItemAddress& address);
  void LoadValue(const std::uint8_t* ptr, int length) override;
  bool StoredSizeValid(int length) const override { return length == 6 || (HasFlag() && length == 7); }
  int CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const override;
  std::string MakeSeparator(const std::uint8_t*, int, const std::uint8_t* high, int hlen) const override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& text) override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  virtual bool HasFlag() const { return true; }
  void StoreAddress(const GdfItemAddress& address, std::uint8_t flag);
};

class TGdfShortReferenceField : public TGdfReferenceField {
  TV_PERSISTENT(TGdfShortReferenceField, TGHField)
public:
  using TGdfReferenceField::TGdfReferenceField;
  int TypeId() const override { return 64; }
  int CompareData(const std::uint8_t* a, int alen, const std::uint8_t* b, int blen) const override;
  // The pending value's buffer, 6 bytes (edit state).
  std::uint8_t* AllocateBuffer();

protected:
  bool HasFlag() const override { return false; }
};

// The value is the blob's ObjectID; the content lives in "$BLOB" as chunk
// records found through IDX_POSITION (BlobID, Position): the first chunk
// (Position 0) a TBlobClass carrying BlobSize, later ones TBlobClassNode;
// Data holds each chunk's bytes.
class TGdfBlobField : public TGdfObjectIDField {
  TV_PERSISTENT(TGdfBlobField, TGHField)
public:
  using TGdfObjectIDField::TGdfObjectIDField;
  int TypeId() const override;
  // Subscribes to the table's deletes, which drop the content.
  void BindProvider(TGdfItemProvider* provider) override;
  std::int64_t BlobSize() const;
  // An empty content truncates to 0; a null field gets a new identity
  // (edit state).
  void WriteBlob(const std::string& content);
  std::string ReadBlob() const;
  void Truncate(std::int64_t newSize);
  std::string GetAsString() const override { return ReadBlob(); }
  void SetAsString(const std::string& text) override;

  // Content waiting for the post of the record at address (a writable
  // TGdfBlobStream hands it over when it ends). ReadBlob of that record
  // returns it; the table's BeforePost writes it (FlushPending), a delete
  // drops it.
  void SetPending(const GdfItemAddress& address, std::string content);
  bool HasPending() const { return hasPending_; }
  void FlushPending();
  void DropContent();

private:
  GdfItemAddress RecordAddress() const;
  TGdfTable* boundTable_ = nullptr;
  bool hasPending_ = false;
  GdfItemAddress pendingAddress_ = NilItemAddress;
  std::string pendingContent_;

  struct TChunk {
    std::int32_t Position;
    GdfItemAddress Address;
    int Length;
  };
  // The chunks of the current value in Position order.
  std::vector<TChunk> Chunks() const;
  std::string IDBytes() const;
};
