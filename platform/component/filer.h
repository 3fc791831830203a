#pragma once
// Component streaming in the platform's binary form ("TPF0"): TReader reads
// components and their properties from a stream, TWriter writes them.
// References to components are resolved after reading through the global
// fix-up list, also across roots; the global loading bracket defers Loaded
// until every root of a group is read.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/class_registry.h"
#include "platform/component/component.h"
#include "platform/component/stream.h"

class TCollection;

enum class TValueType : std::uint8_t {
  vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue,
  vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString,
  vaInt64, vaUTF8String
};
using enum TValueType;

enum class TFilerFlag { ffInherited, ffChildPos, ffInline };
using TFilerFlags = TEnumSet<TFilerFlag>;
using enum TFilerFlag;

class TFiler {
public:
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;
  using TStreamProc = std::function<void(TStream&)>;

  explicit TFiler(TStream& stream) : stream_(stream) {}
  virtual ~TFiler() = default;
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;

  // A property the class stores itself. A reader-only definition (write
  // empty) reads and drops a legacy property.
  virtual void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData, bool hasData) = 0;
  // A property stored as a binary value (u32 length + bytes).
  virtual void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                                    bool hasData) = 0;
  // False when a definition of this name cannot matter now (a reader looks
  // for one name at a time): a class with many definitions asks first and
  // does not build the procedures for nothing.
  virtual bool Wants(std::string_view name) const {
    (void)name;
    return true;
  }

  TStream& Stream() { return stream_; }
  TComponent* Root() const { return root_; }
  TComponent* LookupRoot() const { return lookupRoot_; }
  void SetRoot(TComponent* root) { root_ = lookupRoot_ = root; }

protected:
  TStream& stream_;
  TComponent* root_ = nullptr;
  TComponent* lookupRoot_ = nullptr;
};

class TReader : public TFiler {
public:
  // OnError: a property that does not exist, a bad value, an unknown class or
  // method. Handled = true skips the item and reading goes on; otherwise the
  // reader raises EReadError (EClassNotFound for classes).
  using TReaderError = std::function<void(TReader& reader, const std::string& message, bool& handled)>;
  using TSetNameEvent = std::function<void(TReader& reader, TComponent* component, std::string& name)>;
  using TReferenceNameEvent = std::function<void(TReader& reader, std::string& name)>;

  explicit TReader(TStream& stream);
  ~TReader() override;

  TReaderError OnError;
  TSetNameEvent OnSetName;
  TReferenceNameEvent OnReferenceName;

  // Reads a root (signature first). With root null the class is created by
  // name; otherwise the stream is read into root, whose stored name is made
  // unique among the global components (Name_1, Name_2, ...).
  TComponent* ReadRootComponent(TComponent* root);
  // Reads a list of components (each with signature) into owner and parent
  // until the end of the stream or a zero byte (the clipboard form).
  void ReadComponents(TComponent* owner, TComponent* parent, const std::function<void(TComponent*)>& proc);
  TComponent* ReadComponent(TComponent* component);
  void ReadData(TComponent* instance);
  void ReadProperty(TPersistent* instance);

  TComponent* Owner() const { return owner_; }
  TComponent* Parent() const { return parent_; }
  void SetOwner(TComponent* o) { owner_ = o; }
  void SetParent(TComponent* p) { parent_ = p; }

  // Values.
  TValueType NextValue();
  TValueType ReadValue();
  void CheckValue(TValueType value);
  bool EndOfList();
  void ReadListBegin();
  void ReadListEnd();
  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  double ReadFloat();
  double ReadSingle();
  double ReadCurrency();  // the currency amount (stored int64 / 10000)
  double ReadDate();
  std::string ReadString();
  std::string ReadIdent();
  bool ReadBoolean();
  std::string ReadStr();  // short string without tag
  std::string ReadBinaryData();  // a vaBinary value's bytes
  void ReadSignature();
  void ReadPrefix(TFilerFlags& flags, int& childPos);
  void SkipValue();
  void SkipProperty();
  void SkipComponent(bool skipHeader);
  void ReadCollection(TCollection& collection);
  std::uint8_t ReadByte() {
    std::uint8_t b;
    Read(&b, 1);
    return b;
  }
  // Exactly count bytes, or the stream's read error.
  void Read(void* buffer, std::int64_t count) {
    if (memory_)
      memory_->ReadDirect(buffer, count);
    else
      stream_.ReadBuffer(buffer, count);
  }

  // Offers message to OnError; true when handled.
  bool Error(const std::string& message);
  // While OnError runs for a component the reader passes over whole (its
  // class unknown, its ancestor missing, its name refused): what the stream
  // stored of it; null for any other error.
  struct TSkippedComponent {
    std::string ClassName;
    std::string Name;
    bool UnknownClass = false;
  };
  const TSkippedComponent* SkippedComponent() const { return skipped_; }
  // While OnError runs for a property the reader passes over (one the class
  // does not have, or a value it cannot take): what the stream stored of
  // it, and the component it was read for; null for any other error.
  struct TSkippedProperty {
    std::string ComponentName;  // as the component is named now; empty when unnamed
    std::string ClassName;      // the component's class
    std::string Name;           // as stored, a dotted path included
    std::string Reason;         // the reader's reason alone, without component and property
    bool UnknownProperty = false;
  };
  const TSkippedProperty* SkippedProperty() const { return skippedProperty_; }
  // A component went away while this reader runs: forget what refers to it.
  void ComponentFreed(TComponent* component);

