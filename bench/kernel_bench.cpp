// Throughput of the cipher and checksum kernels on one core, over a buffer the size a run uses.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/protect/chunk_writer.h"
#include "core/protect/crc32.h"
#include "core/protect/word_cipher.h"

namespace {

using quillet::CipherKernel;

constexpr quillet::KeyMaterial kKey{0x64636261, 1805, 280};

std::vector<std::uint8_t> RandomBuffer(std::size_t size) {
    std::vector<std::uint8_t> buffer(size);
    std::mt19937 generator(7);
    for (auto& b : buffer) {
        b = static_cast<std::uint8_t>(generator());
    }
    return buffer;
}

void Transform(benchmark::State& state, CipherKernel kernel, bool encrypt) {
    if (!quillet::CipherKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    std::uint32_t keystream = 12345;
    for (auto _ : state) {
        if (encrypt) {
            quillet::EncryptChunkWith(kernel, keystream, kKey, buffer.data(), buffer.size());
        } else {
            quillet::DecryptChunkWith(kernel, keystream, kKey, buffer.data(), buffer.size());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_EncryptChunk(benchmark::State& state) {
    std::uint32_t keystream = 12345;
    auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        quillet::EncryptChunk(keystream, kKey, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_DecryptChunk(benchmark::State& state) {
    std::uint32_t keystream = 12345;
    auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        quillet::DecryptChunk(keystream, kKey, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32Update(benchmark::State& state) {
    auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    std::uint32_t reg = quillet::kCrcInitial;
    for (auto _ : state) {
        reg = quillet::Crc32Update(reg, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr std::int64_t kSlice = 64 * 1024;
constexpr std::int64_t kChunk = static_cast<std::int64_t>(quillet::ChunkWriter::kChunkBytes);

}  // namespace

BENCHMARK(BM_EncryptChunk)->Arg(kSlice)->Arg(kChunk);
BENCHMARK(BM_DecryptChunk)->Arg(kSlice)->Arg(kChunk);
BENCHMARK(BM_Crc32Update)->Arg(kSlice)->Arg(kChunk);
BENCHMARK_CAPTURE(Transform, encrypt_portable, CipherKernel::Portable, true)->Arg(kSlice);
BENCHMARK_CAPTURE(Transform, encrypt_avx2, CipherKernel::Avx2, true)->Arg(kSlice);
BENCHMARK_CAPTURE(Transform, decrypt_avx2, CipherKernel::Avx2, false)->Arg(kSlice);

BENCHMARK_MAIN();
