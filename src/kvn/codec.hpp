#pragma once
// The type-driven writer and reader: one pair of templates that walks each value through its
// type (scalars, standard containers, and the records, variants and enumerations described in
// kvn/declare.hpp) at compile time.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "channel/side_by_side.hpp"
#include "src/kvn/declare.hpp"
#include "src/kvn/messages.hpp"
#include "src/kvn/read_ahead.hpp"
#include "src/kvn/reader.hpp"
#include "src/kvn/unicode.hpp"
#include "src/kvn/writer.hpp"

namespace kvn::detail {

// ---- what a type is

template <class T>
concept described_record = requires {
  kvn_record(tag<T>{});
};
template <class T>
concept described_alternative = requires {
  kvn_variant(tag<T>{});
};
template <class T>
concept described_enum = requires {
  kvn_enum(tag<T>{});
};
// A type with a reader of its own, used instead of its description when reading:
//   bool kvn_read(kvn::tag<T>, kvn::detail::Reader&, T&)
template <class T>
concept side_by_side_items = requires {
  { kvn_side_by_side(tag<T>{}) } -> std::same_as<bool>;
} && kvn_side_by_side(tag<T>{});
template <class T>
concept custom_read = requires(Reader& r, T& v) {
  { kvn_read(tag<T>{}, r, v) } -> std::same_as<bool>;
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_tuple_like : std::false_type {};
template <class... T>
struct is_tuple_like<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};

template <class T>
concept integer =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
    !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

template <class T>
struct is_named_record : std::false_type {};
template <class R, class C, class... F>
struct is_named_record<Record<R, C, F...>> : std::true_type {};

// Descriptions are built once per type and kept for the life of the process.
template <class T>
const auto& record_of() {
  static const auto d = kvn_record(tag<T>{});
  return d;
}
template <class T>
const auto& alternative_of() {
  static const auto d = kvn_variant(tag<T>{});
  return d;
}
template <class T>
const auto& enum_of() {
  static const auto d = kvn_enum(tag<T>{});
  return d;
}

template <class T>
constexpr Num num_of() {
  if constexpr (std::same_as<T, float>)
    return Num::f32;
  else if constexpr (std::same_as<T, double>)
    return Num::f64;
  else if constexpr (std::is_signed_v<T>)
    return sizeof(T) == 1 ? Num::i8 : sizeof(T) == 2 ? Num::i16 : sizeof(T) == 4 ? Num::i32 : Num::i64;
  else
    return sizeof(T) == 1 ? Num::u8 : sizeof(T) == 2 ? Num::u16 : sizeof(T) == 4 ? Num::u32 : Num::u64;
}

template <class T>
bool write_value(Writer& w, const T& v);
template <class T>
bool read_value(Reader& r, T& v);

// A value written as an item, field value or payload: one unit of the budget while inside.
template <class T>
bool write_nested(Writer& w, const T& v) {
  if (!w.spend() || !write_value(w, v)) return false;
  w.give();
  return true;
}
template <class T>
bool read_nested(Reader& r, T& v) {
  if (!r.spend() || !read_value(r, v)) return false;
  r.give();
  return true;
}

// Before a list item is added: the storage a reallocation would add, charged as allocated.
template <class V>
bool charge_item(Reader& r, const V& v) {
  if (v.size() < v.capacity()) return true;
  const std::size_t more = std::max<std::size_t>(v.capacity(), 1);
  if constexpr (std::same_as<typename V::value_type, bool>)
    return r.take(more / 8 + 1);
  else
    return r.take(more * sizeof(typename V::value_type));
}

// "00" ... "99", for writing two digits at a time.
inline constexpr std::array<char, 200> two_digits = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Decimal text of an integer of at most 16 bits (|v| <= 65535), as std::to_chars writes it,
// by digit pairs with the length known from a few compares: the samples of impulse responses
// are most of a project file.
inline char* put_narrow(char* q, std::int32_t v) {
  if (v < 0) *q++ = '-';
  auto u = static_cast<std::uint32_t>(v < 0 ? -v : v);
  const auto pair = [&](std::uint32_t d) {
    std::memcpy(q, two_digits.data() + 2 * d, 2);
    q += 2;
  };
  if (u < 10) {
    *q++ = static_cast<char>('0' + u);
  } else if (u < 100) {
    pair(u);
  } else if (u < 1000) {
    *q++ = static_cast<char>('0' + u / 100);
    pair(u % 100);
  } else if (u < 10000) {
    pair(u / 100);
    pair(u % 100);
  } else {
    *q++ = static_cast<char>('0' + u / 10000);
    u %= 10000;
    pair(u / 100);
    pair(u % 100);
  }
  return q;
}

// A list of integers in the compact form: the output reserved for the widest items and the
// digits written in place. A nested scalar needs one unit of the budget, as in write_nested.
template <class V>
bool write_int_list(Writer& w, const V& v) {
  using I = typename V::value_type;
  if (!v.empty() && !w.room()) return w.fail(nesting_exceeded());
  constexpr std::size_t widest = std::numeric_limits<I>::digits10 + 3;  // sign, digits, comma
  const std::size_t at = w.out.size();
  w.out.resize_and_overwrite(at + 2 + v.size() * widest, [&](char* p, std::size_t) {
    char* q = p + at;
    *q++ = '[';
    for (const I x : v) {
      if constexpr (sizeof(I) <= 2)
        q = put_narrow(q, static_cast<std::int32_t>(x));
      else
        q = std::to_chars(q, q + widest, x).ptr;
      *q++ = ',';
    }
    if (!v.empty()) --q;
    *q++ = ']';
    return static_cast<std::size_t>(q - p);
  });
  return true;
}

// Threads of one call that write or read the items of a side-by-side list: each processor
// the call may run on, up to a bound.
inline constexpr std::size_t most_item_threads = 8;
inline std::size_t item_threads() { return std::min(channel::usable_processors(), most_item_threads); }
// Below this much text, or this much text per item, a list's items are read in turn: threads
// would cost more than they save (and a list of many small items would need many spans).
inline constexpr std::size_t least_side_by_side_text = std::size_t{256} << 10;
inline constexpr std::size_t least_side_by_side_item = std::size_t{4} << 10;

// A compact list whose items are written each into a text of its own on a few threads and
// joined in order: the same text as writing them in turn. A writer that passes its text on
// passes each item on as soon as it and every item before it are written.
template <class V>
bool write_side_by_side(Writer& w, const V& v) {
  std::vector<Writer> parts(v.size(), Writer(false, w.budget()));
  enum : char { waiting, written, failed };
  std::vector<char> state(v.size(), waiting);
  std::mutex order;
  std::size_t passed = 0;
  channel::side_by_side(v.size(), item_threads(), [&](std::size_t i) {
    const char done = write_nested(parts[i], v[i]) ? written : failed;
    if (!w.passes_on()) {
      state[i] = done;
      return;
    }
    const std::lock_guard hold(order);
    state[i] = done;
    for (; passed < v.size() && state[passed] == written; ++passed) {
      w.put(passed == 0 ? '[' : ',');
      w.pass_on(parts[passed].out);
      std::string().swap(parts[passed].out);
    }
  });
  std::size_t size = w.out.size() + 2 + v.size();
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (state[i] != written) return w.fail(std::move(parts[i].error));
    size += parts[i].out.size();
  }
  if (w.passes_on()) {
    w.put(']');
    return true;
  }
  w.out.reserve(size);
  w.put('[');
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) w.put(',');
    w.put(parts[i].out);
    std::string().swap(parts[i].out);
  }
  w.put(']');
  return true;
}

