/*
 * Answers questions about sample formats from one constant table, read by position for a name and
 * scanned for a format.
 */
#include "audio/format.hpp"

#include <array>
#include <utility>

namespace audio {
namespace {

struct FormatInfo {
  SampleFormat format;
  std::string_view name;
};

// Rows stand in the order of the enum, since info() uses the value as the index: I24 is 2, the
// third row.
constexpr std::array<FormatInfo, 15> formats{{
    {SampleFormat::I8, "I8"},
    {SampleFormat::I16, "I16"},
    {SampleFormat::I24, "I24"},
    {SampleFormat::I32, "I32"},
    {SampleFormat::I64, "I64"},
    {SampleFormat::U8, "U8"},
    {SampleFormat::U16, "U16"},
    {SampleFormat::U24, "U24"},
    {SampleFormat::U32, "U32"},
    {SampleFormat::U64, "U64"},
    {SampleFormat::F32, "F32"},
    {SampleFormat::F64, "F64"},
    {SampleFormat::DsdU8, "DsdU8"},
    {SampleFormat::DsdU16, "DsdU16"},
    {SampleFormat::DsdU32, "DsdU32"},
}};

const FormatInfo& info(SampleFormat f) { return formats[std::to_underlying(f)]; }

}  // namespace

std::string_view format_name(SampleFormat f) { return info(f).name; }

// The match is exact, case included, so "i16" gives none.
std::optional<SampleFormat> format_from_name(std::string_view name) {
  for (const auto& i : formats)
    if (i.name == name) return i.format;
  return std::nullopt;
}

// Relies on F64 being the last PCM value: DsdU8 comes right after it and gives false.
bool is_pcm(SampleFormat f) { return std::to_underlying(f) <= std::to_underlying(SampleFormat::F64); }

}  // namespace audio
