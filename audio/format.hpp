#pragma once
// Sample formats of the audio layer and the byte layout each one has in a buffer.
#include <cstddef>
#include <optional>
#include <string_view>

namespace audio {

// The twelve PCM formats come first, in index order; the DSD ones are reported but
// never streamed by this layer's users.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };

inline constexpr SampleFormat pcm_formats[] = {SampleFormat::I8,  SampleFormat::I16, SampleFormat::I24,
                                               SampleFormat::I32, SampleFormat::I64, SampleFormat::U8,
                                               SampleFormat::U16, SampleFormat::U24, SampleFormat::U32,
                                               SampleFormat::U64, SampleFormat::F32, SampleFormat::F64};

// "I8" … "F64", "DsdU8" … : the names used in logs and messages.
std::string_view format_name(SampleFormat f);
std::optional<SampleFormat> format_from_name(std::string_view name);

// Bytes one sample takes; 24-bit samples sit in a 32-bit word.
constexpr std::size_t sample_bytes(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8:
    case SampleFormat::U8:
    case SampleFormat::DsdU8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
    case SampleFormat::DsdU16:
      return 2;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
    default:
      return 4;
  }
}

bool is_pcm(SampleFormat f);

}  // namespace audio
