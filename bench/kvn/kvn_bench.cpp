// Writing and reading a measurement-sized record as object-notation text, side by side with
// nlohmann-json doing the same with the same data (the ratio printed at the end, from the
// fastest of repeated runs), and the impulse-response sample lists that dominate project files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/kvn/kvn.hpp"

namespace bk {

enum class Curve { Flat, LivePa };
// The tag argument carries only a type, so argument-dependent lookup can find this overload in the
// namespace of Curve. Keep it beside the enum. The names given here are the same strings as in the
// nlohmann-json mapping below, so both formats carry the same words.
constexpr auto kvn_enum(kvn::tag<Curve>) {
  return kvn::enumeration<Curve>("Curve").variant(Curve::Flat, "Flat").variant(Curve::LivePa, "LivePa");
}
// With this macro a string that matches no entry reads as the first pair, here Flat, and raises no
// error.
NLOHMANN_JSON_SERIALIZE_ENUM(Curve, {{Curve::Flat, "Flat"}, {Curve::LivePa, "LivePa"}})

struct Point {
  // Kept an aggregate because sample_trace fills it by position: frequency, magnitude, phase,
  // coherence. Reordering the members would silently put values in the wrong fields.
  float freq{}, mag_db{}, phase_deg{}, coherence{};
};
inline auto kvn_record(kvn::tag<Point>) {
  return kvn::record("Point", kvn::field("freq", &Point::freq), kvn::field("mag_db", &Point::mag_db),
                     kvn::field("phase_deg", &Point::phase_deg), kvn::field("coherence", &Point::coherence));
}
// The macro uses the member names as keys, so they have to equal the strings in kvn_record for
// both texts to hold the same fields. Its reader throws when a key is absent.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Point, freq, mag_db, phase_deg, coherence)

struct Arrival {
  float ms{}, db{};
};
inline auto kvn_record(kvn::tag<Arrival>) {
  return kvn::record("Arrival", kvn::field("ms", &Arrival::ms), kvn::field("db", &Arrival::db));
}
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Arrival, ms, db)

struct Setup {
  float cycles{}, coherence_threshold{}, average_secs{};
  // This optional is why Setup has hand-written nlohmann-json functions instead of the macro used
  // for Point and Arrival.
  std::optional<Curve> target;
  float bass_db{};
};
inline auto kvn_record(kvn::tag<Setup>) {
  return kvn::record("Setup", kvn::field("cycles", &Setup::cycles),
                     kvn::field("coherence_threshold", &Setup::coherence_threshold),
                     kvn::field("average_secs", &Setup::average_secs), kvn::field("target", &Setup::target),
                     kvn::field("bass_db", &Setup::bass_db));
}

// A field added here also has to go into kvn_record, to_json, from_json and sample_trace;
// otherwise the two libraries no longer do the same work and their ratio loses its meaning.
struct Trace {
  std::string name, source, position;
  float fs{};
  std::uint32_t n{};
  float delay_samples{};
  std::optional<float> gate;
  std::vector<Point> points;
  std::vector<Arrival> arrivals;
  Setup setup;
  bool visible{}, used{};
  std::uint64_t id{};
  std::optional<std::string> note;
};
inline auto kvn_record(kvn::tag<Trace>) {
  return kvn::record("Trace", kvn::field("name", &Trace::name), kvn::field("source", &Trace::source),
                     kvn::field("position", &Trace::position), kvn::field("fs", &Trace::fs),
                     kvn::field("n", &Trace::n), kvn::field("delay_samples", &Trace::delay_samples),
                     kvn::field("gate", &Trace::gate), kvn::field("points", &Trace::points),
                     kvn::field("arrivals", &Trace::arrivals), kvn::field("setup", &Trace::setup),
                     kvn::field("visible", &Trace::visible), kvn::field("used", &Trace::used),
                     kvn::field("id", &Trace::id), kvn::field("note", &Trace::note));
}

// nlohmann-json has no std::optional support of its own: null for none.
template <class T>
void put(nlohmann::json& j, const char* key, const std::optional<T>& v) {
  // Both arms are spelled as json because the conditional operator needs one common type. The key
  // is written even for an empty optional, which take relies on.
  j[key] = v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}
template <class T>
void take(const nlohmann::json& j, const char* key, std::optional<T>& v) {
  // A missing key throws here; only a key present with null means none.
  const auto& x = j.at(key);
  if (x.is_null())
    v.reset();
  else
    v = x.get<T>();
}

