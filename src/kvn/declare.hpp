#pragma once
// Descriptions of records, variant alternatives and enumerations: the one field list per type
// that drives both the reader and the writer. See kvn/kvn.hpp for how to declare each form.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace kvn {

// Selects a type's description by argument-dependent lookup: kvn_record(kvn::tag<T>) and friends.
template <class T>
struct tag {};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

struct no_value {};
struct always {
  template <class T>
  constexpr bool operator()(const T&) const {
    return true;
  }
};
}  // namespace detail

// What a record's reader does when a field is not in the text.
enum class Missing {
  fail,   // "Unexpected missing field named ..."
  keep,   // keep the value of the default-constructed record
  given,  // take the value given with when_missing()
  none,   // an optional field reads as None
};

// One named field of a record (or of a variant with named fields).
template <class R, class T, class Def = detail::no_value, class Pred = detail::always>
struct Field {
  using record_type = R;
  using value_type = T;

  std::string_view name;
  T R::*member;
  Missing missing = detail::is_optional<T>::value ? Missing::none : Missing::fail;
  bool written = true;  // false: read but never written
  Def missing_value{};
  Pred pred{};
  bool bare = false;  // an optional read from its bare value, without Some(...)

  // The field keeps the default-constructed record's value when missing.
  constexpr Field or_default() const {
    Field f = *this;
    f.missing = Missing::keep;
    return f;
  }
  // The field takes `v` when missing.
  template <class V>
  constexpr Field<R, T, T, Pred> when_missing(V&& v) const {
    return {name, member, Missing::given, written, T(std::forward<V>(v)), pred, bare};
  }
  // The field is written only when pred(value) holds; a field not written must be readable
  // when missing, so a required field turns into one that keeps the default.
  template <class P>
  constexpr Field<R, T, Def, P> write_if(P p) const {
    return {name,         member, missing == Missing::fail ? Missing::keep : missing, written, missing_value,
            std::move(p), bare};
  }
  // The field is read but never written; when missing it keeps the default.
  constexpr Field read_only() const {
    Field f = *this;
    f.written = false;
    if (f.missing == Missing::fail) f.missing = Missing::keep;
    return f;
  }
  // An optional field that older texts hold as a plain value: read without Some(...),
  // never written, None when missing.
  constexpr Field read_only_bare() const {
    static_assert(detail::is_optional<T>::value, "read_only_bare is for optional fields");
    Field f = read_only();
    f.bare = true;
    return f;
  }
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member) {
  return Field<R, T>{name, member};
}

namespace detail {
struct no_check {
  template <class R>
  constexpr std::expected<void, std::string> operator()(const R&) const {
    return {};
  }
};
}  // namespace detail

// A record with named fields, written in declaration order.
template <class R, class Check, class... Fields>
struct Record {
  using record_type = R;
  std::string_view name;
  std::tuple<Fields...> fields;
  Check check_fn{};

  // A check run after reading and before writing; its error text is reported as it stands.
  template <class C>
  constexpr Record<R, C, Fields...> check(C c) const {
    return {name, fields, std::move(c)};
  }
};

template <class R, class... T, class... D, class... P>
constexpr Record<R, detail::no_check, Field<R, T, D, P>...> record(std::string_view name,
                                                                   Field<R, T, D, P>... fields) {
  return {name, std::tuple<Field<R, T, D, P>...>{std::move(fields)...}, {}};
}

// Lists of a record whose items are large (a project's traces) may write and read their
// items side by side on a few threads of the call; the text is the same either way:
//   constexpr bool kvn_side_by_side(kvn::tag<Trace>) { return true; }

// A record with unnamed fields, written as `(a,b)`; one field gives `(a)`.
template <class R, class... T>
struct TupleRecord {
  using record_type = R;
  std::string_view name;
  std::tuple<T R::*...> members;
};

template <class R, class... T>
constexpr TupleRecord<R, T...> tuple_record(std::string_view name, T R::*... members) {
  return {name, {members...}};
}

// Shapes of a variant alternative (a struct that is one alternative of a std::variant).
template <class A>
struct Unit {
  std::string_view name;
};
template <class A, class T>
struct Newtype {
  std::string_view name;
  T A::*member;
};
template <class A, class Check, class... Fields>
struct Named {
  std::string_view name;
  std::tuple<Fields...> fields;
  Check check_fn{};

  template <class C>
  constexpr Named<A, C, Fields...> check(C c) const {
    return {name, fields, std::move(c)};
  }
};
template <class A, class... T>
struct Unnamed {
  std::string_view name;
  std::tuple<T A::*...> members;
};

template <class A>
constexpr Unit<A> unit(std::string_view name) {
  return {name};
}
template <class A, class T>
constexpr Newtype<A, T> newtype(std::string_view name, T A::*member) {
  return {name, member};
}
template <class A, class... T, class... D, class... P>
constexpr Named<A, detail::no_check, Field<A, T, D, P>...> named(std::string_view name,
                                                                 Field<A, T, D, P>... fields) {
  return {name, std::tuple<Field<A, T, D, P>...>{std::move(fields)...}, {}};
}
template <class A, class... T>
constexpr Unnamed<A, T...> unnamed(std::string_view name, T A::*... members) {
  return {name, {members...}};
}

// A plain C++ enum written as bare variant names, with read-only aliases.
template <class E>
struct EnumEntry {
  std::string_view name;
  E value{};
};

template <class E, std::size_t N = 0, std::size_t K = 0>
struct Enumeration {
  std::string_view name;
  std::array<EnumEntry<E>, N> variants{};
  std::array<EnumEntry<E>, K> aliases{};

  constexpr Enumeration<E, N + 1, K> variant(E value, std::string_view vname) const {
    Enumeration<E, N + 1, K> e{name, {}, aliases};
    for (std::size_t i = 0; i < N; ++i) e.variants[i] = variants[i];
    e.variants[N] = {vname, value};
    return e;
  }
  // `aname` is read as `value` and never written.
  constexpr Enumeration<E, N, K + 1> alias(std::string_view aname, E value) const {
    Enumeration<E, N, K + 1> e{name, variants, {}};
    for (std::size_t i = 0; i < K; ++i) e.aliases[i] = aliases[i];
    e.aliases[K] = {aname, value};
    return e;
  }
};

template <class E>
constexpr Enumeration<E> enumeration(std::string_view name) {
  return {name, {}, {}};
}

// A std::variant whose alternatives are structs described by kvn_variant: its name for messages
// and its read-only aliases (alternative index and alias name).
template <class V, std::size_t K = 0>
struct VariantEnum {
  std::string_view name;
  std::array<std::pair<std::size_t, std::string_view>, K> aliases{};

  template <class A>
  constexpr VariantEnum<V, K + 1> alias(std::string_view aname) const;
};

namespace detail {
template <class A, class V>
struct index_in;
template <class A, class... Ts>
struct index_in<A, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<A, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
      if (same[i]) return i;
    return sizeof...(Ts);
  }();
  static_assert(value < sizeof...(Ts), "alias target is not an alternative of this variant");
};
}  // namespace detail

template <class V, std::size_t K>
template <class A>
constexpr VariantEnum<V, K + 1> VariantEnum<V, K>::alias(std::string_view aname) const {
  VariantEnum<V, K + 1> e{name, {}};
  for (std::size_t i = 0; i < K; ++i) e.aliases[i] = aliases[i];
  e.aliases[K] = {detail::index_in<A, V>::value, aname};
  return e;
}

template <class V>
constexpr VariantEnum<V> variant_enum(std::string_view name) {
  return {name, {}};
}

}  // namespace kvn
