// Client commands and engine messages: their exact text, round trips through one line, and
// the lines a reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/proto/project_fixture.hpp"

namespace {

using engine::trace::Trace;
using proto::Command;
using proto::ToUi;
namespace c = proto::command;
namespace d = proto::delta;
namespace e = proto::edits;
namespace u = proto::to_ui;

template <class M>
struct Row {
  M value;
  std::string text;  // without its line feed
};

// Each row in the order of the enumeration's variants, so the variant index is the row's.
template <class M>
void expect_texts(const std::vector<Row<M>>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [value, text] = rows[i];
    EXPECT_EQ(value.index(), i) << text;
    EXPECT_EQ(proto::line(value), text + "\n");
    auto back = proto::parse<M>(text + "\n");
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_TRUE(*back == value) << text;
  }
}

template <class M>
void expect_refused(const std::vector<std::pair<std::string, std::string>>& lines) {
  for (const auto& [text, message] : lines) {
    auto m = proto::parse<M>(text);
    ASSERT_FALSE(m) << text;
    EXPECT_NE(m.error().find(message), std::string::npos) << text << "\n  gives: " << m.error();
  }
}

template <class M>
M parsed(const std::string& text) {
  auto m = proto::parse<M>(text);
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error());
  return m ? *m : M{};
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(Commands, TextOfEveryVariant) {
  expect_texts<Command>({
      {c::SetSettings{}, "SetSettings(" + kvn::to_compact(engine::settings::EngineSettings{}).value() + ")"},
      {c::Start{}, "Start"},
      {c::Stop{}, "Stop"},
      {c::FindDelay{}, "FindDelay"},
      {c::CancelFind{}, "CancelFind"},
      {c::AcceptFind{}, "AcceptFind"},
      {c::SetDelay{2.5f}, "SetDelay(2.5)"},
      {c::ClearAccumulated{}, "ClearAccumulated"},
      {c::ResetMeter{}, "ResetMeter"},
      {c::Snap{}, "Snap"},
      {c::Store{"Main L", "FOH 1"}, R"(Store(source:"Main L",name:"FOH 1"))"},
      {c::Discard{}, "Discard"},
      {c::Edit{e::DeleteTrace{7}}, "Edit(DeleteTrace(7))"},
      {c::New{}, "New"},
      {c::Open{"Show A"}, R"(Open("Show A"))"},
      {c::Save{}, "Save"},
      {c::SaveAs{"Show B"}, R"(SaveAs("Show B"))"},
      {c::Rename{"Show A", "Show C"}, R"(Rename(from:"Show A",to:"Show C"))"},
      {c::Delete{"Show C"}, R"(Delete("Show C"))"},
      {c::Import{"Show D", "H4sI"}, R"(Import(name:"Show D",data:"H4sI"))"},
      {c::Export{"Show A"}, R"(Export("Show A"))"},
      {c::AddMicCal{"M1", "20 -1.5\n", false}, R"(AddMicCal(name:"M1",text:"20 -1.5\n",spl:false))"},
      {c::RemoveMicCal{"M1"}, R"(RemoveMicCal("M1"))"},
      {c::Shutdown{}, "Shutdown"},
  });
}

TEST(Commands, SettingsKeepTheirOwnParentheses) {
  engine::settings::EngineSettings s;
  s.host = "ALSA";
  s.device = "ALSA:hw:1";
  s.signal = engine::wire::Signal::Pink;
  const auto text = proto::line(Command{c::SetSettings{s}}).value();
  EXPECT_TRUE(starts_with(text, R"(SetSettings((host:"ALSA",device:"ALSA:hw:1",)")) << text;
  EXPECT_TRUE(ends_with(text, "))\n")) << text;
  // The record's type name may stand before its parenthesis.
  const std::string named = "SetSettings(EngineSettings" + text.substr(std::string("SetSettings(").size());
  EXPECT_EQ(parsed<Command>(named), (Command{c::SetSettings{s}}));
}