// A list whose items are found by their brackets and then read each by a reader of its own
// text on a few threads. None when the list is small or anything is out of the ordinary (a
// damaged item, a comment, memory beyond the allowance): the reader is then back at the list
// and reads it in turn, with that reading's exact errors.
template <class V>
std::optional<bool> read_side_by_side(Reader& r, V& v) {
  const Reader::Mark start = r.mark();
  if (!r.expect('[', msg::open_bracket)) return false;
  using Item = typename ReadAhead<typename V::value_type>::Item;
  ReadAhead<typename V::value_type>* ahead = nullptr;
  if (r.ahead.item != nullptr && *r.ahead.item == typeid(typename V::value_type)) {
    ahead = static_cast<ReadAhead<typename V::value_type>*>(r.ahead.items);
    if (ahead->ext != r.ext || ahead->budget != start.budget) ahead = nullptr;
  }
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t end;
  if (ahead != nullptr && ahead->at == r.offset() && ahead->end != 0) {
    // Found ahead by the same scan over the same text from here: the same items and end.
    spans.reserve(ahead->items.size());
    for (const Item& item : ahead->items) spans.emplace_back(item.from, item.to);
    end = ahead->end;
  } else {
    end = r.split_items(spans, r.left() / least_side_by_side_item);
  }
  if (end == 0 || end - r.offset() < least_side_by_side_text || spans.size() < 2) {
    r.back_to(start);
    return std::nullopt;
  }
  // Each item may take what the text's allowance grants its own bytes; together no more
  // than the list's text is granted.
  v.clear();
  if (!r.take(spans.size() * sizeof(typename V::value_type))) {
    r.back_to(start);
    return std::nullopt;
  }
  v.resize(spans.size());
  std::vector<std::size_t> taken(spans.size(), 0);
  std::vector<char> read(spans.size(), 0);
  channel::side_by_side(spans.size(), item_threads(), [&](std::size_t i) {
    if (ahead != nullptr && i < ahead->items.size()) {
      Item& item = ahead->items[i];
      if (item.value && item.from == spans[i].first && item.to == spans[i].second) {
        v[i] = std::move(*item.value);
        item.value.reset();
        item.used = true;
        taken[i] = item.taken;
        read[i] = 1;
        return;
      }
    }
    const std::size_t room = decoded_bytes_per_text_byte * (spans[i].second - spans[i].first);
    Reader part = r.part(spans[i].first, spans[i].second, room);
    read[i] = read_nested(part, v[i]) && part.ws() && part.at_end();
    taken[i] = room - part.room_left();
  });
  bool ok = true;
  for (std::size_t i = 0; ok && i < spans.size(); ++i) ok = read[i] && r.take(taken[i]);
  if (!ok) {
    if (ahead != nullptr)
      for (std::size_t i = 0; i < spans.size() && i < ahead->items.size(); ++i) ahead->items[i].used = false;
    V().swap(v);  // the reading in turn charges its own storage
    r.back_to(start);
    return std::nullopt;
  }
  const Reader::Mark now = r.mark();
  r.back_to({end, end - 1, now.budget, now.room});
  return true;
}

