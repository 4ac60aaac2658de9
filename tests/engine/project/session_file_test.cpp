// The project file: its exact gzip form, what the readers accept, how they complete traces,
// and every way a file fails to read.
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "src/engine/trace/gzip_writer.hpp"
#include "src/engine/trace/inflate_pieces.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/engine/trace/session.hpp"
#include "src/kvn/budget.hpp"
#include "tests/engine/project/fixture.hpp"
#include "tests/support/allocations.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace project_test;
using engine::eqfit::Curve;
using engine::trace::Session;
using engine::trace::Setup;
using engine::trace::Trace;

std::string inner_text(const Bytes& file) {
  auto text = engine::trace::project_text(file);
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

Bytes encoded(const Session& s) {
  auto bytes = engine::trace::encode_project(s);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes.value_or(Bytes{});
}

std::expected<Session, std::string> decode(std::string_view text) {
  return Session::try_decode(bytes_of(text));
}

// Raw deflate of `data` ending on a byte boundary with no reference to anything before it
// (`last` closes the stream instead), so such pieces may be repeated back to back.
Bytes deflated(std::string_view data, bool last) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
  out.resize(static_cast<std::size_t>(z.next_out - out.data()));
  deflateEnd(&z);
  return out;
}

// A gzip member of `head`, `count` bytes of `fill` repeated, then `tail`: one compressed
// mebibyte of `fill` repeated, so hundreds of megabytes cost well under a megabyte. The
// trailer states `stated` as the length when given.
Bytes gzip_of(std::string_view head, std::string_view fill, std::size_t count, std::string_view tail,
              std::optional<std::uint32_t> stated = std::nullopt) {
  std::string chunk;
  for (std::size_t i = 0; i < (std::size_t{1} << 20) / fill.size(); ++i) chunk += fill;
  const std::string rest = chunk.substr(0, count % chunk.size());
  auto crc_of = [](std::string_view d) {
    return crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size()));
  };
  Bytes out = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xff};
  auto append = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  append(deflated(head, false));
  uLong crc = crc_of(head);
  const Bytes piece = deflated(chunk, false);
  const uLong chunk_crc = crc_of(chunk);
  for (std::size_t i = 0; i < count / chunk.size(); ++i) {
    append(piece);
    crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(chunk.size()));
  }
  append(deflated(rest, false));
  crc = crc32_combine(crc, crc_of(rest), static_cast<z_off_t>(rest.size()));
  append(deflated(tail, true));
  crc = crc32_combine(crc, crc_of(tail), static_cast<z_off_t>(tail.size()));
  const std::uint64_t size = stated.value_or(head.size() + count + tail.size());
  for (std::uint64_t v : {std::uint64_t(crc), size})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// The whole first gzip member by zlib, which the writer does not use.
