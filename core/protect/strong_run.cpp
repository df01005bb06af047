#include "core/protect/strong_run.h"

#include <vector>

#include "core/protect/strong_stream.h"

namespace quillet::detail {

namespace {

// Hands the strong body's output to the run's chunk writer, which writes it on its own thread.
class WriterSink : public BufferSink {
public:
    explicit WriterSink(ChunkWriter& writer) : m_writer(writer) {}
    std::span<std::uint8_t> acquire() override { return m_writer.acquire(); }
    void submit(std::span<std::uint8_t> buffer, std::size_t count, bool last) override {
        m_writer.submit(buffer, count, last ? ChunkWriter::Chunk::Last : ChunkWriter::Chunk::More);
    }
    void release(std::span<std::uint8_t> buffer) override { m_writer.release(buffer); }
    bool failed() override { return m_writer.failed(); }

private:
    ChunkWriter& m_writer;
};

// Throws the output away: a check only needs to know that every chunk opens.
class DiscardingSink : public BufferSink {
public:
    DiscardingSink() : m_buffer(ChunkWriter::kChunkBytes) {}
    std::span<std::uint8_t> acquire() override { return m_buffer; }
    void submit(std::span<std::uint8_t> /*buffer*/, std::size_t /*count*/, bool /*last*/) override {}
    void release(std::span<std::uint8_t> /*buffer*/) override {}
    bool failed() override { return false; }

private:
    std::vector<std::uint8_t> m_buffer;
};

// Reads a file for the strong steps and keeps the system's reason of a failed read for the row.
class FileReader {
public:
    explicit FileReader(platform::File& file) : m_file(file) {}
    [[nodiscard]] ReadFn fn() {
        return [this](std::span<std::uint8_t> into) {
            auto read = m_file.ReadFull(into);
            if (!read) {
                m_error = read.error();
            }
            return read;
        };
    }
    [[nodiscard]] const std::optional<SysError>& error() const { return m_error; }

private:
    platform::File& m_file;
    std::optional<SysError> m_error;
};

std::optional<SysError> ErrorOf(const Status& status) {
    return status.ok() ? std::nullopt : std::optional(status.error());
}

// Why no run key could be had: the processor, or the memory the derivation needs.
RowStatus NoRunKeyStatus() {
    return StrongCryptoReady() ? RowStatus::KeyDerivationFailed : RowStatus::StrongUnavailable;
}

RowStatus StatusOf(StrongRead start) {
    switch (start) {
        case StrongRead::Ok:
            break;
        case StrongRead::ReadFailed:
            return RowStatus::ReadFailed;
        case StrongRead::HeaderDamaged:
            return RowStatus::HeaderDamaged;
        case StrongRead::Unavailable:
            return RowStatus::StrongUnavailable;
        case StrongRead::NoKey:
            return RowStatus::KeyDerivationFailed;
        case StrongRead::WrongKey:
            return RowStatus::WrongKey;
        case StrongRead::ContentDamaged:
            return RowStatus::ContentDamaged;
    }
    return RowStatus::ContentDamaged;
}

// The outcome of a body that was sealed or opened through the chunk writer, with the system's
// reason of a failed read or write.
RowOutcome BodyOutcome(StrongEnd end, const Status& written, const FileReader& reader, RowStatus success) {
    switch (end) {
        case StrongEnd::Stopped:
            return {RowStatus::Waiting, true};
        case StrongEnd::ReadFailed:
            return {RowStatus::ReadFailed, false, reader.error()};
        case StrongEnd::ContentDamaged:
            return {RowStatus::ContentDamaged};
        case StrongEnd::WriteFailed:
        case StrongEnd::Complete:
            break;
    }
    if (end == StrongEnd::Complete && written.ok()) {
        return {success};
    }
    return {RowStatus::WriteFailed, false, ErrorOf(written)};
}

// Reads the strong file's header and proves the key; the opener on success, else the status.
struct Started {
    std::unique_ptr<StrongOpener> opener;
    StrongHeader header;
    RowStatus failure = RowStatus::HeaderDamaged;
};
Started StartStrongFile(const ReadFn& read, RunKeys& keys, KdfCost most) {
    Started started;
    const StrongRead start = StartReading(read, keys, most, started.header, started.opener);
    if (start != StrongRead::Ok) {
        started.opener.reset();
        started.failure = StatusOf(start);
    }
    return started;
}

// Reads the whole prefix, which must be there: it is authenticated with the first chunk.
std::optional<RowStatus> ReadPrefix(const ReadFn& read, std::vector<std::uint8_t>& prefix) {
    auto got = read(prefix);
    if (!got) {
        return RowStatus::ReadFailed;
    }
    if (got.value() < prefix.size()) {
        return RowStatus::ContentDamaged;
    }
    return std::nullopt;
}

}  // namespace

RowOutcome WriteStrongFile(platform::File& source, std::uint64_t length, platform::File& target, ChunkWriter& writer,
                           RunKeys& keys, const EncryptOptions& options, std::stop_token stop) {
    // The same rule as for the fast kind, whose check word needs four body bytes: a run treats
    // both kinds alike.
    if (length - options.skipBytes < 4) {
        return {RowStatus::BodyTooShort};
    }
    const RunKeys::Entry* run = keys.forWriting(options.bound, options.kdfCost);
    if (run == nullptr) {
        return {NoRunKeyStatus()};
    }
    StrongSealer sealer(*run, static_cast<std::uint16_t>(options.skipBytes));
    if (const Status header = target.WriteAll(sealer.header()); !header.ok()) {
        return {RowStatus::WriteFailed, false, header.error()};
    }
    FileReader reader(source);
    const ReadFn read = reader.fn();
    std::vector<std::uint8_t> prefix(options.skipBytes);
    if (const auto failed = ReadPrefix(read, prefix)) {
        // A source that ends inside its prefix has shrunk since its length was taken.
        return {*failed == RowStatus::ContentDamaged ? RowStatus::ReadFailed : *failed, false, reader.error()};
    }
    if (const Status copied = target.WriteAll(prefix); !copied.ok()) {
        return {RowStatus::WriteFailed, false, copied.error()};
    }
    sealer.authenticatePrefix(prefix);
    WriterSink sink(writer);
    writer.begin(target);
    const StrongEnd end = SealBody(sealer, read, sink, std::move(stop));
    const Status written = writer.finish();
    return BodyOutcome(end, written, reader, RowStatus::Encrypted);
}

RowOutcome RestoreStrongFile(platform::File& source, platform::File& target, ChunkWriter& writer, RunKeys& keys,
                             KdfCost most, std::stop_token stop) {
    FileReader reader(source);
    const ReadFn read = reader.fn();
    Started started = StartStrongFile(read, keys, most);
    if (!started.opener) {
        return {started.failure, false, reader.error()};
    }
    std::vector<std::uint8_t> prefix(started.header.skipCount);
    if (const auto failed = ReadPrefix(read, prefix)) {
        return {*failed, false, reader.error()};
    }
    if (const Status copied = target.WriteAll(prefix); !copied.ok()) {
        return {RowStatus::WriteFailed, false, copied.error()};
    }
    started.opener->authenticatePrefix(prefix);
    WriterSink sink(writer);
    writer.begin(target);
    const StrongEnd end = OpenBody(*started.opener, read, sink, std::move(stop));
    const Status written = writer.finish();
    return BodyOutcome(end, written, reader, RowStatus::Decrypted);
}

RowStatus CheckStrongFile(platform::File& source, RunKeys& keys, KdfCost most, std::stop_token stop) {
    FileReader reader(source);
    const ReadFn read = reader.fn();
    Started started = StartStrongFile(read, keys, most);
    if (!started.opener) {
        return started.failure;
    }
    std::vector<std::uint8_t> prefix(started.header.skipCount);
    if (const auto failed = ReadPrefix(read, prefix)) {
        return *failed;
    }
    started.opener->authenticatePrefix(prefix);
    DiscardingSink sink;
    const StrongEnd end = OpenBody(*started.opener, read, sink, std::move(stop));
    return BodyOutcome(end, Status{}, reader, RowStatus::Verified).status;
}

}  // namespace quillet::detail
