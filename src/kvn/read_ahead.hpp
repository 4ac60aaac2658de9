#pragma once
// Items of a side-by-side list read before the reader reaches the list: while the rest of a
// text is still arriving, each item is read as soon as its text is whole. The reader takes an
// item from here only where it finds the very same span under the same extensions and
// nesting budget, so what it takes is what it would have read itself.
#include <cstddef>
#include <deque>
#include <optional>

#include "src/kvn/reader.hpp"

namespace kvn {

template <class T>
struct ReadAhead {
  struct Item {
    std::size_t from = 0, to = 0;  // the item's span in the text
    std::optional<T> value;        // as read; none when its reading failed
    std::size_t taken = 0;         // the room its reading took
    bool used = false;             // taken by the reader
  };
  detail::Extensions ext;  // the reader's, inside the list
  int budget = 0;
  std::size_t at = 0;      // where the items start, just after the list's `[`
  std::size_t end = 0;     // past its `]` once every item is found (ItemScan, at most one
                           // item per kvn::detail::least_side_by_side_item bytes of the
                           // text from `at`); 0 until then
  std::deque<Item> items;  // in list order; adding one moves none of the others
};

}  // namespace kvn
