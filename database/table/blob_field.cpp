// Blob content in the storage's "$BLOB" table, and pending blob streams.

#include <algorithm>
#include <cstring>

#include "database/schema/item_provider.h"
#include "database/schema/persistent_factory.h"
#include "database/schema/storage.h"
#include "database/store/gdf_exception.h"
#include "database/table/blob_field.h"
#include "database/table/field_types.h"
#include "database/table/table.h"

using namespace database;

namespace {
// Sizes for new and regrown chunks. A fresh blob of up to 4000 bytes is one chunk; above that it
// is split by 2000, so 5000 bytes become 2000, 2000 and 1000. A reused chunk shorter than 512
// bytes may grow to 512.
constexpr int kLargeChunk = 2000;
constexpr int kLargeContent = 4000;
constexpr int kSmallChunk = 512;

TGdfTable* BlobTableOf(const TGdfField* f) { return f->Storage() ? f->Storage()->BlobTable() : nullptr; }

// Missing data and empty data both come back as an empty string; IDBytes therefore tests for
// exactly 8 bytes.
std::string Raw(const TGdfField* f) {
  const std::uint8_t* p;
  int n;
  return f->GetData(p, n) ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}
}  // namespace

void TGdfBlobField::BindProvider(TGdfItemProvider* provider) {
  TGdfObjectIDField::BindProvider(provider);
  // One subscription, to the table of the current provider.
  if (boundTable_) boundTable_->GetEvents()->RemoveListener(this);
  boundTable_ = nullptr;
  auto* table = provider ? dynamic_cast<TGdfTable*>(provider->List()) : nullptr;
  // A field on the blob table itself must not listen: WriteBlob and Truncate post and delete in
  // that table and would set off their own listeners.
  if (!table || table == BlobTableOf(this)) return;
  boundTable_ = table;
  TGdfEventListner* l = table->GetEvents()->ListenerFor(this);
  // Runs ahead of the record's post, so the chunks are written and a new ID is in the field before
  // the record is. Records of unrelated classes in the same table are passed over.
  l->BeforePost = [this](TGdfPersistentObject*, TGdfItemClass* cls) {
    if (cls && ItemClass() && cls->InheritsFrom(ItemClass())) FlushPending();
  };
  // Deleting the record drops its content.
  l->BeforeDelete = [this](TGdfPersistentObject*, TGdfItemClass* cls) {
    if (cls && ItemClass() && cls->InheritsFrom(ItemClass())) DropContent();
  };
}

GdfItemAddress TGdfBlobField::RecordAddress() const {
  return Provider() ? Provider()->Address() : NilItemAddress;
}

// There is one pending slot per field: content for another record replaces what was waiting.
void TGdfBlobField::SetPending(const GdfItemAddress& address, std::string content) {
  hasPending_ = true;
  pendingAddress_ = address;
  pendingContent_ = std::move(content);
}

void TGdfBlobField::FlushPending() {
  // Content waiting for another record stays until that record is the current one at a post.
  if (!hasPending_ || !(pendingAddress_ == RecordAddress())) return;
  // Discarded whether or not the write succeeds.
  std::string content = std::move(pendingContent_);
  hasPending_ = false;
  pendingContent_.clear();
  WriteBlob(content);
}

void TGdfBlobField::DropContent() {
  hasPending_ = false;
  pendingContent_.clear();
  if (!IsNull()) Truncate(0);
}

std::string TGdfBlobField::IDBytes() const {
  std::string id = Raw(this);
  return id.size() == 8 ? id : std::string();
}