// Reads an item of a list ahead of the reader: `lister` stands inside the list as the reader
// will, in a text whose whole is `text` and whose bytes [item.from, item.to) have arrived.
template <class T>
void read_ahead(const Reader& lister, std::string_view text, typename ReadAhead<T>::Item& item) {
  const std::size_t room = decoded_bytes_per_text_byte * (item.to - item.from);
  Reader part = lister.part_of(text, item.from, item.to, room);
  T value{};
  if (!read_nested(part, value) || !part.ws() || !part.at_end()) return;
  item.value = std::move(value);
  item.taken = room - part.room_left();
}

// ---- named fields (records and variants with named fields)

template <class R, class Check, class... F>
bool write_fields(Writer& w, const R& v, const std::tuple<F...>& fields, const Check& check) {
  if (auto ok = check(v); !ok) return w.fail(ok.error());
  w.put('(');
  bool first = true;
  bool ok = std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!fd.written || !fd.pred(v.*fd.member)) return true;
          w.item_start(first);
          if (!w.name(fd.name)) return false;
          w.colon();
          if (!write_nested(w, v.*fd.member)) return false;
          w.item_end();
          return true;
        };
        return (one(f) && ...);
      },
      fields);
  if (!ok) return false;
  w.block_end(first, ')');
  return true;
}

