/*
 * Reads and writes components in the binary "TPF0" form: class name and name, the properties up to
 * a null tag, then the child components up to a second null tag. TWriter walks the published
 * properties and leaves out values equal to their default. TReader goes by the declared kind of
 * each property and records component references as fix-ups, since the component named may come
 * later in the stream. References into another root wait in a process-wide list that is retried
 * whenever a read ends. Components keep csLoading until their loading bracket is notified, so the
 * order is BeginGlobalLoading, the reads, NotifyGlobalLoading, EndGlobalLoading. Fix-ups and
 * global components are shared between threads under one mutex; brackets and active readers belong
 * to a thread.
 */
#include "platform/component/filer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <list>
#include <mutex>

#include "platform/component/collection.h"
#include "platform/component/extended.h"
#include "platform/text.h"

using component::DynamicCast;

namespace {

// One counter serves ReadComponent, ReadData, ReadCollection, SkipValue and SkipComponent, so a
// single component level in the stream can use up more than one of these steps.
constexpr int kMaxNesting = 200;  // deeper streams are damaged, not real definitions

// Recursive because GlobalFixupReferences holds it while it calls FindGlobalComponent, which locks
// again, and while property setters run that may register or destroy components.
std::recursive_mutex& GlobalMutex() {
  static std::recursive_mutex m;
  return m;
}

// A reference waiting for its component: instance.prop := rootName.name.
struct GlobalFixup {
  // A property of a sub-object has that sub-object as Instance, so the death of the component
  // around it can only be matched through Owner.
  TComponent* Owner;       // component whose reading produced it (instance or its owner)
  TComponent* Root;        // root that was being read
  TPersistent* Instance;
  const TPropInfo* Prop;
  std::string RootName;
  std::string Name;
};

// The functions of this file take GlobalMutex before they touch the list. As a local static it is
// built on first use, whatever the order in which other static objects are set up.
std::vector<GlobalFixup>& GlobalFixups() {
  static std::vector<GlobalFixup> list;
  return list;
}

// Components read since the innermost BeginGlobalLoading of this thread. A
// reader without an outer bracket opens its own. A list so that a reader's
// reference to its entry stays valid while brackets nest.
std::list<std::vector<TComponent*>>& GlobalLoadedStack() {
  thread_local std::list<std::vector<TComponent*>> stack;
  return stack;
}

// Counts the changes to the stack other than appends (entries dropped,
// brackets opened or closed): while it stands still, every component of a
// list copied from the innermost bracket is still in that bracket.
std::uint64_t& GlobalLoadedChanges() {
  thread_local std::uint64_t changes = 0;
  return changes;
}

// Readers enter themselves in their constructor and leave in their destructor, so that
// ComponentDestroyed can reach the local fix-ups of the readers alive on this thread.
std::vector<TReader*>& ActiveReaders() {
  thread_local std::vector<TReader*> readers;
  return readers;
}

// Calls Loaded on the innermost bracket's components that are still alive.
// One failing Loaded (a data set that cannot open) must not leave the rest
// half loaded: all get their call, then the first error is raised.
void LoadedForInnermost() {
  if (GlobalLoadedStack().empty()) return;
  // The loop runs over a copy, because a Loaded handler may append to the bracket or free some of
  // its components, which would upset iterators into the original.
  std::vector<TComponent*> list = GlobalLoadedStack().back();
  // As long as the counter stands still the linear search in alive is saved. Without it a form of
  // 1000 components would cost up to 1000 searches over 1000 entries.
  const std::uint64_t unchanged = GlobalLoadedChanges();
  auto alive = [unchanged](TComponent* c) {
    if (GlobalLoadedChanges() == unchanged) return true;
    auto& cur = GlobalLoadedStack().back();  // a Loaded handler may free components of the group
    return std::find(cur.begin(), cur.end(), c) != cur.end();
  };
  std::exception_ptr first;
  for (TComponent* c : list) {
    // The alive test has to come first, since IsLoading on a freed component would read released
    // memory. A component whose csLoading is already clear gets no second call.
    if (!alive(c) || !c->IsLoading()) continue;
    try {
      c->Loaded();
    } catch (...) {
      if (!first) first = std::current_exception();
      // The component that failed must not stay in the loading state, but its handler may have
      // freed it before the error was raised, hence the second test.
      if (alive(c)) c->SetStateFlag(csLoading, false);
    }
  }
  if (first) std::rethrow_exception(first);
}

// Failure: nothing read may stay in the loading state.
void ClearLoadingOfInnermost() {
  if (GlobalLoadedStack().empty()) return;
  for (TComponent* c : GlobalLoadedStack().back()) {
    c->SetStateFlag(csReading, false);
    c->SetStateFlag(csLoading, false);
  }
}

// The list holds bare pointers and owns nothing. ComponentDestroyed takes a dying component out,
// so a look-up by name does not meet its old address.
std::vector<TComponent*>& GlobalList() {
  static std::vector<TComponent*> list;
  return list;
}


// Reads pairs of bytes, low byte first; a single byte left at the end is ignored. A surrogate pair
// is joined before conversion: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one
// output character instead of two. A surrogate without its partner is converted as it stands.
std::string Utf16LeToCp1252(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    out += static_cast<char>(text::UnicodeToCp1252(u));
  }
  return out;
}

// Message texts are written as Cp1252 bytes. The letter after an escape such as \xFC must not be a
// hexadecimal digit, or the compiler would take it as part of the escape.
[[noreturn]] void InvalidValue() { throw EReadError("Ung\xFCltiger Eigenschaftswert"); }

}  // namespace

// --- global components -----------------------------------------------------

namespace component {
// Registering twice has no effect. New entries go to the end, so of two components with the same
// name FindGlobalComponent returns the one registered first.
void RegisterGlobalComponent(TComponent* component) {
  std::lock_guard lock(GlobalMutex());
  auto& list = GlobalList();
  if (std::find(list.begin(), list.end(), component) == list.end()) list.push_back(component);
}

void UnregisterGlobalComponent(TComponent* component) {
  std::lock_guard lock(GlobalMutex());
  auto& list = GlobalList();
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

}  // namespace component

TComponent* FindGlobalComponent(std::string_view name) {
  std::lock_guard lock(GlobalMutex());
  // An empty name must find nothing; otherwise it would match the first unnamed component in the
  // list.
  if (name.empty()) return nullptr;
  for (TComponent* c : GlobalList())
    if (component::SameText(c->Name(), name)) return c;
  return nullptr;
}

// Returns a copy, so the caller can walk it without holding the lock. The copy does not keep the
// components alive.
std::vector<TComponent*> component::GlobalComponents() {
  std::lock_guard lock(GlobalMutex());
  return GlobalList();
}

// --- global loading and fix-ups --------------------------------------------

void BeginGlobalLoading() {
  // Brackets nest, and a reader adds its components to the innermost one only. Each call needs its
  // EndGlobalLoading; opening counts as a change because it alters which bracket is innermost.
  ++GlobalLoadedChanges();
  GlobalLoadedStack().emplace_back();
}

// Has to be called before EndGlobalLoading, which drops the list of components without calling
// Loaded on them.
void NotifyGlobalLoading() { LoadedForInnermost(); }

void EndGlobalLoading() {
  ++GlobalLoadedChanges();
  if (!GlobalLoadedStack().empty()) GlobalLoadedStack().pop_back();
}

// Retries the waiting references against the global components registered now. With a root named
// DM1 present, the entry DM1 / Query1 is removed from the list and the property set if DM1
// contains a fitting Query1. An entry whose root exists is used up even if the inner name is not
// found or has the wrong class; only a missing root keeps it waiting.
void GlobalFixupReferences() {
  std::lock_guard lock(GlobalMutex());
  auto& list = GlobalFixups();
  for (std::size_t i = list.size(); i-- > 0;) {
    // A setter may destroy components and so remove several entries at once. If the list shrinks
    // from five entries to two while index 4 is handled, indexes 3 and 2 no longer exist and are
    // passed over.
    if (i >= list.size()) continue;
    GlobalFixup f = list[i];
    TComponent* target = FindGlobalComponent(f.RootName);
    if (!target) continue;  // root not there yet: stays pending
    // The entry is copied and erased before the setter runs. A setter that comes back into this
    // function would otherwise find the same entry again and set it twice.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    TComponent* ref = component::FindNestedComponent(target, f.Name);
    if (ref && ref->InheritsFrom(*f.Prop->ClassType()) && f.Prop->SetObject) {
      try {
        f.Prop->SetObject(f.Instance, ref);
      } catch (const Exception&) {
        // A setter that refuses the reference leaves it unset.
      }
    }
  }
}

// Appends to names and keeps what the caller already has there, adding each root name once. A null
// root is no wildcard here, unlike in the two functions below.
void GetFixupReferenceNames(TComponent* root, std::vector<std::string>& names) {
  std::lock_guard lock(GlobalMutex());
  for (auto& f : GlobalFixups())
    if (f.Root == root && std::none_of(names.begin(), names.end(), [&](const std::string& n) { return component::SameText(n, f.RootName); }))
      names.push_back(f.RootName);
}

// A null root stands for the references of all roots. After the renaming the list is retried at
// once, since the new name may belong to a root that is already registered.
void RedirectFixupReferences(TComponent* root, const std::string& oldRootName, const std::string& newRootName) {
  {
    std::lock_guard lock(GlobalMutex());
    for (auto& f : GlobalFixups())
      if ((root == nullptr || f.Root == root) && component::SameText(f.RootName, oldRootName)) f.RootName = newRootName;
  }
  GlobalFixupReferences();
}

// A null root and an empty rootName each act as a wildcard; both together empty the list. The
// properties concerned are left as they are.
void RemoveFixupReferences(TComponent* root, const std::string& rootName) {
  std::lock_guard lock(GlobalMutex());
  auto& list = GlobalFixups();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const GlobalFixup& f) {
                              return (root == nullptr || f.Root == root) &&
                                     (rootName.empty() || component::SameText(f.RootName, rootName));
                            }),
             list.end());
}