void to_json(nlohmann::json& j, const Setup& s) {
  // A braced list made up of pairs that start with a string becomes a json object. The assignment
  // replaces whatever j held, so it has to come before the keys added one by one below.
  j = {
      {"cycles", s.cycles}, {"coherence_threshold", s.coherence_threshold}, {"average_secs", s.average_secs}};
  put(j, "target", s.target);
  j["bass_db"] = s.bass_db;
}
void from_json(const nlohmann::json& j, Setup& s) {
  j.at("cycles").get_to(s.cycles);
  j.at("coherence_threshold").get_to(s.coherence_threshold);
  j.at("average_secs").get_to(s.average_secs);
  take(j, "target", s.target);
  j.at("bass_db").get_to(s.bass_db);
}
void to_json(nlohmann::json& j, const Trace& t) {
  j = {{"name", t.name}, {"source", t.source}, {"position", t.position},
       {"fs", t.fs},     {"n", t.n},           {"delay_samples", t.delay_samples}};
  put(j, "gate", t.gate);
  // Converts the whole vector element by element through the functions the macro generated for
  // Point.
  j["points"] = t.points;
  j["arrivals"] = t.arrivals;
  j["setup"] = t.setup;
  j["visible"] = t.visible;
  j["used"] = t.used;
  j["id"] = t.id;
  put(j, "note", t.note);
}
void from_json(const nlohmann::json& j, Trace& t) {
  j.at("name").get_to(t.name);
  j.at("source").get_to(t.source);
  j.at("position").get_to(t.position);
  j.at("fs").get_to(t.fs);
  j.at("n").get_to(t.n);
  j.at("delay_samples").get_to(t.delay_samples);
  take(j, "gate", t.gate);
  j.at("points").get_to(t.points);
  j.at("arrivals").get_to(t.arrivals);
  j.at("setup").get_to(t.setup);
  j.at("visible").get_to(t.visible);
  j.at("used").get_to(t.used);
  j.at("id").get_to(t.id);
  take(j, "note", t.note);
}

Trace sample_trace() {
  Trace t;
  // The quotes inside the name make both writers escape and both readers unescape.
  t.name = "FOH L \"main\" 1";
  t.source = "Main L";
  t.position = "FOH";
  t.fs = 48000.0f;
  t.n = 65536;
  t.delay_samples = 412.5f;
  // Both top-level optionals and the setup's target are given values, so the benchmarks time the
  // path with a value rather than the null one.
  t.gate = 120.0f;
  for (int i = 0; i < 240; ++i) {
    // Logarithmic spacing over three decades: i = 0 gives 20 * 1000^0 = 20 Hz and i = 239 gives 20
    // * 1000^1 = 20000 Hz.
    float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 239.0f);
    t.points.push_back({f, -6.0f + 3.0f * std::sin(f * 0.001f), 180.0f * std::cos(f * 0.0003f),
                        0.5f + 0.5f * std::cos(static_cast<float>(i))});
  }
  t.arrivals = {{0.0f, 0.0f}, {3.1f, -12.0f}, {7.4f, -19.0f}};
  t.setup = {8.0f, 0.7f, 3.0f, Curve::LivePa, 6.0f};
  t.visible = true;
  t.used = true;
  // Needs more than 32 bits, so it exercises the full 64-bit integer path.
  t.id = 1765584000123;
  t.note = "warm room, doors open";
  return t;
}

const Trace& trace() {
  // Built once on the first call and then shared, so the four record benchmarks work from
  // identical data.
  static const Trace t = sample_trace();
  return t;
}

