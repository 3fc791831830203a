/*
 * Serves records held in a vector to the TDataSet framework through a 1-based cursor, recNo_.
 * Opening binds the fields, loads the list and puts the cursor before the first record; GetRecord
 * then moves it, passes over rows the filter rejects and writes the record number into the
 * buffer's header. Bookmarks and InternalSetToRecord later bring the cursor back from that header.
 * Calculated values live in the buffer behind the header, not in the record objects. Event
 * handlers may move the cursor, so it is saved and put back around them.
 */
#include "platform/data/list_dataset.h"

#include <algorithm>
#include <cstring>

namespace {

// Each offset follows from what lies before it: 0 + 4 = 4, 4 + 4 = 8, and the flag byte at 8 ends
// the header at HeaderSize, 9.
constexpr std::size_t kRecNoOffset = 0;
constexpr std::size_t kBookmarkOffset = 4;
constexpr std::size_t kFlagOffset = 8;

// Copies bytes because a record buffer promises no alignment for an int. A buffer too short for
// the value reads as 0, which as a record number means none.
std::int32_t ReadInt(TRecordBuffer b, std::size_t offset) {
  std::int32_t v = 0;
  if (b.size() >= offset + 4) std::memcpy(&v, b.data() + offset, 4);
  return v;
}

void WriteInt(TRecordBuffer b, std::size_t offset, std::int32_t v) {
  if (b.size() >= offset + 4) std::memcpy(b.data() + offset, &v, 4);
}

// Reads four bytes unchecked: callers must first test that the bookmark holds at least 4.
std::int32_t BookmarkNumber(const TBookmark& bookmark) {
  std::int32_t v = 0;
  std::memcpy(&v, bookmark.data(), 4);
  return v;
}

}  // namespace

TListDataSet::TListDataSet(TComponent* owner) : TDataSet(owner) {}

// Close has to run here: once this destructor is done, virtual calls no longer reach InternalClose
// of this class.
TListDataSet::~TListDataSet() {
  Destroying();
  GuardedCall([this] { Close(); });
}

int TListDataSet::BufferRecNo(TRecordBuffer buffer) { return ReadInt(buffer, kRecNoOffset); }

// The cursor goes back to 0 together with the list, as an old number could lie beyond the now
// empty list.
void TListDataSet::ClearRecords() {
  CheckNotInHandler();
  records_.clear();
  recNo_ = 0;
  ClearBuffers();
  // Links still show the old rows: tell them the window is empty now.
  if (Active()) DataEvent(deDataSetChange);
}

int TListDataSet::RecordCount() { return static_cast<int>(records_.size()); }

// ---------------------------------------------------------------- open and close

void TListDataSet::InternalOpen() {
  // Fields must exist before they are bound, and both happen before LoadRecords, so an override of
  // it runs with bound fields.
  InitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  LoadRecords();
  // Whatever LoadRecords did to the cursor, the first gmNext must start from record 1.
  recNo_ = 0;
  SetBookmarkSize(4);
  // Set last, so an exception in an earlier step leaves IsCursorOpen false.
  cursorOpen_ = true;
}

// Unbinds the fields before destroying them. The records stay in the list; ClearRecords is what
// frees them.
void TListDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  cursorOpen_ = false;
}

// ---------------------------------------------------------------- buffers

std::size_t TListDataSet::GetRecordSize() { return HeaderSize + static_cast<std::size_t>(CalcFieldsSize()); }

// Zeroes the header only; ClearCalcFields handles the rest of the buffer.
void TListDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::fill_n(buffer.begin(), std::min(buffer.size(), HeaderSize), std::byte{0});
}

// Zeroing the area also clears each field's not-null byte, so ReadCalcField then reports null for
// it.
void TListDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (buffer.size() > HeaderSize) std::fill(buffer.begin() + HeaderSize, buffer.end(), std::byte{0});
}

