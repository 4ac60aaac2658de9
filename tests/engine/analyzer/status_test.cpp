// Choosing the run status: the first line that applies wins.
#include <gtest/gtest.h>

#include "src/engine/analyzer/status.hpp"

namespace an = engine::analyzer;

// Status lines are checked as a pure function of a set of facts, with no run behind them. Each
// case copies one healthy set, changes a few facts and compares both the text and the warning
// flag. Cases that change several facts at once pin which of them outranks the others, so moving a
// check inside status_of shows up here.
TEST(RunStatus, TheFirstLineThatAppliesWins) {
  an::StatusFacts base;
  base.averaged = true;
  base.mic_db = -20;
  base.ref_db = -20;
  // Nine of nine frames counts as a full average, so the unchanged base reads as live; lowering
  // frames to 3 is enough to get "Averaging 3 of 9".
  base.frames = base.avg_frames = 9;
  base.coherence = 0.854f;
  base.fs = 48000;
  struct Case {
    std::function<void(an::StatusFacts&)> change;
    an::Status want;
  };
  const Case cases[] = {
      {[](auto&) {}, {"Live, coh 0.85", false}},
      {[](auto& f) {
         f.accumulating = true;
         // 187 s is 3 * 60 + 7, shown as 3:07.
         f.accumulated_for = std::chrono::seconds(187);
       },
       {"Accumulating 3:07, conf 0.85, drift +0.00 ms", false}},
      {[](auto& f) {
         f.accumulating = true;
         f.drift_ms = -1.234f;
       },
       {"Accumulating 0:00, conf 0.85, drift -1.23 ms", false}},
      {[](auto& f) { f.frames = 3; }, {"Averaging 3 of 9", false}},
      {[](auto& f) {
         f.frames = 3;
         f.acausal = true;
       },
       {"Delay is not on the direct sound, find the delay", true}},
      {[](auto& f) {
         f.acausal = true;
         f.finding = true;
       },
       {"Finding delay", false}},
      {[](auto& f) {
         f.finding = true;
         // A silent microphone outranks a running search. The limit also depends on the reference:
         // in the next two cases -61 dB is missing against -40 dB (21 dB below) but not against
         // -42 dB (19 dB below).
         f.mic_db = -81;
       },
       {"No microphone signal", true}},
      {[](auto& f) { f.mic_db = -61, f.ref_db = -40; }, {"No microphone signal", true}},
      {[](auto& f) { f.mic_db = -61, f.ref_db = -42; }, {"Live, coh 0.85", false}},
      {[](auto& f) {
         f.mic_db = -90;
         f.ref_db = -70;
       },
       {"No reference signal on the reference channel", true}},
      {[](auto& f) {
         f.ref_db = -70;
         f.ref_internal = true;
       },
       {"Live, coh 0.85", false}},
      {[](auto& f) {
         f.ref_db = -70;
         f.mic_db = -90;
         f.note = "Link: 3 frames missing (3 this run), measurement restarted";
       },
       {"Link: 3 frames missing (3 this run), measurement restarted", false}},
      {[](auto& f) { f.clock_ppm = 4.9f; }, {"Live, coh 0.85", false}},
      {[](auto& f) { f.clock_ppm = -5; },
       {"Clocks drift -5 ppm: input and output are not on one clock", true}},
      {[](auto& f) {
         // The size of the drift counts, not its sign: 4.9 ppm stays quiet and -5 ppm warns. The
         // warning also outranks the search and the silent microphone set below.
         f.clock_ppm = 12.5f;
         f.finding = true;
         f.mic_db = -90;
       },
       {"Clocks drift +12.5 ppm: input and output are not on one clock", true}},
      {[](auto& f) { f.baseline = 63; }, {"Live, coh 0.85", false}},
      {[](auto& f) {
         // -100 samples at 48 per ms is -2.08 ms, shown as -2.1. The offset outranks the clock
         // warning, while a baseline of 63 samples is not reported at all.
         f.baseline = -100;
         f.clock_ppm = 5;
       },
       {"Arrival is -2.1 ms from the delay; Find delay locks on it", true}},
      {[](auto& f) {
         f.baseline = -100;
         f.finding_requested = f.finding = true;
       },
       {"Finding delay", false}},
      {[](auto& f) {
         f.baseline = 100;
         f.note = "Lock moved +2.1 ms, followed";
       },
       {"Lock moved +2.1 ms, followed", false}},
      {[](auto& f) {
         f.note = "a note";
         f.clip = "Microphone clipping";
       },
       {"Microphone clipping", true}},
      {[](auto& f) {
         f.clip = "Reference clipping";
         f.generator_off = true;
       },
       {"Generator is off, pick a signal", true}},
      {[](auto& f) {
         f.note = "a note";
         f.generator_off = true;
       },
       {"Generator is off, pick a signal", true}},
      {[](auto& f) {
         f.generator_off = true;
         // The top of the order: the setup text beats the generator being off, which beats
         // clipping, which beats a note.
         f.setup = "Output runs at 44100 Hz, input at 48000 Hz";
       },
       {"Output runs at 44100 Hz, input at 48000 Hz", true}},
  };
  for (const auto& c : cases) {
    an::StatusFacts f = base;
    c.change(f);
    EXPECT_EQ(an::status_of(f), c.want) << c.want.text;
  }
  // Before layer 0 has averaged a frame, neither missing signal is reported.
  an::StatusFacts silent;
  silent.mic_db = silent.ref_db = -180;
  silent.avg_frames = 9;
  EXPECT_EQ(an::status_of(silent), (an::Status{"Averaging 0 of 9", false}));
}
