/*
 * Maps class names to creators that build objects, and hands out 64-bit object ids that increase
 * from call to call. Layers above add their classes through callbacks: those given before the
 * factory exists wait in a list and run when PersistentObjectFactory first builds it, later ones
 * run at once. Id state has its own lock, separate from the one for registrations.
 */
#include "database/schema/persistent_factory.h"

#include <algorithm>

#include <chrono>

#include "database/schema/btree_list.h"
#include "database/schema/data_list.h"
#include "database/schema/persistent_object.h"
#include "database/schema/storage.h"
#include "database/store/gdf_exception.h"
#include "platform/clock.h"
#include "platform/component/class_builder.h"

namespace {
// Milliseconds since 2000-01-01 00:00:00 UTC.
std::int64_t MillisecondsSince2000() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  constexpr std::int64_t k2000 = 946684800000LL;  // 2000-01-01 in Unix milliseconds
  return now - k2000;
}

// The registrations of the layers above, and the factory once it exists.
struct TRegistrations {
  std::mutex Lock;
  std::vector<database::TGdfClassRegistration> List;
  TGdfPersistentObjectFactory* Factory = nullptr;
};
// Built on first use, so static initialisers in other source files can register in any order.
TRegistrations& Registrations() {
  static TRegistrations registrations;
  return registrations;
}
}  // namespace

void database::AddClassRegistration(TGdfClassRegistration registration) {
  TRegistrations& r = Registrations();
  std::lock_guard guard(r.Lock);
  r.List.push_back(registration);
  // Runs with the lock held, so a callback must not call AddClassRegistration itself: the mutex is
  // not recursive.
  if (r.Factory) registration(*r.Factory);
}

// The first byte is the highest: an id ending in bytes 1 and 2 after zeros gives 258.
std::uint64_t ObjectIDValue(const GdfObjectID& id) {
  std::uint64_t v = 0;
  for (std::uint8_t b : id) v = (v << 8) | b;
  return v;
}

TGdfPersistentObjectFactory::TGdfPersistentObjectFactory()
    : TIUnknownWrapper(false), registry_(CaseInsensitiveTraits(), 101) {
  // Leaves out the current tick, which NewObjectID adds back: at 5000 ms since 2000 and tick 200
  // the base is 4800 shifted by 22 bits, and at tick 300 the sum stands for 5100 ms.
  base_ = (MillisecondsSince2000() - static_cast<std::int64_t>(Clock::Current().TickMs())) * (std::int64_t{1} << 22);
  xmlIndex_ = TGxmlGlobalFactory::Instance().RegisterFactory(this);
}

TGdfPersistentObjectFactory::~TGdfPersistentObjectFactory() {
  if (xmlIndex_ >= 0) TGxmlGlobalFactory::Instance().UnregisterFactory(xmlIndex_);
}

void TGdfPersistentObjectFactory::RegisterClass(const TClassInfo& cls, TCreator creator) {
  // The registry keeps a bare pointer, so each entry is allocated on its own and stays put when
  // the vector grows.
  entries_.push_back(std::make_unique<TEntry>(TEntry{&cls, std::move(creator)}));
  registry_.SetData(cls.Name(), entries_.back().get());
}

const TClassInfo* TGdfPersistentObjectFactory::ClassByName(const std::string& name) const {
  auto* e = static_cast<TEntry*>(registry_.GetData(name));
  return e ? e->Class : nullptr;
}

bool TGdfPersistentObjectFactory::IsRegisteredDescendant(const std::string& name, const TClassInfo& base) const {
  const TClassInfo* c = ClassByName(name);
  return c && c->InheritsFrom(base);
}

std::unique_ptr<TPersistent> TGdfPersistentObjectFactory::Create(const std::string& className) const {
  auto* e = static_cast<TEntry*>(registry_.GetData(className));
  return e && e->Creator ? e->Creator() : nullptr;
}

TPersistent* TGdfPersistentObjectFactory::CreateObject(const std::string& className) {
  // Ownership passes to the caller.
  return Create(className).release();
}

std::unique_ptr<TGdfPersistentObject> TGdfPersistentObjectFactory::CreatePersistent(const std::string& className) const {
  std::unique_ptr<TPersistent> p = Create(className);
  // An object of another class is destroyed here, as p still owns it.
  if (!p || !p->InheritsFrom(TGdfPersistentObject::StaticClass())) return nullptr;
  return std::unique_ptr<TGdfPersistentObject>(static_cast<TGdfPersistentObject*>(p.release()));
}

// Answers from the entry alone, without creating an object; a class without a creator counts as
// unknown.
const TClassInfo* TGdfPersistentObjectFactory::PersistentClass(std::string_view className) const {
  auto* e = static_cast<TEntry*>(registry_.GetData(className));
  if (!e || !e->Creator || !e->Class->InheritsFrom(TGdfPersistentObject::StaticClass())) return nullptr;
  return e->Class;
}

GdfObjectID TGdfPersistentObjectFactory::NewObjectID() {
  std::lock_guard guard(idLock_);
  // The clock is read once per 1000 calls; in between, the step below keeps ids rising.
  if (calls_++ % 1000 == 0) tick_ = Clock::Current().TickMs() << 22;
  std::uint64_t v = static_cast<std::uint64_t>(base_) + tick_;
  // Steps just above the 16 site bits: after 0x400000 comes 0x410000, and the site number then
  // replaces the low four hex digits.
  if (v <= lastV_) v = lastV_ + 0x10000;
  lastV_ = v;
  const std::uint64_t result = (v & ~std::uint64_t{0xFFFF}) | siteID_;
  if (result <= lastResult_) throw EAssertionFailed("ObjectID does not increase");
  lastResult_ = result;
  GdfObjectID id;
  // Highest byte first, so comparing ids byte by byte gives their numeric order.
  for (int i = 7; i >= 0; --i) id[static_cast<std::size_t>(7 - i)] = static_cast<std::uint8_t>(result >> (8 * i));
  return id;
}

// Makes later ids exceed the given one; a lower id changes nothing.
void TGdfPersistentObjectFactory::RaiseLastID(const GdfObjectID& id) {
  std::lock_guard guard(idLock_);
  const std::uint64_t v = ObjectIDValue(id);
  lastV_ = std::max(lastV_, v);
  lastResult_ = std::max(lastResult_, v);
}

void TGdfPersistentObjectFactory::SetSiteID(std::uint16_t site) {
  std::lock_guard guard(idLock_);
  siteID_ = site;
}

TGdfPersistentObjectFactory& PersistentObjectFactory() {
  static TGdfPersistentObjectFactory* factory = [] {
    // Lives for the whole process: schema objects may be created until exit.
    static TGdfPersistentObjectFactory instance;
    auto& f = instance;
    f.RegisterClass<TGdfPersistentObject>();
    f.RegisterClass<TGdfPageList>();
    f.RegisterClass<TGdfItemList>();
    f.RegisterClass<TGdfDataListBase>();
    f.RegisterClass<TGdfDataList>();
    f.RegisterClass<TGdfSortableList>();
    f.RegisterClass<TGdfBtreeList>();
    f.RegisterClass<TGdfServerUpdateList>();
    f.RegisterClass<TGdfStorage>();
    TRegistrations& r = Registrations();
    // The list is run and Factory set under one lock, so a registration arriving meanwhile is
    // neither missed nor run twice.
    std::lock_guard guard(r.Lock);
    for (database::TGdfClassRegistration registration : r.List) registration(f);
    r.Factory = &instance;
    return &instance;
  }();
  return *factory;
}
