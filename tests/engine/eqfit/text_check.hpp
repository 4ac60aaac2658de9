#pragma once
// Records of the design and fitting modules show as their compact text in failure messages;
// the text helpers themselves are in support/kvn_text.hpp.
#include <gtest/gtest.h>

#include <ostream>

#include "src/kvn/kvn.hpp"
#include "tests/support/kvn_text.hpp"

namespace text_check {

template <class T>
concept printable = kvn::detail::described_enum<T> || kvn::detail::described_record<T>;

}  // namespace text_check

// Records show as their compact text in failure messages.
namespace engine::eqfit {
template <text_check::printable T>
void PrintTo(const T& v, std::ostream* os) {
  *os << kvn::to_compact(v).value_or("(not writable)");
}
}  // namespace engine::eqfit
namespace engine::design {
template <text_check::printable T>
void PrintTo(const T& v, std::ostream* os) {
  *os << kvn::to_compact(v).value_or("(not writable)");
}
}  // namespace engine::design
