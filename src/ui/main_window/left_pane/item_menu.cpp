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

void send_flip(const Cells& cells, std::uint32_t id, bool flipped) {
  cells.shared.engine.send(proto::command::Edit{proto::edits::Trace{id, proto::trace_set::Flipped{flipped}}});
}

vdom::Node trace_flip(const Cells& cells, const prompt::RenameTrace& target) {
  const auto& traces = cells.shared.engine.traces();
  const auto t = std::ranges::find(traces, target.id, &engine::trace::Trace::id);
  if (t == traces.end()) return vdom::placeholder();
  const bool flipped = t->flipped;
  return entry(
      flipped ? std::string(FLIPPED_MARK) + "Polarity flipped" : std::string(UNFLIPPED_PAD) + "Flip polarity",
      [&cells, id = target.id, flipped] { send_flip(cells, id, !flipped); });
}

vdom::Node position_flip(const Cells& cells, const prompt::RenamePosition& target) {
  const bool all = all_flipped(cells.shared.engine.traces(), target.position);
  return entry(all ? std::string(FLIPPED_MARK) + "Polarity flipped (every trace here)"
                   : std::string(UNFLIPPED_PAD) + "Flip polarity of every trace here",
               [&cells, position = target.position, all] {
                 // The list as it is now: every trace there ends in the same state.
                 for (const auto& t : cells.shared.engine.traces.peek())
                   if (t.position == position) send_flip(cells, t.id, !all);
               });
}

}  // namespace

void open_item_menu(const Cells& cells, vdom::Event& e, Prompt target) {
  e.prevent_default();
  const auto m = e.mouse();
  cells.panes.item_menu.set(std::move(target));
  cells.panes.item_menu_at.set(Point{m.clientX, m.clientY});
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

vdom::Node item_menu(const Cells& cells) {
  const std::optional<Prompt>& target = cells.panes.item_menu();
  std::vector<vdom::Node> entries;
  if (target) {
    entries.push_back(entry("Rename", [&cells, rename = *target] { cells.dialogs.prompt.set(rename); }));
    const std::optional<Prompt> twin = delete_twin(*target);
    entries.push_back(twin ? entry("Delete", [&cells, twin] { cells.dialogs.prompt.set(twin); })
                           : vdom::placeholder());
    const auto* project = std::get_if<prompt::RenameProject>(&*target);
    entries.push_back(project ? entry("Export…", [&cells, name = project->project] {
      vdom::spawn(export_project(cells, name));
    })
                              : vdom::placeholder());
    const auto* trace = std::get_if<prompt::RenameTrace>(&*target);
    entries.push_back(trace ? trace_flip(cells, *trace) : vdom::placeholder());
    const auto* position = std::get_if<prompt::RenamePosition>(&*target);
    entries.push_back(position ? position_flip(cells, *position) : vdom::placeholder());
  }
  return vdom::component(menu::context_menu,
                         menu::context_menuProps{cells.panes.item_menu_at, vdom::fragment(std::move(entries))});
}

}  // namespace ui::main_window
