/*
 * Reserves both sample lists up front, so appends within capacity never allocate.
 */
#include "src/engine/capture/shared.hpp"

namespace engine::capture {

Shared::Shared(std::size_t mic_capacity, std::size_t reference_capacity) {
  mic.reserve(mic_capacity);
  reference.reserve(reference_capacity);
}

}  // namespace engine::capture
