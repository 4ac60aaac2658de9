#include "src/engine/trace/inflate_pieces.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace engine::trace {
namespace {

// What a sync flush leaves at a piece's end: the empty stored block's length and its complement.
constexpr std::uint8_t flush_mark[4] = {0x00, 0x00, 0xff, 0xff};
// An empty last block (fixed codes, only the end code): ends the stream after a piece.
constexpr std::uint8_t empty_last_block[2] = {0x03, 0x00};
// Marks that turned out to lie inside a block, before giving up: each costs inflating again
// from the piece's start, and a writer's member has practically none.
constexpr int most_false_marks = 4;
constexpr std::size_t header_size = 10;
constexpr std::size_t trailer_size = 8;

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

bool inflate_in_pieces(std::span<const std::uint8_t> member, std::span<char> out,
                       const std::function<void(std::size_t)>& arrived) {
  if (member.size() < header_size + trailer_size || member[0] != 0x1f || member[1] != 0x8b || member[2] != 8 ||
      member[3] != 0)
    return false;
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return false;
  const std::uint8_t* const bytes = member.data();
  const std::size_t end = member.size() - trailer_size;
  std::vector<std::uint8_t> in;
  std::size_t at = header_size, look_from = at, done = 0;
  std::uint32_t crc = 0;
  int false_marks = 0;
  for (;;) {
    const auto* mark = static_cast<const std::uint8_t*>(
        ::memmem(bytes + look_from, end - look_from, flush_mark, sizeof flush_mark));
    const bool last = mark == nullptr;
    const std::size_t piece_end = last ? end : std::size_t(mark - bytes) + sizeof flush_mark;
    // The piece, after a stored block of the text before it (which the piece may refer back
    // to) and, unless it is the stream's end, before an empty last block.
    const std::size_t primed = std::min(done, piece_window);
    in.clear();
    if (primed > 0) {
      const std::uint8_t stored[5] = {0x00, std::uint8_t(primed), std::uint8_t(primed >> 8),
                                      std::uint8_t(~primed), std::uint8_t(~primed >> 8)};
      in.insert(in.end(), stored, stored + sizeof stored);
      in.insert(in.end(), out.data() + done - primed, out.data() + done);
    }
    in.insert(in.end(), bytes + at, bytes + piece_end);
    if (!last) in.insert(in.end(), empty_last_block, empty_last_block + sizeof empty_last_block);
    std::size_t in_used = 0, out_used = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(inflater.get(), in.data(), in.size(), out.data() + done - primed,
                                         out.size() - (done - primed), &in_used, &out_used);
    if (rc != LIBDEFLATE_SUCCESS || in_used != in.size() || out_used < primed) {
      // A mark inside a block: the piece goes on to a later one.
      if (last || ++false_marks > most_false_marks) return false;
      look_from = piece_end - sizeof flush_mark + 1;
      continue;
    }
    const std::size_t made = out_used - primed;
    crc = libdeflate_crc32(crc, out.data() + done, made);
    done += made;
    at = look_from = piece_end;
    if (last) break;
    arrived(done - std::min(done, piece_window));
  }
  if (done != out.size() || le32(bytes + end) != crc || le32(bytes + end + 4) != std::uint32_t(done)) return false;
  arrived(done);
  return true;
}

}  // namespace engine::trace
