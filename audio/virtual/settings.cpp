/*
 * Fills a Settings from text, either key = value lines or environment variables. Both sources
 * become a map of strings, which apply() passes key by key through one table of setters that parse
 * and check. The table also supplies the environment names, so a new entry works in both.
 * settings_from_env() starts from the defaults and applies the file, then the environment, so a
 * variable overrides the file. The first error ends the work and is returned as a message.
 */
#include "audio/virtual/settings.hpp"

#include "audio/virtual/script.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace audio::virt {
namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Empty parts are kept and empty text gives one empty part, so p[0] can be read without a size
// check.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(
        trim(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool number(std::string_view text, double& out) {
  auto t = trim(text);
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// T sets the range: "-1" fails for an unsigned type and "70000" for a 16-bit one. Trailing text
// fails as well, but by then out already holds the leading number.
template <class T>
bool whole(std::string_view text, T& out) {
  auto t = trim(text);
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

using Setter = std::function<bool(Settings&, const std::string&)>;

// Parses into a local Filter and copies it only once the checks have passed, so a bad value leaves
// s.filter as it was. "peak:1000:6:1" is frequency, gain and Q; the pass filters take no gain, as
// in "lowpass:8000:0.7".
bool set_filter(Settings& s, const std::string& v) {
  if (v == "none") {
    s.filter.kind = FilterKind::None;
    return true;
  }
  auto p = split(v, ':');
  Filter f;
  if (p[0] == "peak" && p.size() == 4) {
    f.kind = FilterKind::Peak;
    return number(p[1], f.freq) && number(p[2], f.gain_db) && number(p[3], f.q) && f.freq > 0 && f.q > 0 &&
           (s.filter = f, true);
  }
  if ((p[0] == "lowpass" || p[0] == "highpass") && p.size() == 3) {
    f.kind = p[0] == "lowpass" ? FilterKind::LowPass : FilterKind::HighPass;
    f.gain_db = 0;
    return number(p[1], f.freq) && number(p[2], f.q) && f.freq > 0 && f.q > 0 && (s.filter = f, true);
  }
  return false;
}

// One line per setting: its key and how its text is read.
const std::map<std::string, Setter>& setters() {
  // Setters that end in a range check write the field first, so after a refusal s can hold the
  // refused value. The ", true" after an assignment reports success whatever was assigned; without
  // it "0" for invert would count as a failure. The events text is parsed here just to check it,
  // and is stored as text.
  static const std::map<std::string, Setter> table{
      {"speed", [](Settings& s, const std::string& v) { return number(v, s.speed) && s.speed > 0; }},
      {"block",
       [](Settings& s, const std::string& v) {
         return whole(v, s.block) && s.block >= 1 && s.block <= max_block;
       }},
      {"formats",
       [](Settings& s, const std::string& v) {
         std::vector<SampleFormat> fs;
         for (auto& name : split(v, ',')) {
           auto f = format_from_name(name);
           if (!f) return false;
           fs.push_back(*f);
         }
         s.formats = fs;
         return !fs.empty();
       }},
      {"rates",
       [](Settings& s, const std::string& v) {
         // A single rate sets both ends: "48000" gives 48000 to 48000. Both are read into locals,
         // so a bad range leaves the old one in place.
         auto p = split(v, '-');
         std::uint32_t lo = 0, hi = 0;
         if (p.size() == 1 && whole(p[0], lo))
           hi = lo;
         else if (!(p.size() == 2 && whole(p[0], lo) && whole(p[1], hi)))
           return false;
         if (lo == 0 || lo > hi) return false;
         s.min_rate = lo;
         s.max_rate = hi;
         return true;
       }},
      {"in_channels",
       [](Settings& s, const std::string& v) { return whole(v, s.in_channels) && s.in_channels > 0; }},
      {"out_channels",
       [](Settings& s, const std::string& v) { return whole(v, s.out_channels) && s.out_channels > 0; }},
      {"ref_channel",
       [](Settings& s, const std::string& v) { return whole(v, s.ref_channel) && s.ref_channel >= -1; }},
      {"latency", [](Settings& s, const std::string& v) { return whole(v, s.latency); }},
      {"delay_ms",
       [](Settings& s, const std::string& v) {
         return number(v, s.delay_ms) && s.delay_ms >= 0 && s.delay_ms <= 2000;
       }},
      {"gain_db", [](Settings& s, const std::string& v) { return number(v, s.gain_db); }},
      {"invert", [](Settings& s,
                    const std::string& v) { return (v == "0" || v == "1") && (s.invert = v == "1", true); }},
      {"filter", set_filter},
      {"reflection",
       [](Settings& s, const std::string& v) {
         auto p = split(v, ':');
         // The reflection comes on top of the delay, so with both at their limit Room reads about
         // 4000 ms back in the air.
         return p.size() == 2 && number(p[0], s.reflection_ms) && number(p[1], s.reflection_db) &&
                s.reflection_ms >= 0 && s.reflection_ms <= 2000;
       }},
      {"noise_db", [](Settings& s, const std::string& v) { return number(v, s.noise_db); }},
      {"drift_ppm",
       [](Settings& s, const std::string& v) {
         return number(v, s.drift_ppm) && s.drift_ppm > -1e4 && s.drift_ppm < 1e4;
       }},
      {"dropout",
       [](Settings& s, const std::string& v) {
         // "10:50" mutes 50 ms every 10 s; a first number of 0 turns dropouts off.
         auto p = split(v, ':');
         return p.size() == 2 && number(p[0], s.dropout_every_s) && number(p[1], s.dropout_ms) &&
                s.dropout_every_s >= 0 && s.dropout_ms >= 0;
       }},
      {"clip_db", [](Settings& s, const std::string& v) { return number(v, s.clip_db); }},
      {"seed", [](Settings& s, const std::string& v) { return whole(v, s.seed); }},
      {"events",
       [](Settings& s, const std::string& v) { return parse_events(v).has_value() && (s.events = v, true); }},
  };
  return table;
}

}  // namespace

// Goes in key order, not the order written, which makes no difference because each setter touches
// its own fields alone. Values before the failing one stay applied.
std::expected<void, std::string> apply(Settings& s, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    auto it = setters().find(key);
    if (it == setters().end()) return std::unexpected("unknown virtual audio setting \"" + key + "\"");
    if (!it->second(s, value))
      return std::unexpected("bad value \"" + value + "\" for virtual audio setting \"" + key + "\"");
  }
  return {};
}

std::expected<std::map<std::string, std::string>, std::string> read_settings_text(std::string_view text) {
  std::map<std::string, std::string> values;
  std::size_t n = 0;
  // Blank lines stay in the split, so n matches the line number in the text.
  for (auto& raw : split(text, '\n')) {
    ++n;
    auto line = trim(raw.substr(0, raw.find('#')));
    if (line.empty()) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos)
      return std::unexpected("line " + std::to_string(n) + " of the virtual audio settings has no \"=\"");
    // A repeated key keeps its last value, and a second "=" belongs to the value.
    values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return values;
}

std::expected<Settings, std::string> settings_from_env() {
  Settings s;
  if (const char* path = std::getenv("KORVANE_VIRTUAL_CONFIG"); path && *path) {
    std::ifstream in(path);
    if (!in) return std::unexpected(std::string("cannot read virtual audio settings \"") + path + "\"");
    std::stringstream text;
    text << in.rdbuf();
    auto values = read_settings_text(text.str());
    if (!values) return std::unexpected(values.error());
    // Qualified because argument-dependent lookup on the std::map argument could otherwise bring
    // in std::apply.
    if (auto r = virt::apply(s, *values); !r) return std::unexpected(r.error());
  }
  std::map<std::string, std::string> env;
  // Looks up known keys alone, so a misspelt variable is ignored, whereas a misspelt key in the
  // file is an error. delay_ms is read from the prefix followed by DELAY_MS.
  for (const auto& [key, setter] : setters()) {
    std::string name = "KORVANE_VIRTUAL_";
    for (char c : key) name += char(std::toupper(static_cast<unsigned char>(c)));
    // An empty variable counts as unset and leaves the file's value.
    if (const char* v = std::getenv(name.c_str()); v && *v) env[key] = v;
  }
  if (auto r = virt::apply(s, env); !r) return std::unexpected(r.error());
  return s;
}

}  // namespace audio::virt
