#include "support/fixed_random.h"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <mutex>

namespace quillet::testing {

namespace {

std::mutex g_mutex;
bool g_fixed = false;
std::array<unsigned char, randombytes_SEEDBYTES> g_state{};

randombytes_implementation& System() {
    return randombytes_sysrandom_implementation;
}

// Each request takes bytes from the current state, which then moves on to its own hash.
void FixedBuf(void* const buf, const size_t size) {
    std::lock_guard lock(g_mutex);
    if (!g_fixed) {
        System().buf(buf, size);
        return;
    }
    randombytes_buf_deterministic(buf, size, g_state.data());
    crypto_generichash(g_state.data(), g_state.size(), g_state.data(), g_state.size(), nullptr, 0);
}

uint32_t FixedRandomWord() {
    uint32_t word = 0;
    FixedBuf(&word, sizeof word);
    return word;
}

const char* Name() {
    return "quillet-tests";
}

void Stir() {
    System().stir();
}

int Close() {
    return System().close != nullptr ? System().close() : 0;
}

randombytes_implementation g_implementation{Name, FixedRandomWord, Stir, nullptr, FixedBuf, Close};

// Installed before anything in the tests starts the library, as the library asks.
const bool g_installed = [] {
    randombytes_set_implementation(&g_implementation);
    return true;
}();

}  // namespace

FixedRandom::FixedRandom(std::uint8_t seed) {
    (void)g_installed;
    // Starting the library draws random bytes of its own; that must not happen from the fixed
    // source, or the first file would depend on which test ran first.
    if (sodium_init() < 0) {
        std::abort();
    }
    std::lock_guard lock(g_mutex);
    g_state.fill(0);
    g_state[0] = seed;
    g_fixed = true;
}

FixedRandom::~FixedRandom() {
    std::lock_guard lock(g_mutex);
    g_fixed = false;
}

}  // namespace quillet::testing