int component::PendingFixupCount() {
  std::lock_guard lock(GlobalMutex());
  return static_cast<int>(GlobalFixups().size());
}

namespace component {
// Takes a dying component out of each list that could still lead to it. It only compares addresses
// and does not look into the component, so it does not matter how far its destruction has gone.
void ComponentDestroyed(TComponent* c) {
  std::lock_guard lock(GlobalMutex());
  auto& list = GlobalFixups();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const GlobalFixup& f) { return f.Owner == c || f.Root == c || f.Instance == c; }),
             list.end());
  // The raised counter makes a running LoadedForInnermost search its bracket again before it
  // touches the next component.
  ++GlobalLoadedChanges();
  // Goes through the brackets at each level, because the component may have been read under an
  // outer one.
  for (auto& loaded : GlobalLoadedStack()) loaded.erase(std::remove(loaded.begin(), loaded.end(), c), loaded.end());
  for (TReader* r : ActiveReaders()) r->ComponentFreed(c);
  auto& globals = GlobalList();
  globals.erase(std::remove(globals.begin(), globals.end(), c), globals.end());
}
}  // namespace component

// --- TReader ---------------------------------------------------------------

struct TReader::LocalFixup {
  // The component being read when the reference was met. ComponentFreed needs it for references
  // held by sub-objects, whose Instance is not the component itself.
  TComponent* Owner;
  TPersistent* Instance;
  const TPropInfo* Prop;
  std::string Name;
};

struct ComponentReaderNestingGuard {
  TReader& r;
  explicit ComponentReaderNestingGuard(TReader& reader) : r(reader) {
    if (++r.depth_ > kMaxNesting) {
      // The destructor does not run when the constructor throws, so the count is taken back here;
      // otherwise the reader would stay one level too deep after a handled error.
      --r.depth_;
      throw EReadError("Stream-Lesefehler: zu tief verschachtelt");
    }
  }
  ~ComponentReaderNestingGuard() { --r.depth_; }
};

// memory_ stays null for other kinds of stream. For a memory stream, Position and NextValue use it
// as a short cut.
TReader::TReader(TStream& stream) : TFiler(stream), memory_(dynamic_cast<TMemoryStream*>(&stream)) {
  ActiveReaders().push_back(this);
}

TReader::~TReader() {
  auto& readers = ActiveReaders();
  readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
}

// Called through ComponentDestroyed: a component freed in the middle of a read must not leave
// references behind that FixupReferences would later set on it.
void TReader::ComponentFreed(TComponent* component) {
  fixups_.erase(std::remove_if(fixups_.begin(), fixups_.end(),
                               [&](const LocalFixup& f) { return f.Owner == component || f.Instance == component; }),
                fixups_.end());
}

std::int64_t TReader::Position() { return memory_ ? memory_->CurrentPosition() : stream_.Position(); }

// Finds a property and remembers the answer per reader, keyed by class and the exact bytes of the
// name. A name that does not exist is remembered as well, with a null Prop. The result is returned
// by value, so it stays good when its place in the table is taken by another name.
TReader::TFoundProp TReader::FindProp(const TClassInfo& cls, std::string_view name) {
  auto find = [&] {
    TFoundProp found{cls.FindProp(name)};
    if (found.Prop && found.Prop->Kind == TTypeKind::tkClass) {
      found.Reference = found.Prop->IsComponentReference();
      found.SubObject = !found.Reference && found.Prop->GetObject;
      // A property declared with a base class of TComponent, TPersistent for example, may hold a
      // component at run time. ReadProperty then has to check the actual object; for other classes
      // it can save that test.
      found.MayBeComponent =
          !found.Prop->ClassOf || TComponent::StaticClass().InheritsFrom(found.Prop->ClassOf());
    }
    return found;
  };
  // An empty name must not reach the hash, which reads the byte at n - 1, and a name longer than
  // the stored field would not fit into the table. Both are looked up directly.
  if (name.empty() || name.size() > sizeof(TPropHit::Name)) return find();
  // The first and the last eight bytes (four or single ones for a short
  // name) and the length, mixed with the class: a component's names must
  // spread well, or two of them push each other out on every component.
  const std::size_t n = name.size();
  // Loads the name as numbers whose parts may overlap: "Width" gives "Widt" and "idth", "Top" its
  // three single bytes, a name of ten bytes gives bytes 0 to 7 and 2 to 9. Up to sixteen bytes no
  // byte is left out, so equal loads and equal length mean equal names.
  const auto load = [n](const char* p, std::uint64_t& head, std::uint64_t& tail) {
    tail = 0;
    if (n >= 8) {
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      head = first | std::uint64_t{last} << 32;
    } else {
      const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      head = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
    }
  };
  std::uint64_t head, tail;
  load(name.data(), head, tail);
  // Multiplication carries differences upwards, so the place is taken from the top eight bits of
  // the result. With the lowest of these cleared, 0xB7 leads to the pair 0xB6 and 0xB7.
  std::uint64_t h = (reinterpret_cast<std::uintptr_t>(&cls) >> 3) * 0x9E3779B97F4A7C15ull;
  h ^= head * 0xC2B2AE3D27D4EB4Full;
  h ^= (tail ^ n) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ull;
  // The table is made at the first look-up that can use it, so a reader that reads no properties
  // does not pay for it.
  if (!propHits_) propHits_ = std::make_unique<std::array<TPropHit, 256>>();
  // Two places per hash: a component's twenty-odd names would otherwise
  // often push each other out of one, a miss on every component.
  TPropHit* pair = &(*propHits_)[(h >> 56) & ~std::uint64_t{1}];
  // The bytes loaded for the hash cover a name of up to sixteen bytes; the
  // stored name is compared with the same loads, a longer one's middle too.
  auto same = [&](const TPropHit& hit) {
    if (hit.Class != &cls || hit.Length != n) return false;
    std::uint64_t hitHead, hitTail;
    load(hit.Name, hitHead, hitTail);
    // With 20 bytes the two loads cover 0 to 7 and 12 to 19, and memcmp compares the four bytes
    // from 8 on.
    return hitHead == head && hitTail == tail && (n <= 16 || std::memcmp(hit.Name + 8, name.data() + 8, n - 16) == 0);
  };
  // A hit in the second place is not moved forward. The order is that of entry, and the next miss
  // on this pair pushes out the older of the two.
  if (same(pair[0])) return pair[0].Found;
  if (same(pair[1])) return pair[1].Found;
  pair[1] = pair[0];  // the newer look-up stays first
  TPropHit& hit = pair[0];
  hit.Class = &cls;
  hit.Found = find();
  hit.Length = static_cast<std::uint8_t>(name.size());
  std::memcpy(hit.Name, name.data(), name.size());
  return hit.Found;
}



