#include "core/protect/strong_stream.h"

#include <algorithm>

namespace quillet {

namespace {

constexpr auto kTagMessage = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr auto kTagFinal = crypto_secretstream_xchacha20poly1305_TAG_FINAL;

static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == kStrongChunkOverhead);
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == sizeof(StrongHeader{}.streamHeader));
static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == SecretKey::kSize);
static_assert(crypto_pwhash_SALTBYTES == sizeof(RunSalt));

std::span<const std::uint8_t> TaggedPart(const std::array<std::uint8_t, StrongHeader::kSize>& bytes) {
    return std::span(bytes).first(StrongHeader::kTaggedBytes);
}

// The first chunk also authenticates the prefix, so that a prefix kept in the clear cannot be
// changed unnoticed.
struct AdditionalData {
    const unsigned char* bytes = nullptr;
    unsigned long long length = 0;
};
AdditionalData AdFor(bool first, const std::vector<std::uint8_t>& prefix) {
    if (!first || prefix.empty()) {
        return {};
    }
    return {prefix.data(), prefix.size()};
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

StreamState::~StreamState() {
    sodium_memzero(&m_state, sizeof m_state);
}

StrongSealer::StrongSealer(const RunKeys::Entry& run, std::uint16_t skipCount) {
    StrongHeader header;
    header.bound = run.bound;
    header.skipCount = skipCount;
    header.cost = run.cost;
    header.runSalt = run.salt;
    FillRandom(header.fileSalt);
    const FileKeys keys = DeriveFileKeys(run.key, header.fileSalt);
    crypto_secretstream_xchacha20poly1305_init_push(m_state.get(), header.streamHeader.data(), keys.stream.data());
    header.tag = HeaderTag(keys.header, TaggedPart(header.encode()));
    m_header = header.encode();
}

std::size_t StrongSealer::seal(std::span<const std::uint8_t> plain, std::uint8_t* out) {
    const bool last = plain.size() < kStrongChunkBytes;
    const AdditionalData ad = AdFor(m_first, m_prefix);
    m_first = false;
    unsigned long long written = 0;
    crypto_secretstream_xchacha20poly1305_push(m_state.get(), out, &written, plain.data(), plain.size(), ad.bytes,
                                               ad.length, last ? kTagFinal : kTagMessage);
    return static_cast<std::size_t>(written);
}

std::unique_ptr<StrongOpener> StrongOpener::open(const StrongHeader& header, const SecretKey& runKey) {
    const FileKeys keys = DeriveFileKeys(runKey, header.fileSalt);
    const auto expected = HeaderTag(keys.header, TaggedPart(header.encode()));
    if (sodium_memcmp(expected.data(), header.tag.data(), expected.size()) != 0) {
        return nullptr;
    }
    std::unique_ptr<StrongOpener> opener(new StrongOpener());
    if (crypto_secretstream_xchacha20poly1305_init_pull(opener->m_state.get(), header.streamHeader.data(),
                                                        keys.stream.data()) != 0) {
        return nullptr;
    }
    return opener;
}

StrongOpener::Chunk StrongOpener::open(std::span<const std::uint8_t> sealed, std::uint8_t* out,
                                       std::size_t& plainBytes) {
    plainBytes = 0;
    if (sealed.size() < kStrongChunkOverhead || sealed.size() > kStrongSealedChunkBytes) {
        return Chunk::Damaged;
    }
    const AdditionalData ad = AdFor(m_first, m_prefix);
    m_first = false;
    unsigned long long length = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(m_state.get(), out, &length, &tag, sealed.data(), sealed.size(),
                                                   ad.bytes, ad.length) != 0) {
        return Chunk::Damaged;
    }
    // Only a short chunk may end the body, and it must say so: a body cut at a chunk boundary, or
    // with chunks appended after its end, fails here even though each chunk is genuine.
    const bool last = sealed.size() < kStrongSealedChunkBytes;
    if (tag != (last ? kTagFinal : kTagMessage)) {
        return Chunk::Damaged;
    }
    plainBytes = static_cast<std::size_t>(length);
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
        return StrongRead::NoKey;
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