std::string zlib_inflated(const Bytes& file) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  std::string out(le32(file, file.size() - 4), '\0');
  z.next_in = const_cast<Bytef*>(file.data());
  z.avail_in = static_cast<uInt>(file.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

TEST(ProjectFile, WrittenFormHasTheFixedHeaderTrailerAndNoTypeNames) {
  const Session s = small_session();
  const Bytes file = encoded(s);
  ASSERT_GE(file.size(), 18u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 10),
            (Bytes{0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xff}));
  const std::string text = inner_text(file);
  EXPECT_EQ(le32(file, file.size() - 4), text.size());
  EXPECT_EQ(le32(file, file.size() - 8),
            crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  EXPECT_TRUE(text.starts_with("(sources:[\"Main\",\"Sub\"],traces:[(name:\"Sum\",")) << text.substr(0, 80);
  EXPECT_TRUE(
      text.ends_with(",position:\"FOH\",setup:(cycles:8.0,coherence_threshold:0.7,average_secs:3.0,target:"
                     "None,bass_db:6.0))"))
      << text.substr(text.size() - 120);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Any gzip reader takes the file: zlib's inflater gives the same text.
  EXPECT_EQ(zlib_inflated(file), text);

  auto back = Session::try_decode(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(ProjectFile, LargeTextsAreOneStandardMemberEveryReaderTakes) {
  // 1.2 MB, several blocks: an incompressible 20 KiB run repeated. Only blocks primed with
  // the text before them find the repeats, so the member stays near one run's size.
  std::mt19937 rng(5);
  std::string run(20 << 10, '\0');
  for (char& c : run) c = static_cast<char>('a' + rng() % 26);
  std::string text;
  for (int i = 0; i < 60; ++i) text += run;
  text += "(end)";
  auto file = engine::trace::gzip(text);
  ASSERT_TRUE(file) << file.error();
  EXPECT_LT(file->size(), std::size_t{40} << 10);
  EXPECT_EQ(le32(*file, file->size() - 4), text.size());
  EXPECT_EQ(le32(*file, file->size() - 8),
            crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));

  // zlib: one member, ending exactly where the file does.
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  std::string out(text.size() + 1, '\0');
  z.next_in = file->data();
  z.avail_in = static_cast<uInt>(file->size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  EXPECT_TRUE(out == text) << "zlib read " << out.size() << " bytes";

  // gunzip, which checks the CRC and the length itself.
  test_support::TempFolder dir("korvane-gzip");
  const auto packed = dir.path / "p.gz";
  std::ofstream(packed, std::ios::binary).write(reinterpret_cast<const char*>(file->data()),
                                                static_cast<std::streamsize>(file->size()));
  const std::string command = "gunzip -c '" + packed.string() + "' > '" + (dir.path / "p").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream unpacked(dir.path / "p", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(unpacked), {}) == text);

  auto own = engine::trace::project_text(*file);
  ASSERT_TRUE(own) << own.error();
  EXPECT_TRUE(*own == text);
}

TEST(ProjectFile, MadeWhileTheTextIsWrittenItIsTheMemberOfTheWholeText) {
  // Traces over several blocks: the member made while they are written is byte for byte the
  // member of the finished text, however the text arrives in pieces.
  const Session s = demo::show(12);
  const std::string text = *kvn::to_compact(s);
  ASSERT_GT(text.size(), std::size_t{3} << 18);  // three blocks and more
  const auto whole = engine::trace::gzip(text);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(encoded(s), *whole);
  engine::trace::GzipWriter odd(3);
  for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 7 % 100003 + 1)
    odd.append(std::string_view(text).substr(at, step));
  EXPECT_EQ(odd.finish(), *whole);
  EXPECT_TRUE(zlib_inflated(*whole) == text);
  // A text of less than one block, and none at all.
  for (const std::string_view small : {std::string_view("(sources:[])"), std::string_view()}) {
    const auto member = engine::trace::gzip(small);
    ASSERT_TRUE(member) << member.error();
    EXPECT_EQ(zlib_inflated(*member), small);
  }
}

TEST(ProjectFile, NameAndDirtyAreWrittenOnlyWhenSet) {
  struct Case {
    std::string name;
    bool dirty;
    std::string tail;
  };
  const Case cases[] = {
      {"", false, "bass_db:6.0))"},
      {"", true, "bass_db:6.0),dirty:true)"},
      {"Rehearsal", false, "bass_db:6.0),name:\"Rehearsal\")"},
      {"Rehearsal", true, "bass_db:6.0),name:\"Rehearsal\",dirty:true)"},
  };
  for (const Case& c : cases) {
    Session s;
    s.name = c.name;
    s.dirty = c.dirty;
    const Bytes file = encoded(s);
    EXPECT_TRUE(inner_text(file).ends_with(c.tail)) << inner_text(file);
    auto back = Session::try_decode(file);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
  }
}

TEST(ProjectFile, ReadersTakePlainTextTypeNamesAnyOrderAndUnknownFields) {
  const Session s = small_session();
  const std::string text = inner_text(encoded(s));
  const std::size_t setup = text.find("setup:(");
  ASSERT_NE(setup, std::string::npos);
  const std::string setup_fields = text.substr(setup + 7, text.size() - 1 - (setup + 7) - 1);
  const std::string forms[] = {
      text,
      "Session" + text.substr(0, setup) + "setup:Setup(" + text.substr(setup + 7),
      // the setup first, with a field of a later version, and an unknown session field
      "(setup:(later:[1,2]," + setup_fields + "),later:Some(\"x\")," + text.substr(1, setup - 2) + ")",
      " // a comment\n" + text + "\n/* end */ ",
  };
  for (const std::string& form : forms) {
    auto back = decode(form);
    ASSERT_TRUE(back) << back.error() << "\n" << form.substr(0, 200);
    EXPECT_EQ(*back, s);
  }
}

TEST(ProjectFile, MissingFieldsTakeTheirDefaults) {
  auto empty = decode("()");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->sources.empty());
  EXPECT_TRUE(empty->traces.empty());
  EXPECT_TRUE(empty->design.sources.empty());
  EXPECT_EQ(empty->position, "");
  EXPECT_EQ(empty->setup, (engine::trace::Setup{0.0f, 0.7f, 3.0f, Curve::LivePa, 6.0f}));
  EXPECT_EQ(empty->name, "");
  EXPECT_FALSE(empty->dirty);

  auto bass = decode("(setup:(bass_db:9.0))");
  ASSERT_TRUE(bass) << bass.error();
  EXPECT_EQ(bass->setup, (engine::trace::Setup{0.0f, 0.7f, 3.0f, Curve::LivePa, 9.0f}));
  auto no_target = decode("(setup:(target:None))");
  ASSERT_TRUE(no_target) << no_target.error();
  EXPECT_EQ(no_target->setup.target, std::nullopt);
}

