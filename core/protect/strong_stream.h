#pragma once

// Writing and reading one strong file: its header, its prefix (in the clear, but authenticated)
// and its body as AES-256-GCM chunks in the STREAM construction. The runs bring the files; tests
// and the fuzzer bring bytes in memory.

#include <sodium.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/platform/result.h"
#include "core/protect/strong_format.h"
#include "core/protect/strong_key.h"

namespace quillet {

// One file's body cipher: AES-256-GCM with the key schedule expanded once, wiped when it goes.
// Chunk i is sealed under the nonce "i as 11 bytes big-endian, then 1 for the last chunk, else 0",
// so that each chunk can only be read at its own place and only the last one can end the body.
// The chunks do not depend on one another, so any of them can be sealed or opened on any thread.
class ChunkCipher {
public:
    explicit ChunkCipher(const SecretKey& key);
    ChunkCipher(const ChunkCipher&) = delete;
    ChunkCipher& operator=(const ChunkCipher&) = delete;
    ~ChunkCipher();

    // Seals plain into out (plain.size() + kStrongChunkOverhead bytes); ad is authenticated too.
    void seal(std::uint64_t index, bool last, std::span<const std::uint8_t> plain, std::span<const std::uint8_t> ad,
              std::uint8_t* out) const;
    // Opens sealed into out (sealed.size() - kStrongChunkOverhead bytes); false when it does not
    // authenticate, in which case out holds nothing of use.
    [[nodiscard]] bool open(std::uint64_t index, bool last, std::span<const std::uint8_t> sealed,
                            std::span<const std::uint8_t> ad, std::uint8_t* out) const;

private:
    crypto_aead_aes256gcm_state m_state;
};

// Runs the chunks of a batch on this thread and, where the machine has more than one core, on one
// helper thread as well, which starts with the first batch of more than one chunk.
class ChunkPool {
public:
    ChunkPool() = default;
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;
    ~ChunkPool();

    // Calls work(i) for every i below count and returns when all calls have returned.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    void helperLoop();

    std::mutex m_mutex;
    // A flag rather than a wait on a stop token, for the reason given in chunk_writer.h.
    std::condition_variable m_changed;
    bool m_stopping = false;
    const std::function<void(std::size_t)>* m_work = nullptr;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_helperBusy = false;
    std::thread m_helper;
};

// The writing side of one file. The header is final from the start (nothing in it depends on the
// content), so it can be written first.
class StrongSealer {
public:
    StrongSealer(const RunKeys::Entry& run, std::uint16_t skipCount);

    [[nodiscard]] const std::array<std::uint8_t, StrongHeader::kSize>& header() const { return m_header; }
    // The prefix is authenticated with the first chunk; call before sealing it.
    void authenticatePrefix(std::span<const std::uint8_t> prefix) { m_prefix.assign(prefix.begin(), prefix.end()); }
    // Seals the next chunks: plain cut into chunks of kStrongChunkBytes, written one after the
    // other to out. With Ends::Body the rest after the last whole chunk (perhaps nothing) is the
    // body's last chunk; otherwise plain must hold whole chunks only. Returns the bytes written.
    enum class Ends { Body, NotYet };
    std::size_t sealBatch(std::span<const std::uint8_t> plain, Ends ends, std::uint8_t* out, ChunkPool& pool);

private:
    std::array<std::uint8_t, StrongHeader::kSize> m_header{};
    std::unique_ptr<ChunkCipher> m_cipher;
    std::vector<std::uint8_t> m_prefix;
    std::uint64_t m_next = 0;
};

// The reading side of one file, made only once its header tag has proven the key right.
class StrongOpener {
public:
    // Checks the header's tag with the keys derived from runKey; nullptr when it does not match:
    // another key, another volume for a bound file, or an altered header field, which cannot be
    // told apart.
    static std::unique_ptr<StrongOpener> open(const StrongHeader& header, const SecretKey& runKey);

    void authenticatePrefix(std::span<const std::uint8_t> prefix) { m_prefix.assign(prefix.begin(), prefix.end()); }
    // Opens the next chunks as read: sealed cut into chunks of kStrongSealedChunkBytes, their
    // plaintext written one after the other to out. With Ends::File the rest after the last whole
    // chunk must be the body's last chunk. Damaged when any chunk fails; out then holds nothing
    // of use.
    enum class Ends { File, NotYet };
    enum class Batch { More, Last, Damaged };
    Batch openBatch(std::span<const std::uint8_t> sealed, Ends ends, std::uint8_t* out, ChunkPool& pool,
                    std::size_t& plainBytes);

private:
    explicit StrongOpener(const SecretKey& bodyKey) : m_cipher(bodyKey) {}
    ChunkCipher m_cipher;
    std::vector<std::uint8_t> m_prefix;
    std::uint64_t m_next = 0;
};

// How reading or writing a strong body ended.
enum class StrongEnd { Complete, ReadFailed, WriteFailed, Stopped, ContentDamaged };

// Reads until the span is full or the source ends; the number of bytes read.
using ReadFn = std::function<Result<std::size_t>(std::span<std::uint8_t>)>;

// Where a body's output goes, in buffers it lends: the runs' chunk writer, or memory.
class BufferSink {
public:
    virtual ~BufferSink() = default;
    // A buffer of at least kStrongSealedChunkBytes bytes.
    virtual std::span<std::uint8_t> acquire() = 0;
    virtual void submit(std::span<std::uint8_t> buffer, std::size_t count, bool last) = 0;
    virtual void release(std::span<std::uint8_t> buffer) = 0;
    [[nodiscard]] virtual bool failed() = 0;
};

// Reads the plaintext body from read and seals it chunk by chunk into the sink's buffers.
StrongEnd SealBody(StrongSealer& sealer, const ReadFn& read, BufferSink& sink, std::stop_token stop = {});
// Reads sealed chunks from read and opens them into the sink's buffers. Stops at the first chunk
// that fails; the caller must then throw away everything the sink got.
StrongEnd OpenBody(StrongOpener& opener, const ReadFn& read, BufferSink& sink, std::stop_token stop = {});

// The outcome of reading a whole strong file.
enum class StrongRead { Ok, ReadFailed, HeaderDamaged, Unavailable, NoKey, WrongKey, ContentDamaged };

// Reads a strong file's header, finds its run key in keys and proves it. On Ok, opener is ready
// for the prefix and the body, and header holds the file's header. NoKey: the key derivation
// failed (it could not have the memory the header asks for).
StrongRead StartReading(const ReadFn& read, RunKeys& keys, KdfCost most, StrongHeader& header,
                        std::unique_ptr<StrongOpener>& opener);

// A whole file in memory, for tests, the fuzzer and the format's examples.
[[nodiscard]] std::vector<std::uint8_t> SealBytes(const RunKeys::Entry& run, std::span<const std::uint8_t> source,
                                                  std::uint16_t skipCount);
struct OpenedBytes {
    StrongRead outcome = StrongRead::HeaderDamaged;
    std::vector<std::uint8_t> plain;  // empty unless outcome is Ok
};
[[nodiscard]] OpenedBytes OpenBytes(std::span<const std::uint8_t> file, RunKeys& keys, KdfCost most = kMostKdfCost);

}  // namespace quillet