void KvnWrite(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = kvn::to_compact(trace());
    // The record never changes, so the size from the last pass holds for all of them and can be
    // multiplied by the iteration count after the loop.
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void KvnRead(benchmark::State& state) {
  // Made before the loop, so only reading is timed.
  const std::string text = *kvn::to_compact(trace());
  for (auto _ : state) {
    auto value = kvn::from_text<Trace>(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void JsonWrite(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Building the json tree from the struct is timed along with the dump, since a caller starting
    // from a Trace pays for both.
    std::string text = nlohmann::json(trace()).dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void JsonRead(benchmark::State& state) {
  const std::string text = nlohmann::json(trace()).dump();
  for (auto _ : state) {
    // Likewise covers both steps, parsing to a tree and converting the tree to a Trace, to match
    // the kvn reader, which yields a Trace directly.
    auto value = nlohmann::json::parse(text).get<Trace>();
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

// An impulse response as a trace keeps it: 16432 16-bit samples of a decaying arrival over a
// noise floor a few steps high.
const std::vector<std::int16_t>& samples() {
  static const std::vector<std::int16_t> s = [] {
    std::vector<std::int16_t> v(16432);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run.
      noise = noise * 1664525u + 1013904223u;
      // The envelope falls by a factor of e every 300 samples: about 12054 at i = 300 and 1.5 at i
      // = 3000, after which the noise dominates.
      const double arrival = 32767.0 * std::exp(-double(i) / 300.0) * std::cos(double(i) * 0.3);
      // The top three bits give 0 to 7, so the noise adds -4 to 3. At i = 0 they are 1, giving
      // 32767 + 1 - 4 = 32764, which still fits 16 bits. Another seed or a larger peak needs this
      // checked again, as an out-of-range conversion is undefined. Most of the list is therefore
      // one-digit numbers, which sets the text size.
      v[i] = static_cast<std::int16_t>(arrival + double(noise >> 29) - 4.0);
    }
    return v;
  }();
  return s;
}

void KvnWriteSamples(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = kvn::to_compact(samples());
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // Counts samples rather than bytes, so the console shows a rate per sample.
  state.SetItemsProcessed(static_cast<std::int64_t>(samples().size() * state.iterations()));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void KvnReadSamples(benchmark::State& state) {
  const std::string text = *kvn::to_compact(samples());
  for (auto _ : state) {
    auto value = kvn::from_text<std::vector<std::int16_t>>(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(samples().size() * state.iterations()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

// Summary::print finds the first four by function name, "Kvn" or "Json" followed by "Write" or
// "Read", so renaming one drops its row. The sample benchmarks have no json counterpart and appear
// only in the console report.
BENCHMARK(KvnWrite);
BENCHMARK(JsonWrite);
BENCHMARK(KvnRead);
BENCHMARK(JsonRead);
BENCHMARK(KvnWriteSamples);
BENCHMARK(KvnReadSamples);

// Keeps each benchmark's documents per second and MB/s for the summary.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class still prints the normal console lines; the loop below only collects.
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Skips aggregates such as mean and median, failed runs, and times that would divide by
      // zero.
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.real_accumulated_time <= 0) continue;
      // The accumulated time covers all iterations of the run, so 1000 iterations in 0.5 s make
      // 2000 documents per second.
      double docs = static_cast<double>(run.iterations) / run.real_accumulated_time;
      // The name has to match the counter the benchmarks set; without it the MB/s column shows 0
      // while the ratio still works.
      auto it = run.counters.find("text_bytes");
      double bytes = it == run.counters.end() ? 0.0 : it->second.value;
      // Of repeated runs the fastest stands for each, as the minimum time does.
      auto& rate = rates_[run.run_name.function_name];
      // A new entry starts at 0 documents, so the first valid run always fills it. 2000 documents
      // per second of 20000 bytes become 40 MB/s, with a megabyte of 10^6 bytes.
      if (docs > rate.docs) rate = {docs, docs * bytes / 1e6};
    }
  }
  void print() const {
    std::printf("\n%-10s %14s %14s %10s\n", "", "kvn MB/s", "json MB/s", "kvn/json");
    for (const char* op : {"Write", "Read"}) {
      auto k = rates_.find(std::string("Kvn") + op);
      auto j = rates_.find(std::string("Json") + op);
      // A benchmark filter on the command line can leave out one side; that row is then skipped.
      if (k == rates_.end() || j == rates_.end()) continue;
      // The ratio compares records per second, since the two texts differ in size.
      std::printf("%-10s %14.1f %14.1f %9.2fx\n", op, k->second.mb, j->second.mb,
                  k->second.docs / j->second.docs);
    }
  }

 private:
  struct Rate {
    double docs = 0, mb = 0;
  };
  // Lives across ReportRuns calls, because the library reports benchmarks in separate calls and
  // print needs both sides.
  std::map<std::string, Rate> rates_;
};

}  // namespace bk

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so anything left over is a mistake and ends the
  // program before a run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bk::Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  // Has to follow the run, which fills the rates through ReportRuns.
  summary.print();
  benchmark::Shutdown();
  return 0;
}
