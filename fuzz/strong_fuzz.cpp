// Fuzzes the reader of the strong kind with arbitrary files.
//
// Each input is taken as the bytes of a strong protected file and read with a fixed key and volume
// serial (those of the examples in tests/vectors, which serve as seeds). Then everything the reader
// promises is asserted:
// - its outcome is one a damaged or foreign file may get, and a file shorter than a header or with
//   the legacy mark is a damaged header;
// - a file it accepts has exactly the length its content calls for and its prefix in the clear;
// - reading again with the run's cached keys gives the same outcome and bytes;
// - a file it accepts is no longer accepted once any one of its bytes changes: the byte is picked
//   from the input itself, so that the fuzzer moves it around.
// A broken promise aborts, which libFuzzer reports as a crash together with the input.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/protect/strong_format.h"
#include "core/protect/strong_stream.h"

namespace {

using quillet::OpenedBytes;
using quillet::StrongRead;

// The key "abc" and the serial of the bound examples.
const quillet::KeyBytes kKey = quillet::KeyBytesOf("abc");
constexpr std::uint32_t kVolumeSerial = 0xABCD1234;
// Costs above this are refused as damaged, so that one input cannot take seconds.
constexpr quillet::KdfCost kMost{2, 64};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "strong_fuzz: %s\n", what.c_str());
    std::abort();
}

bool Allowed(StrongRead outcome) {
    return outcome == StrongRead::Ok || outcome == StrongRead::HeaderDamaged || outcome == StrongRead::WrongKey ||
           outcome == StrongRead::ContentDamaged;
}

void CheckAccepted(std::span<const std::uint8_t> input, const OpenedBytes& opened, quillet::RunKeys& keys) {
    const std::size_t skip = static_cast<std::size_t>(input[10]) | static_cast<std::size_t>(input[11]) << 8;
    if (input.size() != quillet::StrongFileLength(opened.plain.size(), static_cast<std::uint32_t>(skip))) {
        Fail("an accepted file's length does not match its content");
    }
    if (!std::equal(opened.plain.begin(), opened.plain.begin() + static_cast<std::ptrdiff_t>(skip),
                    input.begin() + quillet::StrongHeader::kSize)) {
        Fail("the restored prefix differs from the one in the clear");
    }
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t b : input) {
        hash = (hash ^ b) * 16777619u;
    }
    std::vector<std::uint8_t> altered(input.begin(), input.end());
    altered[hash % altered.size()] ^= static_cast<std::uint8_t>(1u << (hash >> 29));
    if (quillet::OpenBytes(altered, keys, kMost).outcome == StrongRead::Ok) {
        Fail("a changed byte at " + std::to_string(hash % altered.size()) + " went unnoticed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    quillet::RunKeys keys(quillet::StrongSecret(kKey, kVolumeSerial));
    const OpenedBytes opened = quillet::OpenBytes(input, keys, kMost);
    if (!Allowed(opened.outcome)) {
        Fail("the reader gave the outcome " + std::to_string(static_cast<int>(opened.outcome)));
    }
    const bool notStrong = size < quillet::StrongHeader::kSize || (data[0] & 0x01) != 0;
    if (notStrong && opened.outcome != StrongRead::HeaderDamaged) {
        Fail("a short file or one with the legacy mark was not taken for a damaged header");
    }
    if (opened.outcome != StrongRead::Ok && !opened.plain.empty()) {
        Fail("a refused file gave bytes");
    }
    const OpenedBytes again = quillet::OpenBytes(input, keys, kMost);
    if (again.outcome != opened.outcome || again.plain != opened.plain) {
        Fail("reading again with the cached key gave another result");
    }
    if (opened.outcome == StrongRead::Ok) {
        CheckAccepted(input, opened, keys);
    }
    return 0;
}