TEST(Commands, ReaderTolerance) {
  EXPECT_EQ(parsed<Command>(R"(Rename(to:"B",from:"A"))"), (Command{c::Rename{"A", "B"}}));
  EXPECT_EQ(parsed<Command>(R"(Store(source:"S",name:"N",extra:[1,2]))"), (Command{c::Store{"S", "N"}}));
  EXPECT_EQ(parsed<Command>("SetDelay(3)"), (Command{c::SetDelay{3.0f}}));
  EXPECT_EQ(parsed<Command>("Edit( DeleteTrace( 7 ), ) /* undo */\r\n"),
            (Command{c::Edit{e::DeleteTrace{7}}}));
  EXPECT_EQ(parsed<Command>("Start\n"), Command{c::Start{}});
  const auto nan = parsed<Command>("SetDelay(NaN)");
  ASSERT_TRUE(std::holds_alternative<c::SetDelay>(nan));
  EXPECT_TRUE(std::isnan(std::get<c::SetDelay>(nan).ms));
}

TEST(Commands, RefusedLines) {
  expect_refused<Command>({
      {"Start()", "Non-whitespace trailing characters"},
      {"start", "Unexpected variant named `start` in enum `Command`"},
      {"Start Stop", "Non-whitespace trailing characters"},
      {"Open", "Expected opening `(`"},
      {"Open()", "Expected string"},
      {R"(Open("A")", "Expected closing `)`"},
      {R"(Rename(from:"A"))", "Unexpected missing field named `to` in `Rename`"},
      {R"(Rename(from:"A",from:"B",to:"C"))", "Unexpected duplicate field named `from` in `Rename`"},
      {R"(AddMicCal(name:"M1",text:"20 -1.5"))", "Unexpected missing field named `spl` in `AddMicCal`"},
      {R"(Store(name:"N"))", "Unexpected missing field named `source` in `Store`"},
      {"", "Unexpected end of KVN"},
  });
}

// A calibration file of several lines still travels on one line.
TEST(Commands, TextsWithLineFeedsStayOnOneLine) {
  const Command cal = c::AddMicCal{"M1", "20 -1.5\n1000 0\n20000 2.5\n", true};
  const auto text = proto::line(cal).value();
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_EQ(parsed<Command>(text), cal);
}

TEST(Edits, TextOfEveryVariant) {
  auto strip = engine::design::Source::make("Sub");
  const auto strip_text = kvn::to_compact(strip).value();
  expect_texts<proto::Edit>({
      {e::Source{strip}, "Source(" + strip_text + ")"},
      {e::AddSource{"Sub"}, R"(AddSource("Sub"))"},
      {e::RenameSource{"Sub", "Sub L"}, R"(RenameSource(old:"Sub",new:"Sub L"))"},
      {e::DeleteSource{"Sub"}, R"(DeleteSource("Sub"))"},
      {e::Position{"FOH"}, R"(Position("FOH"))"},
      {e::RenamePosition{"FOH", "FOH 2"}, R"(RenamePosition(old:"FOH",new:"FOH 2"))"},
      {e::DeletePosition{"FOH"}, R"(DeletePosition("FOH"))"},
      {e::Trace{7, proto::trace_set::Visible{false}}, "Trace(id:7,set:Visible(false))"},
      {e::DeleteTrace{7}, "DeleteTrace(7)"},
  });
  EXPECT_TRUE(starts_with(strip_text, R"((name:"Sub",)")) << strip_text;
  expect_texts<proto::TraceSet>({
      {proto::trace_set::Name{"Sub at FOH"}, R"(Name("Sub at FOH"))"},
      {proto::trace_set::Visible{true}, "Visible(true)"},
      {proto::trace_set::Used{false}, "Used(false)"},
      {proto::trace_set::Flipped{true}, "Flipped(true)"},
  });
  EXPECT_EQ(parsed<proto::Edit>(R"(Trace(set:Name("Sub at FOH"),id:7))"),
            (proto::Edit{e::Trace{7, proto::trace_set::Name{"Sub at FOH"}}}));
}

