#include "src/ui/main_window/left_pane/item_menu.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shared-ui/src/components/context_menu.hpp"
#include "src/ui/main_window/dialogs/project_flows.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace menu = shared_ui::components::context_menu;

constexpr const char* FLIPPED_MARK = "\u2713 ";
constexpr const char* UNFLIPPED_PAD = "    ";  // lines the words up with the marked ones

vdom::Node entry(std::string label, std::function<void()> action) {
  return vdom::component(
      menu::context_menu_item,
      menu::context_menu_itemProps{
          std::move(label),
          vdom::Callback<void(vdom::Event&)>([action = std::move(action)](vdom::Event&) { action(); })});
}

void send_flip(const SharedCells& shared_cells, std::uint32_t id, bool flipped) {
  shared_cells.engine.send(proto::command::Edit{proto::edits::Trace{id, proto::trace_set::Flipped{flipped}}});
}

vdom::Node trace_flip(const SharedCells& shared_cells, const prompt::RenameTrace& target) {
  const auto& traces = shared_cells.engine.traces();
  const auto t = std::ranges::find(traces, target.id, &engine::trace::Trace::id);
  if (t == traces.end()) return vdom::placeholder();
  const bool flipped = t->flipped;
  return entry(
      flipped ? std::string(FLIPPED_MARK) + "Polarity flipped" : std::string(UNFLIPPED_PAD) + "Flip polarity",
      [&shared_cells, id = target.id, flipped] { send_flip(shared_cells, id, !flipped); });
}

vdom::Node position_flip(const SharedCells& shared_cells, const prompt::RenamePosition& target) {
  const bool all = all_flipped(shared_cells.engine.traces(), target.position);
  return entry(all ? std::string(FLIPPED_MARK) + "Polarity flipped (every trace here)"
                   : std::string(UNFLIPPED_PAD) + "Flip polarity of every trace here",
               [&shared_cells, position = target.position, all] {
                 // The list as it is now: every trace there ends in the same state.
                 for (const auto& t : shared_cells.engine.traces.peek())
                   if (t.position == position) send_flip(shared_cells, t.id, !all);
               });
}

// The name of the row the menu acts on, as its list names it.
std::string row_name(const SharedCells& shared_cells, const Prompt& target) {
  if (const auto* p = std::get_if<prompt::RenamePosition>(&target)) return p->position;
  if (const auto* s = std::get_if<prompt::RenameSource>(&target)) return s->source;
  if (const auto* p = std::get_if<prompt::RenameProject>(&target)) return p->project;
  if (const auto* t = std::get_if<prompt::RenameTrace>(&target)) {
    const auto& traces = shared_cells.engine.traces();
    const auto at = std::ranges::find(traces, t->id, &engine::trace::Trace::id);
    if (at != traces.end()) return at->name;
  }
  return {};
}

}  // namespace

void open_item_menu(const PaneCells& pane_cells, vdom::Event& e, Prompt target) {
  e.prevent_default();
  const auto m = e.mouse();
  pane_cells.item_menu.set(std::move(target));
  pane_cells.item_menu_at.set(Point{m.clientX, m.clientY});
}

std::optional<Prompt> delete_twin(const Prompt& target) {
  if (const auto* p = std::get_if<prompt::RenamePosition>(&target))
    return prompt::DeletePosition{p->position};
  if (const auto* s = std::get_if<prompt::RenameSource>(&target)) return prompt::DeleteSource{s->source};
  if (const auto* t = std::get_if<prompt::RenameTrace>(&target)) return prompt::DeleteTrace{t->id};
  if (const auto* p = std::get_if<prompt::RenameProject>(&target)) return prompt::DeleteProject{p->project};
  return std::nullopt;
}

bool all_flipped(const std::vector<engine::trace::Trace>& traces, const std::string& position) {
  bool any = false;
  for (const auto& t : traces) {
    if (t.position != position) continue;
    if (!t.flipped) return false;
    any = true;
  }
  return any;
}

vdom::Node item_menu(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                     const PaneCells& pane_cells) {
  const std::optional<Prompt>& target = pane_cells.item_menu();
  // A flow an entry starts runs in the window's scope: the menu closes as the entry is chosen,
  // and with it the entry's scope and whatever ran there.
  vdom::Scope& window = vdom::current_scope();
  std::vector<vdom::Node> entries;
  if (target) {
    entries.push_back(
        entry("Rename", [&dialog_cells, rename = *target] { dialog_cells.prompt.set(rename); }));
    const std::optional<Prompt> twin = delete_twin(*target);
    entries.push_back(twin ? entry("Delete", [&dialog_cells, twin] { dialog_cells.prompt.set(twin); })
                           : vdom::placeholder());
    const auto* project = std::get_if<prompt::RenameProject>(&*target);
    entries.push_back(project ? entry("Export…",
                                      [&shared_cells, &dialog_cells, &window, name = project->project] {
                                        window.spawn(export_project(shared_cells, dialog_cells, name));
                                      })
                              : vdom::placeholder());
    const auto* trace = std::get_if<prompt::RenameTrace>(&*target);
    entries.push_back(trace ? trace_flip(shared_cells, *trace) : vdom::placeholder());
    const auto* position = std::get_if<prompt::RenamePosition>(&*target);
    entries.push_back(position ? position_flip(shared_cells, *position) : vdom::placeholder());
  }
  return vdom::component(menu::context_menu,
                         menu::context_menuProps{pane_cells.item_menu_at, vdom::fragment(std::move(entries)),
                                                 target ? row_name(shared_cells, *target) : std::string()});
}

}  // namespace ui::main_window
