#pragma once
// The schema root of one store as seen through one page view: the data
// list "$ROOT" whose items are the stored headers of every schema object
// (its own first, its "$SPARE" list's second). It creates the built-in
// lists of a new store, reads the schema of an existing one into a tree of
// templates, defines new objects, opens instances for use, and serves the
// file's free-space list "$FREE_LIST" to the filer.
//
// Reading the schema copies every stored header but makes objects only for
// the storage's own children (tables, item classes, lists): the objects
// below one of them, and its Loaded, wait until it is first handed out
// (TGdfPersistentObject::Child, ChildByName). Listing the tables of a large
// schema thus costs one object per table.
//
// Tables, indexes and the definition language belong to the table layer.
// What the storage needs of them it calls through IGdfStorageHooks, which
// that layer installs with its classes; the members under "Tables" below
// are defined by that layer (database/table/storage_tables.cpp), and
// nothing in this layer calls them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/schema/data_list.h"
#include "database/store/free_list.h"

class TGdfItemClass;
class TGdfIndex;
class TGdfStorage;
class TGdfTable;
struct TGdfReferenceFixup;

namespace database {
class TTableStorageHooks;

// The work a storage leaves to the table layer, installed with that layer's
// classes (TGdfPersistentObjectFactory::SetStorageHooks).
class IGdfStorageHooks {
public:
  virtual ~IGdfStorageHooks() = default;
  // The built-in identity index and blob table of a new store.
  virtual void CreateBuiltIns(TGdfStorage& storage) = 0;
  // Opens them after a schema load.
  virtual void OpenBuiltIns(TGdfStorage& storage) = 0;
  // Runs the next definition-language statement of text (text keeps the
  // rest); false when there is none.
  virtual bool RunNextStatement(TGdfStorage& storage, std::string& text) = 0;
};
}  // namespace database

class TGdfStorage : public TGdfDataList, public database::IGdfReaderStorage {
  TV_PERSISTENT(TGdfStorage, TGHStorage)
public:
  explicit TGdfStorage(TGdfPersistentObject* classObject = nullptr);
  ~TGdfStorage() override;

  // Hooks of the transaction layer.
  virtual void SchemaCreated() {}
  // A replayed reference whose target was inserted in the same logged
  // transaction (see database/table/update_list.h).
  virtual void NoteReferenceFixup(const TGdfReferenceFixup&) {}
  virtual void NoteRecordMoved(const GdfItemAddress&, const GdfItemAddress&) {}
  virtual void CloseObject(TGdfPersistentObject* obj);
  // True for the storage of a transaction (TGdfInTransStorage) while it is
  // one: its temporary result sets take their definitions with them when
  // they close. A flag, not a virtual, since result sets also close while
  // the storage's base parts are taken down.
  bool InTransaction() const { return inTransaction_; }
  // Opens the storage on a page view; a new store gets its built-in lists.
  virtual void Open(TGdfPageReader* reader);
  // Runs definition-language statements (database/table/definition_language.h).
  virtual void ExecuteDDL(const std::string& text);
  int DDLDepth() const { return ddlDepth_; }
  // Counts the schema loads: objects of an earlier load are closed.
  std::uint32_t SchemaLoads() const { return schemaLoads_; }

  // Stored headers in "$ROOT".
  void FetchHeaderItem(const GdfItemAddress& address, std::string& bytes);
  GdfItemAddress StoreHeaderItem(GdfItemAddress address, const std::string& item);
  void DeleteHeaderItem(const GdfItemAddress& address);

  void TouchSchema();
  void StoreSchemaChanges();
  void LoadSchema();
  void ResetSchema();
  void ReloadAll(bool dataOnly);
  void DetachReader();
  // True while a header of the schema waits to be stored.
  bool HasDirtyHeaders();
  // Children of the storage whose descendants are not read yet (for tests).
  int UnresolvedCount() const;