// Tags beyond vaUTF8String are refused here, which lets the switches over the result do without a
// case for unknown numbers.
TValueType TReader::ReadValue() {
  std::uint8_t b = ReadByte();
  if (b > static_cast<std::uint8_t>(vaUTF8String)) throw EReadError("Ung\xFCltiger Werttyp " + std::to_string(b));
  return static_cast<TValueType>(b);
}

// Looks at the next tag without consuming it, which needs a stream that can seek back. The byte is
// not checked against the known tags; that happens when ReadValue takes it.
TValueType TReader::NextValue() {
  if (memory_) {
    const int next = memory_->PeekByte();
    // A negative result means that there is no byte left. The ordinary read below then deals with
    // the end of the stream in the same way as for other streams.
    if (next >= 0) return static_cast<TValueType>(next);
  }
  std::uint8_t b = ReadByte();
  stream_.Seek(-1, soCurrent);
  return static_cast<TValueType>(b);
}

// On a mismatch it returns to the tag and skips the whole value before raising the error, so the
// stream stands behind the value. ReadInt64, ReadString and their like stop at the tag instead.
void TReader::CheckValue(TValueType value) {
  if (ReadValue() != value) {
    stream_.Seek(-1, soCurrent);
    SkipValue();
    InvalidValue();
  }
}

// Only looks. The null tag is still there afterwards, and ReadListEnd has to consume it.
bool TReader::EndOfList() { return NextValue() == vaNull; }

void TReader::ReadListBegin() { CheckValue(vaList); }

void TReader::ReadListEnd() {
  if (ReadValue() != vaNull) throw EReadError("Stream-Lesefehler: Listenende erwartet");
}

std::string TReader::ReadStr() {
  // At most 255 bytes: read whole, without asking the stream what is left.
  const std::uint8_t n = ReadByte();
  char bytes[255];
  Read(bytes, n);
  return std::string(bytes, n);
}

namespace {
// Puts the number together byte by byte, lowest first, so the result does not depend on the
// machine's byte order: 34 12 becomes 0x1234. T should be an unsigned type of at most eight bytes;
// callers convert to signed themselves.
template <class T>
T ReadLE(TReader& r) {
  std::uint8_t b[sizeof(T)];
  r.Read(b, sizeof b);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{b[i]} << (8 * i);
  return static_cast<T>(v);
}
}  // namespace

// The cast to the signed type of the same width extends the sign: FF behind vaInt8 gives -1, while
// FF 00 behind vaInt16 gives 255.
std::int64_t TReader::ReadInt64() {
  switch (ReadValue()) {
    case vaInt8: return static_cast<std::int8_t>(ReadLE<std::uint8_t>(*this));
    case vaInt16: return static_cast<std::int16_t>(ReadLE<std::uint16_t>(*this));
    case vaInt32: return static_cast<std::int32_t>(ReadLE<std::uint32_t>(*this));
    case vaInt64: return static_cast<std::int64_t>(ReadLE<std::uint64_t>(*this));
    default: stream_.Seek(-1, soCurrent); InvalidValue();
  }
}

// The tag alone does not set the limit: a small number stored as vaInt64 is accepted, and what
// counts is whether the value fits into 32 bits. When the range error is raised the value has
// already been consumed.
std::int32_t TReader::ReadInteger() {
  std::int64_t v = ReadInt64();
  if (v < INT32_MIN || v > INT32_MAX) InvalidValue();
  return static_cast<std::int32_t>(v);
}

// Accepts each of the float tags, the two special names and, through ReadInt64, whole numbers too,
// so a float property may be stored as a plain integer.
double TReader::ReadFloat() {
  TValueType t = NextValue();
  switch (t) {
    case vaExtended: {
      ReadValue();
      std::uint8_t b[10];
      Read(b, 10);
      return component::ExtendedToDouble(b);
    }
    case vaSingle: {
      ReadValue();
      std::uint32_t bits = ReadLE<std::uint32_t>(*this);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case vaCurrency: {
      ReadValue();
      // Currency is a whole number of ten-thousandths: 12345 in the stream is 1.2345.
      return static_cast<double>(static_cast<std::int64_t>(ReadLE<std::uint64_t>(*this))) / 10000.0;
    }
    case vaDate: {
      ReadValue();
      std::uint64_t bits = ReadLE<std::uint64_t>(*this);
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case vaIdent: {
      // The text form writes an infinite or undefined float by name ("-INF"
      // comes as a number: a name has no sign).
      const std::int64_t at = Position();
      ReadValue();
      const std::string name = ReadStr();
      if (text::AsciiSameText(name, "INF")) return std::numeric_limits<double>::infinity();
      if (text::AsciiSameText(name, "NAN")) return std::numeric_limits<double>::quiet_NaN();
      stream_.SetPosition(at);
      InvalidValue();
    }
    default: return static_cast<double>(ReadInt64());
  }
}

// The tag in the stream decides the format, not the method called, so these three read whatever
// ReadFloat can read.
double TReader::ReadSingle() { return ReadFloat(); }
double TReader::ReadCurrency() { return ReadFloat(); }
double TReader::ReadDate() { return ReadFloat(); }

// Returns Cp1252 text for the two Unicode tags; the bytes of vaString and vaLString are handed on
// unchanged.
std::string TReader::ReadString() {
  switch (ReadValue()) {
    case vaString: return ReadStr();
    case vaLString: {
      std::uint32_t n = ReadLE<std::uint32_t>(*this);
      return stream_.ReadString(n);
    }
    case vaUTF8String: {
      std::uint32_t n = ReadLE<std::uint32_t>(*this);
      return text::Utf8ToCp1252(stream_.ReadString(n));
    }
    case vaWString: {
      std::uint32_t n = ReadLE<std::uint32_t>(*this);
      // The count is in 16-bit units and is doubled in 64 bits: 0x80000000 units times two would
      // wrap to 0 in 32 bits and pass the test.
      if (static_cast<std::int64_t>(n) * 2 > stream_.Remaining()) throw EReadError("Stream-Lesefehler");
      return Utf16LeToCp1252(stream_.ReadString(static_cast<std::int64_t>(n) * 2));
    }
    default: stream_.Seek(-1, soCurrent); InvalidValue();
  }
}

// WriteIdent stores these four words as bare tags without text, so they have to be turned back
// into words here.
std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    case vaNull: return "Null";
    default: stream_.Seek(-1, soCurrent); InvalidValue();
  }
}

bool TReader::ReadBoolean() {
  switch (ReadValue()) {
    case vaTrue: return true;
    case vaFalse: return false;
    default: stream_.Seek(-1, soCurrent); InvalidValue();
  }
}

std::string TReader::ReadBinaryData() {
  CheckValue(vaBinary);
  std::uint32_t n = ReadLE<std::uint32_t>(*this);
  return stream_.ReadString(n);
}

void TReader::ReadSignature() {
  char sig[4];
  Read(sig, 4);
  if (std::memcmp(sig, "TPF0", 4) != 0) throw EInvalidImage("Ung\xFCltiges Stream-Format");
}

// The prefix is optional. A first byte of 0xF0 or more is a prefix; a smaller one is already the
// length of the class name and is put back. This only works while class names are shorter than 240
// characters. childPos stays -1 if no position is stored.
void TReader::ReadPrefix(TFilerFlags& flags, int& childPos) {
  flags = {};
  childPos = -1;
  std::uint8_t b = ReadByte();
  if ((b & 0xF0) == 0xF0) {
    flags = TFilerFlags::FromBits(b & 0x07);
    if (flags.Contains(ffChildPos)) childPos = ReadInteger();
  } else {
    stream_.Seek(-1, soCurrent);
  }
}

