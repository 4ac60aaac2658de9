/*
 * Turns event text into a time-ordered list and plays such a list back on a background thread.
 * parse_events() splits on semicolons, then colons, and accepts an item only if its verb, field
 * count and values fit; one bad item rejects the whole text. ScriptRunner relies on the order it
 * is given and calls back on its own thread, so whatever the callback uses must outlive the
 * runner.
 */
#include "audio/virtual/script.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "audio/thread.hpp"

namespace audio::virt {
namespace {

std::vector<std::string_view> fields(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    auto at = s.find(sep);
    auto f = s.substr(0, at);
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    out.push_back(f);
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// The whole field has to be used up, so "2x" fails, as does a number outside the range of T.
template <class T>
bool num(std::string_view s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::expected<std::vector<Event>, std::string> parse_events(std::string_view text) {
  std::vector<Event> events;
  for (auto item : fields(text, ';')) {
    // Lets empty text and a trailing semicolon through.
    if (item.empty()) continue;
    auto f = fields(item, ':');
    auto bad = [&] { return std::unexpected("bad virtual audio event \"" + std::string(item) + "\""); };
    Event e;
    if (f.size() < 2 || !num(f[0], e.at) || e.at < 0) return bad();
    auto verb = f[1];
    if (verb == "add" && f.size() == 5 && !f[2].empty() && num(f[3], e.in_channels) &&
        num(f[4], e.out_channels) && e.in_channels + e.out_channels > 0) {
      e.verb = Event::Verb::Add, e.uid = f[2];
    } else if (verb == "remove" && f.size() == 3) {
      e.verb = Event::Verb::Remove, e.uid = f[2];
    } else if (verb == "error" && f.size() == 4 && kind_from_word(f[3], e.kind)) {
      e.verb = Event::Verb::Error, e.uid = f[2];
    } else if (verb == "fail" && f.size() == 4 && kind_from_word(f[3], e.kind)) {
      e.verb = Event::Verb::Fail;
      // The index is stored as an Operation, so the words must keep that enum's order: "start"
      // gives 3.
      static constexpr std::string_view ops[] = {"enumerate", "configs", "build", "start"};
      auto it = std::find(std::begin(ops), std::end(ops), f[2]);
      if (it == std::end(ops)) return bad();
      e.operation = int(it - std::begin(ops));
    } else if (verb == "shift" && f.size() == 4 && !f[2].empty() && num(f[3], e.frames)) {
      e.verb = Event::Verb::Shift, e.uid = f[2];
    } else if ((verb == "default-input" || verb == "default-output") && f.size() == 3) {
      e.verb = verb == "default-input" ? Event::Verb::DefaultInput : Event::Verb::DefaultOutput;
      e.uid = f[2] == "none" ? "" : std::string(f[2]);
    } else {
      return bad();
    }
    events.push_back(e);
  }
  // Stable, so events with equal times run in the order written: "2:remove:usb;2:add:usb:1:1"
  // removes before it adds.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  return events;
}

ScriptRunner::ScriptRunner(std::vector<Event> events, std::int64_t epoch, double speed,
                           std::function<void(const Event&)> run)
    : thread_([events = std::move(events), epoch, speed, run = std::move(run)](std::stop_token stop) {
        for (const auto& e : events) {
          // Measured from the epoch again for each event, so time spent in earlier callbacks does
          // not add up. At speed 4 an event at 2 is due half a real second after the epoch.
          const auto wait = std::int64_t(e.at * 1e9 / speed) - (mono_ns() - epoch);
          if (!sleep_until(stop, std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait))) return;
          run(e);
        }
      }) {}

}  // namespace audio::virt