TEST(Edits, RefusedLines) {
  expect_refused<Command>({
      {R"(Edit(RenameSource(old:"A")))", "Unexpected missing field named `new` in `RenameSource`"},
      {R"(Edit(RenamePosition(new:"B")))", "Unexpected missing field named `old` in `RenamePosition`"},
      {"Edit(Trace(id:7))", "Unexpected missing field named `set` in `Trace`"},
      {"Edit(Trace(id:7,id:8,set:Used(true)))", "Unexpected duplicate field named `id` in `Trace`"},
      {R"(Edit(Move("A")))", "Unexpected variant named `Move` in enum `Edit`"},
      {"Edit(Trace(id:7,set:Hidden(true)))", "Unexpected variant named `Hidden` in enum `TraceSet`"},
      {"Edit(DeleteTrace(-1))", "Integer is out of bounds"},
  });
}

// A transfer view and a meter view whose every field differs from its default.
engine::wire::Snapshot snapshot() {
  engine::wire::Snapshot s;
  s.points = {{20.0f, -3.0f, 45.0f, 0.9f}};
  s.accumulating = true;
  s.fill = {0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f};
  s.ir = {-60.0f, 0.0f};
  s.ir_ms = 40.0f;
  s.arrivals = {{1.5f, -6.0f}};
  s.harmonics = {{2, -40.5f}};
  s.frame = 32768;
  s.sample_rate = 48000;
  s.delay_samples = 480;
  s.gate = 0.7f;
  s.found_delay = 480;
  s.found_quality = 12.5f;
  s.frames = 3;
  s.mic_db = -20.0f;
  s.ref_db = -18.5f;
  s.status = "Measuring";
  s.running = true;
  return s;
}
const std::string snapshot_text =
    "(points:[(freq:20.0,mag_db:-3.0,phase_deg:45.0,coherence:0.9)],accumulated:[],accumulating:true,"
    "fill:(0.5,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0),ir:[-60.0,0.0],ir_ms:40.0,arrivals:[(ms:1.5,db:-6.0)],"
    "spectrum:[],harmonics:[(2,-40.5)],frame:32768,sample_rate:48000,delay_samples:480,gate:0.7,"
    "found_delay:Some(480),found_quality:12.5,frames:3,mic_db:-20.0,ref_db:-18.5,status:\"Measuring\","
    "subject:\"\",warning:false,running:true,lost:false)";

engine::wire::MeterSnapshot meter() {
  const float unreached = -std::numeric_limits<float>::infinity();
  engine::wire::MeterSnapshot m;
  m.spl_db = {80.0f, 75.5f, 79.0f};
  m.leq_db = {-120.0f, -120.0f};
  m.max_db = {80.0f, 75.5f, 79.0f, unreached, unreached};
  m.mic_db = -30.0f;
  m.frames = 10;
  m.status = "Metering";
  m.running = true;
  m.sample_rate = 48000;
  m.hop_secs = 0.125f;
  return m;
}
const std::string meter_text =
    "(spectrum:[],spectrum_peak:[],spl_db:(80.0,75.5,79.0),leq_db:(-120.0,-120.0),leq_secs:0,"
    "max_db:(80.0,75.5,79.0,-inf,-inf),mic_db:-30.0,frames:10,clipping:false,status:\"Metering\","
    "warning:false,running:true,lost:false,sample_rate:48000,hop_secs:0.125)";

engine::wire::DeviceGroups inputs() {
  return {{"ALSA", {{"ALSA:hw:0", "Interface 1", 2, {{44100, 2}, {48000, 2}}}}}, {"Brisel", {}}};
}
const std::string inputs_text =
    R"([("ALSA",[(id:"ALSA:hw:0",name:"Interface 1",channels:2,by_rate:[(44100,2),(48000,2)])]),("Brisel",[])])";

const std::string run_text =
    R"((running:true,finding:false,lost:false,status:"Opening input",warning:false,pending:true))";
const std::string empty_project_text = R"((sources:[],traces:[],design:(sources:[]),position:"Position 1"))";

