/*
 * Seals and opens a strong file's body as a sequence of AES-256-GCM chunks with STREAM-style
 * nonces. On writing, StrongSealer builds and tags the header from a run entry and a fresh file
 * salt. SealBody then reads batches into staging memory, has sealBatch encrypt them across a
 * ChunkPool's two threads, and submits the sealed bytes to a BufferSink. On reading, StartReading
 * parses the header, gets the run key from RunKeys and checks the tag through StrongOpener::open;
 * OpenBody then mirrors SealBody. In every path the header comes first, then the prefix passed
 * through authenticatePrefix, then the body, because chunk 0 carries the prefix as associated
 * data. SealBytes and OpenBytes run the same steps in memory.
 */
#include "core/protect/strong_stream.h"

#include <algorithm>
#include <atomic>

namespace quillet {

namespace {

// Ties the chunk, key and salt sizes used by the format to libsodium's constants, so a mismatch
// fails the build.
static_assert(crypto_aead_aes256gcm_ABYTES == kStrongChunkOverhead);
static_assert(crypto_aead_aes256gcm_KEYBYTES == SecretKey::kSize);
static_assert(crypto_pwhash_SALTBYTES == sizeof(RunSalt));

using Nonce = std::array<std::uint8_t, crypto_aead_aes256gcm_NPUBBYTES>;

// STREAM's nonce: the chunk's index as 11 bytes big-endian, then the last-chunk flag.
Nonce NonceOf(std::uint64_t index, bool last) {
    Nonce nonce{};
    for (std::size_t i = 0; i < 8; ++i) {
        // Only the low eight of the 11 index bytes are written, since the index is 64-bit; bytes 0
        // to 2 stay zero. Index 258 gives nonce[9] = 1 and nonce[10] = 2.
        nonce[10 - i] = static_cast<std::uint8_t>(index >> (8 * i));
    }
    // The flag makes the last chunk's nonce differ from a non-last chunk at the same index, so an
    // end cannot be faked or removed.
    nonce[11] = last ? 1 : 0;
    return nonce;
}

std::span<const std::uint8_t> TaggedPart(const std::array<std::uint8_t, StrongHeader::kSize>& bytes) {
    return std::span(bytes).first(StrongHeader::kTaggedBytes);
}

// The first chunk also authenticates the prefix, so that a prefix kept in the clear cannot be
// changed unnoticed.
std::span<const std::uint8_t> AdFor(std::uint64_t index, const std::vector<std::uint8_t>& prefix) {
    return index == 0 ? std::span<const std::uint8_t>(prefix) : std::span<const std::uint8_t>();
}

// Reads from bytes in memory.
class MemoryReader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    Result<std::size_t> operator()(std::span<std::uint8_t> into) {
        // Copies what remains, up to the request; at the end it returns 0 and never fails.
        const std::size_t count = std::min(into.size(), m_bytes.size() - m_at);
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at), count, into.begin());
        m_at += count;
        return count;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Appends everything submitted to a byte vector.
class MemorySink : public BufferSink {
public:
    explicit MemorySink(std::vector<std::uint8_t>& out) : m_out(out), m_buffer(4 * kStrongSealedChunkBytes) {}
    std::span<std::uint8_t> acquire() override { return m_buffer; }
    // The same buffer is handed out again on the next acquire, so the bytes are copied out here.
    void submit(std::span<std::uint8_t> buffer, std::size_t count, bool /*last*/) override {
        m_out.insert(m_out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    void release(std::span<std::uint8_t> /*buffer*/) override {}
    bool failed() override { return false; }

private:
    std::vector<std::uint8_t>& m_out;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace

ChunkCipher::ChunkCipher(const SecretKey& key) {
    crypto_aead_aes256gcm_beforenm(&m_state, key.data());
}

ChunkCipher::~ChunkCipher() {
    sodium_memzero(&m_state, sizeof m_state);
}

void ChunkCipher::seal(std::uint64_t index, bool last, std::span<const std::uint8_t> plain,
                       std::span<const std::uint8_t> ad, std::uint8_t* out) const {
    const Nonce nonce = NonceOf(index, last);
    // Ciphertext goes to out and the tag right after it, so out needs plain.size() plus
    // kStrongChunkOverhead bytes.
    crypto_aead_aes256gcm_encrypt_detached_afternm(out, out + plain.size(), nullptr, plain.data(), plain.size(),
                                                   ad.data(), ad.size(), nullptr, nonce.data(), &m_state);
}

bool ChunkCipher::open(std::uint64_t index, bool last, std::span<const std::uint8_t> sealed,
                       std::span<const std::uint8_t> ad, std::uint8_t* out) const {
    if (sealed.size() < kStrongChunkOverhead) {
        return false;
    }
    const Nonce nonce = NonceOf(index, last);
    const std::size_t length = sealed.size() - kStrongChunkOverhead;
    return crypto_aead_aes256gcm_decrypt_detached_afternm(out, nullptr, sealed.data(), length, sealed.data() + length,
                                                          ad.data(), ad.size(), nonce.data(), &m_state) == 0;
}

StrongSealer::StrongSealer(const RunKeys::Entry& run, std::uint16_t skipCount) {
    StrongHeader header;
    header.bound = run.bound;
    header.skipCount = skipCount;
    header.cost = run.cost;
    header.runSalt = run.salt;
    FillRandom(header.fileSalt);
    const FileKeys keys = DeriveFileKeys(run.key, header.fileSalt);
    m_cipher = std::make_unique<ChunkCipher>(keys.body);
    // The tag covers only the first kTaggedBytes of an encoding made before the tag is set. The
    // header is then encoded again with the tag, and the file salt must be filled before either
    // step.
    header.tag = HeaderTag(keys.header, TaggedPart(header.encode()));
    m_header = header.encode();
}

std::size_t StrongSealer::sealBatch(std::span<const std::uint8_t> plain, Ends ends, std::uint8_t* out,
                                    ChunkPool& pool) {
    const std::size_t whole = plain.size() / kStrongChunkBytes;
    // Body adds one final chunk, shorter than a full one and possibly empty. A plain of exactly 2
    // full chunks gives count 3, with the third sealed from 0 bytes as the last. NotYet batches
    // are whole chunks, as SealBody reads them.
    const std::size_t count = ends == Ends::Body ? whole + 1 : whole;
    const std::uint64_t first = m_next;
    pool.forEach(count, [&](std::size_t i) {
        const std::size_t at = i * kStrongChunkBytes;
        const auto chunk = plain.subspan(at, std::min(kStrongChunkBytes, plain.size() - at));
        const bool last = ends == Ends::Body && i + 1 == count;
        // Every chunk but the last is full, so chunk i starts at i times the sealed chunk size.
        // The two threads write disjoint ranges of out.
        m_cipher->seal(first + i, last, chunk, AdFor(first + i, m_prefix), out + i * kStrongSealedChunkBytes);
    });
    // Indices continue across batches, so the nonces never repeat within a file.
    m_next += count;
    return plain.size() + count * kStrongChunkOverhead;
}

std::unique_ptr<StrongOpener> StrongOpener::open(const StrongHeader& header, const SecretKey& runKey) {
    const FileKeys keys = DeriveFileKeys(runKey, header.fileSalt);
    const auto expected = HeaderTag(keys.header, TaggedPart(header.encode()));
    // Constant-time comparison. A different run key or altered tagged bytes both give nullptr,
    // which StartReading reports as WrongKey.
    if (sodium_memcmp(expected.data(), header.tag.data(), expected.size()) != 0) {
        return nullptr;
    }
    return std::unique_ptr<StrongOpener>(new StrongOpener(keys.body));
}

StrongOpener::Batch StrongOpener::openBatch(std::span<const std::uint8_t> sealed, Ends ends, std::uint8_t* out,
                                            ChunkPool& pool, std::size_t& plainBytes) {
    plainBytes = 0;
    const std::size_t whole = sealed.size() / kStrongSealedChunkBytes;
    const std::size_t rest = sealed.size() % kStrongSealedChunkBytes;
    // The body must end with a chunk sealed as the last, and only a short chunk can be one: a body
    // cut at a chunk boundary, or with anything appended after its end, fails here even though
    // each chunk is genuine.
    if (ends == Ends::File && rest < kStrongChunkOverhead) {
        // For example, a body whose size is a whole number of sealed chunks leaves rest 0.
        return Batch::Damaged;
    }
    const std::size_t count = ends == Ends::File ? whole + 1 : whole;
    const std::uint64_t first = m_next;
    // Atomic because both ChunkPool threads may set it.
    std::atomic<bool> damaged = false;
    pool.forEach(count, [&](std::size_t i) {
        const std::size_t at = i * kStrongSealedChunkBytes;
        const auto chunk = sealed.subspan(at, std::min(kStrongSealedChunkBytes, sealed.size() - at));
        const bool last = ends == Ends::File && i + 1 == count;
        if (!m_cipher.open(first + i, last, chunk, AdFor(first + i, m_prefix), out + i * kStrongChunkBytes)) {
            damaged = true;
        }
    });
    // m_next is left unchanged on failure. The caller discards the batch, and out may hold
    // plaintext of chunks that did open.
    if (damaged) {
        return Batch::Damaged;
    }
    m_next += count;
    plainBytes = sealed.size() - count * kStrongChunkOverhead;
    return ends == Ends::File ? Batch::Last : Batch::More;
}

ChunkPool::~ChunkPool() {
    // The helper thread exists only if some forEach call had two or more items on a multi-core
    // machine. Stopping is set under the mutex so the helper's wait cannot miss it.
    if (m_helper.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_helper.join();
    }
}

void ChunkPool::forEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    static const bool oneCore = std::thread::hardware_concurrency() < 2;
    // Small batches and single-core machines run inline, so no thread is started.
    if (count < 2 || oneCore) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    if (!m_helper.joinable()) {
        m_helper = std::thread([this] { helperLoop(); });
    }
    // For count 5, half is 2: the caller runs 0 and 1, and the helper runs 2 to 4.
    const std::size_t half = count / 2;
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_begin = half;
        m_end = count;
        m_helperBusy = true;
    }
    m_changed.notify_all();
    for (std::size_t i = 0; i < half; ++i) {
        work(i);
    }
    std::unique_lock lock(m_mutex);
    // Waiting here keeps work, a reference into the caller's frame, alive until the helper is done
    // with it.
    m_changed.wait(lock, [this] { return !m_helperBusy; });
    m_work = nullptr;
}

void ChunkPool::helperLoop() {
    std::unique_lock lock(m_mutex);
    while (true) {
        // Stopping is checked before new work, so a pending destructor ends the loop even if work
        // was posted.
        m_changed.wait(lock, [this] { return (m_work != nullptr && m_helperBusy) || m_stopping; });
        if (m_stopping) {
            return;
        }
        const auto* work = m_work;
        const std::size_t begin = m_begin;
        const std::size_t end = m_end;
        // The range is copied under the lock and the lock is dropped while working, so the caller
        // can wait on the same mutex.
        lock.unlock();
        for (std::size_t i = begin; i < end; ++i) {
            (*work)(i);
        }
        lock.lock();
        m_helperBusy = false;
        m_changed.notify_all();
    }
}

namespace {

// Storage for one batch as read, not zero-filled: only the bytes a read returns are looked at.
class Staging {
public:
    // The bytes are not zero-filled; they are wiped on destruction because while sealing they hold
    // plaintext.
    explicit Staging(std::size_t size) : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(size)), m_size(size) {}
    ~Staging() { sodium_memzero(m_bytes.get(), m_size); }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    [[nodiscard]] std::span<std::uint8_t> first(std::size_t count) const { return {m_bytes.get(), count}; }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size;
};

}  // namespace

StrongEnd SealBody(StrongSealer& sealer, const ReadFn& read, BufferSink& sink, std::stop_token stop) {
    std::unique_ptr<Staging> staging;
    ChunkPool pool;
    while (true) {
        if (stop.stop_requested()) {
            return StrongEnd::Stopped;
        }
        if (sink.failed()) {
            return StrongEnd::WriteFailed;
        }
        const std::span<std::uint8_t> buffer = sink.acquire();
        // As many whole chunks as the buffer holds once sealed.
        const std::size_t capacity = buffer.size() / kStrongSealedChunkBytes * kStrongChunkBytes;
        if (!staging) {
            // Sized once, from the first buffer's capacity.
            staging = std::make_unique<Staging>(capacity);
        }
        auto got = read(staging->first(capacity));
        if (!got) {
            sink.release(buffer);
            return StrongEnd::ReadFailed;
        }
        // A read that ends exactly at capacity is not taken as the end. The next read returns 0,
        // and an empty final chunk is sealed.
        const bool last = got.value() < capacity;
        const std::size_t sealed =
            sealer.sealBatch(staging->first(got.value()), last ? StrongSealer::Ends::Body : StrongSealer::Ends::NotYet,
                             buffer.data(), pool);
        sink.submit(buffer, sealed, last);
        if (last) {
            return StrongEnd::Complete;
        }
    }
}

StrongEnd OpenBody(StrongOpener& opener, const ReadFn& read, BufferSink& sink, std::stop_token stop) {
    std::unique_ptr<Staging> staging;
    ChunkPool pool;
    while (true) {
        if (stop.stop_requested()) {
            return StrongEnd::Stopped;
        }
        if (sink.failed()) {
            return StrongEnd::WriteFailed;
        }
        const std::span<std::uint8_t> buffer = sink.acquire();
        // As many whole sealed chunks as the buffer holds once opened.
        const std::size_t capacity = buffer.size() / kStrongChunkBytes * kStrongSealedChunkBytes;
        if (!staging) {
            staging = std::make_unique<Staging>(capacity);
        }
        auto got = read(staging->first(capacity));
        if (!got) {
            sink.release(buffer);
            return StrongEnd::ReadFailed;
        }
        const bool last = got.value() < capacity;
        std::size_t plainBytes = 0;
        const StrongOpener::Batch batch =
            opener.openBatch(staging->first(got.value()), last ? StrongOpener::Ends::File : StrongOpener::Ends::NotYet,
                             buffer.data(), pool, plainBytes);
        if (batch == StrongOpener::Batch::Damaged) {
            // Chunks that opened before the failure left plaintext in the buffer, so it is wiped
            // before being returned.
            sodium_memzero(buffer.data(), buffer.size());
            sink.release(buffer);
            return StrongEnd::ContentDamaged;
        }
        sink.submit(buffer, plainBytes, last);
        if (last) {
            return StrongEnd::Complete;
        }
    }
}

StrongRead StartReading(const ReadFn& read, RunKeys& keys, KdfCost most, StrongHeader& header,
                        std::unique_ptr<StrongOpener>& opener) {
    std::array<std::uint8_t, StrongHeader::kSize> bytes{};
    auto got = read(bytes);
    if (!got) {
        return StrongRead::ReadFailed;
    }
    // A file too short for a full header counts as a damaged header, not a read failure.
    if (got.value() < bytes.size()) {
        return StrongRead::HeaderDamaged;
    }
    const std::optional<StrongHeader> parsed = StrongHeader::parse(bytes, most);
    if (!parsed) {
        return StrongRead::HeaderDamaged;
    }
    header = *parsed;
    const RunKeys::Entry* run = keys.forReading(header.runSalt, header.cost, header.bound);
    if (run == nullptr) {
        // A missing run key is reported as Unavailable when the library or processor cannot do the
        // strong kind at all, otherwise as a failed derivation.
        return StrongCryptoReady() ? StrongRead::NoKey : StrongRead::Unavailable;
    }
    opener = StrongOpener::open(header, run->key);
    return opener ? StrongRead::Ok : StrongRead::WrongKey;
}

std::vector<std::uint8_t> SealBytes(const RunKeys::Entry& run, std::span<const std::uint8_t> source,
                                    std::uint16_t skipCount) {
    StrongSealer sealer(run, skipCount);
    std::vector<std::uint8_t> out(sealer.header().begin(), sealer.header().end());
    // A source shorter than skipCount becomes all prefix, and its body is just one empty last
    // chunk.
    const auto prefix = source.first(std::min<std::size_t>(skipCount, source.size()));
    sealer.authenticatePrefix(prefix);
    out.insert(out.end(), prefix.begin(), prefix.end());
    MemorySink sink(out);
    (void)SealBody(sealer, MemoryReader(source.subspan(prefix.size())), sink);
    return out;
}

OpenedBytes OpenBytes(std::span<const std::uint8_t> file, RunKeys& keys, KdfCost most) {
    MemoryReader reader(file);
    // The ReadFn holds a reference, so the header, prefix and body reads all advance the same
    // position.
    const ReadFn read = std::ref(reader);
    StrongHeader header;
    std::unique_ptr<StrongOpener> opener;
    OpenedBytes opened;
    opened.outcome = StartReading(read, keys, most, header, opener);
    if (opened.outcome != StrongRead::Ok) {
        return opened;
    }
    std::vector<std::uint8_t> plain(header.skipCount);
    if (read(plain).value() < plain.size()) {
        return {StrongRead::ContentDamaged, {}};
    }
    opener->authenticatePrefix(plain);
    // The sink appends to plain after the prefix already in it, so the result is the prefix
    // followed by the opened body.
    MemorySink sink(plain);
    // Any outcome other than Complete returns no bytes at all, not partial plaintext.
    if (OpenBody(*opener, read, sink) != StrongEnd::Complete) {
        return {StrongRead::ContentDamaged, {}};
    }
    opened.plain = std::move(plain);
    return opened;
}

}  // namespace quillet
