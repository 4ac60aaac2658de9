// The Align tab on a real engine measuring the virtual room, in the main window under Xvfb:
// sources captured through the capture card, strips typed into their cards, searches started
// with clicks, Escape and the run key from the X server, a project saved and found again by a
// new engine. The executable runs in a network namespace of its own, so the engine's fixed port
// is this test's.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui/main_window/support/live_window_fixture.hpp"
#include "vdom/executor.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

class AlignLive : public LiveWindow {
 protected:
  // The room's own delay (5 ms from its reference wire to its microphone) keeps the captures
  // coherent over the whole range: at 0 ms only the lows are, and a loaded machine could capture
  // too few confident points for a search.
  void adjust(engine::settings::EngineSettings& settings) override { settings.delay_ms = 5.0f; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(open_connected_window());
  }

  static std::string in_list(const std::string& selector, const std::string& label) {
    return "Array.from(document.querySelectorAll('" + selector + "')).find(b => b.innerText.trim() === '" + label +
           "')";
  }
  static std::string card(const std::string& name) {
    return "Array.from(document.querySelectorAll('[data-pane=right] .kv-list .kv-card')).find(c => "
           "c.querySelector('.name') && c.querySelector('.name').innerText === '" +
           name + "')";
  }
  static std::string field(const std::string& name, const std::string& label) {
    return "Array.from(" + card(name) + ".querySelectorAll('.row')).find(r => r.querySelector('.label') && "
           "r.querySelector('.label').innerText === '" + label + "').querySelector('input')";
  }
  static std::string card_button(const std::string& name, const std::string& label) {
    return "Array.from(" + card(name) + ".querySelectorAll('button')).find(b => b.innerText.trim() === '" + label +
           "')";
  }
  static std::string panel_button(const std::string& label) { return in_list(".kv-align button", label); }

  void right_tab(const std::string& label) {
    click(in_list("[data-pane=right] .tab-btn", label));
    ASSERT_TRUE(shows("Array.from(document.querySelectorAll('[data-pane=right] .tab-btn.active'), b => "
                      "b.innerText).join()",
                      label));
  }
  double value(const std::string& name, const std::string& label) { return number(field(name, label) + ".value"); }
  bool shows_value(const std::string& name, const std::string& label, double expected) {
    return run_until([&] { return text(field(name, label) + ".value") != "<no answer>" &&
                                  std::abs(value(name, label) - expected) < 0.005; },
                     20s);
  }
  // Types `number` into a strip's field and commits it by leaving the field.
  void set_strip(const std::string& name, const std::string& label, const std::string& number) {
    type_into(field(name, label), number);
    text("document.activeElement && document.activeElement.blur()");
  }
  // Waits until the engine's strips pass `held`, asking five times a second: each question
  // holds up this thread, whose loop the window needs to send its edits at all.
  bool engine_holds(const std::function<bool()>& held) {
    return run_until([&] { pause(200ms); return held(); }, 30s);
  }
  // The engine's own strip of `name`, as a new client gets it.
  std::optional<engine::design::Source> engine_strip(const std::string& name) {
    const auto state = engine_state();
    if (!state) return std::nullopt;
    const auto& strips = state->project.design.sources;
    const auto found = std::ranges::find(strips, name, &engine::design::Source::name);
    if (found == strips.end()) return std::nullopt;
    return *found;
  }
  std::string note() { return text("document.querySelector('.kv-status .msg').textContent"); }
  std::string panel_texts() {
    return text("Array.from(document.querySelectorAll('.kv-align .result'), r => r.innerText).join('|')");
  }
  bool panel_open() { return text("document.querySelectorAll('.kv-align').length") == "1"; }
  bool panel_closed() { return shows("document.querySelectorAll('.kv-align').length", "0"); }
  bool predicted() { return text("String(document.querySelector('.tf-plot').classList.contains('predicted'))") == "true"; }
  // Ticks or unticks every trace row of the left pane that is not as wanted.
  void tick_all(bool on) {
    const std::string ticks = "Array.from(document.querySelectorAll('[data-pane=left] .trace'), r => "
                              "r.querySelectorAll('button')[1])";
    const int n = std::stoi(text("String(" + ticks + ".length)"));
    for (int i = 0; i < n; ++i) {
      const std::string tick = "(" + ticks + ")[" + std::to_string(i) + "]";
      if ((text("String(" + tick + ".className.includes('toggled'))") == "true") != on) click(tick);
      EXPECT_TRUE(shows("String(" + tick + ".className.includes('toggled'))", on ? "true" : "false")) << i;
    }
  }
  // The run button, pressed and waited for until the run is `on`.
  void run(bool on) {
    const std::string wanted = on ? "true" : "false";
    if (text(RUNNING) != wanted) click("document.querySelector('.kv-transport button:last-child')");
    ASSERT_TRUE(shows(RUNNING, wanted));
  }
  // Opens Main L's session on the Align tab against Main R.
  void open_session() {
    ASSERT_TRUE(shows("String(" + card_button("Main L", "Align") + ".disabled)", "false"));
    click(card_button("Main L", "Align"));
    ASSERT_TRUE(shows("document.querySelector('.kv-align .alert-title').innerText", "Align Main L"));
    EXPECT_EQ(text("document.querySelector('.kv-align .row .dropdown-container button').innerText.trim()"), "Main R");
  }
  // The labels of the candidates on offer: the rows between the modes and Cancel/Accept.
  std::string candidates() {
    return text("Array.from(document.querySelectorAll('.kv-align > .row')).slice(2, -1).flatMap(r => "
                "Array.from(r.querySelectorAll('button'), b => b.innerText.trim())).join('|')");
  }
  // One search of the open session; true once the note says how it went.
  bool search(const std::string& mode, const std::string& note_start) {
    click(panel_button(mode));
    return run_until([&] { return note().starts_with(note_start); }, 30s);
  }
};

