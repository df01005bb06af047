#include <array>
#include <memory>

#include "core/platform/platform.h"
#include "core/protect/crc32.h"
#include "core/protect/protected_header.h"
#include "core/protect/run_steps.h"
#include "core/protect/runs.h"
#include "core/protect/strong_run.h"
#include "core/protect/word_cipher.h"

namespace quillet {

namespace {

using detail::BodyEnd;
using detail::RowOutcome;

// Reads and checks the header and positions source at the start of the prefix. The reading
// rules: a full header, the protected mark, and a prefix that is not longer than the file.
enum class HeaderCheck { Ok, Damaged, ReadFailed };
HeaderCheck ReadHeader(platform::File& source, ProtectedHeader& header) {
    std::array<std::uint8_t, ProtectedHeader::kSize> bytes{};
    auto read = source.ReadFull(bytes);
    if (!read) {
        return HeaderCheck::ReadFailed;
    }
    if (read.value() < ProtectedHeader::kSize) {
        return HeaderCheck::Damaged;
    }
    header = ProtectedHeader::decode(bytes);
    if (!header.isProtected()) {
        return HeaderCheck::Damaged;
    }
    auto length = source.Length();
    if (!length) {
        return HeaderCheck::ReadFailed;
    }
    if (header.skipCount > length.value()) {
        return HeaderCheck::Damaged;
    }
    return HeaderCheck::Ok;
}

RowStatus StatusOf(HeaderCheck check) {
    return check == HeaderCheck::ReadFailed ? RowStatus::ReadFailed : RowStatus::HeaderDamaged;
}

// The kind of protected file source holds, told by its first byte; source is left at its start.
// An empty file reads as the fast kind, whose rules call it a damaged header.
std::optional<CipherKind> KindOf(platform::File& source) {
    std::array<std::uint8_t, 1> first{};
    auto read = source.ReadFull(first);
    if (!read || !source.SeekTo(0).ok()) {
        return std::nullopt;
    }
    return read.value() == 0 ? CipherKind::Fast : CipherKindOfFirstByte(first[0]);
}

// Decrypts the body chunk by chunk into target (or nowhere, for a check), returning the CRC register.
class BodyDecryptor {
public:
    BodyDecryptor(const RunContext& context, const ProtectedHeader& header)
        : m_key(context.key), m_state(CipherSeed(context.key, context.volumeSerial, header.isBound())) {}

    void operator()(std::span<std::uint8_t> chunk) {
        detail::ForEachSlice(chunk, [this](std::uint8_t* slice, std::size_t n) {
            DecryptChunk(m_state, m_key, slice, n);
            m_reg = Crc32Update(m_reg, slice, n);
        });
    }
    [[nodiscard]] std::uint32_t crc() const { return m_reg; }

private:
    const KeyMaterial& m_key;
    std::uint32_t m_state;
    std::uint32_t m_reg = kCrcInitial;
};

class FileDecryptor {
public:
    FileDecryptor(const RunContext& context, const DecryptOptions& options, ChunkWriter& writer, RunKeys& keys,
                  std::stop_token stop)
        : m_context(context), m_options(options), m_writer(writer), m_keys(keys), m_stop(std::move(stop)) {}

    RowOutcome decrypt(const std::string& source) {
        detail::RowFiles files;
        if (const auto failed = detail::StartRow(source, ToRestoredPath(m_context.paths, source), files)) {
            return {*failed};
        }
        PartialOutput output;
        if (!output.create(files.target)) {
            return {RowStatus::AlreadyExists};
        }
        const RowOutcome outcome = restore(files.input, output);
        return detail::FinishRow(outcome, RowStatus::Decrypted, output, files, m_context.paths.currentDir,
                                 m_options.deleteAfter ? detail::DeleteOriginal::Yes : detail::DeleteOriginal::No);
    }

private:
    RowOutcome restore(platform::File& input, PartialOutput& output) {
        const std::optional<CipherKind> kind = KindOf(input);
        if (!kind) {
            return {RowStatus::ReadFailed};
        }
        if (*kind == CipherKind::Strong) {
            return detail::RestoreStrongFile(input, output.file(), m_writer, m_keys, m_options.mostKdfCost, m_stop);
        }
        ProtectedHeader header;
        const HeaderCheck check = ReadHeader(input, header);
        if (check != HeaderCheck::Ok) {
            return {StatusOf(check)};
        }
        if (header.skipCount != 0) {
            // A prefix that runs past the end is copied as far as it goes; the body is then empty.
            if (const auto failed = detail::CopyPrefix(input, output.file(), header.skipCount)) {
                return {*failed};
            }
        }
        BodyDecryptor body(m_context, header);
        m_writer.begin(output.file());
        const BodyEnd end = detail::StreamBody(input, m_writer, m_stop, std::ref(body));
        const Status written = m_writer.finish();
        switch (end) {
            case BodyEnd::Stopped:
                return {RowStatus::Waiting, true};
            case BodyEnd::ReadFailed:
                return {RowStatus::ReadFailed};
            case BodyEnd::WriteFailed:
                return {RowStatus::WriteFailed};
            case BodyEnd::Complete:
                break;
        }
        if (body.crc() != header.crc) {
            return {RowStatus::WrongKey};
        }
        if (!written.ok()) {
            return {RowStatus::WriteFailed};
        }
        return {RowStatus::Decrypted};
    }

