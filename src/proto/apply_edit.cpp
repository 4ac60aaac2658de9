/*
 * Changes a project in place by visiting the Edit variant with Apply, which has one overload per
 * kind of edit and reports whether the edit was carried out. A source's name stands in the source
 * list, the traces and the design's strips, a position's name in traces, zones, routes and the
 * current position, so a rename walks through each of these. Checks come before the first write,
 * so a refused edit leaves the project as it was. hold_to_limits makes the same name cut on the
 * edit itself, and add_trace appends a trace outside the Edit path.
 */
#include "src/proto/apply_edit.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "src/engine/design/source.hpp"

namespace proto {
namespace {

using engine::trace::Trace;

// A name brought into the project: its first 120 characters.
std::string cut(std::string name) {
  engine::design::cut_name(name);
  return name;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

// Holds a reference, so the const operators can still change the project, which must outlive the
// visit.
struct Apply {
  Project& p;

  bool operator()(const edits::Source& e) const {
    if (!has(p.sources, e.strip.name)) return false;
    p.design.source_mut(e.strip.name) = e.strip;
    return true;
  }

  bool operator()(const edits::AddSource& e) const {
    std::string name = cut(e.name);
    // The test runs on the cut name: two names that differ only after their 120th character count
    // as duplicates.
    if (name.empty() || has(p.sources, name)) return false;
    // Must come before the move below, after which `name` no longer holds a usable value.
    p.design.source_mut(name);
    p.sources.push_back(std::move(name));
    return true;
  }

  bool operator()(const edits::RenameSource& e) const {
    const std::string name = cut(e.new_name);
    // Renaming a source to its own name is refused too, since that name is already in the list.
    if (name.empty() || !has(p.sources, e.old) || has(p.sources, name)) return false;
    for (auto& s : p.sources)
      if (s == e.old) s = name;
    for (auto& t : p.traces)
      if (t.source == e.old) t.source = name;
    for (auto& strip : p.design.sources)
      if (strip.name == e.old) strip.name = name;
    return true;
  }

  bool operator()(const edits::DeleteSource& e) const {
    if (!has(p.sources, e.name)) return false;
    std::erase(p.sources, e.name);
    // Traces and strip go with the source, so none is left naming a source outside the list.
    std::erase_if(p.traces, [&](const Trace& t) { return t.source == e.name; });
    std::erase_if(p.design.sources, [&](const auto& strip) { return strip.name == e.name; });
    return true;
  }

  bool operator()(const edits::Position& e) const {
    std::string name = cut(e.name);
    // No trace has to exist at the new position.
    if (name.empty() || name == p.position) return false;
    p.position = std::move(name);
    return true;
  }

  bool operator()(const edits::RenamePosition& e) const {
    const std::string name = cut(e.new_name);
    // A position exists through a trace, a strip's zone or, tested below, as the current one; a
    // route alone does not count.
    const bool exists =
        std::ranges::any_of(p.traces, [&](const Trace& t) { return t.position == e.old; }) ||
        std::ranges::any_of(p.design.sources, [&](const auto& strip) {
          return std::ranges::any_of(strip.zones, [&](const auto& z) { return z.position == e.old; });
        });
    if (name.empty() || name == e.old || (!exists && p.position != e.old)) return false;
    for (auto& t : p.traces)
      if (t.position == e.old) t.position = name;
    for (auto& strip : p.design.sources) {
      // A zone already named after the new position wins over the renamed one.
      if (std::ranges::any_of(strip.zones, [&](const auto& z) { return z.position == name; }))
        std::erase_if(strip.zones, [&](const auto& z) { return z.position == e.old; });
      for (auto& z : strip.zones)
        if (z.position == e.old) z.position = name;
      // With zones A and B in one strip, renaming A to B has dropped zone A above; B keeps its
      // settings and routes to A now lead to B.
      for (auto& r : strip.routes)
        if (r.zone == e.old) r.zone = name;
    }
    // Merging two positions can leave a source with two used traces at the new one, so this must
    // follow the renaming of the traces.
    engine::trace::untick_duplicates(p.traces);
    if (p.position == e.old) p.position = name;
    return true;
  }

  bool operator()(const edits::DeletePosition& e) const {
    const bool current = p.position == e.name;
    if (!current && std::ranges::none_of(p.traces, [&](const Trace& t) { return t.position == e.name; }))
      return false;
    // Erased before the remaining positions are listed, or the deleted one could be chosen as
    // current again.
    std::erase_if(p.traces, [&](const Trace& t) { return t.position == e.name; });
    if (current) {
      const auto left = engine::trace::positions(p.traces);
      p.position = left.empty() ? engine::trace::default_position() : left.back();
    }
    return true;
  }

  bool operator()(const edits::Trace& e) const {
    const auto found = std::ranges::find(p.traces, e.id, &Trace::id);
    if (found == p.traces.end()) return false;
    Trace& t = *found;
    return std::visit(
        [&](const auto& set) {
          using S = std::decay_t<decltype(set)>;
          if constexpr (std::is_same_v<S, trace_set::Name>) {
            t.name = cut(set.name);
          } else if constexpr (std::is_same_v<S, trace_set::Visible>) {
            t.visible = set.value;
          } else if constexpr (std::is_same_v<S, trace_set::Used>) {
            const std::string position = t.position, source = t.source;
            for (auto& other : p.traces)
              if (other.position == position && other.source == source) other.used = false;
            // The loop has cleared this trace too, so its value is set last: with traces 1 and 2
            // in one group and 1 used, setting 2 to true leaves just 2 used.
            t.used = set.value;
          } else {
            // An unchanged value returns false here, while the other three properties return true
            // even then.
            if (t.flipped == set.value) return false;
            t.set_flipped(set.value);
          }
          return true;
        },
        e.set);
  }

  bool operator()(const edits::DeleteTrace& e) const {
    return std::erase_if(p.traces, [&](const Trace& t) { return t.id == e.id; }) > 0;
  }
};

}  // namespace

bool edit(Project& project, const Edit& e) { return std::visit(Apply{project}, e); }

// A name that only selects, such as `old`, stays whole, as cutting it could make it match another
// entry.
void hold_to_limits(Edit& e) {
  std::visit(
      [](auto& v) {
        using E = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<E, edits::Source>) {
          v.strip.sanitize();
        } else if constexpr (std::is_same_v<E, edits::AddSource> || std::is_same_v<E, edits::Position>) {
          engine::design::cut_name(v.name);
        } else if constexpr (std::is_same_v<E, edits::RenameSource> ||
                             std::is_same_v<E, edits::RenamePosition>) {
          engine::design::cut_name(v.new_name);
        } else if constexpr (std::is_same_v<E, edits::Trace>) {
          if (auto* name = std::get_if<trace_set::Name>(&v.set)) engine::design::cut_name(name->name);
        }
      },
      e);
}

void add_trace(Project& project, Trace trace) {
  for (auto& t : project.traces)
    if (t.position == trace.position && t.source == trace.source) t.used = false;
  // Appended after the loop, which would otherwise clear the new trace's own `used` and which
  // still reads `trace` before the move.
  project.traces.push_back(std::move(trace));
}

}  // namespace proto