template <class R, class F>
bool apply_missing(Reader& r, R& v, const F& f, std::string_view owner) {
  switch (f.missing) {
    case Missing::fail:
      return r.fail(missing_field(f.name, owner));
    case Missing::keep:
      return true;
    case Missing::none:
      if constexpr (is_optional<typename F::value_type>::value) v.*f.member = std::nullopt;
      return true;
    case Missing::given:
      if constexpr (std::is_same_v<decltype(f.missing_value), typename F::value_type>)
        v.*f.member = f.missing_value;
      return true;
  }
  return true;
}

template <class R, class F>
bool read_field_value(Reader& r, R& v, const F& f) {
  if constexpr (is_optional<typename F::value_type>::value) {
    if (f.bare) return read_nested(r, (v.*f.member).emplace());
  }
  return read_nested(r, v.*f.member);
}

// Reads `name: value` pairs up to and including the closing `)`.
template <class R, class Check, class... F>
bool read_fields(Reader& r, R& v, const std::tuple<F...>& fields, std::string_view owner,
                 const Check& check) {
  constexpr std::size_t n = sizeof...(F);
  std::array<bool, n == 0 ? 1 : n> seen{};
  for (;;) {
    if (!r.ws()) return false;
    if (r.eat(')')) break;
    std::string_view key;
    if (!r.name(key) || !r.expect(':', msg::colon)) return false;
    std::size_t index = n;
    std::apply(
        [&](const auto&... f) {
          std::size_t i = 0;
          (void)((f.name == key ? (index = i, true) : (++i, false)) || ...);
        },
        fields);
    if (index == n) {
      if (!r.spend() || !r.skip_value()) return false;
      r.give();
    } else {
      if (seen[index]) return r.fail(duplicate_field(key, owner));
      seen[index] = true;
      bool ok = std::apply(
          [&](const auto&... f) {
            std::size_t i = 0;
            bool result = true;
            (void)((i++ == index ? (result = read_field_value(r, v, f), true) : false) || ...);
            return result;
          },
          fields);
      if (!ok) return false;
    }
    if (!r.ws()) return false;
    if (r.eat(',')) continue;
    if (r.peek() != ')') return r.fail_separator(')');
  }
  bool ok = std::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        return ((seen[i++] || apply_missing(r, v, f, owner)) && ...);
      },
      fields);
  if (!ok) return false;
  if (auto res = check(v); !res) return r.fail(res.error());
  return true;
}

// A record's optional type name and its opening parenthesis.
inline bool read_struct_open(Reader& r, std::string_view type_name) {
  if (!r.ws()) return false;
  if (r.at_name()) {
    std::string_view found;
    if (!r.name(found)) return false;
    if (found != type_name) return r.fail(struct_name_mismatch(type_name, found));
    if (!r.ws()) return false;
    if (!r.eat('(')) return r.fail_here(struct_open(type_name));
    return true;
  }
  if (r.ext.explicit_struct_names) return r.fail_here(explicit_name_missing(type_name));
  if (!r.eat('(')) return r.fail_here(struct_open(type_name));
  return true;
}

// ---- unnamed items in parentheses (tuples, arrays, tuple records, tuple variants)

// Writes the items after `(` and the closing `)`.
template <class... T>
bool write_items(Writer& w, const T&... items) {
  bool first = true;
  auto one = [&](const auto& x) {
    if (!first) w.tuple_sep();
    first = false;
    return write_nested(w, x);
  };
  if (!(one(items) && ...)) return false;
  w.put(')');
  return true;
}

// Reads exactly the items after `(` and the closing `)`; `what` names the expected shape for
// the too-few message.
template <class What, class... T>
bool read_items(Reader& r, const What& what, T&... items) {
  constexpr std::size_t n = sizeof...(T);
  std::size_t i = 0;
  auto one = [&](auto& x) {
    if (!r.ws()) return false;
    if (r.peek() == ')') return r.fail(too_few(what(), i));
    if (!read_nested(r, x)) return false;
    ++i;
    if (!r.ws()) return false;
    if (r.eat(',')) return true;
    if (i < n && r.peek() == ')') return r.fail(too_few(what(), i));
    if (i < n) return r.fail_separator(')');
    return true;
  };
  if (!(one(items) && ...)) return false;
  return r.expect(')', msg::close_paren);
}

