/*
 * Wraps the kvn conversions for gtest: an unexpected outcome is recorded as a non-fatal failure
 * and a fallback value is returned, so the test goes on.
 */
#pragma once
// Writing and reading object-notation text in tests, with failures that show the text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/kvn/kvn.hpp"

namespace kvn_text {

template <class T>
std::string compact(const T& v) {
  auto t = kvn::to_compact(v);
  EXPECT_TRUE(t.has_value()) << t.error();
  return t.value_or("");
}

template <class T>
std::string pretty(const T& v) {
  auto t = kvn::to_pretty(v);
  EXPECT_TRUE(t.has_value()) << t.error();
  return t.value_or("");
}

template <class T>
T read(std::string_view text) {
  auto v = kvn::from_text<T>(text);
  EXPECT_TRUE(v.has_value()) << text << "\n -> " << (v ? "" : v.error());
  // The fallback needs a default-constructible T; checks after a failed read see that empty value.
  return v.value_or(T{});
}

template <class T>
std::string read_error(std::string_view text) {
  auto v = kvn::from_text<T>(text);
  EXPECT_FALSE(v.has_value()) << text << " read, but should fail";
  return v ? std::string() : v.error();
}

}  // namespace kvn_text