// Passes over one value of whatever type without interpreting it. The lengths here must agree with
// what the Read methods consume; after one wrong length the rest of the stream would be read out
// of step. Error recovery in ReadProperty and ReadComponent relies on this.
void TReader::SkipValue() {
  ComponentReaderNestingGuard guard(*this);
  auto skipBytes = [&](std::int64_t n) {
    // A seek reads nothing, so a stored length that runs past the end has to be detected before
    // moving.
    if (n > stream_.Remaining()) throw EReadError("Stream-Lesefehler");
    stream_.Seek(n, soCurrent);
  };
  switch (ReadValue()) {
    case vaNull: break;
    case vaList:
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    case vaInt8: skipBytes(1); break;
    case vaInt16: skipBytes(2); break;
    case vaInt32: skipBytes(4); break;
    case vaExtended: skipBytes(10); break;
    case vaString:
    case vaIdent: skipBytes(ReadByte()); break;
    case vaFalse:
    case vaTrue:
    case vaNil: break;
    case vaBinary:
    case vaLString:
    case vaUTF8String: skipBytes(ReadLE<std::uint32_t>(*this)); break;
    case vaWString: skipBytes(std::int64_t{ReadLE<std::uint32_t>(*this)} * 2); break;
    case vaSet:
      // A set is a row of short strings closed by an empty one, which is just a zero length byte.
      while (!ReadStr().empty()) {
      }
      break;
    case vaCollection:
      while (!EndOfList()) {
        TValueType t = NextValue();
        // An item may have an integer in front of its property list. ReadCollection allows for the
        // same.
        if (t == vaInt8 || t == vaInt16 || t == vaInt32) SkipValue();
        ReadListBegin();
        while (!EndOfList()) SkipProperty();
        ReadListEnd();
      }
      ReadListEnd();
      break;
    case vaSingle: skipBytes(4); break;
    case vaCurrency:
    case vaDate:
    case vaInt64: skipBytes(8); break;
  }
}

void TReader::SkipProperty() {
  ReadStr();
  SkipValue();
}

// Without skipHeader the stream must already stand behind the class name and the name. Two lists
// follow, the properties and then the children, and each has its own null tag.
void TReader::SkipComponent(bool skipHeader) {
  ComponentReaderNestingGuard guard(*this);
  if (skipHeader) {
    TFilerFlags flags;
    int pos;
    ReadPrefix(flags, pos);
    ReadStr();
    ReadStr();
  }
  while (!EndOfList()) SkipProperty();
  ReadListEnd();
  while (!EndOfList()) SkipComponent(true);
  ReadListEnd();
}

// Without a handler the answer is false, which the callers take as the order to raise the error
// themselves.
bool TReader::Error(const std::string& message) {
  bool handled = false;
  if (OnError) OnError(*this, message, handled);
  return handled;
}

// Makes the details of the skipped part available while the error event runs. They point to locals
// of the caller, so the guard clears them again, even if the handler throws.
bool TReader::SkipError(const std::string& message, const TSkippedComponent* component,
                        const TSkippedProperty* property) {
  skipped_ = component;
  skippedProperty_ = property;
  struct Forget {
    TReader& reader;
    ~Forget() {
      reader.skipped_ = nullptr;
      reader.skippedProperty_ = nullptr;
    }
  } forget{*this};
  return Error(message);
}

// Once a definition has taken the value, later ones of the same name are refused; they would read
// on into the next property.
bool TReader::Wants(std::string_view name) const {
  return !propFound_ && name.size() == propName_.size() && component::SameText(name, propName_);
}

// ReadProperty calls DefineProperties on an object, which offers its names here one after the
// other. Only the one wanted runs its readData, which must consume exactly one value, because the
// next property is expected right behind it.
void TReader::DefineProperty(std::string_view name, TReaderProc readData, TWriterProc, bool) {
  if (readData && Wants(name)) {
    propFound_ = true;
    readData(*this);
  }
}

void TReader::DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc, bool) {
  if (readData && Wants(name)) {
    propFound_ = true;
    // The data is copied into a stream of its own, so readData cannot run past its end into the
    // following properties, and the reader stands behind the block however much of it was used.
    TMemoryStream data(ReadBinaryData());
    readData(data);
  }
}

// The property is not set yet: the component named may come later in the stream. currentComponent_
// is kept along with the instance so that the entry can be dropped if that component is freed.
void TReader::AddFixup(TPersistent* instance, const TPropInfo& prop, std::string name) {
  if (OnReferenceName) OnReferenceName(*this, name);
  fixups_.push_back({currentComponent_, instance, &prop, std::move(name)});
}

// The declared kind decides how the value is read, and the tag in the stream has to suit it. On
// success the stream stands behind the value. After an error the position is not reliable;
// ReadProperty goes back to the start of the value.
void TReader::ReadPropValue(TPersistent* instance, const TPropInfo& prop) {
  switch (prop.Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
      std::int64_t v;
      if (NextValue() == vaIdent) {
        std::string ident = ReadIdent();
        if (!prop.Idents || !IdentToInt(ident, v, *prop.Idents)) throw EReadError("Ung\xFCltiger Eigenschaftswert: " + ident);
      } else {
        // Only tkInteger goes through the 32-bit range check; tkInt64 takes the full range.
        v = prop.Kind == TTypeKind::tkInteger ? ReadInteger() : ReadInt64();
      }
      prop.SetOrd(instance, v);
      break;
    }
    case TTypeKind::tkEnumeration: {
      if (prop.EnumInfo == &component::BooleanEnumInfo()) {
        // False and True have tags of their own: no identifier to look up.
        const TValueType t = NextValue();
        if (t == vaFalse || t == vaTrue) {
          ReadValue();
          prop.SetOrd(instance, t == vaTrue ? 1 : 0);
          break;
        }
      }
      std::string ident = ReadIdent();
      auto v = prop.EnumInfo->ValueOf(ident);
      if (!v) throw EReadError("Ung\xFCltiger Eigenschaftswert: " + ident);
      prop.SetOrd(instance, *v);
      break;
    }
    // Each name sets the bit of its ordinal, so names with ordinals 0 and 2 give 5. The property
    // is set once, after the closing empty string, so an unknown name leaves its old value alone.
    case TTypeKind::tkSet: {
      CheckValue(vaSet);
      std::uint64_t bits = 0;
      for (std::string s = ReadStr(); !s.empty(); s = ReadStr()) {
        auto v = prop.EnumInfo->ValueOf(s);
        if (!v || *v >= 64) {
          // Reads the rest of the set, so that the stream stands behind the value when the error
          // is raised.
          while (!ReadStr().empty()) {
          }
          throw EReadError("Ung\xFCltiger Eigenschaftswert: " + s);
        }
        bits |= std::uint64_t{1} << *v;
      }
      prop.SetOrd(instance, static_cast<std::int64_t>(bits));
      break;
    }
    case TTypeKind::tkFloat: prop.SetFloat(instance, ReadFloat()); break;
    case TTypeKind::tkString: prop.SetStr(instance, ReadString()); break;
    case TTypeKind::tkClass: {
      // Three forms are possible: nil clears the property, a collection is read into the object
      // the property already holds, and an identifier becomes a fix-up. Other sub-objects have no
      // value of their own, since their properties arrive with dotted names.
      TValueType t = NextValue();
      if (t == vaNil) {
        ReadValue();
        if (!prop.SetObject) InvalidValue();
        prop.SetObject(instance, nullptr);
      } else if (t == vaCollection) {
        auto* coll = DynamicCast<TCollection>(prop.GetObject(instance));
        if (!coll) InvalidValue();
        ReadValue();
        ReadCollection(*coll);
      } else if (prop.IsComponentReference() && prop.SetObject) {
        AddFixup(instance, prop, ReadIdent());
      } else {
        InvalidValue();
      }
      break;
    }
    case TTypeKind::tkMethod: {
      if (NextValue() == vaNil) {
        ReadValue();
        prop.SetMethod(instance, TMethod{});
        break;
      }
      std::string name = ReadIdent();
      // An event is stored as a method name only. It is looked up in the class of the look-up
      // root, or of the root if there is none, and that same object becomes the target of the
      // call.
      TComponent* root = lookupRoot_ ? lookupRoot_ : root_;
      const TMethodEntry* m = root ? root->ClassType().FindMethod(name) : nullptr;
      if (!m) throw EReadError("Methode " + name + " nicht gefunden");
      if (!prop.SetMethod(instance, TMethod{m, root})) throw EReadError("Methode " + name + " passt nicht zu " + prop.Name);
      break;
    }
  }
}