  TGdfPersistentObject* DefineObject(const std::string& className, const std::string& name, bool closeNow);
  TGdfPersistentObject* CurrentDefinition() const;
  void SetDefinitionParent(TGdfPersistentObject* obj);
  void CloseDefinition();
  void CloseDefinitions(TGdfPersistentObject* upTo);

  // An opened instance of the object at a dotted path; raises when a step
  // is missing. Objects opened under the storage stay in its opened list.
  TGdfPersistentObject* OpenObject(const std::string& dottedName, TGdfPersistentObject* parent = nullptr);
  int CachedTableCount() const { return static_cast<int>(tableCache_.size()); }
  void AddOpened(std::unique_ptr<TGdfPersistentObject> obj);
  std::unique_ptr<TGdfPersistentObject> ExtractOpened(TGdfPersistentObject* obj);
  // Frees an opened object; false when it is not in the opened list.
  bool Forget(TGdfPersistentObject* obj);
  void ForgetTemplate(TGdfPersistentObject* tmpl);
  int OpenedCount() const { return static_cast<int>(opened_.size()); }
  std::vector<TGdfPersistentObject*> OpenedObjects() const {
    std::vector<TGdfPersistentObject*> out;
    for (const auto& o : opened_) out.push_back(o.get());
    return out;
  }

  // The update list of a running transaction on a server store: while it is
  // set, record changes are logged into it (logged mode, database/table/update_list.h).
  TGdfDataListBase* UpdateList() const { return updateList_; }
  void SetUpdateList(TGdfDataListBase* list) { updateList_ = list; }
  TGdfDataListBase* FreeList() const;
  bool AutoInterfaces = false;

  // Interface classes generated for item classes, by name.
  const TClassInfo* GeneratedClass(const std::string& name) const;
  void RegisterGeneratedClass(std::unique_ptr<TNewClassGenerator> generator);

  // IGdfReaderStorage.
  database::IGdfFreeList* OpenFreeList() override;
  void CloseFreeList(database::IGdfFreeList* list) override;

  // ---- Tables (defined by the table layer) ----

