/*
 * Sorts a browser's text frame mostly by its first characters, without parsing it. check_text
 * decides what kind of text it is, and classify picks a command's rate path from the name that
 * head cuts off. Only SetSettings is parsed, because its path depends on what differs from the
 * last record, which all browsers share under a lock.
 */
#include "src/web/commands.hpp"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/engine/owner/diff.hpp"
#include "src/logging/quoted.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"

namespace web {

namespace {

constexpr std::size_t QUOTED_CHARS = 40;
constexpr std::size_t HEARTBEAT_CHARS = 64;
constexpr std::size_t COST_BYTES = 4096;

// The first `count` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  // Stays on a character boundary: after each first byte the continuation bytes (10xxxxxx) are
  // taken too, so a two-byte "é" counts as one character and is never split.
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < count; ++chars) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

Path settings_path(engine::settings::EngineSettings record, LastSettings& last) {
  // Held across both the comparison and the replacement, so two browsers' records can't be
  // compared with the same predecessor.
  const std::scoped_lock hold(last.lock);
  if (!last.record) {
    last.record = std::move(record);
    return Path::start;
  }
  // Must run before the move below overwrites the old record.
  const auto changed = engine::owner::diff(*last.record, record);
  last.record = std::move(record);
  return changed.view || changed.input || changed.cycles || changed.spl_input ? Path::start : Path::browser;
}

}  // namespace

Text check_text(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return Text::several_lines;
  if (text.empty()) return Text::empty;
  // A text of exactly 1048576 bytes is already too long; 1048575 pass.
  if (text.size() >= LONGEST_COMMAND && head(text) != "Import") return Text::too_long;
  // Only the prefix counts, and it has to be tested before the capital letter, which "pong" would
  // fail.
  if (text.starts_with("pong")) return Text::heartbeat;
  if (text.front() < 'A' || text.front() > 'Z') return Text::not_a_command;
  return Text::command;
}

std::string_view head(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size()) {
    const char c = text[n];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) break;
    ++n;
  }
  return text.substr(0, n);
}

Path classify(std::string_view text, LastSettings& last) {
  const std::string_view name = head(text);
  if (name == "Stop" || name == "SetDelay") return Path::browser;
  if (name == "Shutdown") return Path::refused;
  if (name == "Start") return Path::start;
  if (name == "Import") return Path::import;
  // head yields just "Edit" here, so the longer prefix is needed to tell this edit from others,
  // which fall through to the shared path.
  if (text.starts_with("Edit(Source(")) return Path::browser;
  if (name == "SetSettings") {
    // A SetSettings that can't be read leaves the last record alone and takes the shared path.
    auto command = proto::parse<proto::Command>(text);
    if (command) {
      if (auto* settings = std::get_if<proto::command::SetSettings>(&*command)) {
        return settings_path(std::move(settings->settings), last);
      }
    }
  }
  return Path::shared;
}

bool heavy(std::string_view text) {
  constexpr std::array<std::string_view, 9> HEAVY{"Open", "Export", "Import",    "Rename",      "Delete",
                                                  "Snap", "Store",  "AddMicCal", "RemoveMicCal"};
  return std::ranges::find(HEAVY, head(text)) != HEAVY.end();
}

// The division is between integers: 100 bytes cost 1, 10000 bytes cost 1 + 2 = 3.
double cost(std::string_view text) { return static_cast<double>(1 + text.size() / COST_BYTES); }

std::string not_passed_on(std::string_view text) {
  return fmt::format("{} isn't passed on", logging::quoted(first_chars(text, QUOTED_CHARS)));
}

std::optional<std::array<double, 3>> heartbeat_numbers(std::string_view text) {
  // The min keeps substr from throwing on a text shorter than four bytes.
  const std::string_view payload =
      first_chars(text.substr(std::min<std::size_t>(4, text.size())), HEARTBEAT_CHARS);
  std::vector<double> numbers;
  for (std::size_t i = 0; i < payload.size();) {
    while (i < payload.size() && is_space(payload[i])) ++i;
    std::size_t end = i;
    while (end < payload.size() && !is_space(payload[end])) ++end;
    if (end > i) {
      double value = 0;
      const auto [at, error] = std::from_chars(payload.data() + i, payload.data() + end, value);
      // The whole piece must be a number: "12ms" is skipped rather than read as 12. Skipped pieces
      // don't count, so "1 x 2 3" still gives three numbers.
      if (error == std::errc() && at == payload.data() + end) numbers.push_back(value);
    }
    i = end;
  }
  if (numbers.size() != 3) return std::nullopt;
  return std::array<double, 3>{numbers[0], numbers[1], numbers[2]};
}

}  // namespace web
