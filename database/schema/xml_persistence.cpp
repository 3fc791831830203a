/*
 * Writes object graphs as XML, and beside that keeps a registry of classes and factories, builds
 * run-time classes and holds a per-thread format for stored numbers and dates. WriteObject drives
 * the writer: it switches the thread to the neutral format, numbers the object and passes its
 * properties to WriteProperty, which calls back for class-valued ones. An object met again becomes
 * a reference, so cyclic graphs end. Output collects in a buffer that reaches the stream in
 * blocks, on Flush or on destruction.
 */
#include "database/schema/xml_persistence.h"

#include <cstring>

#include "platform/component/class_builder.h"
#include "platform/component/strings.h"

const TClassInfo& TIUnknownWrapper::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TIUnknownWrapper>("TIUnknownWrapper", &TPersistent::StaticClass()).Build();
  return info;
}

// A counted object starts at 0 and is deleted when its last reference goes; an uncounted one
// starts at 1 and survives even a count of 0. The result comes from left because refCount_ is gone
// once self has deleted the object.
int TIUnknownWrapper::Release() {
  const int left = --refCount_;
  if (left == 0 && refCounted_) {
    std::unique_ptr<TIUnknownWrapper> self(this);
  }
  return left;
}

// Class registry.

bool TGxmlGlobalFactory::TLess::operator()(const std::string& a, const std::string& b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Folds only ASCII a to z, so "tlist" and "TList" are one key of the map. The unsigned casts
    // sort bytes from 128 up after ASCII, whether or not char is signed.
    const auto ca = static_cast<unsigned char>(a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i]);
    const auto cb = static_cast<unsigned char>(b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

TGxmlGlobalFactory::TGxmlGlobalFactory() { RegisterClass(TStringList::StaticClass()); }

TGxmlGlobalFactory& TGxmlGlobalFactory::Instance() {
  static TGxmlGlobalFactory factory;
  return factory;
}

void TGxmlGlobalFactory::RegisterClass(const TClassInfo& cls, const std::string& name) {
  // A later registration under the same name, in whatever letter case, replaces the earlier class.
  // Only the address is kept, so cls must outlive its use here.
  classes_[name.empty() ? cls.Name() : name] = &cls;
}

const TClassInfo* TGxmlGlobalFactory::FindClass(const std::string& name) const {
  const auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

int TGxmlGlobalFactory::RegisterFactory(IGxmlObjectFactory* factory) {
  for (std::size_t i = 0; i < factories_.size(); ++i) {
    if (!factories_[i]) {
      factories_[i] = factory;
      return static_cast<int>(i);
    }
  }
  factories_.push_back(factory);
  return static_cast<int>(factories_.size()) - 1;
}

// Empties the place instead of erasing it, so indexes held by others stay valid. With factories at
// 0, 1 and 2, removing 1 keeps FactoryCount at 3, and the next RegisterFactory returns 1.
void TGxmlGlobalFactory::UnregisterFactory(int index) {
  if (index >= 0 && index < FactoryCount()) factories_[static_cast<std::size_t>(index)] = nullptr;
}

IGxmlObjectFactory* TGxmlGlobalFactory::Factory(int index) const {
  return index >= 0 && index < FactoryCount() ? factories_[static_cast<std::size_t>(index)] : nullptr;
}

// Run-time classes.

namespace {

class TGeneratedClassBuilder : public component::ClassBuilderBase<TObject> {
public:
  TGeneratedClassBuilder(std::string name, const TClassInfo& templateClass)
      : ClassBuilderBase(std::move(name), &templateClass) {
    // A template that cannot create leaves the new class without a factory. The lambda holds a
    // reference, so the template must outlive the class.
    if (templateClass.CanCreate())
      SetFactory([&templateClass](TComponent* owner) { return templateClass.CreateInstance(owner); });
  }
  TClassInfo Build() { return std::move(info_); }
};

}  // namespace

TNewClassGenerator::TNewClassGenerator(const TClassInfo& templateClass, std::string name)
    : template_(templateClass), name_(std::move(name)) {}

const TClassInfo& TNewClassGenerator::GetClass() {
  // The generator owns the descriptor, so the returned reference, and a registry entry made from
  // it, is valid only while the generator lives.
  if (!built_) built_ = std::make_unique<TClassInfo>(TGeneratedClassBuilder(name_, template_).Build());
  return *built_;
}

// Stored-text format.

namespace database {

const TFormatSettings& NeutralStoredFormat() {
  static const TFormatSettings neutral = [] {
    TFormatSettings fs;
    fs.ThousandSeparator = ',';
    fs.DecimalSeparator = '.';
    fs.DateSeparator = '-';
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.TimeSeparator = ':';
    fs.LongTimeFormat = "hh:nn:ss.zzz";
    return fs;
  }();
  return neutral;
}

namespace {
thread_local std::unique_ptr<TFormatSettings> t_storedFormat;
}

const TFormatSettings& StoredTextFormat() { return t_storedFormat ? *t_storedFormat : DefaultFormatSettings(); }

}  // namespace database

void SaveFormatSettings(TLocalSettingsRec& saved, bool neutral) {
  const TFormatSettings& current = database::StoredTextFormat();
  // All six values are copied before the switch below, because replacing t_storedFormat destroys
  // the settings that current may refer to.
  saved = {current.ThousandSeparator, current.DecimalSeparator, current.DateSeparator,
           current.ShortDateFormat,   current.TimeSeparator,    current.LongTimeFormat};
  if (neutral) database::t_storedFormat = std::make_unique<TFormatSettings>(database::NeutralStoredFormat());
}

void RestoreFormatSettings(const TLocalSettingsRec& saved) {
  auto fs = std::make_unique<TFormatSettings>(DefaultFormatSettings());
  fs->ThousandSeparator = saved.ThousandSeparator;
  fs->DecimalSeparator = saved.DecimalSeparator;
  fs->DateSeparator = saved.DateSeparator;
  fs->ShortDateFormat = saved.ShortDateFormat;
  fs->TimeSeparator = saved.TimeSeparator;
  fs->LongTimeFormat = saved.LongTimeFormat;
  database::t_storedFormat = std::move(fs);
}

// XML writer.

GdfXmlWriter::GdfXmlWriter(std::ostream& target, int options) : Options(options), target_(target) {
  buffer_.reserve(kBufferSize);
}

GdfXmlWriter::~GdfXmlWriter() {
  try {
    Flush();
  } catch (...) {
    // A stream keeps its write failures in its own state, which its owner
    // checks; it raises only when the owner asked it to, and then the
    // owner's own Flush call has said so already.
  }
}

void GdfXmlWriter::Put(std::string_view text) {
  for (char c : text) {
    // Checked before the append, so the buffer never exceeds 8192 bytes; sending 8176 of them
    // leaves the last 16 in place.
    if (buffer_.size() == kBufferSize) {
      // Keep the last bytes: the latest ">" may still become "/>".
      target_.write(buffer_.data(), static_cast<std::streamsize>(kBlockSize));
      buffer_.erase(0, kBlockSize);
    }
    buffer_.push_back(c);
    ++written_;
  }
}

void GdfXmlWriter::Flush() {
  target_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  // Once the buffer is empty, WriteEndTag can no longer collapse a start tag written just before,
  // and writes a full end tag instead.
  buffer_.clear();
  target_.flush();
}

void GdfXmlWriter::WriteStartTag(const std::string& name, const TAttributes& attributes, bool empty) {
  if (PrettyPrint && written_ > 0) {
    Put("\r\n");
    for (int i = 0; i < level_; ++i) Put("  ");
  }
  Put("<");
  Put(name);
  if (empty || !attributes.empty()) Put(" ");
  for (const auto& [key, value] : attributes) {
    Put(key);
    Put("=");
    WriteText(value, '"');
    Put(" ");
  }
  if (empty) {
    Put("/>");
    lastStartTag_.clear();
    return;
  }
  Put(">");
  ++level_;
  lastStartTag_ = name;
  lastStartTagEnd_ = written_;
}

void GdfXmlWriter::WriteEndTag(const std::string& name) {
  if (level_ > 0) --level_;
  // Collapses only when nothing was written since the matching start tag and its ">" is still
  // buffered: "<Sequence>" becomes "<Sequence/>". One byte is overwritten and one added, so
  // written_ stays exact.
  if (CollapseEmpty && written_ == lastStartTagEnd_ && name == lastStartTag_ && !buffer_.empty() &&
      buffer_.back() == '>') {
    buffer_.back() = '/';
    Put(">");
    lastStartTag_.clear();
    return;
  }
  Put("</");
  Put(name);
  Put(">");
  lastStartTag_.clear();
}

void GdfXmlWriter::WriteText(const std::string& text, char quote) {
  if (quote) Put(std::string_view(&quote, 1));
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // A line feed becomes "&#10;", while bytes from 128 up pass unchanged. Quote characters are
    // escaped only inside quotes of their own kind, so element text keeps them as they are.
    if (u < 32) Put("&#" + std::to_string(u) + ";");
    else if (c == '&') Put("&amp;");
    else if (c == '<') Put("&lt;");
    else if (c == '>') Put("&gt;");
    else if (c == '"' && quote == '"') Put("&quot;");
    else if (c == '\'' && quote == '\'') Put("&apos;");
    else Put(std::string_view(&c, 1));
  }
  if (quote) Put(std::string_view(&quote, 1));
}

// Numbers start at 1 and are keyed by address, so objects must outlive the writing: a new object
// at an old address would pass for the old one.
std::uint32_t GdfXmlWriter::IdentityOf(const TObject* object) {
  // Identities are numbered per writer: addresses do not fit the map's keys.
  const auto it = identities_.find(object);
  if (it != identities_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(identities_.size() + 1);
  identities_.emplace(object, id);
  return id;
}

// Climbs from the component to currentOwner_, which is left out. If A owns B, the path of B is
// "A.B" with a null currentOwner_ and "B" while A's components are written. One unnamed component
// on the way makes the whole path empty.
std::string GdfXmlWriter::ComponentPath(const TComponent* component) const {
  std::string path;
  for (const TComponent* c = component; c && c != currentOwner_; c = c->Owner()) {
    if (c->Name().empty()) return {};
    path = path.empty() ? c->Name() : c->Name() + "." + path;
  }
  return path;
}

void GdfXmlWriter::WriteObject(const TObject* object) {
  TLocalSettingsRec saved;
  SaveFormatSettings(saved, true);
  // Restores the format on every way out, early returns and exceptions included. Nested calls save
  // the neutral format and put it back.
  struct Restore {
    TLocalSettingsRec& saved;
    ~Restore() { RestoreFormatSettings(saved); }
  } restore{saved};

  if (!object) {
    WriteStartTag("Object", {}, true);
    return;
  }
  const std::string className = object->ClassName();
  const std::uint32_t id = IdentityOf(object);
  if (MapGet(writtenObjects_, id)) {
    WriteStartTag(className, {{"reference", std::to_string(id)}}, true);
    return;
  }
  auto* persistent = dynamic_cast<IGxmlPersistent*>(const_cast<TObject*>(object));
  // Refusing comes before anything is written or marked, so the object leaves no element and is
  // asked again if met later.
  if (persistent && !persistent->WantsWrite(*this)) return;
  static int written = 1;
  // Marked before its contents are written, so a property or component that leads back here yields
  // a reference instead of endless recursion. The number pointed to has no meaning.
  MapSet(writtenObjects_, id, &written);
  TAttributes attributes{{"self", std::to_string(id)}};
  const auto* component = dynamic_cast<const TComponent*>(object);
  if (component) attributes.emplace_back("ComponentName", ComponentPath(component));
  WriteStartTag(className, attributes, false);

  WriteStartTag("Properties", {}, false);
  if (persistent) persistent->WriteExtra(*this);
  const auto* asPersistent = dynamic_cast<const TPersistent*>(object);
  if ((Options & database::xoProperties) && asPersistent)
    for (const TPropInfo* prop : object->ClassType().AllProps()) WriteProperty(asPersistent, *prop);
  WriteEndTag("Properties");

  WriteStartTag("Sequence", {}, false);
  if (component && (Options & database::xoComponents) && (Options & database::xoOwned)) {
    const TComponent* savedOwner = currentOwner_;
    // Makes the paths of the owned components relative to this one; the former owner returns
    // afterwards for the siblings still to come.
    currentOwner_ = component;
    for (int i = 0; i < component->ComponentCount(); ++i) WriteObject(component->Components(i));
    currentOwner_ = savedOwner;
  }
  if (const auto* strings = dynamic_cast<const TStrings*>(object); strings && (Options & database::xoStrings)) {
    for (int i = 0; i < strings->Count(); ++i) {
      WriteStartTag("String", {}, false);
      WriteText(strings->Strings(i));
      WriteEndTag("String");
    }
  }
  WriteEndTag("Sequence");
  WriteEndTag(className);
}

namespace {

const char* KindName(TTypeKind kind) {
  switch (kind) {
    case TTypeKind::tkInteger: return "tkInteger";
    case TTypeKind::tkEnumeration: return "tkEnumeration";
    case TTypeKind::tkFloat: return "tkFloat";
    case TTypeKind::tkString: return "tkString";
    case TTypeKind::tkSet: return "tkSet";
    case TTypeKind::tkClass: return "tkClass";
    case TTypeKind::tkMethod: return "tkMethod";
    case TTypeKind::tkInt64: return "tkInt64";
  }
  return "tkUnknown";
}

// Works from the property's description without reading a value, so unreadable properties get a
// type too. Enumerations and sets without EnumInfo count as Integer.
std::string TypeName(const TPropInfo& prop) {
  switch (prop.Kind) {
    case TTypeKind::tkInteger: return "Integer";
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet: return prop.EnumInfo ? prop.EnumInfo->TypeName : "Integer";
    case TTypeKind::tkFloat:
      switch (prop.FloatType) {
        case TFloatType::ftSingle: return "Single";
        case TFloatType::ftDouble: return "Double";
        case TFloatType::ftCurr: return "Currency";
        case TFloatType::ftDate: return "TDateTime";
        default: return "Extended";
      }
    case TTypeKind::tkString: return "String";
    case TTypeKind::tkClass: return prop.ClassType() ? prop.ClassType()->Name() : "TObject";
    case TTypeKind::tkMethod: return "TMethod";
    case TTypeKind::tkInt64: return "Int64";
  }
  return {};
}

bool Readable(const TPropInfo& prop) {
  switch (prop.Kind) {
    case TTypeKind::tkFloat: return static_cast<bool>(prop.GetFloat);
    case TTypeKind::tkString: return static_cast<bool>(prop.GetStr);
    case TTypeKind::tkClass: return static_cast<bool>(prop.GetObject);
    case TTypeKind::tkMethod: return static_cast<bool>(prop.GetMethod);
    default: return static_cast<bool>(prop.GetOrd);
  }
}

}  // namespace

void GdfXmlWriter::WriteProperty(const TPersistent* object, const TPropInfo& prop) {
  const TAttributes attributes{{KindName(prop.Kind), TypeName(prop)}};
  // A property without the getter its kind needs is still recorded, as an empty tag, and its value
  // is never asked for.
  if (!Readable(prop)) {
    WriteStartTag(prop.Name, attributes, true);
    return;
  }
  WriteStartTag(prop.Name, attributes, false);
  switch (prop.Kind) {
    case TTypeKind::tkEnumeration: {
      const std::int64_t v = prop.GetOrd(object);
      WriteText(prop.EnumInfo ? std::string(prop.EnumInfo->NameOf(v)) : std::to_string(v));
      break;
    }
    // The text is neutral when reached through WriteObject; a direct call uses the format the
    // thread has at that moment.
    case TTypeKind::tkFloat: WriteText(FloatToStr(prop.GetFloat(object), database::StoredTextFormat())); break;
    case TTypeKind::tkString: WriteText(prop.GetStr(object)); break;
    case TTypeKind::tkClass: WriteObject(prop.GetObject(object)); break;
    case TTypeKind::tkMethod: {
      // Written as code address, data address and name, joined by "#". A method with both pointers
      // null gives "0#0#", with no name.
      const TMethod m = prop.GetMethod(object);
      WriteText(std::to_string(reinterpret_cast<std::uintptr_t>(m.Code)) + "#" +
                std::to_string(reinterpret_cast<std::uintptr_t>(m.Data)) + "#" + (m.Code ? m.Code->Name : ""));
      break;
    }
    default: WriteText(std::to_string(prop.GetOrd(object))); break;
  }
  WriteEndTag(prop.Name);
}