bool TListDataSet::FilterRecord() {
  // While the handler runs the state is dsFilter, so a nested fetch returns here and does not call
  // the handler again.
  if (State() != dsBrowse && State() != dsOpening) return true;
  bool accept = true;
  if (!OnFilterRecord || FilterSuspended()) return accept;
  const TDataSetState saved = SetTempState(dsFilter);
  const int at = recNo_;  // a Lookup on this data set from the handler moves the cursor
  try {
    OnFilterRecord(this, accept);
  } catch (const std::exception& e) {
    InternalHandleException(e);
  } catch (...) {
    InternalHandleException(Exception("Unbekannte Exception"));
  }
  // Both catch blocks lead here, so cursor and state are also restored after a handler's exception
  // that InternalHandleException has dealt with.
  recNo_ = at;
  RestoreState(saved);
  return accept;
}

// Moves the cursor by mode and fills the buffer only on grOK. With three records of which the
// filter rejects the second, gmNext from 0 gives 1, then 3, then grEOF with the cursor still on 3.
TGetResult TListDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  const int count = static_cast<int>(records_.size());
  TGetResult result = grOK;
  switch (mode) {
    case gmCurrent:
      if (recNo_ > count)
        result = grEOF;
      else if (recNo_ < 1)
        result = grBOF;
      else if (!FilterRecord())
        result = grEOF;
      break;
    case gmNext:
      for (;;) {
        // The cursor stops on the last record, not behind it, even when the rows passed over were
        // all rejected.
        if (recNo_ >= count) {
          result = grEOF;
          break;
        }
        ++recNo_;
        if (FilterRecord()) break;
      }
      break;
    case gmPrior:
      for (;;) {
        // Mirrors gmNext: after InternalLast, with three records, the cursor is 4 and the first
        // step back tries 3. It does not step below 1.
        if (recNo_ < 2) {
          result = grBOF;
          break;
        }
        --recNo_;
        if (FilterRecord()) break;
      }
      break;
  }
  if (result == grOK) {
    WriteInt(buffer, kRecNoOffset, recNo_);
    // Both numbers agree for a fetched record. They are kept apart because SetBookmarkData can
    // change the bookmark alone, which InternalSetToRecord relies on for inserted records.
    WriteInt(buffer, kBookmarkOffset, recNo_);
    if (buffer.size() > kFlagOffset) buffer[kFlagOffset] = static_cast<std::byte>(bfCurrent);
    const int at = recNo_;  // OnCalcFields may search this data set
    try {
      GetCalcFields(buffer);
    } catch (const std::exception& e) {
      InternalHandleException(e);
    }
    recNo_ = at;
  }
  return result;
}

// ---------------------------------------------------------------- record numbers

int TListDataSet::GetRecNo() {
  // While calculated fields are computed, the row in question is the one in CalcBuffer, which need
  // not be the active one.
  switch (State()) {
    case dsCalcFields:
      return BufferRecNo(CalcBuffer());
    case dsBrowse:
    case dsEdit:
    case dsInsert: {
      // The active record's number, not the cursor's (which stands on the
      // last record fetched into the window).
      TRecordBuffer b = GetActiveRecordBuffer();
      if (b.empty()) return 0;
      return GetBookmarkFlag(b) == bfCurrent ? BufferRecNo(b) : recNo_;
    }
    default:
      return recNo_;
  }
}

// Numbers outside 1..Count are ignored without an error.
void TListDataSet::SetRecNoImpl(int value) {
  const int count = static_cast<int>(records_.size());
  if (value < 1 || value > count) return;
  if (State() == dsBrowse) {
    // Compares with the active record, since the cursor may stand elsewhere in the window. At Bof
    // or Eof even the same number goes through the full move.
    if (value == GetRecNo() && !Bof() && !Eof()) return;
    recNo_ = value;
    DoBeforeScroll();
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  } else {
    if (value == recNo_) return;
    recNo_ = value;
    // The framework repositions its cursor before the next operation.
    CursorPosChanged();
  }
}

// ---------------------------------------------------------------- bookmarks

void TListDataSet::GetBookmarkData(TRecordBuffer buffer, std::span<std::byte> data) {
  if (data.size() >= 4 && buffer.size() >= kBookmarkOffset + 4)
    std::memcpy(data.data(), buffer.data() + kBookmarkOffset, 4);
}