void TReader::ReadCollection(TCollection& collection) {
  ComponentReaderNestingGuard guard(*this);
  collection.BeginUpdate();
  struct End {
    TCollection& c;
    ~End() { c.EndUpdate(); }
  } end{collection};
  // The existing items are removed only if the stream brings at least one. An empty collection in
  // the stream leaves the items made by the constructor in place.
  if (!EndOfList()) collection.Clear();
  while (!EndOfList()) {
    TValueType t = NextValue();
    // The number in front of an item is read and dropped; the items are added in stream order.
    if (t == vaInt8 || t == vaInt16 || t == vaInt32) ReadInteger();
    TCollectionItem* item = collection.Add();
    ReadListBegin();
    while (!EndOfList()) ReadProperty(item);
    ReadListEnd();
  }
  ReadListEnd();
}

// Reads one name and its value. The value goes to a published property if there is a writable one,
// else to a property announced by DefineProperties. If both fail, the value is skipped and the
// error event decides whether reading goes on.
void TReader::ReadProperty(TPersistent* instance) {
  // The name stays in this frame: a defined property is asked for by it.
  char nameBytes[255];
  const std::uint8_t nameLength = ReadByte();
  Read(nameBytes, nameLength);
  const std::string_view fullName(nameBytes, nameLength);
  const std::int64_t valueStart = Position();
  std::string message;
  bool unknown = false;
  // An error inside a collection item passes here twice: first for the item's own property and, if
  // that is not handled, again for the collection property that contains it.
  try {
    TPersistent* target = instance;
    std::string_view rest = fullName;
    std::size_t dot;
    const TClassInfo* cls = instance == currentComponent_ ? currentClass_ : &instance->ClassType();
    // Walks down the dotted path: for "Font.Size" it finds Font, takes its object as the new
    // target and leaves "Size" in rest. If a part is missing or is no sub-object, target becomes
    // null and the property is reported as not existing.
    while ((dot = rest.find('.')) != std::string_view::npos) {
      std::string_view part = rest.substr(0, dot);
      rest = rest.substr(dot + 1);
      const TFoundProp p = FindProp(*cls, part);
      if (!p.SubObject) {
        target = nullptr;
        break;
      }
      target = p.Prop->GetObject(target);
      // A dotted path names a sub-object of this component, never another
      // component a reference points to: a stream must not change that one.
      static const TClassInfo& componentClass = TComponent::StaticClass();
      if (target && p.MayBeComponent && target->InheritsFrom(componentClass)) target = nullptr;
      if (!target) break;
      cls = &target->ClassType();
    }
    const TFoundProp found = target ? FindProp(*cls, rest) : TFoundProp{};
    const TPropInfo* prop = found.Prop;
    if (prop && prop->Kind == TTypeKind::tkClass && !found.Reference) {
      // A sub-object takes a collection or nil as a whole; its properties come dotted.
      TValueType next = NextValue();
      if (next == vaCollection || (next == vaNil && prop->SetObject)) {
        ReadPropValue(target, *prop);
        return;
      }
      throw EReadError("Ung\xFCltiger Eigenschaftswert");
    }
    if (prop && prop->Writable()) {
      ReadPropValue(target, *prop);
      return;
    }
    if (target) {
      propName_ = rest;
      // Reset before the names are offered, so that afterwards the flag tells whether a definition
      // took the value.
      propFound_ = false;
      target->DefineProperties(*this);
      propName_ = {};
      if (propFound_) return;
    }
    message = "Eigenschaft " + std::string(fullName) + " existiert nicht";
    // Lets the error event tell a property that does not exist from one whose value could not be
    // used.
    unknown = true;
  } catch (const Exception& e) {
    message = e.Message();
  }
  // Skip the whole value from its start, then let the error event decide.
  // A value that cannot be skipped means the stream itself is damaged.
  stream_.SetPosition(valueStart);
  SkipValue();
  // The message names the component being read, even if the property belongs to a collection item
  // within it; without a named component the class of the instance has to do.
  std::string where = currentComponent_ && !currentComponent_->Name().empty() ? currentComponent_->Name() : instance->ClassName();
  std::string full = "Fehler beim Lesen von " + where + "." + std::string(fullName) + ": " + message;
  const TSkippedProperty skipped{currentComponent_ ? currentComponent_->Name() : std::string(),
                                 currentComponent_ ? currentComponent_->ClassName() : instance->ClassName(),
                                 std::string(fullName), message, unknown};
  if (!SkipError(full, nullptr, &skipped)) throw EReadError(full);
}

// Reads the two lists behind a component's header, properties first and then children. The
// children get the parent and owner that this instance chooses, and the previous ones are restored
// at the end for its siblings.
void TReader::ReadData(TComponent* instance) {
  ComponentReaderNestingGuard guard(*this);
  TComponent* saved = currentComponent_;
  const TClassInfo* savedClass = currentClass_;
  currentComponent_ = instance;
  currentClass_ = &instance->ClassType();
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
  currentComponent_ = saved;
  currentClass_ = savedClass;
  TComponent* oldParent = parent_;
  TComponent* oldOwner = owner_;
  parent_ = instance->GetChildParent();
  owner_ = instance->GetChildOwner();
  // An instance that names no owner for its children leaves them to the root.
  if (!owner_) owner_ = root_;
  struct Restore {
    TReader& r;
    TComponent* p;
    TComponent* o;
    ~Restore() {
      r.parent_ = p;
      r.owner_ = o;
    }
  } restore{*this, oldParent, oldOwner};
  while (!EndOfList()) ReadComponent(nullptr);
  ReadListEnd();
}

// Reads one component with its children. With a null argument it takes the inherited component of
// that name from the owner, or creates a new one. Errors while it is being found, created or named
// can be handled by skipping it, and the result is then null; errors after that are passed on to
// the caller.
TComponent* TReader::ReadComponent(TComponent* component) {
  ComponentReaderNestingGuard guard(*this);
  // Taken before the prefix, because SkipComponent(true) expects to read the header again.
  const std::int64_t start = Position();
  TFilerFlags flags;
  int childPos;
  ReadPrefix(flags, childPos);
  const std::string className = ReadStr();
  const std::string storedName = ReadStr();
  std::string compName = storedName;  // the set-name event may change it
  TComponent* result = component;
  bool created = false;
  std::string message;
  try {
    // An inherited component was already made by the ancestor, so it is looked up instead of
    // created; a second one would bear the same name.
    if (!result && flags.Contains(ffInherited) && owner_) {
      result = owner_->FindComponent(compName);
      if (!result) throw EReadError("Vorfahr f\xFCr '" + compName + "' nicht gefunden");
    }
    if (!result) {
      const TClassInfo& cls = FindClass(className);
      if (!cls.InheritsFrom(TComponent::StaticClass())) throw EClassNotFound("Klasse " + className + " nicht gefunden");
      TPersistent* p = cls.CreateInstance(owner_);
      result = static_cast<TComponent*>(p);
      created = true;
      if (!owner_) {
        // Only roots are read without owner; keep a child from leaking.
        result->Free();
        result = nullptr;
        throw EReadError("Komponente ohne Besitzer");
      }
      // The flags are set before the name, so that code reacting to the new name already sees a
      // component in the loading state.
      result->SetStateFlag(csLoading, true);
      result->SetStateFlag(csReading, true);
      if (OnSetName) OnSetName(*this, result, compName);
      result->SetName(compName);
    }
  } catch (const EClassNotFound& e) {
    message = e.Message();
    // Only a component created here may be freed. One passed in or found in the owner belongs to
    // others.
    if (created && result) result->Free();
    stream_.SetPosition(start);
    SkipComponent(true);
    // This clause must stand before the general one. It marks the skipped component as having an
    // unknown class, and the bare throw keeps the type EClassNotFound for the caller.
    if (TSkippedComponent skipped{className, storedName, true}; !SkipError(message, &skipped)) throw;
    return nullptr;
  } catch (const Exception& e) {
    message = e.Message();
    if (created && result) result->Free();
    stream_.SetPosition(start);
    SkipComponent(true);
    if (TSkippedComponent skipped{className, storedName, false}; !SkipError(message, &skipped))
      throw EReadError(message);
    return nullptr;
  }
  try {
    // Repeated for components that were passed in or found, which did not go through the creation
    // branch above.
    result->SetStateFlag(csLoading, true);
    result->SetStateFlag(csReading, true);
    // A component made here is new to the list (a freed one leaves it).
    if (globalLoaded_ &&
        (created || std::find(globalLoaded_->begin(), globalLoaded_->end(), result) == globalLoaded_->end()))
      globalLoaded_->push_back(result);
    // The parent is set before the child position and before the properties, so both meet a
    // component that is already attached.
    if (parent_) result->SetParentComponent(parent_);
    if (flags.Contains(ffChildPos) && parent_) parent_->SetChildOrder(result, childPos);
    result->ReadState(*this);
    result->SetStateFlag(csReading, false);
  } catch (...) {
    if (created) {
      auto drop = [&](std::vector<TComponent*>& v) {
        // Raised because an entry leaves the bracket, which a running LoadedForInnermost has to
        // notice.
        ++GlobalLoadedChanges();
        v.erase(std::remove(v.begin(), v.end(), result), v.end());
      };
      if (globalLoaded_) drop(*globalLoaded_);
      result->Free();
    }
    throw;
  }
  return result;
}

