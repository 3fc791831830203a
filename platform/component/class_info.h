#pragma once
// Class information of the component model: every streamable class has one
// TClassInfo with its name, its base class, an optional factory and the table
// of its published properties and methods. The tables drive the property
// access by name and the component streaming.
//
// A class declares its information with TV_CLASS(TClass) in its body and
// defines TClass::StaticClass() in its .cpp file with a component::ClassBuilder
// (class_builder.h):
//
//   const TClassInfo& TMyLabel::StaticClass() {
//     static const TClassInfo info =
//         component::ClassBuilder<TMyLabel>("TMyLabel", &TControl::StaticClass())
//             .Creatable()
//             .Str("Caption", &TMyLabel::Caption, &TMyLabel::SetCaption)
//             .Int("Color", &TMyLabel::Color, &TMyLabel::SetColor, clBtnFace, &component::ColorIdents())
//             .Object<TFont>("Font", &TMyLabel::Font, &TMyLabel::SetFont)
//             .Stored(&TMyLabel::IsFontStored)
//             .Event("OnClick", &TMyLabel::OnClick)
//             .Build();
//     return info;
//   }
//
// Properties are written in declaration order, inherited first; one equal
// to its default (or not stored) is not written. A root's class publishes
// the methods its components' events may be bound to by name:
//
//             .Method<void(TObject*)>("Label1Click", &TMyForm::Label1Click)

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/exception.h"

class TClassInfo;
class TObject;
class TPersistent;
class TComponent;

// Root of the class hierarchy: run-time class information.
class TObject {
public:
  virtual ~TObject() = default;
  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const;
  bool InheritsFrom(const TClassInfo& cls) const;
  template <class T>
  bool Is() const { return InheritsFrom(T::StaticClass()); }
};

namespace component {

// The class that declares a member, from the type of a pointer to it.
template <class M>
struct MemberClassOf;
template <class C, class F>
struct MemberClassOf<F C::*> {
  using type = C;
};

// Whether class D (the one that declares a Notification) said with
// TV_NOTIFIED_BY_LINKS that its Notification reacts only to linked components.
template <class D>
constexpr bool NotifiedByLinks() {
  if constexpr (requires { typename D::TvLinkNotified; })
    return std::is_same_v<typename D::TvLinkNotified, D>;
  else
    return false;
}

// Marks a component whose class overrides Notification: its owner passes
// notifications on to it (component.cpp).
void HearNotifications(TComponent* component);

// Made with each class level of an object: a component class that overrides
// Notification (itself or through a base) says so while the object is made,
// so owners tell only the components that listen.
template <class Name>
class TNotificationMark {
public:
  explicit TNotificationMark(Name* self) {
    if constexpr (std::is_base_of_v<TComponent, Name>)
      if constexpr (Name::template TvOverridesNotification<Name>()) HearNotifications(self);
  }
};

}  // namespace component

// In a class body: the class information accessors.
#define TV_CLASS(Name)                                                                                   \
public:                                                                                                  \
  static const ::TClassInfo& StaticClass();                                                              \
  const ::TClassInfo& ClassType() const override { return StaticClass(); }                               \
  template <class Self>                                                                                  \
  static constexpr bool TvOverridesNotification() {                                                      \
    using Declarer = typename ::component::MemberClassOf<decltype(&Self::Notification)>::type;           \
    return !std::is_same_v<Declarer, ::TComponent> && !::component::NotifiedByLinks<Declarer>();         \
  }                                                                                                      \
                                                                                                         \
private:                                                                                                 \
  [[no_unique_address]] ::component::TNotificationMark<Name> tvNotificationMark_{this};                  \
                                                                                                         \
public:

// In a class body, after TV_CLASS, of a class that overrides Notification
// only to forget components it holds with FreeNotification: its owner need
// not pass on every other component's insertion and removal (a report's
// thousands of data-field texts would each hear of all the others). A class
// derived from it that overrides Notification again listens unless it says
// so too.
#define TV_NOTIFIED_BY_LINKS(Name) \
public:                            \
  using TvLinkNotified = Name;

enum class TTypeKind { tkInteger, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkInt64 };
enum class TFloatType { ftSingle, ftDouble, ftExtended, ftCurr, ftDate };

// Names of an enumeration's values in ordinal order (Boolean: False, True).
struct TEnumInfo {
  std::string TypeName;
  std::vector<std::string> Names;
  std::string_view NameOf(std::int64_t value) const;   // empty when out of range
  std::optional<std::int64_t> ValueOf(std::string_view name) const;  // case-insensitive
};
namespace component {
const TEnumInfo& BooleanEnumInfo();
}

// Identifier names of integer constants (colours, cursors, charsets).
struct TIdentMapEntry {
  std::int64_t Value;
  std::string Name;
};
using TIdentMap = std::vector<TIdentMapEntry>;
bool IdentToInt(std::string_view ident, std::int64_t& value, const TIdentMap& map);
bool IntToIdent(std::int64_t value, std::string& ident, const TIdentMap& map);