// ---- variants whose alternatives are structs

template <class A>
bool write_alternative(Writer& w, const A& a) {
  const auto& d = alternative_of<A>();
  if (!w.name(d.name)) return false;
  using D = std::remove_cvref_t<decltype(d)>;
  if constexpr (std::is_same_v<D, Unit<A>>) {
    return true;
  } else {
    if (!w.spend()) return false;
    bool ok;
    if constexpr (requires { d.member; }) {
      w.put('(');
      ok = write_value(w, a.*d.member);
      w.put(')');
    } else if constexpr (requires { d.members; }) {
      w.put('(');
      ok = std::apply([&](auto... m) { return write_items(w, a.*m...); }, d.members);
    } else {
      ok = write_fields(w, a, d.fields, d.check_fn);
    }
    if (!ok) return false;
    w.give();
    return true;
  }
}

template <class T>
constexpr bool unwrappable_record() {
  if constexpr (described_record<T>)
    return is_named_record<std::remove_cvref_t<decltype(kvn_record(tag<T>{}))>>::value;
  else
    return false;
}

// Reads an alternative's payload after its name.
template <class A>
bool read_alternative(Reader& r, A& a) {
  const auto& d = alternative_of<A>();
  using D = std::remove_cvref_t<decltype(d)>;
  if constexpr (std::is_same_v<D, Unit<A>>) {
    return true;
  } else {
    if (!r.expect('(', msg::open_paren) || !r.spend()) return false;
    if constexpr (requires { d.member; }) {
      using P = std::remove_cvref_t<decltype(a.*d.member)>;
      if constexpr (unwrappable_record<P>()) {
        if (!r.ws()) return false;
        if (r.ext.unwrap_variant_newtypes && r.at_name_then(':')) {
          const auto& rd = record_of<P>();
          if (!read_fields(r, a.*d.member, rd.fields, rd.name, rd.check_fn)) return false;
          r.give();
          return true;
        }
      }
      if constexpr (is_tuple_like<P>::value || is_std_array<P>::value) {
        if (!r.ws()) return false;
        if (r.ext.unwrap_variant_newtypes && r.peek() != '(') {
          constexpr std::size_t n = std::tuple_size_v<P>;
          auto what = [] { return is_std_array<P>::value ? array_of(n) : tuple_of(n); };
          auto& payload = a.*d.member;
          if (!std::apply([&](auto&... x) { return read_items(r, what, x...); }, payload)) return false;
          r.give();
          return true;
        }
      }
      if (!read_value(r, a.*d.member) || !r.ws()) return false;
      r.eat(',');
      if (!r.expect(')', msg::close_paren)) return false;
    } else if constexpr (requires { d.members; }) {
      constexpr std::size_t n = std::tuple_size_v<decltype(d.members)>;
      auto what = [&] { return tuple_variant_of(d.name, n); };
      if (!std::apply([&](auto... m) { return read_items(r, what, a.*m...); }, d.members)) return false;
    } else {
      if (!read_fields(r, a, d.fields, d.name, d.check_fn)) return false;
    }
    r.give();
    return true;
  }
}

// Names of a variant enumeration in order, each alias after the variant it stands for.
template <class V, std::size_t... I>
std::vector<std::string_view> variant_names(std::index_sequence<I...>) {
  std::array<std::string_view, sizeof...(I)> names = {
      alternative_of<std::variant_alternative_t<I, V>>().name...};
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out.push_back(names[i]);
    if constexpr (described_enum<V>)
      for (const auto& [target, alias] : enum_of<V>().aliases)
        if (target == i) out.push_back(alias);
  }
  return out;
}

template <class V, std::size_t I>
bool read_variant_at(Reader& r, V& v) {
  return read_alternative(r, v.template emplace<I>());
}

