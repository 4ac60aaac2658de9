/*
 * Builds the window's cells and wires the derived ones to their sources. fresh_cells makes the
 * signals that feed memos first, as local handles, passes copies to the memos, and then puts the
 * same handles into the slices, so a write through a slice reaches the memos. right_tab,
 * design_source and selected_zone feed seats, which in turn feeds predicted_view and seat_curve;
 * lan_addresses and chosen_address feed remote_address, which feeds remote_qr. A fresh signal put
 * into a slice in place of the local handle would leave the memo watching a different cell.
 */
#include "src/ui/main_window/window/cells.hpp"

#include "api/ed25519.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design_views/reflection_dbs.hpp"
#include "src/ui/main_window/design_views/seat_prediction.hpp"
#include "src/ui/main_window/design_views/seats.hpp"
#include "src/ui/main_window/design_views/source_pick.hpp"
#include "src/ui/main_window/core/remote_address.hpp"

namespace ui::main_window {

namespace {

// Decibels that fit_boost_db starts with; later changes go to the signal.
constexpr float FIT_BOOST_DB = 6.0f;

// Reads the traces alone, so a change of position, design or seat choice does not recompute these
// levels.
vdom::Memo<std::vector<std::vector<float>>> reflection_dbs_memo(const ui::link::Engine& engine) {
  return vdom::Memo<std::vector<std::vector<float>>>([traces = engine.traces] { return reflection_dbs_of(traces()); });
}

// Handles that the seats memo keeps in its closure. Field order matters, as fresh_cells fills this
// struct by position.
struct SeatCells {
  ui::link::Engine engine;
  vdom::Signal<std::uint64_t> right_tab;
  vdom::Signal<std::string> design_source;
  vdom::Signal<std::optional<std::uint64_t>> selected_zone;
};

// None off the EQ tab and while a zone of the source is selected.
vdom::Memo<std::optional<Seats>> seats_memo(SeatCells c) {
  return vdom::Memo<std::optional<Seats>>([c]() -> std::optional<Seats> {
    // Tested first, so that no source is resolved and no seats are looked for while another tab is
    // open.
    if (c.right_tab() != EQ_TAB) return std::nullopt;
    const std::string source = current_source_in(c.engine.sources(), c.design_source());
    if (zone_in(c.engine.design(), source, c.selected_zone())) return std::nullopt;
    return seats_in(c.engine.traces(), source, c.engine.position());
  });
}

// selected_trace and selected_zone have the same type, so swapping them in the positional
// initializer in fresh_cells would compile and mix up a trace with a zone.
struct PredictedCells {
  ui::link::Engine engine;
  vdom::Signal<bool> predicted;
  vdom::Signal<std::optional<std::uint64_t>> selected_trace;
  vdom::Signal<std::uint64_t> right_tab;
  vdom::Signal<std::string> design_source;
  vdom::Signal<std::optional<std::uint64_t>> selected_zone;
  vdom::Memo<std::optional<Seats>> seats;
};

// Gathers the inputs and leaves it to predicted_view_of whether there is a predicted view. The
// seats go in as a yes or no, since their curve comes from seat_curve_memo.
vdom::Memo<std::optional<engine::wire::Snapshot>> predicted_view_memo(PredictedCells c) {
  return vdom::Memo<std::optional<engine::wire::Snapshot>>([c] {
    const std::string source = current_source_in(c.engine.sources(), c.design_source());
    const auto& design = c.engine.design();
    // The second part of what zone_in finds is passed on, moved out of this local value. With no
    // zone found the input is nullopt.
    auto zone = zone_in(design, source, c.selected_zone());
    return predicted_view_of(PredictedInputs{
        .traces = c.engine.traces(),
        .design = design,
        .position = c.engine.position(),
        .source = source,
        .zone = zone ? std::optional(std::move(zone->second)) : std::nullopt,
        .selected = c.selected_trace(),
        .right_tab = c.right_tab(),
        .predicted = c.predicted(),
        .seats = c.seats().has_value(),
    });
  });
}

struct SeatCurveCells {
  ui::link::Engine engine;
  vdom::Signal<bool> predicted;
  vdom::Memo<std::optional<Seats>> seats;
  vdom::Memo<std::vector<std::vector<float>>> reflection_dbs;
  vdom::Signal<std::vector<std::string>> summed_sources;
  vdom::Signal<std::optional<std::string>> predicted_seat;
};

// Kept between frames: the seats' predictions change only with the project and the choices.
vdom::Memo<std::optional<std::vector<engine::tf::Point>>> seat_curve_memo(SeatCurveCells c) {
  return vdom::Memo<std::optional<std::vector<engine::tf::Point>>>(
      [c]() -> std::optional<std::vector<engine::tf::Point>> {
        const auto& seats = c.seats();
        // Seats are missing off the EQ tab or with a zone selected, so those cases give no curve
        // even while predicted is on.
        if (!seats || !c.predicted()) return std::nullopt;
        // The reflection levels come from their own memo, so choosing another seat or other summed
        // sources recalculates the curve but reuses the levels.
        const SeatContext context{c.engine.traces(), c.engine.design(), c.reflection_dbs(), c.engine.sources(),
                                  c.summed_sources()};
        return seat_curve(context, *seats, c.predicted_seat());
      });
}

}  // namespace

Cells fresh_cells(ui::link::Engine engine, engine::settings::Settings prefs,
                  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window,
                  std::shared_ptr<vdom::Document> page) {
  // Copied before prefs is moved into its store below: the slices are initialised in order, and by
  // the time the panes are reached prefs has been moved from.
  std::vector<std::string> folded = prefs.folded;
  // These four memos take the engine while it is still whole; the return statement moves it into
  // the shared slice.
  auto finding = finding_memo(engine);
  auto running = running_memo(engine);
  auto label = project_label_memo(engine);
  auto dirty = project_dirty_memo(engine);
  const std::vector<std::string>& sources = engine.sources.peek();
  // Calling front() on an empty vector is undefined, so no sources gives an empty name; with
  // sources "A" and "B" the design source starts as "A". As the list was read with peek, this is a
  // starting value and does not follow later changes.
  std::string first_source = sources.empty() ? std::string() : sources.front();
  vdom::Signal<bool> predicted(false);
  vdom::Signal<std::uint64_t> right_tab(0);
  vdom::Signal<std::optional<std::uint64_t>> selected_trace(std::nullopt);
  vdom::Signal<std::string> design_source(std::move(first_source));
  vdom::Signal<std::optional<std::uint64_t>> selected_zone(std::nullopt);
  // Made before predicted_view and seat_curve, which both take this memo, so the seats are worked
  // out once for the two.
  auto seats = seats_memo({engine, right_tab, design_source, selected_zone});
  auto reflection_dbs = reflection_dbs_memo(engine);
  auto predicted_view =
      predicted_view_memo({engine, predicted, selected_trace, right_tab, design_source, selected_zone, seats});
  vdom::Signal<std::vector<std::string>> summed_sources;
  vdom::Signal<std::optional<std::string>> predicted_seat(std::nullopt);
  auto seat_curve = seat_curve_memo({engine, predicted, seats, reflection_dbs, summed_sources, predicted_seat});
  vdom::Signal<std::vector<std::string>> lan_addresses;
  vdom::Signal<std::string> chosen_address;
  vdom::Memo<std::optional<std::string>> remote_address(
      [lan_addresses, chosen_address] { return remote_address_of(lan_addresses(), chosen_address()); });
  // Without an address there is nothing to encode, so the QR code is absent too.
  vdom::Memo<std::optional<std::string>> remote_qr([remote_address]() -> std::optional<std::string> {
    const auto& address = remote_address();
    if (!address) return std::nullopt;
    return qr_svg(*address);
  });
  // Copying or moving a signal's handle keeps its cell, so the memos above go on reading what the
  // slices write. Values held by shared_ptr, such as fit_run or last_trace_count, are plain shared
  // state: writing them notifies no reader, unlike a signal. login_status starts with the status
  // at this moment, and release_key with the built-in key, which the window may replace on its
  // first render.
  return Cells{
      .shared =
          SharedCells{
              .engine = std::move(engine),
              .prefs = vdom::Store<engine::settings::Settings>(std::move(prefs)),
              .tooltip = shared_ui::components::tooltip::TooltipStore(),
              .open_dropdown = shared_ui::components::dropdown::OpenDropdownSignal(std::nullopt),
              .window = std::move(window),
              .note = vdom::Signal<std::string>(),
              .finding = std::move(finding),
              .running = std::move(running),
              .project_label = std::move(label),
              .project_dirty = std::move(dirty),
          },
      .view =
          ViewCells{
              .live = vdom::Signal<engine::wire::Snapshot>(),
              .meter = vdom::Signal<engine::wire::MeterSnapshot>(),
              .plot_script = PlotScript{std::move(page), std::make_shared<ui::tf_plot::ReadoutScript>()},
              .plot_level = vdom::Signal<float>(0.0f),
              .hovered_arrival = vdom::Signal<std::optional<std::uint64_t>>(std::nullopt),
              .level_lock = vdom::Signal<std::optional<LevelLock>>(std::nullopt),
              .alignment = vdom::Signal<std::optional<engine::align::Alignment>>(std::nullopt),
          },
      .design =
          DesignCells{
              .selected_trace = selected_trace,
              .selected_trace_id = vdom::Signal<std::optional<std::uint32_t>>(std::nullopt),
              .select_new_trace = vdom::Signal<bool>(false),
              .last_trace_count = std::make_shared<std::uint64_t>(0),
              .design_source = design_source,
              .selected_zone = selected_zone,
              .predicted = predicted,
              .summed_sources = summed_sources,
              .predicted_seat = predicted_seat,
              .show_seat_average = vdom::Signal<bool>(true),
              .seats = std::move(seats),
              .reflection_dbs = std::move(reflection_dbs),
              .predicted_view = std::move(predicted_view),
              .seat_curve = std::move(seat_curve),
              .air_band_cache = std::make_shared<AirBandState>(),
          },
      .tools =
          ToolCells{
              .align_session = vdom::Signal<std::optional<AlignSession>>(std::nullopt),
              .fit_disagreement = vdom::Signal<FitDisagreement>(),
              .fit_run = std::make_shared<std::uint64_t>(0),
              .fit_boost_db = vdom::Signal<float>(FIT_BOOST_DB),
              .fit_what = vdom::Signal<engine::eqfit::FitWhat>(),
              .shaping_open = vdom::Signal<bool>(false),
          },
      .dialogs =
          DialogCells{
              .prompt = vdom::Signal<std::optional<Prompt>>(std::nullopt),
              .capture_shown = std::make_shared<bool>(false),
              .dialog_answer = vdom::Signal<std::optional<AnswerSender>>(std::nullopt),
              .dialog = vdom::Signal<std::optional<Dialog>>(std::nullopt),
              .was_pending = std::make_shared<bool>(false),
              .release_key = std::string(api::release_public_key),
              .last_capture_source = vdom::Signal<std::optional<std::string>>(std::nullopt),
              .startup_file = std::make_shared<std::optional<std::filesystem::path>>(),
              .saving = vdom::Signal<bool>(false),
              .quit_open = std::make_shared<bool>(false),
              .warned_build = std::make_shared<std::optional<std::string>>(),
          },
      .panes =
          PaneCells{
              .left_tab = vdom::Signal<std::uint64_t>(0),
              .right_tab = right_tab,
              .folded = vdom::Signal<std::vector<std::string>>(std::move(folded)),
              .item_menu_at = vdom::Signal<std::optional<Point>>(std::nullopt),
              .view_menu_at = vdom::Signal<std::optional<Point>>(std::nullopt),
              .item_menu = vdom::Signal<std::optional<Prompt>>(std::nullopt),
              .pane_drag = vdom::Signal<std::optional<PaneDrag>>(std::nullopt),
              .pane_nodes = vdom::Signal<PaneNodes>(),
              .resizing = vdom::Signal<bool>(false),
          },
      .remote =
          RemoteCells{
              .lan_addresses = std::move(lan_addresses),
              .chosen_address = std::move(chosen_address),
              .remote_address = std::move(remote_address),
              .remote_qr = std::move(remote_qr),
              .login_status = vdom::Signal<ui::link::login_item::Status>(ui::link::login_item::status()),
          },
  };
}

}  // namespace ui::main_window
