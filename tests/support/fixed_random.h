#pragma once

#include <cstdint>

namespace quillet::testing {

// While one of these lives, every random byte the cryptography library hands out (run salts and
// file salts) comes from a generator seeded with seed, so that the strong kind's
// output can be compared with known bytes. Outside it the system's random source is used.
class FixedRandom {
public:
    explicit FixedRandom(std::uint8_t seed);
    ~FixedRandom();
    FixedRandom(const FixedRandom&) = delete;
    FixedRandom& operator=(const FixedRandom&) = delete;
};

}  // namespace quillet::testing