TEST(ProjectFile, TracesAreCompletedAndTheirSourcesAdded) {
  Session s;
  s.sources = {"Left"};
  s.traces.push_back(Trace::make("Sub trace", 48000, 0, ramp(), 0));
  s.traces.back().source = "Sub";
  s.traces.push_back(Trace::make("Main", 48000, 0, ramp(2), 0));
  s.traces.back().source = "";
  s.traces.back().points.clear();
  auto text = kvn::to_compact(s);
  ASSERT_TRUE(text);
  auto back = decode(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->sources, (std::vector<std::string>{"Left", "Sub", "Main"}));
  EXPECT_EQ(back->traces[1].source, "Main");
  EXPECT_EQ(back->traces[1].points, Trace::make("Main", 48000, 0, ramp(2), 0).points);
}

TEST(ProjectFile, TraceWithFftBinsIsReadAsGridValues) {
  // A trace of an older file: 512 bins of a 1024-point FFT, with everything a user may set.
  const auto layer = spectrum(1024, 48000, {.delay_ms = 1.0f});
  Trace old;
  old.name = "Old";
  old.source = "Fill";
  old.position = "Row 5";
  old.fs = 48000;
  old.n = 1024;
  old.delay_samples = 7;
  old.gate = 0.5f;
  for (const auto& b : layer.bins) {
    old.h.emplace_back(b.h.real(), b.h.imag());
    old.confidence.push_back(b.c);
  }
  old.cal = std::vector<float>(240, 1.0f);
  old.visible = false;
  old.used = false;
  old.id = 9;
  old.frame_size = 4096;
  old.flipped = true;
  Trace grid = Trace::make("Grid", 48000, 0, ramp(), 0);
  grid.layers = {{1024, 1e-4f, std::vector<std::int16_t>(560, 3)}};
  Session s;
  s.sources = {"Fill", "Grid"};
  s.traces = {old, grid};

  auto back = Session::try_decode(encoded(s));
  ASSERT_TRUE(back) << back.error();
  const Trace& got = back->traces[0];
  const Trace expected = Trace::from_layers("Old", 48000, 7, std::span(&layer, 1), {}, 0.5f);
  EXPECT_EQ(got.n, 0u);
  EXPECT_EQ(got.h, expected.h);
  EXPECT_EQ(got.confidence, expected.confidence);
  EXPECT_EQ(got.layers, expected.layers);
  EXPECT_EQ(got.ir, expected.ir);
  EXPECT_EQ(got.ir_ms, expected.ir_ms);
  EXPECT_EQ(got.arrivals, expected.arrivals);
  EXPECT_FALSE(got.arrivals.empty());
  EXPECT_EQ(got.points.size(), 240u);
  EXPECT_EQ(std::tie(got.name, got.source, got.position, got.fs, got.delay_samples, got.gate, got.cal),
            std::tie(old.name, old.source, old.position, old.fs, old.delay_samples, old.gate, old.cal));
  EXPECT_EQ(std::tie(got.visible, got.used, got.id, got.frame_size, got.flipped),
            std::tie(old.visible, old.used, old.id, old.frame_size, old.flipped));
  // A grid trace keeps its layers as stored.
  EXPECT_EQ(back->traces[1].layers, grid.layers);
  EXPECT_EQ(back->traces[1].h, grid.h);
}