// Sets the references collected during reading. A name is searched as a path below the root first,
// then as the root's own name. If both fail, a name with a dot is split at the first one:
// "Form2.Table1" waits in the global list for a root Form2 and its Table1.
void TReader::FixupReferences() {
  std::vector<LocalFixup> list = std::move(fixups_);
  // A vector that was moved from is valid but its content is unspecified, so it is emptied for
  // certain. References recorded while the setters run then start a new list.
  fixups_.clear();
  for (auto& f : list) {
    TComponent* ref = nullptr;
    if (component::SameText(f.Name, "nil")) continue;
    if (root_) ref = component::FindNestedComponent(root_, f.Name);
    if (!ref && root_ && component::SameText(f.Name, root_->Name())) ref = root_;
    if (ref) {
      // A component of the wrong class is passed over without an error, and the property keeps its
      // value.
      if (ref->InheritsFrom(*f.Prop->ClassType())) {
        try {
          f.Prop->SetObject(f.Instance, ref);
        } catch (const Exception& e) {
          if (!Error(e.Message())) throw EReadError(e.Message());
        }
      }
      continue;
    }
    auto dot = f.Name.find('.');
    if (dot == std::string::npos) continue;  // unknown local name: stays nil
    std::lock_guard lock(GlobalMutex());
    GlobalFixups().push_back({f.Owner, root_, f.Instance, f.Prop, f.Name.substr(0, dot), f.Name.substr(dot + 1)});
  }
}

// Reads a whole root, into the object given or, with null, into a new one that the caller then
// owns. The steps build on each other: header, properties and children, local references, Loaded,
// and last the references between roots. Errors other than EReadError are raised again as
// EReadError.
TComponent* TReader::ReadRootComponent(TComponent* root) {
  ReadSignature();
  TFilerFlags flags;
  int childPos;
  ReadPrefix(flags, childPos);
  std::string className = ReadStr();
  std::string name = ReadStr();
  // Owns a newly created root until the very end, so that it is freed if a later step fails. For a
  // root passed in it stays empty.
  std::unique_ptr<TComponent, component::ComponentDeleter> createdRoot;
  try {
    if (!root) {
      const TClassInfo& cls = FindClass(className);
      if (!cls.InheritsFrom(TComponent::StaticClass())) throw EClassNotFound("Klasse " + className + " nicht gefunden");
      createdRoot.reset(static_cast<TComponent*>(cls.CreateInstance(nullptr)));
      root = createdRoot.get();
      root->SetName(name);
    } else if (!root->IsDesigning()) {
      // A root whose name another global component bears is read as Name_1, Name_2, ...
      std::string unique = name;
      // If other global components bear the names Main and Main_1, the root becomes Main_2. The
      // root itself does not count as a rival, and an empty name is left empty.
      for (int i = 1; !unique.empty(); ++i) {
        TComponent* other = FindGlobalComponent(unique);
        if (!other || other == root) break;
        unique = name + "_" + std::to_string(i);
      }
      root->SetNameUnchecked(unique);  // OnSetName is for the children only
    }
  } catch (const EReadError&) {
    throw;
  } catch (const Exception& e) {
    throw EReadError(e.Message());
  }
  root->SetStateFlag(csLoading, true);
  root->SetStateFlag(csReading, true);
  SetRoot(root);
  owner_ = root;
  parent_ = nullptr;
  // Without an outer bracket the reader opens its own and calls Loaded itself.
  const bool ownBracket = GlobalLoadedStack().empty();
  if (ownBracket) BeginGlobalLoading();
  struct Bracket {
    bool own;
    ~Bracket() {
      if (own) EndGlobalLoading();
    }
  } bracket{ownBracket};
  // The address stays valid while handlers open further brackets, because a std::list does not
  // move its elements.
  globalLoaded_ = &GlobalLoadedStack().back();
  if (std::find(globalLoaded_->begin(), globalLoaded_->end(), root) == globalLoaded_->end())
    globalLoaded_->push_back(root);
  auto cleanup = [&] {
    fixups_.clear();
    root->SetStateFlag(csReading, false);
    // With an own bracket no one else will call Loaded, so the flags of all the components read
    // are cleared here.
    if (ownBracket) ClearLoadingOfInnermost();  // else the bracket's owner calls Loaded
  };
  try {
    root->ReadState(*this);
    root->SetStateFlag(csReading, false);
    FixupReferences();
  } catch (const EReadError&) {
    cleanup();
    globalLoaded_ = nullptr;
    throw;
  } catch (const Exception& e) {
    cleanup();
    globalLoaded_ = nullptr;
    throw EReadError(e.Message());
  }
  globalLoaded_ = nullptr;
  // Comes after FixupReferences, so the handlers find the references within the root already set.
  // Under an outer bracket the call waits for NotifyGlobalLoading.
  if (ownBracket) LoadedForInnermost();
  GlobalFixupReferences();
  // Stands last on purpose: if a Loaded handler throws above, the new root is still freed.
  createdRoot.release();  // the caller owns a root created here
  return root;
}

// Reads a row of components, each with its own signature, until a null tag or the end of the
// stream. They are added to owner, which also serves as root for the references.
void TReader::ReadComponents(TComponent* owner, TComponent* parent, const std::function<void(TComponent*)>& proc) {
  SetRoot(owner);
  owner_ = owner;
  parent_ = parent;
  const bool ownBracket = GlobalLoadedStack().empty();
  if (ownBracket) BeginGlobalLoading();
  struct Bracket {
    bool own;
    ~Bracket() {
      if (own) EndGlobalLoading();
    }
  } bracket{ownBracket};
  globalLoaded_ = &GlobalLoadedStack().back();
  try {
    while (stream_.Remaining() > 0 && NextValue() != vaNull) {
      ReadSignature();
      TComponent* c = ReadComponent(nullptr);
      // References are settled after each component, so a plain name finds what the owner already
      // has; a component further on in the stream is not there yet, and the property stays nil.
      FixupReferences();
      // The component still awaits its Loaded call at this point. It is null if the error event
      // chose to skip it.
      if (c && proc) proc(c);
    }
    // The closing null tag may be missing if the stream simply ends.
    if (stream_.Remaining() > 0) ReadListEnd();
  } catch (const Exception& e) {
    // The components read before the failure are complete and stay: they get
    // their Loaded call; the error that stopped the read is the one raised.
    fixups_.clear();
    globalLoaded_ = nullptr;
    if (ownBracket) {
      try {
        LoadedForInnermost();
      } catch (const Exception&) {
        ClearLoadingOfInnermost();
      }
    }
    // An EReadError is passed on as the same object, so a derived class survives; anything else is
    // wrapped.
    if (dynamic_cast<const EReadError*>(&e)) throw;
    throw EReadError(e.Message());
  }
  globalLoaded_ = nullptr;
  if (ownBracket) LoadedForInnermost();
  GlobalFixupReferences();
}