template <class V, std::size_t... I>
bool read_variant(Reader& r, V& v, std::index_sequence<I...> seq) {
  std::string_view found;
  if (!r.name(found)) return false;
  constexpr std::size_t n = sizeof...(I);
  static const std::array<std::string_view, n> names = {
      alternative_of<std::variant_alternative_t<I, V>>().name...};
  std::size_t index = n;
  for (std::size_t i = 0; i < n; ++i)
    if (names[i] == found) index = i;
  if constexpr (described_enum<V>) {
    if (index == n)
      for (const auto& [target, alias] : enum_of<V>().aliases)
        if (alias == found) index = target;
  }
  if (index == n) {
    static const auto all = variant_names<V>(seq);
    std::string_view enum_name;
    if constexpr (described_enum<V>) enum_name = enum_of<V>().name;
    return r.fail(unknown_variant(found, enum_name, all));
  }
  static constexpr std::array<bool (*)(Reader&, V&), n> readers = {&read_variant_at<V, I>...};
  return readers[index](r, v);
}

// ---- plain enums

template <class E>
bool write_enum(Writer& w, E v) {
  for (const auto& e : enum_of<E>().variants)
    if (e.value == v) return w.name(e.name);
  return w.fail(invalid_identifier(std::to_string(static_cast<long long>(v))));
}

template <class E>
bool read_enum(Reader& r, E& v) {
  const auto& d = enum_of<E>();
  std::string_view found;
  if (!r.name(found)) return false;
  for (const auto& e : d.variants)
    if (e.name == found) return v = e.value, true;
  for (const auto& e : d.aliases)
    if (e.name == found) return v = e.value, true;
  std::vector<std::string_view> all;
  for (const auto& e : d.variants) {
    all.push_back(e.name);
    for (const auto& a : d.aliases)
      if (a.value == e.value) all.push_back(a.name);
  }
  return r.fail(unknown_variant(found, d.name, all));
}

// ---- writer

template <class T>
bool write_value(Writer& w, const T& v) {
  if constexpr (std::same_as<T, bool>) {
    w.boolean(v);
  } else if constexpr (integer<T>) {
    if constexpr (std::is_signed_v<T>)
      w.signed_int(v);
    else
      w.unsigned_int(v);
  } else if constexpr (std::same_as<T, float>) {
    w.f32(v);
  } else if constexpr (std::same_as<T, double>) {
    w.f64(v);
  } else if constexpr (std::same_as<T, std::string>) {
    if (!is_utf8(v)) return w.fail(std::string(msg::bad_text));
    w.text(v);
  } else if constexpr (std::same_as<T, std::filesystem::path>) {
    const std::string& s = v.native();
    if (!is_utf8(s)) return w.fail(std::string(msg::bad_path));
    w.text(s);
  } else if constexpr (std::same_as<T, std::monostate>) {
    w.put("()");
  } else if constexpr (is_optional<T>::value) {
    if (!v) {
      w.put("None");
    } else {
      w.put("Some(");
      if (!write_nested(w, *v)) return false;
      w.put(')');
    }
  } else if constexpr (is_vector<T>::value) {
    if constexpr (integer<typename T::value_type>) {
      if (!w.pretty()) return write_int_list(w, v);
    }
    if constexpr (side_by_side_items<typename T::value_type>) {
      if (!w.pretty() && v.size() > 1) return write_side_by_side(w, v);
    }
    w.put('[');
    bool first = true;
    for (const auto& x : v) {
      w.item_start(first);
      if (!write_nested(w, static_cast<const typename T::value_type&>(x))) return false;
      w.item_end();
    }
    w.block_end(first, ']');
  } else if constexpr (is_std_array<T>::value || is_tuple_like<T>::value) {
    w.put('(');
    return std::apply([&](const auto&... x) { return write_items(w, x...); }, v);
  } else if constexpr (is_map<T>::value) {
    w.put('{');
    bool first = true;
    for (const auto& [key, value] : v) {
      w.item_start(first);
      if (!write_nested(w, key)) return false;
      w.colon();
      if (!write_nested(w, value)) return false;
      w.item_end();
    }
    w.block_end(first, '}');
  } else if constexpr (is_expected<T>::value) {
    w.put(v ? "Ok(" : "Err(");
    bool ok;
    if (v) {
      if constexpr (std::is_void_v<typename T::value_type>)
        ok = w.spend() && (w.put("()"), true) && (w.give(), true);
      else
        ok = write_nested(w, *v);
    } else {
      ok = write_nested(w, v.error());
    }
    if (!ok) return false;
    w.put(')');
  } else if constexpr (is_variant<T>::value) {
    return std::visit([&](const auto& a) { return write_alternative(w, a); }, v);
  } else if constexpr (described_record<T>) {
    const auto& d = record_of<T>();
    if constexpr (is_named_record<std::remove_cvref_t<decltype(d)>>::value) {
      return write_fields(w, v, d.fields, d.check_fn);
    } else {
      w.put('(');
      return std::apply([&](auto... m) { return write_items(w, v.*m...); }, d.members);
    }
  } else if constexpr (described_alternative<T>) {
    return write_alternative(w, v);
  } else if constexpr (std::is_enum_v<T> && described_enum<T>) {
    return write_enum(w, v);
  } else {
    static_assert(sizeof(T) == 0,
                  "kvn: no text form for this type; declare kvn_record, kvn_variant or kvn_enum");
  }
  return true;
}