TEST(ProjectFile, FailuresGiveTheirTexts) {
  Session three;
  for (const char* name : {"A", "B", "C"}) three.traces.push_back(Trace::make(name, 48000, 0, ramp(), 0));
  three.traces[1].fs = 0;
  three.traces[2].fs = 0;
  const Bytes good = encoded(Session{});
  Bytes bad_crc = good;
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  const Bytes cut(good.begin(), good.end() - 5);

  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;  // exact text
  };
  const Case cases[] = {
      {"empty", {}, kvn::from_text<Session>("").error()},
      {"one gzip byte", {0x1f}, kvn::from_text<Session>("\x1f").error()},
      {"gzip magic alone", {0x1f, 0x8b}, "gzip: unexpected end of stream"},
      {"damaged checksum", bad_crc, "gzip: incorrect data check"},
      {"cut short", cut, "gzip: unexpected end of stream"},
      {"not UTF-8 inside gzip", gzip_of("(position:\"", "\xff", 1, "\")"),
       "gzip: stream did not contain valid UTF-8"},
      {"plain, not UTF-8", bytes_of("(position:\"\xff\")"),
       "invalid utf-8 sequence of 1 bytes from index 11"},
      {"plain, cut inside a character", bytes_of("(position:\"\xc3"),
       "incomplete utf-8 byte sequence from index 11"},
      {"field twice", bytes_of("(sources:[],sources:[])"),
       kvn::from_text<Session>("(sources:[],sources:[])").error()},
      {"trailing text", bytes_of("() x"), kvn::from_text<Session>("() x").error()},
      {"second trace fails", encoded(three), "trace \"B\": sample rate 0"},
  };
  for (const Case& c : cases) {
    auto got = Session::try_decode(c.bytes);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
  // The reader's texts carry the place of the fault.
  EXPECT_TRUE(kvn::from_text<Session>("(sources:[],sources:[])").error().starts_with("1:"));
}

