#include "audio/format.hpp"

#include <array>
#include <utility>

namespace audio {
namespace {

struct FormatInfo {
    SampleFormat format;
    std::string_view name;
    std::size_t bytes;
};

constexpr std::array<FormatInfo, 15> formats{{
    {SampleFormat::I8, "I8", 1},       {SampleFormat::I16, "I16", 2},     {SampleFormat::I24, "I24", 4},
    {SampleFormat::I32, "I32", 4},     {SampleFormat::I64, "I64", 8},     {SampleFormat::U8, "U8", 1},
    {SampleFormat::U16, "U16", 2},     {SampleFormat::U24, "U24", 4},     {SampleFormat::U32, "U32", 4},
    {SampleFormat::U64, "U64", 8},     {SampleFormat::F32, "F32", 4},     {SampleFormat::F64, "F64", 8},
    {SampleFormat::DsdU8, "DsdU8", 1}, {SampleFormat::DsdU16, "DsdU16", 2}, {SampleFormat::DsdU32, "DsdU32", 4},
}};

const FormatInfo& info(SampleFormat f) { return formats[std::to_underlying(f)]; }

}  // namespace

std::string_view format_name(SampleFormat f) { return info(f).name; }

std::optional<SampleFormat> format_from_name(std::string_view name) {
    for (const auto& i : formats)
        if (i.name == name) return i.format;
    return std::nullopt;
}

std::size_t sample_bytes(SampleFormat f) { return info(f).bytes; }

bool is_pcm(SampleFormat f) { return std::to_underlying(f) <= std::to_underlying(SampleFormat::F64); }

}  // namespace audio