// A published method of a class ("Button1Click"); Invoker holds a
// std::function<R(TPersistent* self, Args...)> for the signature Signature.
struct TMethodEntry {
  std::string Name;
  std::type_index Signature = typeid(void);
  std::any Invoker;
};

// A method pointer: which published method (Code) of which instance (Data).
struct TMethod {
  const TMethodEntry* Code = nullptr;
  TPersistent* Data = nullptr;
  bool Assigned() const { return Code != nullptr; }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};

// An event property: either a published method of an object (streamable) or
// any callable set by code (not streamed).
template <class Sig>
class TEvent;
template <class R, class... A>
class TEvent<R(A...)> {
public:
  using Function = std::function<R(A...)>;
  TEvent() = default;
  TEvent(Function f) : fn_(std::move(f)) {}  // NOLINT: events are set like callables
  TEvent& operator=(Function f) {
    fn_ = std::move(f);
    method_ = {};
    return *this;
  }
  TEvent& operator=(std::nullptr_t) {
    fn_ = nullptr;
    method_ = {};
    return *this;
  }
  // Binds to a published method; a method of another signature is refused.
  bool SetMethod(const TMethod& m) {
    if (!m.Code || !m.Data) {
      fn_ = nullptr;
      method_ = {};
      return true;
    }
    if (m.Code->Signature != std::type_index(typeid(R(A...)))) return false;
    auto inv = std::any_cast<std::function<R(TPersistent*, A...)>>(&m.Code->Invoker);
    if (!inv) return false;
    fn_ = [f = *inv, self = m.Data](A... a) -> R { return f(self, std::forward<A>(a)...); };
    method_ = m;
    return true;
  }
  const TMethod& Method() const { return method_; }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  R operator()(A... a) const { return fn_(std::forward<A>(a)...); }
  static std::type_index Signature() { return typeid(R(A...)); }

private:
  Function fn_;
  TMethod method_;
};

// One published property.
struct TPropInfo {
  std::string Name;
  TTypeKind Kind = TTypeKind::tkInteger;
  TFloatType FloatType = TFloatType::ftExtended;
  const TEnumInfo* EnumInfo = nullptr;     // enumeration, set element type
  const TIdentMap* Idents = nullptr;       // integer constants written as identifiers
  const TClassInfo& (*ClassOf)() = nullptr;  // tkClass: declared class (late: classes may refer to themselves)
  std::type_index MethodSignature = typeid(void);  // tkMethod
  std::optional<std::int64_t> Default;     // ordinal default; none = always written

  std::function<std::int64_t(const TPersistent*)> GetOrd;
  std::function<void(TPersistent*, std::int64_t)> SetOrd;
  std::function<double(const TPersistent*)> GetFloat;
  std::function<void(TPersistent*, double)> SetFloat;
  std::function<std::string(const TPersistent*)> GetStr;
  std::function<void(TPersistent*, const std::string&)> SetStr;
  std::function<TPersistent*(const TPersistent*)> GetObject;
  std::function<void(TPersistent*, TPersistent*)> SetObject;
  std::function<TMethod(const TPersistent*)> GetMethod;
  std::function<bool(TPersistent*, const TMethod&)> SetMethod;
  std::function<bool(const TPersistent*)> Stored;  // empty = stored

  const TClassInfo* ClassType() const { return ClassOf ? &ClassOf() : nullptr; }
  bool IsComponentReference() const;
  bool Writable() const;
};

namespace component {
template <class T>
class ClassBuilderBase;
}

using TPersistentFactory = std::function<TPersistent*(TComponent* owner)>;

class TClassInfo {
public:
  TClassInfo() = default;
  TClassInfo(std::string name, const TClassInfo* parent) : name_(std::move(name)), parent_(parent) {}

  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  bool InheritsFrom(const TClassInfo& other) const;
  // Creates an instance: components are owned by owner (when given); other
  // persistents belong to the caller. Null when the class is abstract.
  bool CanCreate() const { return static_cast<bool>(factory_); }
  TPersistent* CreateInstance(TComponent* owner) const;
  template <class T>
  std::unique_ptr<T> CreateUnowned() const;

  // This class's own properties in declaration order.
  const std::vector<TPropInfo>& OwnProps() const { return props_; }
  // All properties, inherited first, in declaration order; a property
  // redeclared by a descendant keeps the place of the first declaration.
  std::vector<const TPropInfo*> AllProps() const;
  const TPropInfo* FindProp(std::string_view name) const;  // case-insensitive, walks bases
  const TMethodEntry* FindMethod(std::string_view name) const;  // case-insensitive, walks bases
  const TMethodEntry* MethodAt(const TMethodEntry* code) const;  // code when it is one of ours

private:
  template <class T>
  friend class component::ClassBuilderBase;
  std::string name_;
  const TClassInfo* parent_ = nullptr;
  TPersistentFactory factory_;
  std::vector<TPropInfo> props_;
  std::vector<std::unique_ptr<TMethodEntry>> methods_;
};

