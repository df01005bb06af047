#include "core/protect/strong_stream.h"

#include <algorithm>

namespace quillet {

namespace {

static_assert(crypto_aead_aes256gcm_ABYTES == kStrongChunkOverhead);
static_assert(crypto_aead_aes256gcm_KEYBYTES == SecretKey::kSize);
static_assert(crypto_pwhash_SALTBYTES == sizeof(RunSalt));

using Nonce = std::array<std::uint8_t, crypto_aead_aes256gcm_NPUBBYTES>;

// STREAM's nonce: the chunk's index as 11 bytes big-endian, then the last-chunk flag.
Nonce NonceOf(std::uint64_t index, bool last) {
    Nonce nonce{};
    for (std::size_t i = 0; i < 8; ++i) {
        nonce[10 - i] = static_cast<std::uint8_t>(index >> (8 * i));
    }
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
    header.tag = HeaderTag(keys.header, TaggedPart(header.encode()));
    m_header = header.encode();
}

std::size_t StrongSealer::seal(std::span<const std::uint8_t> plain, std::uint8_t* out) {
    const bool last = plain.size() < kStrongChunkBytes;
    m_cipher->seal(m_next, last, plain, AdFor(m_next, m_prefix), out);
    ++m_next;
    return plain.size() + kStrongChunkOverhead;
}

std::unique_ptr<StrongOpener> StrongOpener::open(const StrongHeader& header, const SecretKey& runKey) {
    const FileKeys keys = DeriveFileKeys(runKey, header.fileSalt);
    const auto expected = HeaderTag(keys.header, TaggedPart(header.encode()));
    if (sodium_memcmp(expected.data(), header.tag.data(), expected.size()) != 0) {
        return nullptr;
    }
    return std::unique_ptr<StrongOpener>(new StrongOpener(keys.body));
}

StrongOpener::Chunk StrongOpener::open(std::span<const std::uint8_t> sealed, std::uint8_t* out,
                                       std::size_t& plainBytes) {
    plainBytes = 0;
    // Only a short chunk can be the last, and the nonce says which one was sealed as the last: a
    // body cut at a chunk boundary, or with anything appended after its end, fails here even
    // though each chunk is genuine.
    const bool last = sealed.size() < kStrongSealedChunkBytes;
    if (sealed.size() > kStrongSealedChunkBytes || !m_cipher.open(m_next, last, sealed, AdFor(m_next, m_prefix), out)) {
        return Chunk::Damaged;
    }
    ++m_next;
    plainBytes = sealed.size() - kStrongChunkOverhead;
    return last ? Chunk::Last : Chunk::More;
}

StrongEnd SealBody(StrongSealer& sealer, const ReadFn& read, BufferSink& sink, std::stop_token stop) {
    std::vector<std::uint8_t> plain(kStrongChunkBytes);
    while (true) {
        if (stop.stop_requested()) {
            return StrongEnd::Stopped;
        }
        if (sink.failed()) {
            return StrongEnd::WriteFailed;
        }
        const std::span<std::uint8_t> buffer = sink.acquire();
        std::size_t used = 0;
        bool last = false;
        while (!last && buffer.size() - used >= kStrongSealedChunkBytes) {
            auto got = read(plain);
            if (!got) {
                sink.release(buffer);
                return StrongEnd::ReadFailed;
            }
            last = got.value() < kStrongChunkBytes;
            used += sealer.seal(std::span(plain).first(got.value()), buffer.data() + used);
        }
        sink.submit(buffer, used, last);
        if (last) {
            sodium_memzero(plain.data(), plain.size());
            return StrongEnd::Complete;
        }
    }
}

StrongEnd OpenBody(StrongOpener& opener, const ReadFn& read, BufferSink& sink, std::stop_token stop) {
    std::vector<std::uint8_t> sealed(kStrongSealedChunkBytes);
    while (true) {
        if (stop.stop_requested()) {
            return StrongEnd::Stopped;
        }
        if (sink.failed()) {
            return StrongEnd::WriteFailed;
        }
        const std::span<std::uint8_t> buffer = sink.acquire();
        std::size_t used = 0;
        StrongOpener::Chunk chunk = StrongOpener::Chunk::More;
        while (chunk == StrongOpener::Chunk::More && buffer.size() - used >= kStrongChunkBytes) {
            auto got = read(sealed);
            if (!got) {
                sink.release(buffer);
                return StrongEnd::ReadFailed;
            }
            std::size_t plainBytes = 0;
            chunk = opener.open(std::span(sealed).first(got.value()), buffer.data() + used, plainBytes);
            used += plainBytes;
        }
        if (chunk == StrongOpener::Chunk::Damaged) {
            sodium_memzero(buffer.data(), used);
            sink.release(buffer);
            return StrongEnd::ContentDamaged;
        }
        const bool last = chunk == StrongOpener::Chunk::Last;
        sink.submit(buffer, used, last);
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
        return StrongCryptoReady() ? StrongRead::NoKey : StrongRead::Unavailable;
    }
    opener = StrongOpener::open(header, run->key);
    return opener ? StrongRead::Ok : StrongRead::WrongKey;
}

std::vector<std::uint8_t> SealBytes(const RunKeys::Entry& run, std::span<const std::uint8_t> source,
                                    std::uint16_t skipCount) {
    StrongSealer sealer(run, skipCount);
    std::vector<std::uint8_t> out(sealer.header().begin(), sealer.header().end());
    const auto prefix = source.first(std::min<std::size_t>(skipCount, source.size()));
    sealer.authenticatePrefix(prefix);
    out.insert(out.end(), prefix.begin(), prefix.end());
    MemorySink sink(out);
    (void)SealBody(sealer, MemoryReader(source.subspan(prefix.size())), sink);
    return out;
}

OpenedBytes OpenBytes(std::span<const std::uint8_t> file, RunKeys& keys, KdfCost most) {
    MemoryReader reader(file);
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
    MemorySink sink(plain);
    if (OpenBody(*opener, read, sink) != StrongEnd::Complete) {
        return {StrongRead::ContentDamaged, {}};
    }
    opened.plain = std::move(plain);
    return opened;
}

}  // namespace quillet