TEST(EngineMessages, TextOfEveryVariant) {
  const proto::Run run{true, false, false, "Opening input", false, true};
  proto::State state;
  state.run = run;
  state.projects = {"Show A", "Recovered/Show B"};
  state.mic_cals = {"M1"};
  expect_texts<ToUi>({
      {u::Hello{{9, 1'765'584'000, 4242}}, "Hello((version:9,exe_mtime:1765584000,pid:4242))"},
      {u::State{}, "State(" + kvn::to_compact(proto::State{}).value() + ")"},
      {u::Delta{0, d::Stopping{}}, "Delta(ack:0,delta:Stopping)"},
      {u::Frames{}, "Frames((transfer:None,meter:None))"},
      {u::Exported{"Show A", "H4sI"}, R"(Exported(name:"Show A",data:Ok("H4sI")))"},
  });
  expect_texts<ToUi>({
      {u::Hello{{9, 0, 1}}, "Hello((version:9,exe_mtime:0,pid:1))"},
      {u::State{state},
       "State((settings:" + kvn::to_compact(engine::settings::EngineSettings{}).value() +
           R"(,inputs:[],outputs:[],run:)" + run_text + ",project:" + empty_project_text +
           R"(,file:(name:"",dirty:false),projects:["Show A","Recovered/Show B"],mic_cals:["M1"])))"},
      {u::Delta{4, d::Edit{e::DeleteTrace{7}}}, "Delta(ack:4,delta:Edit(DeleteTrace(7)))"},
      {u::Frames{{snapshot(), meter()}},
       "Frames((transfer:Some(" + snapshot_text + "),meter:Some(" + meter_text + ")))"},
      {u::Exported{"Gone", std::unexpected("Gone: No such file or directory")},
       R"(Exported(name:"Gone",data:Err("Gone: No such file or directory")))"},
  });
}

TEST(EngineMessages, TextOfEveryDelta) {
  const proto::Run run{true, false, false, "Opening input", false, true};
  auto settings = engine::settings::EngineSettings{};
  settings.spl_response = engine::wire::Response::Slow;
  expect_texts<proto::Delta>({
      {d::Settings{settings}, "Settings(" + kvn::to_compact(settings).value() + ")"},
      {d::Run{run}, "Run(" + run_text + ")"},
      {d::Devices{inputs(), {{"Brisel", {}}}},
       "Devices(inputs:" + inputs_text + R"(,outputs:[("Brisel",[])]))"},
      {d::Edit{e::Position{"FOH"}}, R"(Edit(Position("FOH")))"},
      // Read on its own, outside a message, the trace stays as sent, without display points.
      {d::TraceAdded{fixture::trace(1, "Main", "FOH", true).wire()},
       "TraceAdded(" + kvn::to_compact(fixture::trace(1, "Main", "FOH", true)).value() + ")"},
      {d::Traces{}, "Traces([])"},
      {d::Loaded{}, "Loaded(project:" + empty_project_text + R"(,file:(name:"",dirty:false)))"},
      {d::File{{"Show A", true}}, R"(File((name:"Show A",dirty:true)))"},
      {d::Projects{{"Show A", "Recovered/Show B"}}, R"(Projects(["Show A","Recovered/Show B"]))"},
      {d::MicCals{}, "MicCals([])"},
      {d::Notice{"Pick an input device first"}, R"(Notice("Pick an input device first"))"},
      {d::Stopping{}, "Stopping"},
  });
  // The trace inside keeps its own parentheses and field order, and nothing names it.
  const auto added =
      proto::line(ToUi{u::Delta{0, d::TraceAdded{fixture::trace(1, "Main", "FOH", true)}}}).value();
  EXPECT_TRUE(starts_with(added, R"(Delta(ack:0,delta:TraceAdded((name:"Main at FOH",source:"Main",)"
                                 R"(position:"FOH",fs:48000,n:0,delay_samples:96,gate:0.7,h:[()"))
      << added.substr(0, 200);
  EXPECT_TRUE(ends_with(added,
                        "],ir:[],ir_ms:0.0,arrivals:[],layers:[],cal:[],visible:true,used:true,id:1,"
                        "frame_size:0)))\n"))
      << added.substr(added.size() - 200);
}

// Richer values than the text tables: traces, strips with zones and routes, device lists.
TEST(EngineMessages, RoundTripThroughOneLine) {
  proto::State state;
  state.settings.device = "ALSA:hw:0";
  state.inputs = inputs();
  state.outputs = {{"Brisel", {{"00112233445566778899aabbccddeeff", "Stage box", 8, {{48000, 8}}}}}};
  state.run = {true, true, false, "Searching \"delay\"\n", true, false};
  state.project = fixture::project();
  state.file = {"Show A", true};
  state.projects = {"Show A", "Recovered/Show A"};
  state.mic_cals = {"M1", "Zweites Mikro é"};
  auto flipped = fixture::trace(9, "Sub", "FOH", true, 9);
  flipped.set_flipped(true);
  const std::vector<ToUi> messages = {
      u::State{state},
      u::Delta{3, d::Loaded{fixture::project(), {"", false}}},
      u::Delta{0, d::Traces{fixture::project().traces}},
      u::Delta{12, d::TraceAdded{flipped}},
      u::Delta{1, d::Edit{e::Source{fixture::project().design.sources[0]}}},
      u::Delta{2, d::Edit{e::Trace{3, proto::trace_set::Name{"Kick \U0001F941"}}}},
      u::Delta{4'294'967'295u, d::Devices{inputs(), {}}},
      u::Frames{{snapshot(), std::nullopt}},
      u::Frames{{std::nullopt, meter()}},
  };
  for (const auto& m : messages) {
    const auto text = proto::line(m);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->find('\n'), text->size() - 1);
    auto back = proto::parse<ToUi>(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == m) << text->substr(0, 300);
  }
}

TEST(EngineMessages, ReaderTolerance) {
  EXPECT_EQ(parsed<ToUi>("Frames((transfer:None))"), ToUi{u::Frames{}});
  EXPECT_EQ(parsed<ToUi>("Frames(Frames(meter:None,transfer:None))\r\n"), ToUi{u::Frames{}});
  proto::Project p;
  p.position = "P";
  EXPECT_EQ(
      parsed<ToUi>(R"(Delta(delta:Loaded(file:ProjectFile(name:"A",dirty:false),)"
                   R"(project:Project(sources:[],traces:[],design:Design(sources:[]),position:"P")),ack:2))"),
      (ToUi{u::Delta{2, d::Loaded{p, {"A", false}}}}));
  auto state = "State((extra:[1,(a:2)]," + kvn::to_compact(proto::State{}).value().substr(1) + ")";
  EXPECT_EQ(parsed<ToUi>(state), ToUi{u::State{}});
}

TEST(EngineMessages, RefusedLines) {
  const std::string device = R"((id:"a",name:"b",channels:2,channels:2,by_rate:[]))";
  expect_refused<ToUi>({
      {"Goodbye", "Unexpected variant named `Goodbye` in enum `ToUi`"},
      {"Delta(ack:0,delta:Nothing)", "Unexpected variant named `Nothing` in enum `Delta`"},
      {R"(Delta(ack:0,delta:Run((running:true,finding:false,lost:false,status:"",warning:false))))",
       "Unexpected missing field named `pending` in `Run`"},
      {"Delta(delta:Stopping)", "Unexpected missing field named `ack` in `Delta`"},
      {"Delta(ack:1,ack:2,delta:Stopping)", "Unexpected duplicate field named `ack` in `Delta`"},
      {"Delta(ack:-1,delta:Stopping)", "Integer is out of bounds"},
      {"Delta(ack:4294967296,delta:Stopping)", "Integer is out of bounds"},
      {"Hello((version:9,exe_mtime:0))", "Unexpected missing field named `pid` in `Hello`"},
      {R"(Exported(name:"A",data:Maybe("x")))", "Unexpected variant named `Maybe` in enum `Result`"},
      {R"(Exported(data:Ok("x")))", "Unexpected missing field named `name` in `Exported`"},
      {R"(Delta(ack:0,delta:File((name:""))))", "Unexpected missing field named `dirty` in `ProjectFile`"},
      {"Delta(ack:0,delta:Devices(inputs:[(\"ALSA\",[" + device + "])],outputs:[]))",
       "Unexpected duplicate field named `channels` in `AudioDevice`"},
      {R"(Delta(ack:0,delta:Loaded(project:(sources:[],traces:[],design:(sources:[])),file:(name:"",dirty:false))))",
       "Unexpected missing field named `position` in `Project`"},
      {"Frames((transfer:None,meter:None)) Frames((transfer:None,meter:None))",
       "Non-whitespace trailing characters"},
  });
}

// A client does not trust the traces it receives: a message holding one that a computed trace
// cannot be is unreadable as a whole, wherever the trace stands.
TEST(ReceivedTraces, AMessageWithABadTraceIsUnreadable) {
  struct Fault {
    std::string detail;
    void (*spoil)(Trace&);
  };
  const Fault faults[] = {
      {"239 values and 239 confidences, expected 240",
       [](Trace& t) {
         t.h.pop_back();
         t.confidence.pop_back();
       }},
      {"240 values and 241 confidences, expected 240", [](Trace& t) { t.confidence.push_back(1.0f); }},
      {"sample rate 0", [](Trace& t) { t.fs = 0; }},
      // Bins of an FFT pass the file checks but are no computed trace.
      {"FFT size 512",
       [](Trace& t) {
         t.n = 512;
         t.h.resize(256);
         t.confidence.resize(256);
       }},
      {"layer of 1024 with 1025 samples",
       [](Trace& t) {
         t.layers = {{1024, 1.0f, std::vector<std::int16_t>(1025)}};
       }},
      {"5 layers, expected at most 4",
       [](Trace& t) {
         t.layers.assign(5, {1024, 1.0f, std::vector<std::int16_t>(560)});
       }},
  };
  for (const auto& fault : faults) {
    Trace bad = fixture::trace(5, "Main", "FOH", true);
    fault.spoil(bad);
    proto::Project project = fixture::project();
    project.traces.insert(project.traces.begin() + 1, bad);
    proto::State state;
    state.project = project;
    const std::vector<ToUi> carriers = {
        u::State{state},
        u::Delta{1, d::TraceAdded{bad}},
        u::Delta{0, d::Traces{project.traces}},
        u::Delta{2, d::Loaded{project, {}}},
    };
    for (const auto& m : carriers) {
      const auto text = proto::line(m);
      ASSERT_TRUE(text) << text.error();
      auto back = proto::parse<ToUi>(*text);
      ASSERT_FALSE(back) << fault.detail << ": " << text->substr(0, 40);
      EXPECT_NE(back.error().find("trace \"Main at FOH\": " + fault.detail), std::string::npos)
          << back.error();
    }
  }
}

// The text carries no display points: every trace read gets them rebuilt from its values.
TEST(ReceivedTraces, DisplayPointsAreRebuilt) {
  const Trace full = fixture::trace(1, "Main", "FOH", true);
  ASSERT_EQ(full.points.size(), 240u);
  const Trace sent = full.wire();
  ASSERT_TRUE(sent.points.empty());
  proto::State state;
  state.project.traces = {sent, sent};
  const std::vector<ToUi> carriers = {
      u::State{state},
      u::Delta{0, d::TraceAdded{sent}},
      u::Delta{0, d::Traces{{sent}}},
      u::Delta{0, d::Loaded{state.project, {}}},
  };
  for (const auto& m : carriers) {
    const auto back = parsed<ToUi>(proto::line(m).value());
    std::vector<Trace> got;
    if (auto* s = std::get_if<u::State>(&back)) got = s->state.project.traces;
    if (auto* delta = std::get_if<u::Delta>(&back)) {
      if (auto* a = std::get_if<d::TraceAdded>(&delta->delta)) got = {a->trace};
      if (auto* t = std::get_if<d::Traces>(&delta->delta)) got = t->traces;
      if (auto* l = std::get_if<d::Loaded>(&delta->delta)) got = l->project.traces;
    }
    ASSERT_FALSE(got.empty());
    for (const auto& t : got) EXPECT_TRUE(t.points == full.points);
  }
}

}  // namespace
