#pragma once
// The writer's state: output text, layout (compact or pretty), nesting budget, first error.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "src/kvn/budget.hpp"
#include "src/kvn/text.hpp"

namespace kvn::detail {

// Takes a compact text piece by piece, in order, as it is written.
using TextSink = std::function<void(std::string_view)>;

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}
  // A writer of part of a text, nested where `budget` units of the budget are left.
  Writer(bool pretty, int budget) : pretty_(pretty), budget_(budget) {}
  // A compact writer whose text goes to `sink` as it is done rather than staying in `out`.
  explicit Writer(const TextSink& sink) : pretty_(false), sink_(&sink) {}

  std::string out;
  std::string error;

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }

  // One unit of the nesting budget, spent while a nested value is written.
  bool spend();
  void give() { ++budget_; }
  // Whether a nested scalar may be written here (a unit is left to spend).
  bool room() const { return budget_ > 0; }
  int budget() const { return budget_; }
  bool pretty() const { return pretty_; }
  bool passes_on() const { return sink_ != nullptr; }
  // Passes `piece` to the sink after the text written so far, which leaves `out`.
  void pass_on(std::string_view piece) {
    (*sink_)(out);
    out.clear();
    (*sink_)(piece);
  }

  void put(char c) { out += c; }
  void put(std::string_view s) { out += s; }
  bool name(std::string_view n);
  void text(std::string_view s) { append_quoted(out, s); }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void signed_int(std::int64_t v);
  void unsigned_int(std::uint64_t v);
  void f32(float v) { append_f32(out, v); }
  void f64(double v) { append_f64(out, v); }

  // Blocks laid out over several lines when pretty: records, lists, maps. `first` tracks
  // whether an item was written yet; an empty block stays `()`, `[]` or `{}`.
  void item_start(bool& first);
  void item_end();
  void block_end(bool first, char close);
  // `name: ` between a field name (or map key) and its value.
  void colon() { out += pretty_ ? ": " : ":"; }
  // The separator between tuple items, which stay on one line.
  void tuple_sep() { out += pretty_ ? ", " : ","; }

 private:
  void newline_indent();

  bool pretty_;
  const TextSink* sink_ = nullptr;
  int level_ = 0;
  int budget_ = nesting_budget;
};

}  // namespace kvn::detail