void TListDataSet::SetBookmarkData(TRecordBuffer buffer, std::span<const std::byte> data) {
  if (data.size() >= 4 && buffer.size() >= kBookmarkOffset + 4)
    std::memcpy(buffer.data() + kBookmarkOffset, data.data(), 4);
}

// A missing flag byte or a value outside the enum's range counts as bfCurrent.
TBookmarkFlag TListDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  if (buffer.size() <= kFlagOffset) return bfCurrent;
  const auto v = static_cast<int>(buffer[kFlagOffset]);
  return v >= bfCurrent && v <= bfInserted ? static_cast<TBookmarkFlag>(v) : bfCurrent;
}

void TListDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  if (buffer.size() > kFlagOffset) buffer[kFlagOffset] = static_cast<std::byte>(flag);
}

// The number is not checked against the list: with three records, bookmark 5 makes the next
// gmCurrent return grEOF, and 0 makes it return grBOF.
void TListDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() < 4) return;
  recNo_ = BookmarkNumber(bookmark);
}

void TListDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const std::int32_t bookmark = ReadInt(buffer, kBookmarkOffset);
  if (bookmark == -1)
    recNo_ = -1;
  else if (GetBookmarkFlag(buffer) == bfInserted)
    recNo_ = bookmark;  // a new record stands where the record it was inserted before stood
  else
    recNo_ = BufferRecNo(buffer);
}

// Tests the range only, so a number stays valid while the list has that many records, whichever
// record now holds it.
bool TListDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4) return false;
  const std::int32_t n = BookmarkNumber(bookmark);
  return n >= 1 && n <= static_cast<std::int32_t>(records_.size());
}

// Orders by position, so 2 sorts before 5. A bookmark under 4 bytes sorts before a full one, and
// two such are equal.
int TListDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.size() < 4 || b.size() < 4) return a.size() < 4 && b.size() < 4 ? 0 : (a.size() < 4 ? -1 : 1);
  const std::int32_t x = BookmarkNumber(a), y = BookmarkNumber(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Erasing destroys the record object and moves later ones down. The cursor keeps its number: after
// deleting record 3 of 5 it names the former record 4; after deleting 5 of 5 it lies behind the
// end and gmCurrent returns grEOF.
void TListDataSet::InternalDelete() {
  if (recNo_ < 1 || recNo_ > static_cast<int>(records_.size())) return;
  records_.erase(records_.begin() + (recNo_ - 1));
}

// ---------------------------------------------------------------- calculated fields

bool TListDataSet::ReadCalcField(TField* field, std::span<std::byte> buffer) {
  switch (State()) {
    case dsBrowse: case dsEdit: case dsInsert: case dsCalcFields: case dsBlockRead: break;
    default: return false;
  }
  TRecordBuffer rec = GetActiveRecordBuffer();
  // A field with Offset 0 and DataSize 4 has its not-null byte at 9 and its data at 10 to 13, so
  // the buffer needs 14 bytes.
  const std::size_t offset = HeaderSize + static_cast<std::size_t>(field->Offset());
  const auto size = static_cast<std::size_t>(field->DataSize());
  if (rec.size() < offset + 1 + size) return false;
  if (rec[offset] == std::byte{0}) return false;
  // An empty target span only asks whether the field has a value.
  if (!buffer.empty()) std::memcpy(buffer.data(), rec.data() + offset + 1, std::min(size, buffer.size()));
  return true;
}

void TListDataSet::WriteCalcField(TField* field, std::span<const std::byte> buffer) {
  TRecordBuffer rec = GetActiveRecordBuffer();
  const std::size_t offset = HeaderSize + static_cast<std::size_t>(field->Offset());
  const auto size = static_cast<std::size_t>(field->DataSize());
  if (rec.size() < offset + 1 + size) return;
  // Clears the whole slot first, so a shorter value leaves no bytes of the old one behind.
  std::fill_n(rec.begin() + static_cast<std::ptrdiff_t>(offset), 1 + size, std::byte{0});
  // A null data pointer stores null: the not-null byte stays 0.
  if (buffer.data() == nullptr) return;
  rec[offset] = std::byte{1};
  std::memcpy(rec.data() + offset + 1, buffer.data(), std::min(size, buffer.size()));
}
