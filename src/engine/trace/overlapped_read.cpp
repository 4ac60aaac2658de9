#include "src/engine/trace/overlapped_read.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "channel/side_by_side.hpp"
#include "src/engine/trace/inflate_pieces.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::trace {
namespace {

using kvn::detail::ItemScan;
using kvn::detail::Reader;

// Threads reading traces beside the inflating one: each other processor the call may run
// on, up to a bound.
constexpr std::size_t most_readers = 7;
// The session's fields before its traces are a few names: the list must start within this
// much text for the traces to be read ahead.
constexpr std::size_t most_text_before_traces = std::size_t{1} << 20;

// A reader standing just inside the session's list of traces, as the session's own reading
// will stand there; nothing when `prefix` does not reach it or holds anything unexpected.
std::optional<Reader> inside_traces(std::string_view prefix) {
  Reader r(prefix);
  if (!r.begin() || !kvn::detail::read_struct_open(r, "Session")) return std::nullopt;
  for (;;) {
    std::string_view key;
    if (!r.ws() || !r.name(key) || !r.expect(':', kvn::detail::msg::colon) || !r.spend()) return std::nullopt;
    if (key == "traces") {
      if (!r.expect('[', kvn::detail::msg::open_bracket)) return std::nullopt;
      return r;
    }
    if (!r.skip_value()) return std::nullopt;
    r.give();
    if (!r.ws() || !r.eat(',')) return std::nullopt;
  }
}

// Uninitialised room for `size` bytes of text: the inflater writes all of it.
std::string text_room(std::size_t size) {
  std::string text;
  text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  return text;
}

// Reads a trace ahead, checks it and, when it has no older bins to convert, makes its views.
void read_trace(const Reader& lister, std::string_view text, kvn::ReadAhead<Trace>::Item& item) {
  try {
    kvn::detail::read_ahead<Trace>(lister, text, item);
    if (!item.value) return;
    if (!item.value->validate()) {
      item.value.reset();
      return;
    }
    if (item.value->n != 0) return;
    item.value->render_ir();
    item.value->rebuild_points();
  } catch (...) {
    item.value.reset();  // the ordinary reading meets the same trouble and reports it
  }
}

}  // namespace

std::optional<Overlapped> read_overlapped(std::span<const std::uint8_t> bytes, std::size_t cap) {
  if (bytes.size() < 18 || bytes[0] != 0x1f || bytes[1] != 0x8b) return std::nullopt;
  const std::uint8_t* t = bytes.data() + bytes.size() - 4;
  const std::size_t size =
      std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
  if (size == 0 || size > cap || size > bytes.size() * most_inflated_per_byte) return std::nullopt;

  Overlapped o;
  o.text = text_room(size);
  const std::string_view whole(o.text);

  std::mutex lock;
  std::condition_variable changed;
  std::size_t arrived = 0;  // final bytes of the text
  bool inflated = false, inflated_whole = false;
  std::optional<Reader> lister;  // set before the first item is added
  std::size_t next = 0;          // the next item for a reader
  bool scouted = false;          // no more items will be added

  const auto read_items = [&] {
    for (;;) {
      kvn::ReadAhead<Trace>::Item* item;
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return next < o.traces.items.size() || scouted; });
        if (next == o.traces.items.size()) return;
        item = &o.traces.items[next++];
      }
      read_trace(*lister, whole, *item);
    }
  };

  {
    std::jthread inflater;
    std::vector<std::jthread> readers;
    // However this thread leaves (out of memory included), the readers stop once the items
    // handed to them are read.
    struct Scouted {
      std::mutex& lock;
      std::condition_variable& changed;
      bool& scouted;
      ~Scouted() {
        const std::lock_guard hold(lock);
        scouted = true;
        changed.notify_all();
      }
    } done_scouting{lock, changed, scouted};
    try {
      inflater = std::jthread([&] {
        bool ok = false;
        try {
          ok = inflate_in_pieces(bytes, o.text, [&](std::size_t n) {
            const std::lock_guard hold(lock);
            arrived = n;
            changed.notify_all();
          });
        } catch (...) {
        }
        const std::lock_guard hold(lock);
        inflated = true;
        inflated_whole = ok;
        changed.notify_all();
      });
      const std::size_t wanted = std::clamp<std::size_t>(channel::usable_processors(), 2, most_readers + 1) - 1;
      for (std::size_t i = 0; i < wanted; ++i) readers.emplace_back(read_items);
    } catch (const std::system_error&) {
      // Too few threads: the ordinary reading does it all. Those started stop below.
    }

    // This thread finds the traces in the text as it arrives and hands them to the readers.
    std::optional<ItemScan> scan;
    bool scouting = !readers.empty();
    std::size_t seen = 0;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // every item found so far
    for (bool last = false; !last;) {
      std::size_t now;
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return arrived > seen || inflated || !inflater.joinable(); });
        now = arrived;
        last = inflated || !inflater.joinable();
        if (last && !inflated_whole) {
          next = o.traces.items.size();  // nothing more is worth reading
          break;
        }
      }
      if (!scouting || now == seen) continue;
      const std::string_view prefix = whole.substr(0, now);
      seen = now;
      if (!scan) {
        auto inside = inside_traces(prefix);
        if (!inside) {
          scouting = now < most_text_before_traces && !last;
          continue;
        }
        scan = ItemScan{inside->offset(), inside->offset()};
        o.traces.ext = inside->ext;
        o.traces.budget = inside->mark().budget;
        o.traces.at = inside->offset();
        const std::lock_guard hold(lock);
        lister = std::move(inside);
      }
      const std::size_t handed = spans.size();
      const auto state = scan->scan(prefix, spans, (size - o.traces.at) / kvn::detail::least_side_by_side_item);
      if (state != ItemScan::State::more) scouting = false;
      if (state == ItemScan::State::closed) o.traces.end = scan->at;
      const std::lock_guard hold(lock);
      for (std::size_t i = handed; i < spans.size(); ++i)
        o.traces.items.push_back({spans[i].first, spans[i].second, std::nullopt, 0, false});
      changed.notify_all();
    }
  }
  if (!inflated_whole) return std::nullopt;
  return o;
}

}  // namespace engine::trace
