// Throughput of the cipher and checksum kernels on one core, over a buffer the size a run uses,
// and the cost of the strong kind: its AES-256-GCM chunks against libsodium's XChaCha20-Poly1305
// secretstream (the alternative it was chosen over), at several chunk sizes, and its key
// derivation at the default cost.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "core/protect/chunk_writer.h"
#include "core/protect/crc32.h"
#include "core/protect/strong_stream.h"
#include "core/protect/word_cipher.h"

namespace {

using quillet::CipherKernel;

// The fixed key every fast-kind benchmark uses, so each run times the same work.
constexpr quillet::KeyMaterial kKey{0x64636261, 1805, 280};

// Seeded with 7, so every benchmark and every run gets the same bytes, and filled before any
// timing starts.
std::vector<std::uint8_t> RandomBuffer(std::size_t size) {
    std::vector<std::uint8_t> buffer(size);
    std::mt19937 generator(7);
    for (auto& b : buffer) {
        b = static_cast<std::uint8_t>(generator());
    }
    return buffer;
}

// Times one named kernel so that kernels can be set side by side; a kernel that
// CipherKernelAvailable rejects ends the benchmark with an error before any timing.
void Transform(benchmark::State& state, CipherKernel kernel, bool encrypt) {
    if (!quillet::CipherKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
    std::uint32_t keystream = 12345;
    // The buffer is transformed in place, so each iteration works on the previous iteration's
    // output.
    for (auto _ : state) {
        if (encrypt) {
            quillet::EncryptChunkWith(kernel, keystream, kKey, buffer.data(), buffer.size());
        } else {
            quillet::DecryptChunkWith(kernel, keystream, kKey, buffer.data(), buffer.size());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counting iterations times range(0) bytes lets the library report throughput: 1,000
    // iterations over the 65,536-byte slice count 65,536,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// EncryptChunk takes no kernel argument, so this measures whatever that call does on this
// processor; the Transform rows time each kernel by name.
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
        // Feeding the register back makes each pass extend one checksum, so every call depends on
        // the one before.
        reg = quillet::Crc32Update(reg, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Seals a 1 MiB buffer in chunks of state.range(0) bytes with the secretstream.
void BM_SecretstreamSeal(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    auto plain = RandomBuffer(std::size_t{1} << 20);
    // One ABYTES tag of room per chunk: for 16 KiB chunks that is 64 tags on top of the 1,048,576
    // plaintext bytes.
    std::vector<std::uint8_t> sealed(plain.size() +
                                     plain.size() / chunk * crypto_secretstream_xchacha20poly1305_ABYTES);
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_KEYBYTES> key{7};
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    crypto_secretstream_xchacha20poly1305_state stream;
    // Opened once outside the loop, so the timed part is push alone and the stream continues
    // across iterations.
    crypto_secretstream_xchacha20poly1305_init_push(&stream, header.data(), key.data());
    for (auto _ : state) {
        std::uint8_t* out = sealed.data();
        for (std::size_t at = 0; at < plain.size(); at += chunk) {
            unsigned long long written = 0;
            crypto_secretstream_xchacha20poly1305_push(&stream, out, &written, plain.data() + at, chunk, nullptr, 0,
                                                       crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
            out += written;
        }
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

// Opens a strong body of 1 MiB through the reader the runs use.
void BM_StrongOpen(benchmark::State& state) {
    // The keys and the sealed file are built once at kLeastKdfCost, so the loop times only
    // OpenBytes on the same file.
    quillet::RunKeys keys(quillet::StrongSecret(quillet::KeyBytesOf("bench"), 0));
    const auto* run = keys.forWriting(false, quillet::kLeastKdfCost);
    const auto plain = RandomBuffer(std::size_t{1} << 20);
    const auto file = quillet::SealBytes(*run, plain, 0);
    for (auto _ : state) {
        const auto opened = quillet::OpenBytes(file, keys);
        benchmark::DoNotOptimize(opened.plain.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

// Seals a 1 MiB buffer in chunks of state.range(0) bytes as the strong kind does.
void BM_StrongSeal(benchmark::State& state) {
    if (!quillet::StrongCryptoReady()) {
        state.SkipWithError("AES-256-GCM needs AES-NI and PCLMUL");
        return;
    }
    const auto chunk = static_cast<std::size_t>(state.range(0));
    const auto plain = RandomBuffer(std::size_t{1} << 20);
    std::vector<std::uint8_t> sealed(plain.size() + plain.size() / chunk * quillet::kStrongChunkOverhead);
    const quillet::ChunkCipher cipher(quillet::SecretKey{});
    // index keeps counting across iterations, so no two chunks sealed here share an index.
    std::uint64_t index = 0;
    for (auto _ : state) {
        std::uint8_t* out = sealed.data();
        for (std::size_t at = 0; at < plain.size(); at += chunk) {
            cipher.seal(index++, false, std::span(plain).subspan(at, chunk), {}, out);
            // Each sealed chunk takes chunk plus kStrongChunkOverhead bytes, the same step the
            // output buffer was sized for.
            out += chunk + quillet::kStrongChunkOverhead;
        }
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}

// One key derivation at the cost new files get; its memory shows in the run's peak (run_bench.sh).
void BM_StrongKdf(benchmark::State& state) {
    // The secret and salt are fixed, so every iteration repeats the same derivation at
    // kDefaultKdfCost.
    const quillet::StrongSecret secret(quillet::KeyBytesOf("bench123"), 0);
    const quillet::RunSalt salt{1};
    for (auto _ : state) {
        auto key = quillet::DeriveRunKey(secret, false, salt, quillet::kDefaultKdfCost);
        if (!key) {
            state.SkipWithError("the derivation failed");
            return;
        }
        benchmark::DoNotOptimize(key->data());
    }
}

// 64 KiB; together with kChunk, the size ChunkWriter writes, it gives the two sizes the cipher and
// checksum benchmarks run at.
constexpr std::int64_t kSlice = 64 * 1024;
constexpr std::int64_t kChunk = static_cast<std::int64_t>(quillet::ChunkWriter::kChunkBytes);

}  // namespace

BENCHMARK(BM_EncryptChunk)->Arg(kSlice)->Arg(kChunk);
BENCHMARK(BM_DecryptChunk)->Arg(kSlice)->Arg(kChunk);
BENCHMARK(BM_Crc32Update)->Arg(kSlice)->Arg(kChunk);
// Each capture names a row and binds the kernel and direction; encrypt_avx2, for example, calls
// Transform with Avx2 and true.
BENCHMARK_CAPTURE(Transform, encrypt_portable, CipherKernel::Portable, true)->Arg(kSlice);
BENCHMARK_CAPTURE(Transform, encrypt_avx2, CipherKernel::Avx2, true)->Arg(kSlice);
BENCHMARK_CAPTURE(Transform, decrypt_avx2, CipherKernel::Avx2, false)->Arg(kSlice);

// Both seal benchmarks take the same four chunk sizes, so their rows line up one for one.
BENCHMARK(BM_StrongSeal)->Arg(16 * 1024)->Arg(kSlice)->Arg(256 * 1024)->Arg(kChunk);
BENCHMARK(BM_StrongOpen);
BENCHMARK(BM_SecretstreamSeal)->Arg(16 * 1024)->Arg(kSlice)->Arg(256 * 1024)->Arg(kChunk);
BENCHMARK(BM_StrongKdf)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // sodium_init is negative only on failure; the secretstream benchmark needs it, so the binary
    // exits with 1 before any benchmark runs.
    if (sodium_init() < 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