// Delay: tried, put back by Escape, tried again and kept; a run in between switches Predicted
// off and clears the note but keeps the session; Predicted on the Config tab sums the ticked
// traces and says when none is ticked; the kept delay is in the saved project a new engine opens.
TEST_F(AlignLive, ADelayIsTriedPutBackKeptAndFoundAgainByANewEngine) {
  ASSERT_TRUE(capture("Main L", "Position 1"));
  ASSERT_TRUE(capture("Main R", "Position 1"));
  ASSERT_NO_FATAL_FAILURE(run(false));
  tick_all(true);
  ASSERT_NO_FATAL_FAILURE(right_tab("Align"));
  ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=right] .kv-list .kv-card').length", "2"));
  set_strip("Main R", "Delay ms", "1");
  ASSERT_TRUE(shows_value("Main R", "Delay ms", 1.0)) << text(field("Main R", "Delay ms") + ".value");
  ASSERT_TRUE(engine_holds([&] { const auto r = engine_strip("Main R"); return r && r->delay_ms == 1.0f; }))
      << "the strip edit never reached the engine";

  ASSERT_NO_FATAL_FAILURE(open_session());
  ASSERT_TRUE(search("Delay", "Main L delayed 1.00 ms more. Sum ")) << note();
  EXPECT_TRUE(panel_texts().starts_with("Delay of Main L: +1.00 ms|Main L delayed 1.00 ms more. Sum "))
      << panel_texts();
  EXPECT_TRUE(shows_value("Main L", "Delay ms", 1.0));
  EXPECT_TRUE(run_until([&] { return predicted(); }, 30s));

  // A run: Predicted off and the note gone, the session and its strips stay.
  ASSERT_NO_FATAL_FAILURE(run(true));
  EXPECT_TRUE(run_until([&] { return !predicted() && !note().starts_with("Main L delayed"); }, 30s)) << note();
  EXPECT_TRUE(panel_open());
  EXPECT_EQ(value("Main L", "Delay ms"), 1.0);
  ASSERT_NO_FATAL_FAILURE(run(false));

  press("Escape");
  ASSERT_TRUE(panel_closed()) << "Escape kept the panel";
  EXPECT_TRUE(shows_value("Main L", "Delay ms", 0.0));
  EXPECT_EQ(value("Main R", "Delay ms"), 1.0);
  EXPECT_TRUE(engine_holds([&] { const auto l = engine_strip("Main L"); return l && l->delay_ms == 0.0f; }));

  ASSERT_NO_FATAL_FAILURE(open_session());
  ASSERT_TRUE(search("Delay", "Main L delayed 1.00 ms more. Sum ")) << note();
  click(panel_button("Accept"));
  ASSERT_TRUE(panel_closed());
  EXPECT_TRUE(shows_value("Main L", "Delay ms", 1.0));

  // Predicted on the Config tab: the sum of the ticked traces; with none ticked, the note.
  ASSERT_NO_FATAL_FAILURE(right_tab("Config"));
  if (predicted()) press("x");
  ASSERT_TRUE(run_until([&] { return !predicted(); }, 30s));
  press("x");
  ASSERT_TRUE(run_until([&] { return predicted(); }, 30s));
  EXPECT_TRUE(run_until([&] { return !text("document.getElementById('tf-mag').getAttribute('d') || ''").empty(); }, 30s))
      << "no sum drawn";
  EXPECT_TRUE(shows("String(document.querySelector('.kv-status .msg').title.startsWith('Viewing Predicted at Position 1'))", "true"))
      << text("document.querySelector('.kv-status .msg').title");
  tick_all(false);
  press("x");
  ASSERT_TRUE(run_until([&] { return !predicted(); }, 30s));
  press("x");
  EXPECT_TRUE(run_until([&] { return note() == "Predicted is empty: tick a trace at this position"; }, 30s)) << note();
  tick_all(true);
  press("x");
  // Predicted off again before the prompt opens: a late "x" would be typed into the project's name.
  ASSERT_TRUE(run_until([&] { return !predicted(); }, 30s));

  // Saved, the engine restarted, the project opened again: the kept delay is there.
  key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "Save project as"));
  type("Aligned");
  press("Return");
  ASSERT_TRUE(run_until([&] { return std::string(gtk_window_get_title(window())) == "Korvane - Aligned"; }, 20s))
      << gtk_window_get_title(window());
  ASSERT_NO_FATAL_FAILURE(restart_engine());
  click(in_list("[data-pane=left] .tab-btn", "Projects"));
  const std::string row = in_list("[data-pane=left] .trace", "Aligned");
  ASSERT_TRUE(shows("String(!!" + row + ")", "true"));
  if (text("String(" + row + ".className.includes('selected'))") != "true") click(row);
  ASSERT_TRUE(run_until([&] { return std::string(gtk_window_get_title(window())) == "Korvane - Aligned"; }, 20s))
      << gtk_window_get_title(window());
  ASSERT_NO_FATAL_FAILURE(right_tab("Align"));
  EXPECT_TRUE(shows_value("Main L", "Delay ms", 1.0));
}