// Finds the chunks by walking the blob table and comparing IDs, then sorts them by Position. The
// walk moves the table's cursor, so callers must go by the returned addresses and call SetAddress
// before they touch a chunk. Without a blob table or an 8-byte ID the result is empty.
std::vector<TGdfBlobField::TChunk> TGdfBlobField::Chunks() const {
  std::vector<TChunk> out;
  TGdfTable* bt = BlobTableOf(this);
  const std::string id = IDBytes();
  if (!bt || id.empty()) return out;
  TGdfIndex* order = bt->IndexCount() > 0 ? bt->GetIndex(0) : nullptr;
  bt->SetActiveIndex(order);
  for (bt->First(); !bt->Eof(); bt->Next()) {
    if (Raw(bt->FieldByName("BlobID")) != id) continue;
    const auto* pos = static_cast<TGdfIntegerField*>(bt->FieldByName("Position"));
    out.push_back({pos->GetValue(), bt->CurrentAddress(), static_cast<int>(Raw(bt->FieldByName("Data")).size())});
  }
  bt->SetActiveIndex(nullptr);
  std::stable_sort(out.begin(), out.end(), [](const TChunk& a, const TChunk& b) { return a.Position < b.Position; });
  return out;
}

std::int64_t TGdfBlobField::BlobSize() const {
  TGdfTable* bt = BlobTableOf(this);
  const std::vector<TChunk> chunks = Chunks();
  if (!bt || chunks.empty() || chunks.front().Position != 0) return 0;
  bt->Provider()->SetAddress(chunks.front().Address);
  TGdfField* size = bt->FieldByName("BlobSize");
  // The table's FieldByName falls back to the base class, so the second lookup makes sure that the
  // record at hand really has the field.
  return size && bt->CurrentClass()->FieldByName("BlobSize") ? static_cast<TGdfIntegerField*>(size)->GetValue() : 0;
}

std::string TGdfBlobField::ReadBlob() const {
  // Content not yet posted wins over the stored chunks, so a reader sees what the last stream left
  // for this record.
  if (hasPending_ && pendingAddress_ == RecordAddress()) return pendingContent_;
  std::string content;
  TGdfTable* bt = BlobTableOf(this);
  if (!bt) return content;
  for (const TChunk& c : Chunks()) {
    bt->Provider()->SetAddress(c.Address);
    content += Raw(bt->FieldByName("Data"));
  }
  return content;
}

void TGdfBlobField::WriteBlob(const std::string& content) {
  if (content.empty()) return Truncate(0);
  // An overwritten blob keeps its ID; only a null field gets a new one. This must come before
  // Chunks, which searches by that ID.
  if (IsNull()) {
    const GdfObjectID id = PersistentObjectFactory().NewObjectID();
    SetIDBytes(std::string(reinterpret_cast<const char*>(id.data()), id.size()));
  }
  TGdfTable* bt = BlobTableOf(this);
  if (!bt) return;
  const std::string id = IDBytes();
  std::vector<TChunk> old = Chunks();
  const auto total = static_cast<std::int64_t>(content.size());
  TGdfItemClass* nodeClass = bt->BaseStructure();
  TGdfItemClass* firstClass = nodeClass->ClassByName("TBlobClass");
  std::int64_t pos = 0;
  std::size_t k = 0;
  while (pos < total) {
    int room;
    // Old chunks are reused in order, and new ones are inserted once they run out. With old chunks
    // of 100 and 2000 bytes and 2600 new bytes, the first grows to 512, the second moves from
    // position 100 to 512 and takes 2000, and a new chunk takes the last 88.
    if (k < old.size()) {
      bt->Provider()->SetAddress(old[k].Address);
      bt->Edit();
      room = old[k].Length;
      auto* p = static_cast<TGdfIntegerField*>(bt->FieldByName("Position"));
      if (p->GetValue() != pos) p->SetValue(static_cast<std::int32_t>(pos));
    } else {
      bt->Insert(pos == 0 ? firstClass : nodeClass);
      static_cast<TGdfObjectIDField*>(bt->FieldByName("BlobID"))->SetIDBytes(id);
      static_cast<TGdfIntegerField*>(bt->FieldByName("Position"))->SetValue(static_cast<std::int32_t>(pos));
      room = total > kLargeContent ? kLargeChunk : static_cast<int>(total);
    }
    if (pos == 0 && bt->CurrentClass()->FieldByName("BlobSize"))
      static_cast<TGdfIntegerField*>(bt->FieldByName("BlobSize"))->SetValue(static_cast<std::int32_t>(total));
    const std::int64_t remaining = total - pos;
    // This also keeps the loop moving: a reused chunk of length 0 still gets at least one byte.
    if (room < kSmallChunk) room = static_cast<int>(std::min<std::int64_t>(remaining, kSmallChunk));
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(room, remaining));
    static_cast<TGdfByteArrayField*>(bt->FieldByName("Data"))
        ->SetBytes(content.substr(static_cast<std::size_t>(pos), n));
    bt->Post();
    pos += static_cast<std::int64_t>(n);
    ++k;
  }
  // The chunks the old content had beyond the new size, last first.
  for (std::size_t j = old.size(); j > k; --j) {
    bt->Provider()->SetAddress(old[j - 1].Address);
    bt->DeleteCurrent(false);
  }
}