// A gzip member of `text` as zlib makes it at `level`, in one stream with no flushes.
Bytes zlib_gzip(std::string_view text, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(text.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(static_cast<std::size_t>(z.next_out - out.data()));
  deflateEnd(&z);
  return out;
}

// Members inflated a piece at a time give their text, every piece final when it is reported;
// members of any other kind, or damaged, are left to the ordinary inflater.
TEST(ProjectFile, MembersInflatedInPiecesGiveTheirText) {
  const std::string text = *kvn::to_compact(demo::show(12));
  // A flush's mark standing in stored text: a mark inside a block. Each costs inflating again,
  // so a few are passed over and many leave the member to the ordinary inflater.
  const auto marked = [](std::size_t marks) {
    std::string t(300 << 10, 'a');
    for (std::size_t i = 0; i < marks; ++i) t.replace(1000 + i * (t.size() / marks), 4, std::string("\0\0\xff\xff", 4));
    return t;
  };
  const std::string few_marks = marked(3), many_marks = marked(8);
  const Bytes writers = encoded(demo::show(12));
  Bytes bad_crc = writers;
  bad_crc[bad_crc.size() - 7] ^= 1;
  Bytes trailing = writers;
  trailing.push_back(0);
  Bytes named = zlib_gzip(text, 1);
  named[3] = 0x08;  // FNAME: a header of another length

  struct Case {
    const char* what;
    Bytes member;
    std::string_view text;
    bool whole;
  };
  const Case cases[] = {
      {"the writer's blocks", writers, text, true},
      {"one stream", zlib_gzip(text, 9), text, true},
      {"flush marks in stored text", zlib_gzip(few_marks, 0), few_marks, true},
      {"many flush marks in stored text", zlib_gzip(many_marks, 0), many_marks, false},
      {"pieces not primed", gzip_of("(", " ", 700 << 10, ")"), "", true},
      {"damaged checksum", bad_crc, text, false},
      {"bytes after the member", trailing, text, false},
      {"a header with a name", named, text, false},
  };
  for (const Case& c : cases) {
    const std::string expected = c.text.empty() ? zlib_inflated(c.member) : std::string(c.text);
    std::string out(expected.size(), '\0');
    std::vector<std::size_t> arrived{0};
    const bool whole = engine::trace::inflate_in_pieces(c.member, out, [&](std::size_t n) {
      ASSERT_GE(n, arrived.back()) << c.what;
      const std::size_t from = arrived.back();
      EXPECT_EQ(std::string_view(out).substr(from, n - from), std::string_view(expected).substr(from, n - from))
          << c.what;
      arrived.push_back(n);
    });
    ASSERT_EQ(whole, c.whole) << c.what;
    if (!whole) continue;
    EXPECT_TRUE(out == expected) << c.what;
    EXPECT_EQ(arrived.back(), expected.size()) << c.what;
  }
  // Room for one byte more or less than the member holds.
  for (std::size_t size : {text.size() - 1, text.size() + 1}) {
    std::string out(size, '\0');
    EXPECT_FALSE(engine::trace::inflate_in_pieces(writers, out, [](std::size_t) {})) << size;
  }
  EXPECT_GT(std::count(writers.begin(), writers.end(), 0xff), 0);
}

// A project read while it inflates is the project read from its whole text: the same session
// with the same views, or the same error.
TEST(ProjectFile, ReadWhileInflatingItIsTheProjectOfTheWholeText) {
  const Session show = demo::show(12);
  const std::string good = *kvn::to_compact(show);
  Session unreadable = show;
  unreadable.traces[9].fs = 0;
  Session older = show;
  {
    const auto layer = spectrum(1024, 48000, {.delay_ms = 1.0f});
    Trace& old = older.traces[8];
    old.n = 1024;
    old.layers.clear();
    old.h.clear();
    old.confidence.clear();
    for (const auto& b : layer.bins) {
      old.h.emplace_back(b.h.real(), b.h.imag());
      old.confidence.push_back(b.c);
    }
  }
  const std::size_t late = good.find("samples", good.size() * 3 / 4);
  ASSERT_NE(late, std::string::npos);
  std::string damaged = good;
  damaged.replace(good.find("ir:[", good.size() * 3 / 4) + 4, 0, "x");

  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"as written", good},
      {"a trace that fails its checks", *kvn::to_compact(unreadable)},
      {"a trace of FFT bins", *kvn::to_compact(older)},
      {"a damaged sample list", damaged},
      {"fields before the traces", "(position:\"P\"," + good.substr(1)},
      {"an extension", "#![enable(implicit_some)] " + good},
      {"a comment between traces",
       std::string(good).insert(good.find(",(name:", good.size() / 2) + 1, "/* x */")},
  };
  for (const Case& c : cases) {
    const auto member = engine::trace::gzip(c.text);
    ASSERT_TRUE(member) << c.what;
    ASSERT_GT(member->size(), std::size_t{4} << 10) << c.what;
    const auto inflating = Session::try_decode(*member);
    const auto whole = Session::try_decode(bytes_of(c.text));
    ASSERT_EQ(inflating.has_value(), whole.has_value()) << c.what;
    if (inflating) {
      EXPECT_TRUE(*inflating == *whole) << c.what;
    } else {
      EXPECT_EQ(inflating.error(), whole.error()) << c.what;
    }
  }
  EXPECT_TRUE(*Session::try_decode(encoded(show)) == *Session::try_decode(bytes_of(good)));
}

TEST(ProjectFile, TryReadGivesTheSystemTextWithoutThePath) {
  const auto missing = std::filesystem::temp_directory_path() / "korvane-no-such-folder" / "x.kvproject";
  auto got = Session::try_read(missing);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Decompressed text is limited (to 512 MiB in the engine; here 1 MiB), however small the
// file: exactly the limit of a valid session reads, one byte more does not, and a cut inside a
// character reports the character.
TEST(ProjectFile, InflateCap) {
  EXPECT_EQ(engine::trace::max_inflated, std::size_t{512} << 20);
  constexpr std::size_t cap = std::size_t{1} << 20;
  auto at_cap = Session::try_decode(gzip_of("()", " ", cap - 2, ""), cap);
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(*at_cap, Session{});

  const Bytes over = gzip_of("", std::string_view("\0", 1), cap + 1, "");
  EXPECT_LT(over.size(), std::size_t{64} << 10);
  auto past = Session::try_decode(over, cap);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "gzip: inflates past 1 MB");

  auto cut = Session::try_decode(gzip_of("", std::string_view("\0", 1), cap, "\xc3\xa9"), cap);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "gzip: stream did not contain valid UTF-8");
}

