#pragma once
// component::ClassBuilder: declares a class's published properties and
// methods (see class_info.h for an example).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/component/component.h"

namespace component {

namespace detail {
template <class T, class G>
auto Get(const G& g, const TPersistent* p) {
  return std::invoke(g, static_cast<const T&>(*p));
}
template <class T, class S, class V>
void Set(const S& s, TPersistent* p, V&& v) {
  if constexpr (std::is_member_object_pointer_v<S>)
    static_cast<T&>(*p).*s = std::forward<V>(v);
  else
    std::invoke(s, static_cast<T&>(*p), std::forward<V>(v));
}
template <class V>
std::int64_t ToOrd(const V& v) {
  if constexpr (std::is_enum_v<V>)
    return static_cast<std::int64_t>(v);
  else if constexpr (std::is_integral_v<V>)
    return static_cast<std::int64_t>(v);
  else
    return static_cast<std::int64_t>(v.Bits());  // sets
}
template <class V>
V FromOrd(std::int64_t o) {
  if constexpr (std::is_enum_v<V> || std::is_integral_v<V>)
    return static_cast<V>(o);
  else
    return V::FromBits(static_cast<std::uint64_t>(o));
}
}  // namespace detail

// Builds a TClassInfo for class T (see the top of this file). Getters are
// member functions or data members of T (or of a base); setters member
// functions taking the value or data members.
template <class T>
class ClassBuilderBase {
public:
  ClassBuilderBase(std::string name, const TClassInfo* parent) : info_(std::move(name), parent) {}

protected:
  TClassInfo info_;
  TPropInfo& Add(std::string name, TTypeKind kind) {
    info_.props_.push_back(TPropInfo{});
    auto& p = info_.props_.back();
    p.Name = std::move(name);
    p.Kind = kind;
    return p;
  }
  TPropInfo& Last() { return info_.props_.back(); }
  void SetFactory(TPersistentFactory f) { info_.factory_ = std::move(f); }
  void AddMethod(std::unique_ptr<TMethodEntry> m) { info_.methods_.push_back(std::move(m)); }
};

template <class T>
class ClassBuilder : public ClassBuilderBase<T> {
  using Base = ClassBuilderBase<T>;
  using Base::Add;
  using Base::Last;

public:
  ClassBuilder(std::string name, const TClassInfo* parent) : Base(std::move(name), parent) {}

  // The class can be created by name: T(TComponent* owner) for components,
  // T() for other persistents.
  ClassBuilder& Creatable() {
    this->SetFactory([](TComponent* owner) -> TPersistent* {
      if constexpr (std::is_constructible_v<T, TComponent*>)
        return new T(owner);  // owned by owner when given, else by the caller
      else
        return new T();
    });
    return *this;
  }

