#pragma once
// Run-time foundations of the persistent schema objects: the interface-
// capable base class, the process-wide registry of classes and factories by
// name, one run-time class per item class, the neutral text format of
// stored numbers and dates, and an XML writer for object graphs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/store/item_adr_list.h"
#include "platform/component/component.h"
#include "platform/format.h"

class GdfXmlWriter;

// Objects that take part in XML writing.
class IGxmlPersistent {
public:
  virtual ~IGxmlPersistent() = default;
  virtual bool WantsWrite(GdfXmlWriter& writer) = 0;
  virtual void WriteExtra(GdfXmlWriter& writer) = 0;
};

// Creates objects by class name.
class IGxmlObjectFactory {
public:
  virtual ~IGxmlObjectFactory() = default;
  virtual TPersistent* CreateObject(const std::string& className) = 0;
};

// Base of every persistent object: reference-counted, or (RefCounted false)
// owned by somebody who destroys it explicitly; such an object holds a
// reference to itself, so that releasing interfaces never destroys it.
class TIUnknownWrapper : public TPersistent {
  TV_CLASS(TIUnknownWrapper)
public:
  TIUnknownWrapper() : TIUnknownWrapper(true) {}
  explicit TIUnknownWrapper(bool refCounted) : refCounted_(refCounted), refCount_(refCounted ? 0 : 1) {}
  bool RefCounted() const noexcept { return refCounted_; }
  int AddRef() noexcept { return ++refCount_; }
  // Destroys a reference-counted object when the count reaches 0.
  int Release();
  int RefCount() const noexcept { return refCount_; }

private:
  bool refCounted_;
  int refCount_;
};

class TGxmlGlobalFactory {
public:
  static TGxmlGlobalFactory& Instance();
  // An empty name registers the class under its own name.
  void RegisterClass(const TClassInfo& cls, const std::string& name = {});
  const TClassInfo* FindClass(const std::string& name) const;  // case-insensitive
  // Stores the factory in the first empty place (or appends); its index.
  int RegisterFactory(IGxmlObjectFactory* factory);
  void UnregisterFactory(int index);
  IGxmlObjectFactory* Factory(int index) const;
  int FactoryCount() const { return static_cast<int>(factories_.size()); }

private:
  TGxmlGlobalFactory();
  struct TLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, const TClassInfo*, TLess> classes_;
  std::vector<IGxmlObjectFactory*> factories_;
};

// A distinct run-time class named Name that behaves like its template: a
// class descriptor built on the first GetClass and returned afterwards.
class TNewClassGenerator {
public:
  TNewClassGenerator(const TClassInfo& templateClass, std::string name);
  const TClassInfo& GetClass();
  const std::string& Name() const noexcept { return name_; }
  const TClassInfo& Template() const noexcept { return template_; }

private:
  const TClassInfo& template_;
  std::string name_;
  std::unique_ptr<TClassInfo> built_;
};

// Saved text-format settings of the stored-text conversions. The switch is
// per thread and touches no process-wide state: conversions of stored texts
// read StoredTextFormat().
struct TLocalSettingsRec {
  char ThousandSeparator;
  char DecimalSeparator;
  char DateSeparator;
  std::string ShortDateFormat;
  char TimeSeparator;
  std::string LongTimeFormat;
};
void SaveFormatSettings(TLocalSettingsRec& saved, bool neutral);
void RestoreFormatSettings(const TLocalSettingsRec& saved);
namespace database {
// Thousand ",", decimal ".", date "-" with "yyyy/mm/dd", time ":" with "hh:nn:ss.zzz".
const TFormatSettings& NeutralStoredFormat();
const TFormatSettings& StoredTextFormat();
}  // namespace database

// Writer options.
namespace database {
constexpr int xoProperties = 1;
constexpr int xoStrings = 2;
constexpr int xoComponents = 8;
constexpr int xoOwned = 16;
constexpr int xoObjectLists = 32;
constexpr int xoLists = 64;
}  // namespace database

class GdfXmlWriter {
public:
  using TAttributes = std::vector<std::pair<std::string, std::string>>;

  explicit GdfXmlWriter(std::ostream& target, int options = database::xoProperties);
  ~GdfXmlWriter();
  GdfXmlWriter(const GdfXmlWriter&) = delete;
  GdfXmlWriter& operator=(const GdfXmlWriter&) = delete;

  void WriteStartTag(const std::string& name, const TAttributes& attributes, bool empty);
  void WriteEndTag(const std::string& name);
  // Escapes control characters, "&", "<", ">" and the quote character.
  void WriteText(const std::string& text, char quote = 0);
  void WriteObject(const TObject* object);
  void WriteProperty(const TPersistent* object, const TPropInfo& prop);
  void Flush();

  std::uint64_t BytesWritten() const noexcept { return written_; }
  int Options;
  bool PrettyPrint = false;
  bool CollapseEmpty = false;

private:
  static constexpr std::size_t kBufferSize = 8192;
  static constexpr std::size_t kBlockSize = 8176;
  void Put(std::string_view text);
  std::uint32_t IdentityOf(const TObject* object);
  std::string ComponentPath(const TComponent* component) const;

  std::ostream& target_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  int level_ = 0;
  GdfSparseMap writtenObjects_;
  std::unordered_map<const TObject*, std::uint32_t> identities_;
  const TComponent* currentOwner_ = nullptr;
  std::string lastStartTag_;
  std::uint64_t lastStartTagEnd_ = 0;
};