void TGdfBlobField::Truncate(std::int64_t newSize) {
  TGdfTable* bt = BlobTableOf(this);
  if (!bt) return;
  const std::int64_t size = BlobSize();
  std::vector<TChunk> chunks = Chunks();
  // A request for 0 goes on even at size 0 when chunks are left, as BlobSize also reports 0 if the
  // chunk at position 0 is missing.
  if (size == newSize && !(newSize == 0 && !chunks.empty())) return;
  if (newSize < 0) newSize = 0;
  // Works from the end. Cutting chunks at 0, 2000 and 4000 (2000, 2000 and 1000 bytes) to 3000
  // deletes the third, cuts the second to 1000 and leaves the first alone.
  for (std::size_t j = chunks.size(); j > 0; --j) {
    const TChunk& c = chunks[j - 1];
    bt->Provider()->SetAddress(c.Address);
    if (c.Position >= newSize) {
      bt->DeleteCurrent(false);
    } else if (c.Position + c.Length > newSize) {
      bt->Edit();
      auto* data = static_cast<TGdfByteArrayField*>(bt->FieldByName("Data"));
      data->SetBytes(data->GetBytes().substr(0, static_cast<std::size_t>(newSize - c.Position)));
      bt->Post();
    }
  }
  // The deletions made the earlier list stale, so it is read again before the size is stored.
  chunks = Chunks();
  if (!chunks.empty() && chunks.front().Position == 0) {
    bt->Provider()->SetAddress(chunks.front().Address);
    if (bt->CurrentClass()->FieldByName("BlobSize")) {
      bt->Edit();
      static_cast<TGdfIntegerField*>(bt->FieldByName("BlobSize"))->SetValue(static_cast<std::int32_t>(newSize));
      bt->Post();
    }
  } else if (InEditState()) {
    Clear();
  }
}

void TGdfBlobField::SetAsString(const std::string& text) {
  // Writes the chunks at once, whereas a stream's content waits for the post.
  RequireEdit();
  WriteBlob(text);
}

// ---- TGdfBlobStream ----

TGdfBlobStream::TGdfBlobStream(TGdfBlobField* field, bool readOnly)
    : field_(field), readOnly_(readOnly), address_(field && field->Provider() ? field->Provider()->Address() : NilItemAddress) {
  if (field_) {
    // Loading leaves the position at the end, so it is set back to the start. A writable stream is
    // later cut at its position: if 10 bytes were loaded and 4 are written, just those 4 are kept.
    WriteString(field_->ReadBlob());
    SetPosition(0);
  }
}

TGdfBlobStream::~TGdfBlobStream() {
  if (readOnly_ || !field_) return;
  try {
    SetSize(Position());
    // The address was taken when the stream was made, so the content goes to that record even if
    // the cursor has moved since. The field must outlive the stream.
    field_->SetPending(address_, DataString());
  } catch (...) {
    // A destructor does not throw; the content is not handed over.
  }
}
