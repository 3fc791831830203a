/*
 * Keeps a sliding window of record buffers over a cursor that descendants supply through GetRecord
 * and the Internal hooks. Navigation, editing and searching first end a pending edit where needed,
 * then move the cursor or the window, and finally tell the sources through DataEvent. Three
 * positions must stay in step: activeRecord_ is the user's row, currentRecord_ the row the cursor
 * is known to stand on (-1 if unknown), and recordCount_ the number of filled rows. The state in
 * state_ decides which buffer fields read from and which operations are allowed.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/component/stream.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/text.h"

namespace {

// One key value against one field value, as Locate and Lookup compare them.
bool KeyMatches(const Variant& fieldValue, const Variant& key, TLocateOptions options) {
  // An empty key matches only an empty field value. With loPartialKey the field text is cut to the
  // key's length first, so the key "Me" matches "Meier"; without it the whole text must agree. The
  // partial option has no effect on values that are not text.
  if (key.IsNullOrEmpty()) return fieldValue.IsNullOrEmpty();
  if (fieldValue.IsNullOrEmpty()) return false;
  try {
    if (fieldValue.IsText()) {
      const std::string k = key.AsString();
      std::string_view s = fieldValue.Bytes();
      if (options.Contains(loPartialKey)) s = s.substr(0, k.size());
      return options.Contains(loCaseInsensitive) ? text::AnsiSameText(s, k) : s == k;
    }
    return VarCompareValue(fieldValue, key) == TVariantRelationship::vrEqual;
  } catch (const Exception&) {
    return false;  // a key that does not convert to the field's type matches nothing
  }
}

}  // namespace

std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The bound includes names.size() so that the last name is handled like the others; pos then
  // becomes size + 1 and ends the loop. Empty parts are dropped: "A; B;;" gives A and B.
  while (pos <= names.size()) {
    const std::size_t end = std::min(names.find(';', pos), names.size());
    std::string name = text::Trim(names.substr(pos, end - pos));
    if (!name.empty()) out.push_back(std::move(name));
    pos = end + 1;
  }
  return out;
}

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(this), fieldDefs_(this) {}

TDataSet::~TDataSet() {
  // A descendant closes in its own destructor (the hooks are gone by now);
  // here only the links to sources and fields are cut.
  while (!dataSources_.empty()) {
    TDataSource* src = dataSources_.back();
    dataSources_.pop_back();
    src->DataSetDestroyed();
  }
  for (TField* f : fields_.list_) f->dataSet_ = nullptr;
  fields_.list_.clear();
}

// ---------------------------------------------------------------- lifecycle

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(data::msg::DataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(data::msg::DataSetOpen, this);
}

void TDataSet::CheckNotInHandler() const {
  switch (state_) {
    // Not the opening state: no handler runs in it, and a descendant's own
    // opening code (sorting its records, say) may use these operations.
    case dsCalcFields: case dsFilter: case dsNewValue: case dsOldValue: case dsCurValue:
    case dsInternalCalc:
      DatabaseErrorFmt(data::msg::NotInHandlerState, {data::StateName(state_)}, this);
    default:
      break;
  }
}

void TDataSet::SetActive(bool value) {
  // While the component is being read from a stream the request is only remembered; Loaded carries
  // it out once the fields and properties are in place.
  if (ComponentState().Contains(csReading) || IsLoading()) {
    streamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  CheckNotInHandler();
  if (value) {
    Notify(BeforeOpen);
    try {
      OpenCursor(false);
    } catch (...) {
      // The state is set directly, not through SetState: entering dsOpening sent no event either,
      // so the sources still regard the data set as closed.
      state_ = dsInactive;
      try {
        CloseCursor();
      } catch (...) {
        // the open error is the one to report
      }
      throw;
    }
    SetState(dsBrowse);
    Notify(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!IsDestroying()) Notify(BeforeClose);
    // A pending edit is dropped, not posted: the state goes first.
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) Notify(AfterClose);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

void TDataSet::GetChildren(const TGetChildProc& proc, TComponent* root) {
  const std::vector<TField*> list(fields_.begin(), fields_.end());
  for (TField* f : list)
    if (f->Owner() == root) proc(f);
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InitFieldDefs();
    return;
  }
  // The first records are fetched in the opening state, in which a filter
  // already applies, before the data set reports browse.
  state_ = dsOpening;
  // Must be read before InternalOpen has a chance to add fields; it records that the data set had
  // none of its own.
  defaultFields_ = FieldCount() == 0;
  InternalOpen();
  internalOpenComplete_ = true;
  // Goes on into SetBufferCount, which allocates the row buffers and fetches the first records.
  // That is why bof_ is set afterwards: ActivateBuffers clears it when the first row arrives.
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::CloseCursor() {
  internalOpenComplete_ = false;
  ClearBuffers();
  SetBufListSize(0);
  tempBuffer_.clear();
  InternalClose();
  // With the count back at zero, the next open finds a different value in SetBufferCount and fills
  // the window; an unchanged count would make it return at once.
  bufferCount_ = 0;
  defaultFields_ = false;
}

void TDataSet::SetObjectView(bool value) {
  if (value == objectView_) return;
  CheckInactive();
  objectView_ = value;
}

void TDataSet::InitFieldDefs() {
  InternalInitFieldDefs();
  fieldDefs_.SetUpdated(true);
}

void TDataSet::InternalHandleException(const std::exception& e) { HandleException(e); }

// ---------------------------------------------------------------- state

void TDataSet::SetState(TDataSetState value) {
  // Sending an event only for a real change keeps the sources quiet on repeated calls. Each change
  // also clears modified_, so an edit starts out unmodified.
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState);
}

// Switches the state without an event and raises disableCount_, so that ordinary events raised
// meanwhile do not reach the sources. Each call needs one RestoreState with the returned value, or
// the controls stay disabled.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disableCount_;
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state, so nested pairs compare against the state before
  // the first one. DataEventImpl may raise enableEvent_ to deLayoutChange before the last
  // EnableControls sends it.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ == 0) {
    if (disableState_ != state_) DataEvent(deUpdateState);
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_);
  }
}

// ---------------------------------------------------------------- buffers

std::vector<std::byte> TDataSet::AllocRecordBuffer() { return std::vector<std::byte>(GetRecordSize()); }

void TDataSet::InternalInitRecord(TRecordBuffer buffer) { std::fill(buffer.begin(), buffer.end(), std::byte{0}); }

TRecordBuffer TDataSet::TempBuffer() {
  if (tempBuffer_.size() != GetRecordSize()) tempBuffer_ = AllocRecordBuffer();
  return tempBuffer_;
}

// Fields find their record here. A running scan takes precedence over the active row, which lets
// ScanFor evaluate fields without moving the window. In the calculating states it is the buffer
// being calculated, and in states not listed the result is empty.
TRecordBuffer TDataSet::GetActiveRecordBuffer() {
  switch (state_) {
    case dsBrowse:
      if (!scanBuffer_.empty()) return scanBuffer_;
      return IsEmpty() ? TRecordBuffer{} : ActiveBuffer();
    case dsEdit:
    case dsInsert:
      if (!scanBuffer_.empty()) return scanBuffer_;
      return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return calcBuffer_;
    default:
      return {};
  }
}

void TDataSet::SetBufListSize(int value) {
  const auto n = static_cast<std::size_t>(std::max(value, 0));
  if (bufList_.size() == n) return;
  // Rows are logical indexes into a ring. The ring is straightened before the list changes size,
  // because otherwise cutting or extending the end of the vector would hit rows in the middle of
  // the window.
  UnwrapBuffers();
  if (bufList_.size() > n) {
    bufList_.resize(n);
    return;
  }
  bufList_.reserve(n);
  while (bufList_.size() < n) bufList_.push_back(AllocRecordBuffer());
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  // Both flags set together describe an empty window. Whoever fills it afterwards has to set the
  // flag that fits, since ActivateBuffers clears both.
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::UnwrapBuffers() {
  std::rotate(bufList_.begin(), bufList_.begin() + static_cast<std::ptrdiff_t>(bufFirst_), bufList_.end());
  bufFirst_ = 0;
}

// Moves one row to another index and shifts the rows between; the buffers themselves are swapped
// or rotated, not copied byte by byte. With rows A B C D, moving 3 to 0 gives D A B C just by
// turning the ring, while moving 1 to 3 gives A C D B by a rotation.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // A scroll by one row moves the first buffer to the end, or the last to
  // the front: the ring turns.
  const int last = static_cast<int>(bufList_.size()) - 1;
  if (curIndex == 0 && newIndex == last) {
    bufFirst_ = Slot(1);
    return;
  }
  if (curIndex == last && newIndex == 0) {
    bufFirst_ = Slot(last);
    return;
  }
  if (curIndex - newIndex == 1 || newIndex - curIndex == 1) {
    std::swap(bufList_[Slot(curIndex)], bufList_[Slot(newIndex)]);
    return;
  }
  UnwrapBuffers();
  auto first = bufList_.begin();
  if (curIndex < newIndex)
    std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
  else
    std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
}

void TDataSet::SetBufferCount(int value) {
  if (bufferCount_ == value) return;
  auto adjustFirstRecord = [this](int delta) {
    if (delta == 0) return;
    for (TDataSource* src : dataSources_)
      for (TDataLink* link : src->dataLinks_)
        if (link->active_) link->firstRecord_ += delta;
  };
  // Shrinking picks a block of rows that contains the active one. Going from 10 full rows to 3
  // with activeRecord_ 7 and the lowest link starting at row 5, delta is 5: rows 5 to 7 survive,
  // activeRecord_ becomes 2 and that link starts at row 0.
  if (bufferCount_ > value && recordCount_ > 0) {
    // Keep the rows the links show: drop buffers from the top first.
    int delta = activeRecord_;
    for (TDataSource* src : dataSources_)
      for (TDataLink* link : src->dataLinks_)
        if (link->active_ && link->firstRecord_ < delta) delta = link->firstRecord_;
    delta = std::max(0, std::min(delta, recordCount_ - 1));
    // Only value rows survive: the active one must be among them.
    delta = std::max(delta, activeRecord_ - (value - 1));
    for (int i = 0; i < value; ++i) MoveBuffer(i + delta, i);
    activeRecord_ -= delta;
    if (currentRecord_ != -1) currentRecord_ -= delta;
    // The row the cursor stood on was cut off at the bottom, so its position counts as unknown.
    if (currentRecord_ >= value) currentRecord_ = -1;
    recordCount_ = std::min(recordCount_ - delta, value);
    adjustFirstRecord(-delta);
  }
  // One buffer more than the window has rows. Row recordCount_ is thus always a valid spare slot,
  // into which GetNextRecord, GetPriorRecord, Insert and Resync place a record before it joins the
  // window.
  SetBufListSize(value + 1);
  bufferCount_ = value;
  GetNextRecords();
  // Rows fetched in front push the existing ones down, so the links' first rows move by the same
  // number and go on showing the same records.
  adjustFirstRecord(GetPriorRecords());
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  // The window must be as tall as the largest link asks for, and it holds at least one row even
  // when no link is attached.
  int maxCount = 1;
  for (TDataSource* src : dataSources_)
    for (TDataLink* link : src->dataLinks_) maxCount = std::max(maxCount, link->bufferCount_);
  SetBufferCount(maxCount);
}

void TDataSet::UpdateBrowseChecks() {
  int n = 0;
  for (TDataSource* src : dataSources_)
    for (TDataLink* link : src->dataLinks_) n += link->checksBrowseMode_ ? 1 : 0;
  browseCheckLinks_ = n;
}

// Puts the descendant's cursor on the record of a window row, and skips the work if it is already
// there. Rows flagged bfBOF or bfEOF have no stored record to return to, so the cursor goes to
// that end of the data instead.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = Buffers(index);
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Reads the record after the last row into the spare slot. In a window that is not full it simply
// becomes the new last row; in a full one the ring turns, the top row becomes the spare and
// recordCount_ stays as it is. activeRecord_ is left to the caller.
bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  const bool ok = GetRecord(Buffers(recordCount_), mode, true) == grOK;
  if (ok) {
    if (recordCount_ == 0)
      ActivateBuffers();
    else if (recordCount_ < bufferCount_)
      ++recordCount_;
    else
      MoveBuffer(0, recordCount_);
    currentRecord_ = recordCount_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(Buffers(recordCount_), gmPrior, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      // The record was read into the spare slot below the window and now goes to the top. While
      // the window still grows, activeRecord_ rises with it and keeps naming the same record; in a
      // full window the bottom row drops out and the same index names the record before it.
      MoveBuffer(recordCount_, 0);
      if (recordCount_ < bufferCount_) {
        ++recordCount_;
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

// ---------------------------------------------------------------- navigation

int TDataSet::RecordCount() { return -1; }

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  // ActivateBuffers cleared the flag when the first row arrived, so it has to be set again after
  // the fetch. The error path above does the same before it tells the controls.
  bof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Fills the window upwards from the end. Each row added in front raises activeRecord_, so with 10
// records and 3 rows the window shows records 8 to 10 and activeRecord_ ends at 2, the last
// record.
void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// Returns the signed number of records really moved, which is smaller than asked for when an end
// is reached: MoveBy(5) with two records left returns 2 and sets eof_. An active row inside the
// window just changes its index; a fetch is needed only at the edge.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int scrollCount = 0;
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          // Must be worked out before the fetch, which may fill the last free row. A full window
          // scrolls by one per fetch: with 3 rows and the last one active, MoveBy(2) leaves
          // activeRecord_ at 2 and reports a scroll of -2.
          const int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (GetNextRecord()) {
            scrollCount -= shift;
            if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
          } else {
            eof_ = true;
            break;
          }
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          const int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (GetPriorRecord()) {
            scrollCount += shift;
            if (activeRecord_ > 0) --activeRecord_;
          } else {
            bof_ = true;
            break;
          }
        }
        ++distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scrollCount);
      throw;
    }
    DataEvent(deDataSetScroll, scrollCount);
    DoAfterScroll();
  }
  return result;
}

// Rebuilds the window around the record the cursor stands on, so callers position the cursor
// first. With rmExact a missing record raises; otherwise the next or else the previous record
// takes its place, and if there is neither the window is left empty.
void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = Buffers(recordCount_);
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(data::msg::RecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // Number of rows wanted above the record, read before ActivateBuffers resets activeRecord_.
  // Centring in 11 rows asks for 5; otherwise the record keeps its former row if enough records
  // precede it.
  int count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the rows below cannot all be filled, so the rest is taken from
    // above.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // The cursor may stand on another row after earlier fetches. It has to return to the active
  // record, because Resync builds the window around the cursor.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(data::msg::DataSetReadOnly, this);
}

// Runs op with the cursor on the active record and repeats it as long as the error handler answers
// daRetry. Without a handler the action stays daFail and the error goes on to the caller. The
// daAbort branch depends on Abort leaving by exception, or the loop would run op again.
template <class Op>
void TDataSet::CheckOperation(Op op, TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      op();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: run the operation again
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeEdit);
  // Runs before the state changes, so a failed InternalEdit leaves the data set out of dsEdit.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Notify(AfterEdit);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failure in the new-record handler undoes the insert: the row is dropped by returning to
    // browse state and rebuilding the window from the cursor.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Values set by the new-record handler do not count as user input. CheckBrowseMode therefore
  // cancels an untouched new record rather than posting it.
  modified_ = false;
  DataEvent(deDataSetChange);
  Notify(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the active row is still the old record. The new row
  // carries this bookmark as its place in the data.
  const TBookmark oldCurrent = GetBookmark();
  // The spare slot becomes the active row and the old one moves down. Rows A B C D with B active
  // become A, new, B, C, and D falls into the spare slot; only a window with free rows gains a
  // row.
  MoveBuffer(recordCount_, activeRecord_);
  // The slot the cursor was known to stand on now holds the new record.
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (recordCount_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else if (!oldCurrent.empty())
    SetBookmarkData(buffer, oldCurrent);
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = Buffers(0);
  InitRecord(buffer);
  // The flag makes SetCurrentRecord send the cursor to the end, so the GetPriorRecords call below
  // fetches the last existing records above the new row and moves activeRecord_ down with it.
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::UpdateRecord() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(data::msg::NotEditing, this);
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  // Controls write their pending values first, so that BeforePost and InternalPost see them. In
  // dsSetKey that is all that happens.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Notify(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  // Reached only when InternalPost succeeded; after an error the data set is still in its edit or
  // insert state and the user's values are kept.
  SetState(dsBrowse);
  Resync({});
  Notify(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Notify(BeforeCancel);
  // Cancelling an insert changes the active record, whereas cancelling an edit stays on it, so
  // only the former sends scroll events. The state is noted here because SetState overwrites it.
  const bool scrollEvents = state_ == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync({});
  Notify(AfterCancel);
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  CheckNotInHandler();
  // A record being inserted is not stored yet, so deleting it means cancelling it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(data::msg::DataSetEmpty, this);
  DataEvent(deCheckBrowseMode);
  Notify(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  // The cursor's record is gone, so Resync normally settles on the one after it, or on the one
  // before it when the last record was deleted.
  Resync({});
  Notify(AfterDelete);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  CheckNotInHandler();
  // A step of a walk in browse state ends no edit: only the links that end
  // edits of their own hear of it, and a plain control gets just the scroll.
  if (state_ != dsBrowse || browseCheckLinks_ > 0) DataEvent(deCheckBrowseMode);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Has to come before the test of modified_: a value still pending in a control sets the flag
      // only when it is written to its field.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    default:
      break;
  }
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) {}

// Values go to fields by position; an empty Variant or a field that is not fkData is skipped, and
// surplus values are ignored. With {1, empty, "x"} only fields 0 and 2 are set. Any error while
// setting or posting cancels the new record and is passed on.
void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  try {
    const int n = std::min(static_cast<int>(values.size()), FieldCount());
    for (int i = 0; i < n; ++i)
      if (!values[static_cast<std::size_t>(i)].IsEmpty() && fields_[i]->FieldKind() == fkData)
        fields_[i]->SetAsVariant(values[static_cast<std::size_t>(i)]);
    Post();
  } catch (...) {
    Cancel();
    throw;
  }
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  try {
    const int n = std::min(static_cast<int>(values.size()), FieldCount());
    for (int i = 0; i < n; ++i)
      if (!values[static_cast<std::size_t>(i)].IsEmpty() && fields_[i]->FieldKind() == fkData)
        fields_[i]->SetAsVariant(values[static_cast<std::size_t>(i)]);
    Post();
  } catch (...) {
    Cancel();
    throw;
  }
}

// ---------------------------------------------------------------- bookmarks

void TDataSet::GetBookmarkData(TRecordBuffer, std::span<std::byte>) {}
void TDataSet::SetBookmarkData(TRecordBuffer, std::span<const std::byte>) {}
// The base class stores no flags, so each row counts as an ordinary record. The bfBOF and bfEOF
// marks of Insert and Append take effect only where a descendant keeps them.
TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
void TDataSet::SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}

// Gives an empty bookmark when there is no stored record to name: outside browse and edit states,
// in an empty data set, without bookmark support, or on a row whose flag is not bfCurrent.
TBookmark TDataSet::GetBookmark() {
  if ((state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() && bookmarkSize_ > 0 &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    TBookmark b(static_cast<std::size_t>(bookmarkSize_));
    GetBookmarkData(ActiveBuffer(), b);
    return b;
  }
  return {};
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // Tested first, so an empty bookmark neither ends a pending edit nor sends scroll events.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

// Orders by bytes, which need not be the order of the records. An empty bookmark sorts before any
// other, and a prefix before the longer one: {1,2} against {1,2,0} gives -1.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---------------------------------------------------------------- searching

std::vector<Variant> TDataSet::SearchValues(const std::vector<TField*>& keys, const Variant& keyValues) const {
  // A single key may come as a plain value, several as an array. A count that differs from the
  // fields raises here, before the scan touches the cursor.
  std::vector<Variant> values;
  if (keyValues.IsArray())
    values = keyValues.AsArray();
  else
    values.push_back(keyValues);
  if (values.size() != keys.size())
    DatabaseError("Anzahl der Suchwerte (" + std::to_string(values.size()) + ") passt nicht zu den Suchfeldern (" +
                      std::to_string(keys.size()) + ")",
                  this);
  return values;
}

bool TDataSet::ScanFor(const std::vector<TField*>& keys, const Variant& keyValues, TLocateOptions options,
                       TBookmark* found, const std::vector<TField*>* results, Variant* result) {
  const std::vector<Variant> values = SearchValues(keys, keyValues);

  // The scan runs the data set's own cursor over a spare buffer in browse
  // state without touching the visible window. A search from browse, edit or
  // insert state sees what the user sees, so the filter applies; one started
  // from a handler (the filter's own, calculated fields) sees every record:
  // applying the filter there would call the filter handler from inside
  // itself without end. A buffer of its own, so that a scan started from a
  // handler during another scan does not overwrite it.
  const bool unfiltered = filterSuspended_ || (state_ != dsBrowse && state_ != dsEdit && state_ != dsInsert);
  CursorPosChanged();
  std::vector<std::byte> storage = AllocRecordBuffer();
  TRecordBuffer buffer = storage;
  const TDataSetState saved = SetTempState(dsBrowse);
  // Puts everything back on each way out, exceptions included. Keeping the previous buffer and
  // filter flag, rather than clearing them, is what lets a scan run inside another one.
  struct Restore {
    TDataSet* ds;
    TDataSetState state;
    TRecordBuffer scan;
    bool suspended;
    ~Restore() {
      ds->scanBuffer_ = scan;
      ds->filterSuspended_ = suspended;
      ds->RestoreState(state);
      ds->CursorPosChanged();
    }
  } restore{this, saved, scanBuffer_, filterSuspended_};
  scanBuffer_ = buffer;
  filterSuspended_ = unfiltered;

  // InternalFirst leaves the cursor before the first record, so the first gmNext read delivers
  // that record.
  InternalFirst();
  while (GetRecord(buffer, gmNext, true) == grOK) {
    bool hit = true;
    for (std::size_t i = 0; i < keys.size() && hit; ++i) hit = KeyMatches(keys[i]->AsVariant(), values[i], options);
    if (!hit) continue;
    if (found) {
      found->assign(static_cast<std::size_t>(bookmarkSize_), std::byte{0});
      GetBookmarkData(buffer, *found);
    }
    if (results && result) *result = FieldValues(*results);
    return true;
  }
  return false;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  // May post a pending edit before the search starts. A miss afterwards leaves the window and the
  // active record as they were, and scroll events are sent only for a hit.
  CheckBrowseMode();
  const std::vector<TField*> keys = GetFieldList(keyFields);
  TBookmark bookmark;
  if (!ScanFor(keys, keyValues, options, &bookmark, nullptr, nullptr)) return false;
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

// Unlike Locate it neither ends an edit nor moves the active record. One result field gives its
// plain value, several give an array, and no match gives Null.
Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  CheckActive();
  const std::vector<TField*> keys = GetFieldList(keyFields);
  const std::vector<TField*> results = GetFieldList(resultFields);
  Variant result = Variant::Null();
  if (!ScanFor(keys, keyValues, {}, nullptr, &results, &result)) return Variant::Null();
  return result;
}

void TDataSet::SetFilteredImpl(bool value) { filtered_ = value; }
void TDataSet::SetFilterText(const std::string& text) { filterText_ = text; }

// ---------------------------------------------------------------- fields

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> out;
  for (const std::string& name : SplitFieldNames(names)) out.push_back(FieldByName(name));
  return out;
}

Variant TDataSet::FieldValues(std::string_view names) const { return FieldValues(GetFieldList(names)); }

Variant TDataSet::FieldValues(const std::vector<TField*>& fields) {
  if (fields.size() == 1) return fields[0]->AsVariant();
  std::vector<Variant> items;
  for (TField* f : fields) items.push_back(f->AsVariant());
  return VarArrayOf(std::move(items));
}

void TDataSet::SetFieldValues(std::string_view names, const Variant& values) {
  const std::vector<TField*> list = GetFieldList(names);
  if (list.size() == 1 && !values.IsArray()) {
    list[0]->SetAsVariant(values);
    return;
  }
  const auto& items = values.AsArray();
  for (std::size_t i = 0; i < list.size() && i < items.size(); ++i) list[i]->SetAsVariant(items[i]);
}

void TDataSet::AddField(TField* field) {
  fields_.Add(field);
  field->dataSet_ = this;
}

void TDataSet::RemoveField(TField* field) {
  fields_.Remove(field);
  field->dataSet_ = nullptr;
}

data::FieldFactory TDataSet::GetFieldClass(TFieldType type) { return data::DefaultFieldClass(type); }

void TDataSet::CreateFields() {
  for (const auto& def : fieldDefs_) {
    if (def->Hidden() && !fieldDefs_.HiddenFields()) continue;
    def->CreateField(this, this);
  }
}

void TDataSet::DestroyFields() {
  while (!fields_.list_.empty()) {
    TField* f = fields_.list_.back();
    // The field leaves the list and loses its data set before it is freed, so the list never holds
    // a dead pointer. Fields with another owner are only detached.
    fields_.list_.pop_back();
    f->dataSet_ = nullptr;
    if (f->Owner() == this)
      f->Free();
  }
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (TField* f : fields_.list_) {
    if (!binding) {
      if (f->fieldKind_ == fkData || f->fieldKind_ == fkInternalCalc) f->fieldNo_ = 0;
      continue;
    }
    // Calculated and lookup fields get consecutive places in an area of their own, each taking
    // DataSize() + 1 bytes. Sizes 4 and 20 give offsets 0 and 5 and a calcFieldsSize_ of 26.
    if (f->fieldKind_ == fkCalculated || f->fieldKind_ == fkLookup) {
      f->fieldNo_ = -1;
      f->offset_ = calcFieldsSize_;
      calcFieldsSize_ += f->DataSize() + 1;
      if (f->fieldKind_ == fkLookup) {
        if (!f->lookupDataSet_ || f->keyFields_.empty() || f->lookupKeyFields_.empty() ||
            f->lookupResultField_.empty())
          DatabaseErrorFmt(data::msg::LookupInfoError, {f->DisplayName()}, this);
        GetFieldList(f->keyFields_);  // raises for a key field this data set lacks
      }
    } else if (f->fieldKind_ == fkData || f->fieldKind_ == fkInternalCalc) {
      TFieldDef* def = fieldDefs_.Find(f->FieldName());
      if (!def) DatabaseErrorFmt(data::msg::FieldNotFound, {f->FieldName()}, this);
      CheckFieldCompatibility(f, *def);
      f->fieldNo_ = def->FieldNo();
    }
  }
}

void TDataSet::CheckFieldCompatibility(TField* field, TFieldDef& fieldDef) {
  const TFieldType type = field->DataType();
  if ((type == ftString || type == ftFixedChar || type == ftWideString) && field->Size() != fieldDef.Size())
    DatabaseErrorFmt(data::msg::FieldSizeMismatch, {field->DisplayName(), std::to_string(fieldDef.Size())}, this);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }
bool TDataSet::GetFieldData(TField*, std::span<std::byte>) { return false; }
void TDataSet::SetFieldData(TField*, std::span<const std::byte>) {}

// ---------------------------------------------------------------- calculated fields

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  if (calculating_) return;  // a calc field written from OnCalcFields must not start another round
  calculating_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{calculating_};
  calcBuffer_ = buffer;
  // Lookup values are worked out before the handler runs, so OnCalcFields can use them. In
  // dsInternalCalc the area is neither cleared nor looked up; only the handler runs.
  if (state_ != dsInternalCalc) {
    ClearCalcFields(buffer);
    for (TField* f : fields_.list_)
      if (f->fieldKind_ == fkLookup) f->CalcLookupValue();
  }
  if (OnCalcFields) OnCalcFields(this);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ <= 0) return;
  const TDataSetState saved = state_;
  // Set directly, so no event goes out. In dsCalcFields GetActiveRecordBuffer returns calcBuffer_,
  // which lets the handler read and write the given record even when it is not the active row.
  state_ = dsCalcFields;
  struct Restore {
    TDataSet* ds;
    TDataSetState state;
    TRecordBuffer calc;
    ~Restore() {
      ds->state_ = state;
      ds->calcBuffer_ = calc;
    }
  } restore{this, saved, calcBuffer_};
  CalculateFields(buffer);
}

void TDataSet::UpdateCalcFields() {
  if (state_ != dsSetKey && calcFieldsSize_ != 0 && autoCalcFields_ && state_ != dsCalcFields)
    CalculateFields(ActiveBuffer());
}

// ---------------------------------------------------------------- data events

void TDataSet::DataEventImpl(TDataEvent event, TField* field, int info) {
  // Disabled controls suppress only the delivery. The bookkeeping below, such as modified_,
  // calculated fields and the field's own Change, still runs.
  bool notify = !(ControlsDisabled() || state_ == dsBlockRead);
  switch (event) {
    case deFieldChange:
      if (field && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)) modified_ = true;
      UpdateCalcFields();
      if (field) field->Change();
      break;
    case deLayoutChange:
      if (ControlsDisabled()) enableEvent_ = deLayoutChange;
      break;
    case deUpdateState:
      // While controls are disabled a state change goes out under another event, with info 1 for
      // open and 0 for closed. The sources keep their old state until EnableControls sends the
      // real update, followed by a layout change if the data set was open before and after.
      if (ControlsDisabled()) {
        event = deDisabledStateChange;
        info = state_ != dsInactive ? 1 : 0;
        notify = true;
        enableEvent_ = deLayoutChange;
      }
      break;
    default:
      break;
  }
  if (!notify || dataSources_.empty()) return;
  if (dataSources_.size() == 1) {
    dataSources_.front()->DataEvent(event, field, info);
    return;
  }
  // A handler may detach a source: walk a copy.
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* src : sources)
    if (std::find(dataSources_.begin(), dataSources_.end(), src) != dataSources_.end())
      src->DataEvent(event, field, info);
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  UpdateBufferCount();
  UpdateBrowseChecks();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  // The source is already out of the list, so the window shrinks to what the remaining links need.
  UpdateBufferCount();
  UpdateBrowseChecks();
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const { return source && source->IsLinkedTo(this); }