  void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;
  bool Wants(std::string_view name) const override;

private:
  void ReadPropValue(TPersistent* instance, const TPropInfo& prop);
  void ReadComponentBody(TComponent* result, TFilerFlags flags, int childPos);
  // Error, telling OnError which component or property is passed over.
  bool SkipError(const std::string& message, const TSkippedComponent* component,
                 const TSkippedProperty* property = nullptr);
  void AddFixup(TPersistent* instance, const TPropInfo& prop, std::string name);
  void FixupReferences();
  void EnterNesting();

  std::int64_t Position();
  // A property found by name, with what the reading asks of it.
  struct TFoundProp {
    const TPropInfo* Prop = nullptr;
    bool SubObject = false;  // an object of its own (not a reference) that is there to read into
    bool Reference = false;  // a component reference
    // The object may be a component: its declared class is one or an
    // ancestor of one (a sub-object of another class never is).
    bool MayBeComponent = false;
  };
  TFoundProp FindProp(const TClassInfo& cls, std::string_view name);

  // The property look-ups of this read by class and name (misses too): a
  // stream names the same few properties of the same few classes over and
  // over.
  struct TPropHit {
    const TClassInfo* Class = nullptr;
    TFoundProp Found;
    std::uint8_t Length = 0;
    char Name[31] = {};
  };
  std::unique_ptr<std::array<TPropHit, 256>> propHits_;  // made with the first look-up

  // The stream when it is a memory stream: its bytes are taken directly.
  TMemoryStream* memory_ = nullptr;
  TComponent* owner_ = nullptr;
  TComponent* parent_ = nullptr;
  std::string_view propName_;  // the defined property asked for (in ReadProperty's name)
  bool propFound_ = false;
  std::vector<TComponent*>* globalLoaded_ = nullptr;  // the innermost loading bracket's list
  struct LocalFixup;
  std::vector<LocalFixup> fixups_;
  TComponent* currentComponent_ = nullptr;
  const TClassInfo* currentClass_ = nullptr;  // currentComponent_'s, asked once per component
  int depth_ = 0;
  const TSkippedComponent* skipped_ = nullptr;  // set while OnError hears of it
  const TSkippedProperty* skippedProperty_ = nullptr;  // likewise
  friend struct ComponentReaderNestingGuard;
};

class TWriter : public TFiler {
public:
  explicit TWriter(TStream& stream);

  // Signature, then root with its properties and children.
  void WriteDescendent(TComponent* root, TComponent* ancestor = nullptr);
  void WriteRootComponent(TComponent* root) { WriteDescendent(root, nullptr); }
  void WriteComponent(TComponent* component);
  void WriteData(TComponent* instance);
  void WriteProperties(TPersistent* instance);
  void WriteProperty(TPersistent* instance, const TPropInfo& prop);

  void WriteValue(TValueType value);
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }
  void WriteInteger(std::int64_t value);  // smallest tag that fits
  void WriteFloat(double value);          // 80-bit extended
  void WriteSingle(double value);
  void WriteCurrency(double value);       // amount; stored as int64 * 10000
  void WriteCurrencyRaw(std::int64_t raw);
  void WriteDate(double value);
  void WriteString(const std::string& value);  // String or LString by length
  void WriteIdent(const std::string& ident);   // True/False/nil/Null get their own tags
  void WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }
  void WriteStr(const std::string& value);     // short string without tag
  void WriteBinary(const std::string& bytes);
  void WriteSignature();
  void WritePrefix(TFilerFlags flags, int childPos);
  void WriteCollection(TCollection& collection);
  void WritePropName(std::string_view name);

  void DefineProperty(std::string_view name, TReaderProc readData, TWriterProc writeData, bool hasData) override;
  void DefineBinaryProperty(std::string_view name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;

private:
  void Write(const void* data, std::size_t n) { stream_.WriteBuffer(data, static_cast<std::int64_t>(n)); }
  std::string propPath_;
};

// Global streaming services.
void BeginGlobalLoading();
void NotifyGlobalLoading();  // Loaded on every component read since BeginGlobalLoading
void EndGlobalLoading();
void GlobalFixupReferences();
// Names of the roots that pending references of root's components point to.
void GetFixupReferenceNames(TComponent* root, std::vector<std::string>& names);
// Pending references of root's components to oldRootName now look for newRootName.
void RedirectFixupReferences(TComponent* root, const std::string& oldRootName, const std::string& newRootName);
// Drops pending references of root's components (rootName empty: all of them).
void RemoveFixupReferences(TComponent* root, const std::string& rootName);

// Global components: roots that references of other roots may name (forms,
// data modules). Data modules register themselves; a host form registers
// itself with component::RegisterGlobalComponent.
TComponent* FindGlobalComponent(std::string_view name);

// The component resource: header (FF 0A 00, upper-case name, 00, 30 10,
// u32 length) and the binary form of one root.
void WriteResourceHeader(TStream& stream, const std::string& resName, std::int64_t& fixupInfo);
void FixupResourceHeader(TStream& stream, std::int64_t fixupInfo);
void ReadResHeader(TStream& stream);
void WriteComponentRes(TStream& stream, const std::string& resName, TComponent* instance);
TComponent* ReadComponentRes(TStream& stream, TComponent* instance);

namespace component {
int PendingFixupCount();
void RegisterGlobalComponent(TComponent* component);
void UnregisterGlobalComponent(TComponent* component);
std::vector<TComponent*> GlobalComponents();
// One root in the binary form ("TPF0" ...), without resource header.
void WriteComponentToStream(TStream& stream, TComponent* instance);
TComponent* ReadComponentFromStream(TStream& stream, TComponent* instance);
void ComponentDestroyed(TComponent* c);  // drops fix-ups and loading entries of c
}  // namespace component