// The failures the room can give, each leaving the session without a result, and a selected
// trace's view counting the positions its source was measured at.
TEST_F(AlignLive, FailuresLeaveNoResultAndATraceViewCountsItsSeats) {
  ASSERT_TRUE(capture("Main L", "Position 1"));
  ASSERT_TRUE(capture("Main R", "Position 1"));
  ASSERT_TRUE(capture("Main L", "Position 2"));
  ASSERT_NO_FATAL_FAILURE(run(false));
  tick_all(true);
  ASSERT_NO_FATAL_FAILURE(right_tab("Align"));
  ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=right] .kv-list .kv-card').length", "2"));

  // At Position 2 only Main L is measured; at Position 1 both are, but they share no other
  // position; and no filter is on.
  struct Failure {
    const char* position;
    const char* mode;
    const char* note;
  };
  const Failure failures[] = {
      {"Position 2", "Delay", "Need Main R and Main L measured at this position"},
      {"Position 1", "Delay, all positions", "Need Main R and Main L captured at two or more positions"},
      {"Position 1", "Crossover",
       "Switch on the HP of the upper source and the LP of the lower one, with the filter types you want"},
  };
  for (const Failure& f : failures) {
    const std::string row = in_list("[data-pane=left] .folder .name", f.position);
    if (text("String(" + row + ".parentElement.className.includes('selected'))") != "true") {
      click(row);  // another position ends the session
      ASSERT_TRUE(shows("String(" + row + ".parentElement.className.includes('selected'))", "true")) << f.position;
    }
    if (!panel_open()) {
      ASSERT_NO_FATAL_FAILURE(open_session());
    }
    EXPECT_TRUE(search(f.mode, f.note)) << f.mode << ": " << note();
    EXPECT_EQ(panel_texts(), "Nothing applied yet; Predicted shows the strips as they are") << f.mode;
    EXPECT_EQ(text("String(document.querySelectorAll('.kv-align button.toggled').length)"), "0") << f.mode;
  }
  press("Escape");
  ASSERT_TRUE(panel_closed());

  // A Main L trace selected: its view counts the two positions.
  click(in_list("[data-pane=left] .trace .name", "Main L"));
  EXPECT_TRUE(run_until([&] { return note().ends_with(", 2 seats"); }, 30s)) << note();
}

