#pragma once
// The most recent microphone and reference samples of a run, paired so that equal positions
// are simultaneous, at most `length` of each; what the layers have not yet seen is the tail
// past `consumed`.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::analyzer {

class History {
 public:
  explicit History(std::size_t length) : length_(length) {}

  struct Step {
    std::span<const float> mic, ref;  // the new pairs; valid until the next call
    std::int64_t lead = 0;            // reference minus microphone samples dropped to pair them
    bool paired_now = false;          // the streams were paired in this step
    bool repaired = false;            // one stream stood still for the whole window: emptied
  };

  // Appends one pass of both streams; pairs them at their first samples and trims to length.
  Step append(std::span<const float> mic, std::span<const float> ref);

  void set_length(std::size_t length) { length_ = length; }
  std::size_t length() const { return length_; }
  // The oldest samples first, both cut to what the layers have seen.
  std::span<const float> mic() const { return span(mic_, consumed_); }
  std::span<const float> ref() const { return span(ref_, consumed_); }
  // The longer stream holds `length` samples.
  bool full() const;

 private:
  struct Stream {
    std::vector<float> data;
    std::size_t start = 0;  // samples before it are gone; compacted now and then
    std::size_t size() const { return data.size() - start; }
    const float* begin() const { return data.data() + start; }
    void drop_front(std::size_t n);
    void clear() { data.clear(), start = 0; }
  };
  static std::span<const float> span(const Stream& s, std::size_t n) { return {s.begin(), n}; }

  std::size_t length_;
  Stream mic_, ref_;
  bool paired_ = false;
  std::size_t consumed_ = 0;
  std::vector<float> new_mic_, new_ref_;
};

}  // namespace engine::analyzer
