#pragma once
// What the follower needs to address a clock end.
#include <cstdint>

namespace brasklink::clock_end {

// A fresh, unpredictable session number for a claim.
std::uint32_t nonce();

}  // namespace brasklink::clock_end
