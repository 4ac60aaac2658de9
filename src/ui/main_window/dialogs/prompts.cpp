/*
 * Carries a prompt from opening to outcome. prompt_face, prompt_key and prompt_positions supply
 * what the card shows; submit_prompt checks the text, closes the card and hands the prompt to the
 * Submit visitor, which turns it into engine commands and selection changes. A capture takes two
 * steps: snap_and_capture sends Snap and opens the card, and the snap is then ended by Store on
 * submit, or by Discard from cancel_prompt or, when another prompt takes the card's place, from
 * discard_replaced_capture.
 */
#include "src/ui/main_window/dialogs/prompts.hpp"

#include <algorithm>
#include <cctype>
#include <ranges>

#include <fmt/format.h>

#include "src/engine/design/source.hpp"
#include "src/engine/project/names.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design/export_actions.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/name_prompt.hpp"
#include "src/ui/main_window/dialogs/project_flows.hpp"
#include "src/ui/main_window/design_views/position.hpp"

namespace ui::main_window {

namespace {

constexpr const char* PROJECT_NAME_TITLE = "Project name";

// The pointer leads into `traces` and is good only while that vector is unchanged; null when no
// trace has the id.
const engine::trace::Trace* trace_of(const std::vector<engine::trace::Trace>& traces, std::uint32_t id) {
  auto it = std::ranges::find(traces, id, &engine::trace::Trace::id);
  return it == traces.end() ? nullptr : &*it;
}

std::string trace_name(const std::vector<engine::trace::Trace>& traces, std::uint32_t id) {
  const auto* t = trace_of(traces, id);
  return t ? t->name : std::string();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // With two blanks, "Mic 1" and one more blank, the first kept character is at 2 and the last at
  // 6, so 6 - 2 + 1 = 5 characters remain.
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// A source name as the engine keeps it: the window then selects, and stores into, the source
// that exists.
std::string source_name(std::string_view text) {
  std::string name = trimmed(text);
  engine::design::cut_name(name);
  return name;
}

void edit(const SharedCells& shared_cells, proto::Edit e) {
  shared_cells.engine.send(proto::command::Edit{std::move(e)});
}

// Save As and a project's rename: a valid name that replaces no other stored project.
void name_project(const SharedCells& shared_cells, const DialogCells& dialog_cells, const std::string& name,
                  const std::optional<std::string>& renamed) {
  auto valid = engine::project::project_name(name);
  if (!valid) return show_info(dialog_cells, PROJECT_NAME_TITLE, valid.error());
  const auto& stored = shared_cells.engine.projects.peek();
  // Letters match in either case: "Hall" counts as taken when "hall" is stored. The cast to
  // unsigned char is required, since std::tolower is undefined for most negative values, which
  // UTF-8 bytes give where char is signed.
  const bool exists = std::ranges::any_of(stored, [&](const std::string& p) {
    return p.size() == valid->size() && std::ranges::equal(p, *valid, [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
  if (engine::project::overwrites(*valid, shared_cells.engine.file.peek().name, exists))
    return show_info(
        dialog_cells, PROJECT_NAME_TITLE,
        fmt::format("There is a project \"{}\" already: pick another name, or delete that one first.",
                    *valid));
  if (renamed)
    shared_cells.engine.send(proto::command::Rename{*renamed, *valid});
  else
    shared_cells.engine.send(proto::command::SaveAs{*valid});
}

// Sends what the Store depends on before the Store itself: that command carries only the source
// and the trace's name, so a new source must be added and the position changed first. A "new"
// source that already exists is used as it is, without a second AddSource.
void capture(const SharedCells& shared_cells, const ViewCells& view_cells, const DesignCells& design_cells,
             const ToolCells& tool_cells, const DialogCells& dialog_cells, const prompt::Capture& c,
             const std::string& name) {
  const std::string source = source_name(c.source);
  const std::string position = trimmed(c.position);
  if (!contains(shared_cells.engine.sources.peek(), source))
    edit(shared_cells, proto::edits::AddSource{source});
  // An empty position means staying at the current one.
  if (!position.empty()) go_to_position(shared_cells, view_cells, design_cells, tool_cells, position);
  dialog_cells.last_capture_source.set(source);
  design_cells.design_source.set(source);
  design_cells.select_new_trace.set(true);
  shared_cells.engine.send(proto::command::Store{source, name});
}

// One overload for each prompt kind and no catch-all, so a new kind does not compile until its
// outcome is written. It holds only references, `name` among them to a local of submit_prompt, and
// must not outlive the std::visit call that uses it.
struct Submit {
  const SharedCells& shared_cells;
  const ViewCells& view_cells;
  const DesignCells& design_cells;
  const ToolCells& tool_cells;
  const DialogCells& dialog_cells;
  const std::string& name;

  void operator()(const prompt::NewPosition&) const {
    go_to_position(shared_cells, view_cells, design_cells, tool_cells, name);
  }
  void operator()(const prompt::RenamePosition& p) const {
    edit(shared_cells, proto::edits::RenamePosition{p.position, name});
  }
  void operator()(const prompt::DeletePosition& p) const {
    clear_alignment(shared_cells, view_cells, design_cells, tool_cells);
    edit(shared_cells, proto::edits::DeletePosition{p.position});
  }
  void operator()(const prompt::NewSource&) const {
    const std::string source = source_name(name);
    // A source that exists already is left alone: nothing is sent and the selection stays.
    if (contains(shared_cells.engine.sources.peek(), source)) return;
    design_cells.design_source.set(source);
    edit(shared_cells, proto::edits::AddSource{source});
  }
  void operator()(const prompt::RenameSource& p) const {
    const std::string source = source_name(name);
    // Also ends a rename to the source's own name. The check comes before cancel_alignment, so a
    // rename that changes nothing leaves the alignment alone.
    if (contains(shared_cells.engine.sources.peek(), source)) return;
    cancel_alignment(shared_cells, view_cells, tool_cells);  // the saved strips carry the old name
    // The selection is by name and must follow the rename; another selected source stays selected.
    if (design_cells.design_source.peek() == p.source) design_cells.design_source.set(source);
    edit(shared_cells, proto::edits::RenameSource{p.source, source});
  }
  void operator()(const prompt::DeleteSource& p) const {
    clear_alignment(shared_cells, view_cells, design_cells, tool_cells);
    edit(shared_cells, proto::edits::DeleteSource{p.source});
  }
  void operator()(const prompt::Capture& c) const {
    capture(shared_cells, view_cells, design_cells, tool_cells, dialog_cells, c, name);
  }
  void operator()(const prompt::RenameTrace& p) const {
    if (!trace_of(shared_cells.engine.traces.peek(), p.id)) return;
    edit(shared_cells, proto::edits::Trace{p.id, proto::trace_set::Name{name}});
  }
  void operator()(const prompt::DeleteTrace& p) const {
    // The trace can vanish while its card is open. Checked before clear_alignment, so the
    // alignment is not lost for a deletion that is never sent.
    if (!trace_of(shared_cells.engine.traces.peek(), p.id)) return;
    clear_alignment(shared_cells, view_cells, design_cells, tool_cells);
    edit(shared_cells, proto::edits::DeleteTrace{p.id});
  }
  void operator()(const prompt::SendToWing& p) const {
    send_strip_to_wing(shared_cells, design_cells, name, p.target);
  }
  void operator()(const prompt::SaveAs&) const {
    name_project(shared_cells, dialog_cells, name, std::nullopt);
  }
  void operator()(const prompt::RenameProject& p) const {
    name_project(shared_cells, dialog_cells, name, p.project);
  }
  void operator()(const prompt::DeleteProject& p) const {
    shared_cells.engine.send(proto::command::Delete{p.project});
  }
};

// Prefers the last captured source if it still exists, else the first without a trace at the
// current position, else the first of all. With sources L and R, no last one and a trace of L
// here, it gives R; with traces of both, L. With no sources it gives an empty string, which opens
// the row as a new-name field.
std::string proposed_source(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  const auto& sources = shared_cells.engine.sources.peek();
  const auto& last = dialog_cells.last_capture_source.peek();
  if (last && contains(sources, *last)) return *last;
  const auto& traces = shared_cells.engine.traces.peek();
  const std::string& here = shared_cells.engine.position.peek();
  for (const std::string& s : sources)
    if (std::ranges::none_of(traces, [&](const auto& t) { return t.source == s && t.position == here; }))
      return s;
  return sources.empty() ? std::string() : sources.front();
}

// The item a prompt names; empty for the kinds without one.
struct PromptItem {
  std::string operator()(const prompt::RenamePosition& p) const { return p.position; }
  std::string operator()(const prompt::DeletePosition& p) const { return p.position; }
  std::string operator()(const prompt::RenameSource& p) const { return p.source; }
  std::string operator()(const prompt::DeleteSource& p) const { return p.source; }
  std::string operator()(const prompt::RenameTrace& p) const { return std::to_string(p.id); }
  std::string operator()(const prompt::DeleteTrace& p) const { return std::to_string(p.id); }
  std::string operator()(const prompt::RenameProject& p) const { return p.project; }
  std::string operator()(const prompt::DeleteProject& p) const { return p.project; }
  // A new kind that names an item needs its own overload, or two of its prompts would share a key
  // and with it the typed text.
  std::string operator()(const auto&) const { return {}; }
};

}  // namespace

// Gives the card's title and the first text of its field, empty where there is nothing to propose.
// The title also heads the message submit_prompt shows when there is no connection.
PromptFace prompt_face(const SharedCells& shared_cells, const DesignCells& design_cells,
                       const Prompt& prompt) {
  struct Face {
    const SharedCells& shared_cells;
    const DesignCells& design_cells;
    PromptFace operator()(const prompt::NewPosition&) const {
      return {"New position",
              fmt::format("Position {}", engine::trace::positions(shared_cells.engine.traces()).size() + 1)};
    }
    PromptFace operator()(const prompt::RenamePosition& p) const { return {"Rename position", p.position}; }
    PromptFace operator()(const prompt::DeletePosition& p) const {
      return {fmt::format("Delete {} and its {} traces?", p.position,
                          at_position(shared_cells.engine.traces(), p.position).size()),
              ""};
    }
    PromptFace operator()(const prompt::NewSource&) const {
      return {"New source", fmt::format("Source {}", shared_cells.engine.sources().size() + 1)};
    }
    PromptFace operator()(const prompt::RenameSource& p) const { return {"Rename source", p.source}; }
    PromptFace operator()(const prompt::DeleteSource& p) const {
      const auto n =
          std::ranges::count(shared_cells.engine.traces(), p.source, &engine::trace::Trace::source);
      return {fmt::format("Delete {} and its {} traces?", p.source, n), ""};
    }
    PromptFace operator()(const prompt::Capture&) const { return {"Capture", ""}; }
    PromptFace operator()(const prompt::RenameTrace& p) const {
      return {"Rename trace", trace_name(shared_cells.engine.traces(), p.id)};
    }
    PromptFace operator()(const prompt::DeleteTrace& p) const {
      return {fmt::format("Delete {}?", trace_name(shared_cells.engine.traces(), p.id)), ""};
    }
    PromptFace operator()(const prompt::SendToWing&) const {
      return {fmt::format("Send {} to Wing", current_source(shared_cells, design_cells)),
              shared_cells.prefs.read().wing_ip};
    }
    PromptFace operator()(const prompt::SaveAs&) const {
      return {"Save project as", shared_cells.engine.file().name};
    }
    PromptFace operator()(const prompt::RenameProject& p) const { return {"Rename project", p.project}; }
    PromptFace operator()(const prompt::DeleteProject& p) const {
      return {fmt::format("Delete the project {}?", p.project), ""};
    }
  };
  return std::visit(Face{shared_cells, design_cells}, prompt);
}

std::string prompt_key(const Prompt& prompt) {
  // The index tells the kinds apart, the item two prompts of one kind: renaming trace 7 and
  // renaming trace 8 get different keys. A capture's key ignores its source and position, so
  // changing them keeps the card and its typed name.
  return fmt::format("prompt-{}-{}", prompt.index(), std::visit(PromptItem{}, prompt));
}

std::vector<std::string> prompt_positions(const std::vector<engine::trace::Trace>& traces,
                                          const std::string& current) {
  std::vector<std::string> names = engine::trace::positions(traces);
  // The current position may hold no trace yet and would then be missing: traces at A and B with C
  // current give A, B, C.
  if (!contains(names, current)) names.push_back(current);
  return names;
}

// A check that fails leaves the card open. An empty name stops all kinds but deletions and
// captures; a capture must have a source instead, its name being optional.
void submit_prompt(const SharedCells& shared_cells, const ViewCells& view_cells,
                   const DesignCells& design_cells, const ToolCells& tool_cells,
                   const DialogCells& dialog_cells, const std::string& text) {
  const std::string name = trimmed(text);
  // A copy, since the cell is emptied before the visitor reads the prompt, and `c` points into it.
  const auto open = dialog_cells.prompt.peek();
  if (!open) return;
  const auto* c = std::get_if<prompt::Capture>(&*open);
  if (name.empty() && !is_deletion(*open) && !c) return;
  if (c && trimmed(c->source).empty()) return;
  // Everything but the console send goes to the engine: without it the card stays, as typed,
  // for another try once the engine is back.
  if (!std::holds_alternative<prompt::SendToWing>(*open) && !ui::link::connected())
    return show_info(dialog_cells, prompt_face(shared_cells, design_cells, *open).title, NOT_CONNECTED);
  // Closed before the outcome runs, so a message from name_project appears with the card already
  // gone.
  dialog_cells.prompt.set(std::nullopt);
  std::visit(Submit{shared_cells, view_cells, design_cells, tool_cells, dialog_cells, name}, *open);
}

// Only a capture has something to undo: its Snap was sent when the card opened, so it is discarded
// and no new trace is awaited. The other kinds just close.
void cancel_prompt(const SharedCells& shared_cells, const DesignCells& design_cells,
                   const DialogCells& dialog_cells) {
  const auto open = dialog_cells.prompt.peek();
  if (open && std::holds_alternative<prompt::Capture>(*open)) {
    shared_cells.engine.send(proto::command::Discard{});
    design_cells.select_new_trace.set(false);
  }
  dialog_cells.prompt.set(std::nullopt);
}

// Does nothing unless the live view is running. The Snap goes out before the card opens; source,
// position and name are settled afterwards.
void snap_and_capture(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DialogCells& dialog_cells) {
  if (!view_cells.live.peek().running) return;
  shared_cells.engine.send(proto::command::Snap{});
  std::string source = proposed_source(shared_cells, dialog_cells);
  const bool new_source = source.empty();
  dialog_cells.prompt.set(
      prompt::Capture{std::move(source), shared_cells.engine.position.peek(), new_source, false});
}

// Compares the open prompt with what capture_shown kept from the last run. Capture then rename:
// the card was replaced, so the snap is discarded here. Capture then nothing: submit_prompt or
// cancel_prompt has already dealt with it, so no second Discard is sent. Capture then capture, as
// when a row changes, does nothing.
void discard_replaced_capture(const SharedCells& shared_cells, const DesignCells& design_cells,
                              const DialogCells& dialog_cells) {
  const auto& open = dialog_cells.prompt();
  const bool capture = open && std::holds_alternative<prompt::Capture>(*open);
  // Runs before the test and on every call, or the next run would compare with a stale value.
  const bool was_capture = std::exchange(*dialog_cells.capture_shown, capture);
  if (was_capture && open && !capture) {
    shared_cells.engine.send(proto::command::Discard{});
    design_cells.select_new_trace.set(false);
  }
}

}  // namespace ui::main_window