// ---- reader

template <class T>
bool read_value(Reader& r, T& v) {
  if constexpr (custom_read<T>) {
    return kvn_read(tag<T>{}, r, v);
  } else if constexpr (std::same_as<T, bool>) {
    return r.boolean(v);
  } else if constexpr (integer<T>) {
    std::uint64_t mag;
    bool neg;
    constexpr unsigned bits = sizeof(T) * 8;
    // The writer's form inline (lists of samples are most of a project file), the rest below.
    if (!r.ws()) return false;
    if (r.plain_decimal(mag, neg)) {
      if (!fits(mag, neg, std::is_signed_v<T>, bits)) return r.fail(msg::out_of_bounds);
    } else if (!r.integer(num_of<T>(), std::is_signed_v<T>, bits, mag, neg)) {
      return false;
    }
    v = neg ? static_cast<T>(0 - mag) : static_cast<T>(mag);
    return true;
  } else if constexpr (std::same_as<T, float>) {
    return r.f32(v);
  } else if constexpr (std::same_as<T, double>) {
    return r.f64(v);
  } else if constexpr (std::same_as<T, std::string>) {
    return r.text(v) && r.take(v.size());
  } else if constexpr (std::same_as<T, std::filesystem::path>) {
    std::string s;
    if (!r.text(s) || !r.take(s.size())) return false;
    v = std::filesystem::path(std::move(s));
    return true;
  } else if constexpr (std::same_as<T, std::monostate>) {
    return r.unit();
  } else if constexpr (is_optional<T>::value) {
    if (!r.ws()) return false;
    if (r.keyword("None")) {
      v.reset();
      return true;
    }
    if (r.keyword("Some")) {
      if (!r.expect('(', msg::open_paren) || !read_nested(r, v.emplace()) || !r.ws()) return false;
      r.eat(',');
      return r.expect(')', msg::close_paren);
    }
    if (r.ext.implicit_some) return read_value(r, v.emplace());
    return r.fail_here(msg::option);
  } else if constexpr (is_vector<T>::value) {
    if constexpr (side_by_side_items<typename T::value_type>) {
      if (auto done = read_side_by_side(r, v)) return *done;
    }
    if (!r.expect('[', msg::open_bracket)) return false;
    v.clear();
    for (;;) {
      if constexpr (integer<typename T::value_type>) {
        // Sample lists are most of a project's text: their items are taken in place while
        // they stand as written and the storage holds them; the rest item by item below.
        using I = typename T::value_type;
        r.plain_int_items([&](std::uint64_t mag, bool neg) {
          if (v.size() == v.capacity() || !fits(mag, neg, std::is_signed_v<I>, sizeof(I) * 8)) return false;
          v.push_back(neg ? static_cast<I>(0 - mag) : static_cast<I>(mag));
          return true;
        });
      }
      if (!r.ws()) return false;
      if (r.eat(']')) break;
      if (!charge_item(r, v)) return false;
      if constexpr (std::same_as<typename T::value_type, bool>) {
        bool b{};
        if (!read_nested(r, b)) return false;
        v.push_back(b);
      } else {
        if (!read_nested(r, v.emplace_back())) return false;
      }
      if (!r.ws()) return false;
      if (r.eat(',')) continue;
      if (r.peek() != ']') return r.fail_separator(']');
    }
    return true;
  } else if constexpr (is_std_array<T>::value || is_tuple_like<T>::value) {
    if (!r.ws()) return false;
    if (r.at_name()) {
      std::string_view ignored;
      return r.name(ignored) && r.fail(msg::unnamed_struct);
    }
    if (!r.expect('(', msg::open_paren)) return false;
    constexpr std::size_t n = std::tuple_size_v<T>;
    auto what = [] { return is_std_array<T>::value ? array_of(n) : tuple_of(n); };
    return std::apply([&](auto&... x) { return read_items(r, what, x...); }, v);
  } else if constexpr (is_map<T>::value) {
    if (!r.expect('{', msg::open_brace)) return false;
    v.clear();
    for (;;) {
      if (!r.ws()) return false;
      if (r.eat('}')) break;
      // A tree node: the entry and the node's links.
      if (!r.take(sizeof(typename T::value_type) + 4 * sizeof(void*))) return false;
      typename T::key_type key{};
      typename T::mapped_type value{};
      if (!read_nested(r, key) || !r.expect(':', msg::colon) || !read_nested(r, value)) return false;
      v.insert_or_assign(std::move(key), std::move(value));
      if (!r.ws()) return false;
      if (r.eat(',')) continue;
      if (r.peek() != '}') return r.fail_separator('}');
    }
    return true;
  } else if constexpr (is_expected<T>::value) {
    std::string_view found;
    if (!r.name(found)) return false;
    bool ok_variant = found == "Ok";
    if (!ok_variant && found != "Err") {
      static constexpr std::array<std::string_view, 2> names = {"Ok", "Err"};
      return r.fail(unknown_variant(found, "Result", names));
    }
    if (!r.expect('(', msg::open_paren) || !r.spend()) return false;
    bool ok;
    if (ok_variant) {
      if constexpr (std::is_void_v<typename T::value_type>) {
        v = T{};
        ok = r.unit();
      } else {
        v = T{std::in_place};
        ok = read_value(r, *v);
      }
    } else {
      v = T{std::unexpect};
      ok = read_value(r, v.error());
    }
    if (!ok || !r.ws()) return false;
    r.give();
    r.eat(',');
    return r.expect(')', msg::close_paren);
  } else if constexpr (is_variant<T>::value) {
    return read_variant(r, v, std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (described_record<T>) {
    const auto& d = record_of<T>();
    if constexpr (is_named_record<std::remove_cvref_t<decltype(d)>>::value) {
      return read_struct_open(r, d.name) && read_fields(r, v, d.fields, d.name, d.check_fn);
    } else {
      constexpr std::size_t n = std::tuple_size_v<decltype(d.members)>;
      if constexpr (n == 1) {
        if (r.ext.unwrap_newtypes) return read_value(r, v.*std::get<0>(d.members));
      }
      if (!read_struct_open(r, d.name)) return false;
      auto what = [&] { return tuple_struct_of(d.name, n); };
      return std::apply([&](auto... m) { return read_items(r, what, v.*m...); }, d.members);
    }
  } else if constexpr (described_alternative<T>) {
    // One alternative on its own reads like a variant enumeration of one.
    std::variant<T> one;
    if (!read_value(r, one)) return false;
    v = std::move(std::get<0>(one));
    return true;
  } else if constexpr (std::is_enum_v<T> && described_enum<T>) {
    return read_enum(r, v);
  } else {
    static_assert(sizeof(T) == 0,
                  "kvn: no text form for this type; declare kvn_record, kvn_variant or kvn_enum");
  }
}

}  // namespace kvn::detail
