#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/kvn/kvn.hpp"

namespace proto {

// One message as one line: the compact notation, which holds no line break, and a line feed.
template <class Message>
std::expected<std::string, std::string> line(const Message& message) {
  auto text = kvn::to_compact(message);
  if (text) text->push_back('\n');
  return text;
}

// The one message of a line; white space after it, such as the line feed, is allowed.
template <class Message>
std::expected<Message, std::string> parse(std::string_view text) {
  return kvn::from_text<Message>(text);
}

}  // namespace proto
