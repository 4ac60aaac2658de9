/*
 * Brings a mirrored State up to date by visiting the Delta with one overload per kind of change,
 * so a kind without an overload does not compile.
 */
#include "src/proto/mirror.hpp"

#include "src/proto/apply_edit.hpp"

namespace proto {
namespace {

struct Apply {
  State& s;

  void operator()(const delta::Settings& d) const { s.settings = d.settings; }
  void operator()(const delta::Run& d) const { s.run = d.run; }
  // One change carries both device lists, so inputs and outputs never come from two different
  // changes.
  void operator()(const delta::Devices& d) const {
    s.inputs = d.inputs;
    s.outputs = d.outputs;
  }
  void operator()(const delta::Edit& d) const { edit(s.project, d.edit); }
  void operator()(const delta::TraceAdded& d) const { add_trace(s.project, d.trace); }
  void operator()(const delta::Traces& d) const { s.project.traces = d.traces; }
  // The project and its file entry change together; settings, run and device lists stay.
  void operator()(const delta::Loaded& d) const {
    s.project = d.project;
    s.file = d.file;
  }
  void operator()(const delta::File& d) const { s.file = d.file; }
  void operator()(const delta::Projects& d) const { s.projects = d.names; }
  void operator()(const delta::MicCals& d) const { s.mic_cals = d.names; }
  void operator()(const delta::Notice&) const {}
  void operator()(const delta::Stopping&) const {}
};

}  // namespace

void apply(State& state, const Delta& change) { std::visit(Apply{state}, change); }

}  // namespace proto
