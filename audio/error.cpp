/*
 * Gives error kinds their fixed words and texts, and passes errors from recording threads to a
 * reader without locks. record writes the message into the slot of its kind and then sets that
 * kind's bit; take clears the bits and builds one error for each that was set. A sequence number
 * in each slot, odd during a write, tells the reader whether its copy is whole.
 */
#include "audio/error.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace audio {
namespace {

struct KindInfo {
  std::string_view word;
  std::string_view text;
};

// Indexed by the enumerator's value, so rows must stay in the order of ErrorKind.
constexpr std::array<KindInfo, 14> kinds{{
    {"device-busy",
     "The requested device is temporarily busy. Another application or stream may be using it."},
    {"route-changed",
     "The audio route changed. The stream was automatically rerouted to a different device."},
    {"device-not-available", "The requested audio device is not available. It may have been disconnected."},
    {"host-not-available",
     "The requested audio host is not available. The subsystem or daemon may not be installed or running."},
    {"invalid-input", "Invalid input or argument."},
    {"permission-denied", "Permission denied. Grant the required access and retry."},
    {"realtime-refused",
     "Real-time scheduling was refused for the audio thread. Audio may be subject to increased latency or "
     "glitches under load."},
    {"resource-limit", "An OS resource limit was reached. Freeing resources and retrying may succeed."},
    {"stream-invalidated", "The stream configuration is no longer valid and must be rebuilt."},
    {"unsupported-config", "The requested stream configuration is not supported by the device."},
    {"unsupported-operation", "The requested operation is not supported."},
    {"xrun", "A buffer underrun or overrun occurred."},
    {"backend-error", "The audio backend returned an unclassified error."},
    {"other", "An error occurred."},
}};

}  // namespace

std::string_view kind_text(ErrorKind k) { return kinds[std::to_underlying(k)].text; }
std::string_view kind_word(ErrorKind k) { return kinds[std::to_underlying(k)].word; }

// Leaves `out` untouched when the word is unknown.
bool kind_from_word(std::string_view word, ErrorKind& out) {
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i].word == word) {
      out = ErrorKind(i);
      return true;
    }
  return false;
}

void StreamErrors::record(const Error& e) noexcept {
  Message& m = messages_[std::to_underlying(e.kind)];
  // Whoever finds the slot taken skips its message instead of waiting, but still sets the bit
  // below.
  if (!m.writing.exchange(true, std::memory_order_acquire)) {
    std::size_t n = std::min(e.message.size(), MESSAGE_BYTES);
    // Steps back over UTF-8 continuation bytes so the cut does not split a character. If the limit
    // falls between the two bytes of 0xC3 0xA9, both are dropped.
    if (n < e.message.size())
      while (n > 0 && (static_cast<unsigned char>(e.message[n]) & 0xc0) == 0x80) --n;
    const auto sequence = m.sequence.load(std::memory_order_relaxed);
    // An even 4 becomes 5 for the write and 6 after it. The fence keeps the new bytes from being
    // seen without the odd number.
    m.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < n; ++i) m.bytes[i].store(e.message[i], std::memory_order_relaxed);
    m.length.store(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
    m.sequence.store(sequence + 2, std::memory_order_release);
    m.writing.store(false, std::memory_order_release);
  }
  // Release, so a taker that sees the kind also sees the message stored before it.
  seen_.fetch_or(bit(e.kind), std::memory_order_release);
}

std::vector<Error> StreamErrors::take() {
  // A message that keeps changing under the reader gives way to the kind's own text.
  constexpr int READS = 4;
  // Clears the bits in one step, so a kind recorded after this waits for the next call. Repeats of
  // a kind between two calls come back as one error, and the result follows the order of
  // all_error_kinds, not of arrival.
  const auto seen = seen_.exchange(0, std::memory_order_acquire);
  std::vector<Error> out;
  for (auto k : all_error_kinds) {
    if (!(seen & bit(k))) continue;
    Error error{k, {}};
    const Message& m = messages_[std::to_underlying(k)];
    for (int read = 0; read < READS; ++read) {
      const auto before = m.sequence.load(std::memory_order_acquire);
      // A write in progress uses up one of the reads.
      if (before & 1) continue;
      // The length may belong to a different write than the bytes, so it is bounded before use and
      // the copy is judged afterwards.
      std::string text(std::min<std::size_t>(m.length.load(std::memory_order_relaxed), MESSAGE_BYTES), '\0');
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = m.bytes[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      // The fence keeps the copy ahead of this second look. 6 before and 8 now means a write came
      // between, so the text is thrown away.
      if (m.sequence.load(std::memory_order_relaxed) == before) {
        error.message = std::move(text);
        break;
      }
    }
    out.push_back(std::move(error));
  }
  return out;
}

}  // namespace audio