// Level against a reference turned down 6 dB, then Crossover with the two filters switched on: at
// most four corner pairs and their hint, Escape straight after a search click putting the corners
// back and leaving nothing for the late answer to write, and leaving the Align tab putting the
// strips back.
TEST_F(AlignLive, LevelAndCrossoverOnTwoCapturesAndLeavingTheTabPutsTheStripsBack) {
  ASSERT_TRUE(capture("Main L", "Position 1"));
  ASSERT_TRUE(capture("Main R", "Position 1"));
  ASSERT_NO_FATAL_FAILURE(run(false));
  tick_all(true);
  ASSERT_NO_FATAL_FAILURE(right_tab("Align"));
  set_strip("Main R", "Gain dB", "-6");
  ASSERT_TRUE(shows_value("Main R", "Gain dB", -6.0)) << text(field("Main R", "Gain dB") + ".value");

  ASSERT_NO_FATAL_FAILURE(open_session());
  ASSERT_TRUE(search("Level", "Main L was ")) << note();
  EXPECT_TRUE(std::regex_match(note(), std::regex(R"(Main L was \+6\.0 dB against Main R over \d+\.\.\d+ Hz\..*)")))
      << note();
  EXPECT_EQ(candidates(), "Main L -6.0 dB");
  EXPECT_TRUE(shows_value("Main L", "Gain dB", -6.0));
  click(panel_button("Accept"));
  ASSERT_TRUE(panel_closed());

  // Main L above Main R: its high-pass and Main R's low-pass on. The second click waits until the
  // engine and the page hold the first, so it lands on a page that has drawn the first.
  click(card_button("Main L", "HP"));
  ASSERT_TRUE(engine_holds([&] { const auto l = engine_strip("Main L"); return l && l->hp.on; }));
  ASSERT_TRUE(shows("String(" + card_button("Main L", "HP") + ".className.includes('toggled'))", "true"));
  click(card_button("Main R", "LP"));
  ASSERT_TRUE(shows("String(" + card_button("Main R", "LP") + ".className.includes('toggled'))", "true"));
  ASSERT_TRUE(engine_holds([&] { const auto l = engine_strip("Main L"), r = engine_strip("Main R");
                                 return l && r && l->hp.on && r->lp.on; }));
  ASSERT_NO_FATAL_FAILURE(open_session());
  ASSERT_TRUE(search("Crossover", "Flattest of ")) << note();
  const std::string offered = candidates();
  const auto count = 1 + std::ranges::count(offered, '|');
  EXPECT_TRUE(count >= 1 && count <= 4) << offered;
  EXPECT_NE(panel_texts().find("Flattest first; pick by what the boxes can take, Predicted shows the chosen one"),
            std::string::npos) << panel_texts();
  EXPECT_TRUE(panel_texts().starts_with("HP of Main L: ")) << panel_texts();

  // Escape straight after another Crossover click: the window answers it, and whatever the
  // search answers afterwards writes nothing.
  const std::size_t idle = vdom::Executor::current().task_count();
  click(panel_button("Crossover"));
  press("Escape");
  ASSERT_TRUE(panel_closed());
  EXPECT_TRUE(run_until([&] { return vdom::Executor::current().task_count() == idle; }, 30s)) << "the search never ended";
  pause(500ms);  // nothing may be written
  EXPECT_TRUE(panel_closed());
  EXPECT_FALSE(note().starts_with("Flattest of ")) << note();
  EXPECT_EQ(value("Main L", "Gain dB"), -6.0);
  EXPECT_TRUE(engine_holds([&] { const auto l = engine_strip("Main L"), r = engine_strip("Main R");
                                 return l && r && l->hp.hz == 100.0f && r->lp.hz == 100.0f; }))
      << "the corners a candidate set stay";

  // A candidate tried, then the Config tab: the strips as they were when the session opened.
  set_strip("Main L", "Gain dB", "0");
  ASSERT_TRUE(shows_value("Main L", "Gain dB", 0.0));
  ASSERT_NO_FATAL_FAILURE(open_session());
  ASSERT_TRUE(search("Level", "Main L was +6.0 dB")) << note();
  ASSERT_TRUE(shows_value("Main L", "Gain dB", -6.0));
  ASSERT_NO_FATAL_FAILURE(right_tab("Config"));
  ASSERT_NO_FATAL_FAILURE(right_tab("Align"));
  EXPECT_TRUE(panel_closed());
  EXPECT_TRUE(shows_value("Main L", "Gain dB", 0.0));
  EXPECT_TRUE(engine_holds([&] { const auto l = engine_strip("Main L"); return l && l->gain_db == 0.0f; }));
}

}  // namespace