// What a hostile file costs is bounded by the file: memory counted while it is read.
struct Cost {
  std::expected<Session, std::string> result;
  std::size_t peak = 0;
};
Cost decode_counted(const Bytes& bytes, std::size_t cap = engine::trace::max_inflated) {
  test_support::Allocations counting;
  Cost c{Session::try_decode(bytes, cap), 0};
  c.peak = counting.peak();
  return c;
}

TEST(HostileProject, TextOfManyEmptyNamesFailsWithinItsBound) {
  // A small file holding 16 MiB of `"",`: 5.6 million names of 32 bytes each if built.
  constexpr std::size_t text = 3 * ((std::size_t{16} << 20) / 3);
  const Bytes file = gzip_of("(sources:[", "\"\",", text, "])");
  EXPECT_LT(file.size(), std::size_t{64} << 10);
  const Cost c = decode_counted(file);
  ASSERT_FALSE(c.result);
  EXPECT_TRUE(c.result.error().ends_with("The value needs more memory than its text allows"))
      << c.result.error();
  // The text itself, and what the reader may build from it (kvn/budget.hpp) while a list moves.
  EXPECT_LE(c.peak, text + kvn::detail::decoded_allowance(text) * 3 / 2 + (std::size_t{1} << 20)) << c.peak;
}

TEST(HostileProject, LayerSizesFollowTheSamplesPresent) {
  // A thousand layers that declare 8,388,608 samples and hold none: refused before any of them
  // is unfolded, at the cost of the text.
  std::string text = "(traces:[";
  const std::string grid = [] {
    std::string g = "h:[";
    for (int i = 0; i < 240; ++i) g += "(1.0,0.0),";
    g += "],confidence:[";
    for (int i = 0; i < 240; ++i) g += "1.0,";
    return g + "]";
  }();
  for (int i = 0; i < 1000; ++i) text += "(fs:48000," + grid + ",layers:[(n:8388608,scale:1.0,ir:[])]),";
  text += "])";
  const Cost c = decode_counted(bytes_of(text));
  ASSERT_FALSE(c.result);
  EXPECT_EQ(c.result.error(), "trace \"\": layer of 8388608 with 0 samples");
  EXPECT_LE(c.peak, 8 * text.size()) << c.peak;
}

TEST(HostileProject, AnUnderstatedLengthGrowsTheOutputOnlyWithinTheCap) {
  constexpr std::size_t cap = std::size_t{1} << 20;
  // 4 MiB behind a trailer that states 10 bytes: stopped at the cap.
  const Cost past = decode_counted(gzip_of("", " ", 4 * cap, "", 10), cap);
  ASSERT_FALSE(past.result);
  EXPECT_EQ(past.result.error(), "gzip: inflates past 1 MB");
  // The output's room at most reaches the cap, the old room still held while it moves.
  EXPECT_LT(past.peak, 2 * cap) << past.peak;

  // Within the cap, the member's own check refuses the understated length.
  const Cost lying = decode_counted(gzip_of("()", " ", cap / 2, "", 10), cap);
  ASSERT_FALSE(lying.result);
  EXPECT_EQ(lying.result.error(), "gzip: incorrect length check");
  // And an overstated one costs no more than the input can inflate to.
  const Bytes small = gzip_of("()", " ", 100, "", 0xffffffffu);
  const Cost over = decode_counted(small);
  ASSERT_FALSE(over.result);
  EXPECT_EQ(over.result.error(), "gzip: incorrect length check");
  EXPECT_LE(over.peak, 1032 * small.size() + (std::size_t{64} << 10)) << over.peak;
}

TEST(HostileProject, RunningOutOfMemoryIsAnError) {
  const Bytes file = encoded(demo::show(4));
  // Limits that the reading on this thread passes on its own: beyond them what this thread
  // takes depends on how the views' rendering is shared with the worker threads.
  for (std::size_t limit : {std::size_t{1} << 10, std::size_t{256} << 10}) {
    std::expected<Session, std::string> got;
    {
      test_support::Allocations counting(limit);
      got = Session::try_decode(file);
    }
    ASSERT_FALSE(got) << limit;
    EXPECT_NE(got.error().find("memory"), std::string::npos) << got.error();
  }
  EXPECT_TRUE(Session::try_decode(file));
}

}  // namespace