  // Integer; def = nullopt writes it always; idents writes known values as identifiers.
  template <class G, class S>
  ClassBuilder& Int(std::string name, G get, S set, std::optional<std::int64_t> def = std::nullopt,
                    const TIdentMap* idents = nullptr) {
    auto& p = Add(std::move(name), TTypeKind::tkInteger);
    Ordinal(p, get, set);
    p.Default = def;
    p.Idents = idents;
    return *this;
  }
  template <class G, class S>
  ClassBuilder& Int64(std::string name, G get, S set, std::optional<std::int64_t> def = 0) {
    auto& p = Add(std::move(name), TTypeKind::tkInt64);
    Ordinal(p, get, set);
    p.Default = def;
    return *this;
  }
  template <class G, class S>
  ClassBuilder& Enum(std::string name, G get, S set, const TEnumInfo& type,
                     std::optional<std::int64_t> def = std::nullopt) {
    auto& p = Add(std::move(name), TTypeKind::tkEnumeration);
    Ordinal(p, get, set);
    p.EnumInfo = &type;
    p.Default = def;
    return *this;
  }
  template <class G, class S>
  ClassBuilder& Bool(std::string name, G get, S set, std::optional<bool> def = std::nullopt) {
    auto& p = Add(std::move(name), TTypeKind::tkEnumeration);
    Ordinal(p, get, set);
    p.EnumInfo = &component::BooleanEnumInfo();
    if (def) p.Default = *def ? 1 : 0;
    return *this;
  }
  // Set of an enumeration; the value is a bit mask of ordinals (bit n = value n).
  template <class G, class S>
  ClassBuilder& Set(std::string name, G get, S set, const TEnumInfo& element,
                    std::optional<std::int64_t> def = std::nullopt) {
    auto& p = Add(std::move(name), TTypeKind::tkSet);
    Ordinal(p, get, set);
    p.EnumInfo = &element;
    p.Default = def;
    return *this;
  }
  template <class G, class S>
  ClassBuilder& Float(std::string name, G get, S set, TFloatType type = TFloatType::ftExtended) {
    auto& p = Add(std::move(name), TTypeKind::tkFloat);
    p.FloatType = type;
    p.GetFloat = [get](const TPersistent* o) { return static_cast<double>(detail::Get<T>(get, o)); };
    p.SetFloat = [set](TPersistent* o, double v) {
      using V = std::decay_t<decltype(detail::Get<T>(std::declval<G>(), nullptr))>;
      detail::Set<T>(set, o, static_cast<V>(v));
    };
    return *this;
  }
  template <class G, class S>
  ClassBuilder& Str(std::string name, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::tkString);
    p.GetStr = [get](const TPersistent* o) { return std::string(detail::Get<T>(get, o)); };
    p.SetStr = [set](TPersistent* o, const std::string& v) { detail::Set<T>(set, o, v); };
    return *this;
  }
  // Object property of class V: a component reference when V is a component
  // class, else an owned sub-object streamed with dotted names. The getter
  // returns a pointer; the setter (pass nullptr for none) takes a V*.
  template <class V, class G, class S>
  ClassBuilder& Object(std::string name, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::tkClass);
    p.ClassOf = &V::StaticClass;
    p.GetObject = [get](const TPersistent* o) -> TPersistent* {
      return const_cast<std::remove_const_t<V>*>(static_cast<const V*>(detail::Get<T>(get, o)));
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      p.SetObject = [set](TPersistent* o, TPersistent* v) {
        V* typed = nullptr;
        if (v) {
          if (!v->InheritsFrom(V::StaticClass()))
            throw EConvertError("Ung\xFCltige Typumwandlung: " + v->ClassName() + " ist kein " + V::StaticClass().Name());
          typed = static_cast<V*>(v);
        }
        detail::Set<T>(set, o, typed);
      };
    }
    return *this;
  }
  // Event property held in a TEvent member.
  template <class Sig, class C>
  ClassBuilder& Event(std::string name, TEvent<Sig> C::*member) {
    static_assert(std::is_base_of_v<C, T>);
    auto& p = Add(std::move(name), TTypeKind::tkMethod);
    p.MethodSignature = TEvent<Sig>::Signature();
    p.GetMethod = [member](const TPersistent* o) { return (static_cast<const T&>(*o).*member).Method(); };
    p.SetMethod = [member](TPersistent* o, const TMethod& m) { return (static_cast<T&>(*o).*member).SetMethod(m); };
    return *this;
  }
  // Event property with own accessors (getter returns TMethod, setter takes
  // TMethod and answers whether the signature fits).
  template <class Sig, class G, class S>
  ClassBuilder& EventAccess(std::string name, G get, S set) {
    auto& p = Add(std::move(name), TTypeKind::tkMethod);
    p.MethodSignature = typeid(Sig);
    p.GetMethod = [get](const TPersistent* o) { return TMethod(detail::Get<T>(get, o)); };
    p.SetMethod = [set](TPersistent* o, const TMethod& m) { return std::invoke(set, static_cast<T&>(*o), m); };
    return *this;
  }
  // Stored rule of the last property: a predicate or a constant.
  template <class P>
  ClassBuilder& Stored(P pred) {
    if constexpr (std::is_same_v<P, bool>)
      Last().Stored = [pred](const TPersistent*) { return pred; };
    else
      Last().Stored = [pred](const TPersistent* o) { return static_cast<bool>(std::invoke(pred, static_cast<const T&>(*o))); };
    return *this;
  }
  ClassBuilder& NoDefault() {
    Last().Default.reset();
    return *this;
  }
  // A published method that event properties can be bound to by name.
  template <class Sig, class M>
  ClassBuilder& Method(std::string name, M method) {
    auto e = std::make_unique<TMethodEntry>();
    e->Name = std::move(name);
    e->Signature = typeid(Sig);
    e->Invoker = MakeInvoker(static_cast<Sig*>(nullptr), method);
    this->AddMethod(std::move(e));
    return *this;
  }

  TClassInfo Build() { return std::move(this->info_); }

private:
  template <class G, class S>
  void Ordinal(TPropInfo& p, G get, S set) {
    p.GetOrd = [get](const TPersistent* o) { return detail::ToOrd(detail::Get<T>(get, o)); };
    p.SetOrd = [set, get](TPersistent* o, std::int64_t v) {
      using V = std::decay_t<decltype(detail::Get<T>(std::declval<G>(), nullptr))>;
      detail::Set<T>(set, o, detail::FromOrd<V>(v));
    };
  }
  template <class R, class... A, class M>
  static std::any MakeInvoker(R (*)(A...), M method) {
    return std::function<R(TPersistent*, A...)>([method](TPersistent* self, A... a) -> R {
      return std::invoke(method, static_cast<T&>(*self), std::forward<A>(a)...);
    });
  }
};

}  // namespace component

