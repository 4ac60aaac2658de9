#pragma once
// The first of two waits, tried in a random order each time so that neither starves the other
// when both are ready.
#include <random>
#include <variant>

#include "vdom/async.hpp"

namespace ui::link {

inline bool coin() {
  thread_local std::minstd_rand bits{std::random_device{}()};
  return (bits() & 1) != 0;
}

template <class A, class B>
vdom::Task<std::variant<A, B>> either(vdom::Task<A> a, vdom::Task<B> b) {
  if (coin()) {
    auto race = vdom::race(std::move(a), std::move(b));
    co_return co_await std::move(race);
  }
  auto race = vdom::race(std::move(b), std::move(a));
  auto got = co_await std::move(race);
  if (got.index() == 0) co_return std::variant<A, B>(std::in_place_index<1>, std::move(std::get<0>(got)));
  co_return std::variant<A, B>(std::in_place_index<0>, std::move(std::get<1>(got)));
}

}  // namespace ui::link