  // The opened built-ins: the identity index "$ID" and the blob table
  // "$BLOB" (nullptr in a store without them).
  TGdfIndex* IdIndex() const { return idIndex_; }
  TGdfTable* BlobTable() const { return blobTable_; }
  // The record address of an identity through "$ID" (16-entry cache); an
  // identity of all zero bytes is never looked up.
  bool LookupObjectID(const std::string& id, GdfItemAddress& address);
  int IdCacheHits() const { return idCacheHits_; }
  // "$ID" entries: add (false when the identity exists) and remove.
  bool RegisterObjectID(const std::string& id, const GdfItemAddress& address);
  bool UnregisterObjectID(const std::string& id);
  // Entries of "$ID" whose record is gone or carries another identity;
  // removed with removeDangling.
  int VerifyIdIndex(bool removeDangling);
  // Fills an index from its table in storage order (a template index
  // through a temporarily opened table).
  void RebuildIndex(TGdfPersistentObject* index);
  TGdfItemClass* ItemClassByPath(const std::string& path);
  // The opened table of a dotted name: the one registered for the named
  // table, else a newly opened one (kept in the opened list); nullptr when
  // the name is unknown or names no table directly under the storage.
  TGdfTable* OpenedObjectByName(const std::string& dottedName);
  // The table registered for a table header address: an opened table when
  // one is open, else the template (nullptr for no table of the storage).
  TGdfTable* OpenedTableByAddress(const GdfItemAddress& headerAddress) const;
  // The table registered for the owner of the page that holds address.
  TGdfTable* OpenedTableOfItem(const GdfItemAddress& address);
  // The exact item class of the record at address; nullptr when no table
  // of the storage holds a record there.
  TGdfItemClass* ItemClassAt(const GdfItemAddress& address);
  // The item class of the record with this identity (through "$ID").
  TGdfItemClass* ItemClassOfObjectID(const std::string& id);
  // Keeps an opened table for reuse: it leaves the opened list and the next
  // OpenObject of its name returns it. A cached table of the same name is
  // freed.
  void CacheTable(TGdfTable* table);

protected:
  bool SpareIsChild() const override { return false; }
  void SetInTransaction(bool value) { inTransaction_ = value; }

private:
  friend class TGdfPersistentObject;
  // A stored header of the loaded schema that the tree reaches from the
  // storage; kept sorted by parent (its ParentAddress, then ParentIndex,
  // then storage order), which is the order children are added in.
  struct TStoredHeader {
    std::uint64_t ParentKey;
    std::int32_t ParentIndex;
    GdfItemAddress At;
    std::uint32_t Offset;  // the header item's bytes in storedBytes_
    std::uint32_t Length;
    bool Schema;  // of a schema class (a data-only reload leaves it)
  };
  std::unique_ptr<TGdfPersistentObject> CreateStored(const TStoredHeader& header);
  // The stored headers whose parent is the object at address (a range of
  // storedHeaders_).
  std::pair<std::size_t, std::size_t> StoredChildren(const GdfItemAddress& address) const;
  // Makes the stored children of obj and, depth first, theirs; each one's
  // Loaded runs after its own children (schema children first).
  void LinkStored(TGdfPersistentObject* obj);
  // Reads the descendants of a child of the storage and runs its Loaded;
  // on failure none stay and the next hand-out tries (and fails) again.
  void ResolveChild(TGdfPersistentObject* obj);
  // A reload of an unresolved child: its descendants' headers are read
  // again as a reload of the loaded objects would (dataOnly: not below
  // schema objects).
  void ReloadUnresolved(TGdfPersistentObject* obj, bool dataOnly);
  void ReloadStored(const GdfItemAddress& parent, bool dataOnly);
  // The table layer's hooks (nullptr when no table layer is linked).
  static database::IGdfStorageHooks* Hooks();
  void DropBuiltIns();
  friend class TGdfTable;
  friend class database::TTableStorageHooks;
  // An opened table of a storage child takes its template's entry.
  void RegisterTable(TGdfTable* table);
  void CreateBuiltIns();
  void OpenBuiltIns();

  // The built-ins, owned as schema objects (the table layer knows them as
  // an index and a table).
  std::unique_ptr<TGdfPersistentObject> idIndexObject_;
  TGdfIndex* idIndex_ = nullptr;
  std::unique_ptr<TGdfPersistentObject> blobTableObject_;
  TGdfTable* blobTable_ = nullptr;
  struct TIdCacheEntry {
    std::string ID;
    std::int32_t UpdateCount = -1;
    GdfItemAddress Address = NilItemAddress;
  };
  TIdCacheEntry idCache_[16];
  int idCacheHits_ = 0;
  class TFreeListAdapter;

  std::vector<std::unique_ptr<TGdfPersistentObject>> opened_;
  // Tables by header address (templates, replaced by opened tables).
  struct TTableEntry {
    GdfItemAddress Header;
    TGdfTable* Table;
    TGdfPersistentObject* Object;  // the same object
  };
  std::vector<TTableEntry> tableIndex_;
  // Cached opened tables by name, sorted case-insensitively.
  struct TCachedTable {
    std::string Name;
    std::unique_ptr<TGdfPersistentObject> Table;
  };
  std::vector<TCachedTable> tableCache_;
  std::vector<TGdfPersistentObject*> definitions_;
  std::vector<TStoredHeader> storedHeaders_;
  std::string storedBytes_;
  std::size_t storedWaste_ = 0;  // bytes of storedBytes_ that a reload replaced
  // Two threads asking for the same child for the first time: one reads it.
  std::recursive_mutex resolveLock_;
  int ddlDepth_ = 0;
  bool inTransaction_ = false;
  std::uint32_t schemaLoads_ = 0;
  TGdfDataListBase* updateList_ = nullptr;
  std::vector<std::unique_ptr<TNewClassGenerator>> generated_;
  THashList generatedIndex_;
  std::unique_ptr<TFreeListAdapter> freeListAdapter_;
};