// --- TWriter ---------------------------------------------------------------

TWriter::TWriter(TStream& stream) : TFiler(stream) {}

void TWriter::WriteValue(TValueType value) {
  std::uint8_t b = static_cast<std::uint8_t>(value);
  Write(&b, 1);
}

namespace {
// Lowest byte first, matching ReadLE. Negative numbers are widened with their sign and cut to size
// again: -2 as a 16-bit value gives FE FF.
template <class T>
void PutLE(std::uint8_t* out, T v) {
  auto u = static_cast<std::uint64_t>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
}  // namespace

// Chooses the shortest tag that holds the value: 127 takes two bytes with its tag, 200 takes three
// because a signed byte ends at 127. Tag and number go out in one write.
void TWriter::WriteInteger(std::int64_t value) {
  std::uint8_t buf[9];
  std::size_t n;
  if (value >= -128 && value <= 127) {
    buf[0] = static_cast<std::uint8_t>(vaInt8);
    PutLE(buf + 1, static_cast<std::int8_t>(value));
    n = 2;
  } else if (value >= -32768 && value <= 32767) {
    buf[0] = static_cast<std::uint8_t>(vaInt16);
    PutLE(buf + 1, static_cast<std::int16_t>(value));
    n = 3;
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    buf[0] = static_cast<std::uint8_t>(vaInt32);
    PutLE(buf + 1, static_cast<std::int32_t>(value));
    n = 5;
  } else {
    buf[0] = static_cast<std::uint8_t>(vaInt64);
    PutLE(buf + 1, value);
    n = 9;
  }
  Write(buf, n);
}

void TWriter::WriteFloat(double value) {
  WriteValue(vaExtended);
  auto e = component::DoubleToExtended(value);
  Write(e.data(), e.size());
}

void TWriter::WriteSingle(double value) {
  WriteValue(vaSingle);
  float f = static_cast<float>(value);
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  std::uint8_t b[4];
  PutLE(b, bits);
  Write(b, 4);
}

// Rounds to the nearest ten-thousandth, so 1.2345 is stored as 12345. WriteCurrencyRaw takes the
// number already scaled and so avoids the detour through a double.
void TWriter::WriteCurrency(double value) { WriteCurrencyRaw(std::llround(value * 10000.0)); }

void TWriter::WriteCurrencyRaw(std::int64_t raw) {
  WriteValue(vaCurrency);
  std::uint8_t b[8];
  PutLE(b, raw);
  Write(b, 8);
}

void TWriter::WriteDate(double value) {
  WriteValue(vaDate);
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  std::uint8_t b[8];
  PutLE(b, bits);
  Write(b, 8);
}

// The length is a single byte, so a longer text is cut to 255 bytes. WriteString turns to
// vaLString before that can happen.
void TWriter::WriteStr(const std::string& value) {
  std::uint8_t n = static_cast<std::uint8_t>(std::min<std::size_t>(value.size(), 255));
  Write(&n, 1);
  Write(value.data(), n);
}

void TWriter::WriteString(const std::string& value) {
  if (value.size() <= 255) {
    WriteValue(vaString);
    WriteStr(value);
  } else {
    WriteValue(vaLString);
    std::uint8_t b[4];
    PutLE(b, static_cast<std::uint32_t>(value.size()));
    Write(b, 4);
    Write(value.data(), value.size());
  }
}

// The counterpart of ReadIdent: these words become bare tags, and False and True are then what
// ReadBoolean expects.
void TWriter::WriteIdent(const std::string& ident) {
  if (component::SameText(ident, "False"))
    WriteValue(vaFalse);
  else if (component::SameText(ident, "True"))
    WriteValue(vaTrue);
  else if (component::SameText(ident, "Null"))
    WriteValue(vaNull);
  else if (component::SameText(ident, "nil"))
    WriteValue(vaNil);
  else {
    WriteValue(vaIdent);
    WriteStr(ident);
  }
}

void TWriter::WriteBinary(const std::string& bytes) {
  WriteValue(vaBinary);
  std::uint8_t b[4];
  PutLE(b, static_cast<std::uint32_t>(bytes.size()));
  Write(b, 4);
  Write(bytes.data(), bytes.size());
}

void TWriter::WriteSignature() { Write("TPF0", 4); }

// Without flags nothing is written at all, and ReadPrefix then finds the length byte of the class
// name in this place.
void TWriter::WritePrefix(TFilerFlags flags, int childPos) {
  if (flags.Empty()) return;
  std::uint8_t b = static_cast<std::uint8_t>(0xF0 | flags.Bits());
  Write(&b, 1);
  if (flags.Contains(ffChildPos)) WriteInteger(childPos);
}

// propPath_ holds the path of the sub-object being written, dot included: with "Font." the name
// Size is stored as "Font.Size", which ReadProperty takes apart again.
void TWriter::WritePropName(std::string_view name) {
  std::string full = propPath_;
  full += name;
  WriteStr(full);
}

void TWriter::DefineProperty(std::string_view name, TReaderProc, TWriterProc writeData, bool hasData) {
  if (hasData && writeData) {
    WritePropName(name);
    writeData(*this);
  }
}

void TWriter::DefineBinaryProperty(std::string_view name, TStreamProc, TStreamProc writeData, bool hasData) {
  if (hasData && writeData) {
    WritePropName(name);
    // Collected in memory first, because the length is written in front of the bytes and is not
    // known before writeData has finished.
    TMemoryStream data;
    writeData(data);
    WriteBinary(data.DataString());
  }
}

void TWriter::WriteCollection(TCollection& collection) {
  WriteValue(vaCollection);
  std::string saved = std::move(propPath_);
  // The names within an item start from the item itself, so the path outside must not be put in
  // front of them. It is restored for the properties that follow.
  propPath_.clear();
  for (int i = 0; i < collection.Count(); ++i) {
    WriteListBegin();
    WriteProperties(collection.Items(i));
    WriteListEnd();
  }
  propPath_ = std::move(saved);
  WriteListEnd();
}

// Writes one property unless it is not to be stored or has its default value. What is left out is
// not touched on reading, so the constructor has to set the same value that the property declares
// as its default.
void TWriter::WriteProperty(TPersistent* instance, const TPropInfo& prop) {
  if (prop.Stored && !prop.Stored(instance)) return;
  switch (prop.Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
      if (!prop.GetOrd) return;
      std::int64_t v = prop.GetOrd(instance);
      // Without a declared default the number is written in any case, even 0.
      if (prop.Default && *prop.Default == v) return;
      WritePropName(prop.Name);
      std::string ident;
      if (prop.Idents && IntToIdent(v, ident, *prop.Idents))
        WriteIdent(ident);
      else
        WriteInteger(v);
      break;
    }
    case TTypeKind::tkEnumeration: {
      std::int64_t v = prop.GetOrd(instance);
      if (prop.Default && *prop.Default == v) return;
      std::string_view name = prop.EnumInfo->NameOf(v);
      if (name.empty()) return;  // out of range: nothing sensible to store
      WritePropName(prop.Name);
      WriteIdent(std::string(name));
      break;
    }
    case TTypeKind::tkSet: {
      std::int64_t v = prop.GetOrd(instance);
      if (prop.Default && *prop.Default == v) return;
      WritePropName(prop.Name);
      WriteValue(vaSet);
      auto bits = static_cast<std::uint64_t>(v);
      // A value of 5 writes the names with ordinals 0 and 2. The empty string after the loop
      // closes the set, and the reader depends on it.
      for (std::size_t i = 0; i < prop.EnumInfo->Names.size() && i < 64; ++i)
        if (bits & (std::uint64_t{1} << i)) WriteStr(prop.EnumInfo->Names[i]);
      WriteStr({});
      break;
    }
    case TTypeKind::tkFloat: {
      double v = prop.GetFloat(instance);
      // Zero counts as the default of each float property, as the empty string does for strings.
      if (v == 0.0) return;
      WritePropName(prop.Name);
      switch (prop.FloatType) {
        case TFloatType::ftSingle: WriteSingle(v); break;
        case TFloatType::ftCurr: WriteCurrency(v); break;
        case TFloatType::ftDate: WriteDate(v); break;
        default: WriteFloat(v); break;
      }
      break;
    }
    case TTypeKind::tkString: {
      std::string v = prop.GetStr(instance);
      if (v.empty()) return;
      WritePropName(prop.Name);
      WriteString(v);
      break;
    }
    case TTypeKind::tkClass: {
      TPersistent* v = prop.GetObject(instance);
      if (!v) return;
      // The reference is written so that it can be found from the root: "Edit1" for a component
      // the look-up root owns, "Owner" for that root itself, "DM1.Query1" for a component of
      // another named owner, and "DM1.Owner" for another component without owner.
      if (prop.IsComponentReference() || v->InheritsFrom(TComponent::StaticClass())) {
        auto* c = static_cast<TComponent*>(v);
        std::string ref;
        TComponent* look = lookupRoot_;
        if (c->Owner() && c->Owner() == look)
          ref = c->Name();
        else if (c == look)
          ref = "Owner";
        else if (c->Owner() && !c->Owner()->Name().empty() && !c->Name().empty())
          ref = c->Owner()->Name() + "." + c->Name();
        else if (!c->Name().empty() && !c->Owner())
          ref = c->Name() + ".Owner";
        if (ref.empty()) return;  // unnamed: nothing another reader could find
        WritePropName(prop.Name);
        WriteIdent(ref);
      } else if (auto* coll = DynamicCast<TCollection>(v)) {
        if (coll->Count() == 0) return;
        WritePropName(prop.Name);
        WriteCollection(*coll);
      } else {
        std::string saved = propPath_;
        // A plain sub-object gets no value of its own. Its properties are written one by one, with
        // its name put in front of theirs.
        propPath_ += prop.Name + ".";
        WriteProperties(v);
        propPath_ = std::move(saved);
      }
      break;
    }
    case TTypeKind::tkMethod: {
      TMethod m = prop.GetMethod(instance);
      // Only the name is stored, and the reader looks it up in the class of its root. A handler
      // bound to another object could not be found again that way, so it is left out.
      if (!m.Code || !lookupRoot_ || m.Data != lookupRoot_) return;
      if (!lookupRoot_->ClassType().MethodAt(m.Code)) return;  // not a published method of the root
      WritePropName(prop.Name);
      WriteIdent(m.Code->Name);
      break;
    }
  }
}

