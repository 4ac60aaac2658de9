/*
 * Appends names, integers and block layout to `out`. For each block the caller keeps one `first`
 * flag, passes it to item_start before each item and finally to block_end, which uses it to tell
 * whether the indent was raised.
 */
#include "src/kvn/writer.hpp"

#include <charconv>

#include "src/kvn/messages.hpp"

namespace kvn::detail {

bool Writer::spend() {
  if (budget_ == 0) return fail(nesting_exceeded());
  --budget_;
  return true;
}

bool Writer::name(std::string_view n) {
  switch (name_form(n)) {
    case NameForm::plain:
      out += n;
      return true;
    case NameForm::raw:
      out += "r#";
      out += n;
      return true;
    case NameForm::invalid:
      break;
  }
  return fail(invalid_identifier(n));
}

void Writer::signed_int(std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars can't run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void Writer::unsigned_int(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void Writer::newline_indent() {
  out += '\n';
  out.append(static_cast<std::size_t>(level_) * 4, ' ');
}

void Writer::item_start(bool& first) {
  if (pretty_) {
    // Raised once per block, by its first item; block_end lowers it only if an item was written.
    if (first) ++level_;
    newline_indent();
  } else if (!first) {
    out += ',';
  }
  first = false;
}

void Writer::item_end() {
  if (pretty_) out += ',';
}

void Writer::block_end(bool first, char close) {
  if (pretty_ && !first) {
    --level_;
    newline_indent();
  }
  out += close;
}

}  // namespace kvn::detail
