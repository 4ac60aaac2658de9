#pragma once
// A project file's gzip member inflated a piece at a time. The writer ends every block of text
// on a byte boundary (a sync flush: an empty stored block), so each piece after the first can
// be inflated on its own, primed with the 32 KiB of text before it, and the text can be read
// while the rest is still inflating.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace engine::trace {

// Text after the last bytes reported arrived that the next piece may still write over (with
// the same bytes): the window a piece is primed with.
inline constexpr std::size_t piece_window = std::size_t{32} << 10;

// Inflates `member`, a whole gzip member with a header of no flags and nothing after its
// trailer, into `out`, which must be exactly its length. After each piece `arrived(n)` says
// that the first n bytes of `out` are final; its last call is the whole length, after the
// length and the CRC have been checked. False for any other member, damaged or not: its text
// is then for the ordinary inflater to read, with its exact errors.
bool inflate_in_pieces(std::span<const std::uint8_t> member, std::span<char> out,
                       const std::function<void(std::size_t)>& arrived);

}  // namespace engine::trace