    const RunContext& m_context;
    const DecryptOptions& m_options;
    ChunkWriter& m_writer;
    RunKeys& m_keys;
    std::stop_token m_stop;
};

}  // namespace

void DecryptRun(RunRows& rows, const RunContext& context, const DecryptOptions& options, std::stop_token stop) {
    const int count = rows.rowCount();
    detail::RunProgress progress(rows, detail::CountChecked(rows) + 1);
    ChunkWriter writer;
    // The strong kind's run keys, each derived once, at the first file of its run.
    RunKeys keys = detail::RunKeysOf(context);
    FileDecryptor decryptor(context, options, writer, keys, stop);
    for (int i = 0; i < count && !stop.stop_requested(); ++i) {
        if (!rows.isChecked(i)) {
            continue;
        }
        progress.startRow(i);
        // The row shows success from the moment it is taken up; a failure replaces it.
        rows.setStatus(i, RowStatus::Decrypted);
        rows.setChecked(i, false);
        const RowOutcome outcome = decryptor.decrypt(rows.entry(i).path);
        if (outcome.stopped) {
            // Cut off by a stop request: the row is left as it was before the run took it up.
            rows.setStatus(i, RowStatus::Waiting);
            rows.setChecked(i, true);
            break;
        }
        if (outcome.status != RowStatus::Decrypted) {
            rows.setStatus(i, outcome.status);
        }
    }
    progress.finish();
}

ProtectedFileChecker::ProtectedFileChecker(const RunContext& context, KdfCost most)
    : m_context(context), m_keys(std::make_unique<RunKeys>(detail::RunKeysOf(context))), m_most(most) {}

ProtectedFileChecker::~ProtectedFileChecker() = default;

RowStatus VerifyProtectedFile(const std::string& path, const RunContext& context, std::stop_token stop) {
    ProtectedFileChecker checker(context);
    return checker.check(path, std::move(stop));
}

RowStatus ProtectedFileChecker::check(const std::string& path, std::stop_token stop) {
    const RunContext& context = m_context;
    auto opened = platform::File::OpenForReading(path);
    if (!opened) {
        return RowStatus::ReadFailed;
    }
    platform::File input = std::move(opened).value();
    const std::optional<CipherKind> kind = KindOf(input);
    if (!kind) {
        return RowStatus::ReadFailed;
    }
    if (*kind == CipherKind::Strong) {
        return detail::CheckStrongFile(input, *m_keys, m_most, std::move(stop));
    }
    ProtectedHeader header;
    const HeaderCheck headerCheck = ReadHeader(input, header);
    if (headerCheck != HeaderCheck::Ok) {
        return StatusOf(headerCheck);
    }
    if (!input.SeekTo(ProtectedHeader::kSize + std::uint64_t{header.skipCount}).ok()) {
        return RowStatus::ReadFailed;
    }
    BodyDecryptor body(context, header);
    // Not zero-filled: only the bytes a read returns are ever looked at.
    const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(ChunkWriter::kChunkBytes);
    const std::span<std::uint8_t> buffer(storage.get(), ChunkWriter::kChunkBytes);
    while (!stop.stop_requested()) {
        auto read = input.ReadFull(buffer);
        if (!read) {
            return RowStatus::ReadFailed;
        }
        if (read.value() == 0) {
            break;
        }
        body(buffer.first(read.value()));
    }
    if (stop.stop_requested()) {
        return RowStatus::Waiting;
    }
    return body.crc() == header.crc ? RowStatus::Verified : RowStatus::WrongKey;
}

}  // namespace quillet