void TWriter::WriteProperties(TPersistent* instance) {
  for (const TPropInfo* p : instance->ClassType().AllProps()) {
    // Properties that cannot be written are left out, except sub-objects: reading sets their inner
    // properties and does not replace the object itself.
    if (!p->Writable() && !(p->Kind == TTypeKind::tkClass && p->GetObject && !p->IsComponentReference())) continue;
    WriteProperty(instance, *p);
  }
  instance->DefineProperties(*this);
}

void TWriter::WriteData(TComponent* instance) {
  TFilerFlags flags;
  WritePrefix(flags, 0);
  WriteStr(instance->ClassName());
  WriteStr(instance->Name());
  std::string saved = std::move(propPath_);
  // A child may be written while a path is in force, but its own property names begin at the
  // child.
  propPath_.clear();
  WriteProperties(instance);
  propPath_ = std::move(saved);
  WriteListEnd();
  instance->GetChildren([this](TComponent* child) { WriteComponent(child); }, root_);
  WriteListEnd();
}

void TWriter::WriteComponent(TComponent* component) {
  // The guard clears csWriting again even if WriteState throws.
  component->SetStateFlag(csWriting, true);
  struct Clear {
    TComponent* c;
    ~Clear() { c->SetStateFlag(csWriting, false); }
  } clear{component};
  component->WriteState(*this);
}

void TWriter::WriteDescendent(TComponent* root, TComponent*) {
  // The root has to be known before the first property is written, because references and events
  // are named relative to it.
  SetRoot(root);
  WriteSignature();
  WriteComponent(root);
}

// --- streams of one root ---------------------------------------------------

void component::WriteComponentToStream(TStream& stream, TComponent* instance) {
  TWriter writer(stream);
  writer.WriteDescendent(instance);
}

TComponent* component::ReadComponentFromStream(TStream& stream, TComponent* instance) {
  TReader reader(stream);
  return reader.ReadRootComponent(instance);
}

// Writes the header with an empty size field and returns the position behind it. The name is put
// in capitals, ASCII letters only, and cut at 63 characters or at a zero byte. With a six-letter
// name at position 0 the header has 3 + 6 + 1 + 2 + 4 = 16 bytes, so fixupInfo is 16.
void WriteResourceHeader(TStream& stream, const std::string& resName, std::int64_t& fixupInfo) {
  std::string header;
  header += '\xFF';
  header += '\x0A';
  header += '\x00';
  for (std::size_t i = 0; i < resName.size() && i < 63 && resName[i] != '\0'; ++i) {
    char c = resName[i];
    header += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  header += '\x00';
  header += '\x30';
  header += '\x10';
  header.append(4, '\0');
  stream.WriteString(header);
  fixupInfo = stream.Position();
}

// Must be called while the stream stands at the end of the data. With fixupInfo 16 and an end at
// 116, the size 100 goes into the four bytes from 12 on, and the position returns to 116.
void FixupResourceHeader(TStream& stream, std::int64_t fixupInfo) {
  std::int64_t end = stream.Position();
  std::uint32_t size = static_cast<std::uint32_t>(end - fixupInfo);
  std::uint8_t b[4];
  PutLE(b, size);
  stream.SetPosition(fixupInfo - 4);
  stream.WriteBuffer(b, 4);
  stream.SetPosition(end);
}

// Checks the header and leaves the stream at the first byte of the data. Name and flags are passed
// over, and the size serves only to detect a stream that is too short.
void ReadResHeader(TStream& stream) {
  std::uint8_t head[3];
  stream.ReadBuffer(head, 3);
  if (head[0] != 0xFF || head[1] != 0x0A || head[2] != 0x00) throw EInvalidImage("Ung\xFCltiges Stream-Format");
  // Resource name up to its zero byte (at most 63 characters as written).
  for (int i = 0;; ++i) {
    // Limits the search for the closing zero to 256 bytes, so a damaged stream is not read through
    // to its end.
    if (i > 255) throw EInvalidImage("Ung\xFCltiges Stream-Format");
    std::uint8_t c;
    stream.ReadBuffer(&c, 1);
    if (c == 0) break;
  }
  std::uint8_t rest[6];
  stream.ReadBuffer(rest, 6);  // flags and data size
  // The highest byte is widened first, because as an int a value from 0x80 on would be shifted
  // into the sign bit.
  std::uint32_t size = rest[2] | (rest[3] << 8) | (rest[4] << 16) | (static_cast<std::uint32_t>(rest[5]) << 24);
  if (size > static_cast<std::uint64_t>(stream.Remaining())) throw EReadError("Stream-Lesefehler");
}

void WriteComponentRes(TStream& stream, const std::string& resName, TComponent* instance) {
  std::int64_t fixup;
  // The size is known only after the component has been written, so the header goes out first and
  // FixupResourceHeader fills the gap afterwards.
  WriteResourceHeader(stream, resName, fixup);
  component::WriteComponentToStream(stream, instance);
  FixupResourceHeader(stream, fixup);
}

TComponent* ReadComponentRes(TStream& stream, TComponent* instance) {
  ReadResHeader(stream);
  return component::ReadComponentFromStream(stream, instance);
}
