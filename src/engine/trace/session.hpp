#pragma once
// The whole project: the content of a project file. `name` and `dirty` matter only in the
// autosave; a session saved under a project name leaves both clear, so neither is written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/engine/trace/setup.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::trace {

struct Session {
  std::vector<std::string> sources;
  std::vector<Trace> traces;
  design::Design design;
  std::string position;  // the current measurement position
  Setup setup = Setup::defaults();
  std::string name;    // the project this autosave belongs to, empty when never saved
  bool dirty = false;  // the autosave holds changes not saved under `name`

  friend bool operator==(const Session&, const Session&) = default;

  // Reads a whole project file and decodes it; an unreadable file gives the system's
  // error text without the path.
  static std::expected<Session, std::string> try_read(const std::filesystem::path& path);

  // Project bytes, gzip or plain text, to a session whose traces are checked, converted to
  // grid values, completed with their display data and sources. Compressed text is limited to
  // `cap` bytes; running out of memory is an error like any other.
  static std::expected<Session, std::string> try_decode(std::span<const std::uint8_t> bytes,
                                                        std::size_t cap = max_inflated);
};

inline auto kvn_record(kvn::tag<Session>) {
  using kvn::field;
  return kvn::record("Session", field("sources", &Session::sources).or_default(),
                     field("traces", &Session::traces).or_default(),
                     field("design", &Session::design).or_default(),
                     field("position", &Session::position).or_default(),
                     field("setup", &Session::setup).when_missing(Setup::defaults()),
                     field("name", &Session::name).write_if([](const std::string& n) { return !n.empty(); }),
                     field("dirty", &Session::dirty).write_if([](bool d) { return d; }));
}

}  // namespace engine::trace
