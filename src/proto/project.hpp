#pragma once
// The open project as clients see it, and its file name and unsaved flag.
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/kvn/kvn.hpp"

namespace proto {

struct Project {
  std::vector<std::string> sources;                          // source names in project order, unique
  std::vector<engine::trace::Trace> traces;                  // in wire form (no layers, no calibration)
  engine::design::Design design;                             // one strip per source
  std::string position = engine::trace::default_position();  // the current measurement position

  friend bool operator==(const Project&, const Project&) = default;
};

inline auto kvn_record(kvn::tag<Project>) {
  return kvn::record("Project", kvn::field("sources", &Project::sources),
                     kvn::field("traces", &Project::traces), kvn::field("design", &Project::design),
                     kvn::field("position", &Project::position));
}

struct ProjectFile {
  std::string name;  // empty while the project has none
  bool dirty = false;

  friend bool operator==(const ProjectFile&, const ProjectFile&) = default;
};

inline auto kvn_record(kvn::tag<ProjectFile>) {
  return kvn::record("ProjectFile", kvn::field("name", &ProjectFile::name),
                     kvn::field("dirty", &ProjectFile::dirty));
}

}  // namespace proto
