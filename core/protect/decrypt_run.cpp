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
HeaderCheck ReadHeader(platform::File& source, ProtectedHeader& header, std::optional<SysError>& reason) {
    std::array<std::uint8_t, ProtectedHeader::kSize> bytes{};
    auto read = source.ReadFull(bytes);
    if (!read) {
        reason = read.error();
        return HeaderCheck::ReadFailed;
    }
    auto length = source.Length();
    if (!length) {
        reason = length.error();
        return HeaderCheck::ReadFailed;
    }
    return CheckProtectedHeader(std::span(bytes).first(read.value()), length.value(), header) ? HeaderCheck::Ok
                                                                                              : HeaderCheck::Damaged;
}

RowStatus StatusOf(HeaderCheck check) {
    return check == HeaderCheck::ReadFailed ? RowStatus::ReadFailed : RowStatus::HeaderDamaged;
}

// The kind of protected file source holds, told by its first byte; source is left at its start.
// An empty file reads as the fast kind, whose rules call it a damaged header.
Result<CipherKind> KindOf(platform::File& source) {
    std::array<std::uint8_t, 1> first{};
    auto read = source.ReadFull(first);
    if (!read) {
        return read.error();
    }
    if (const Status rewound = source.SeekTo(0); !rewound.ok()) {
        return rewound.error();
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
        if (auto failed =
                detail::StartRow(m_context.paths.currentDir, source, ToRestoredPath(m_context.paths, source), files)) {
            return *failed;
        }
        PartialOutput output;
        if (auto failed = detail::CreateOutput(files, output, m_context.staleRemoved)) {
            return *failed;
        }
        RowOutcome outcome = restore(files.input, output);
        return detail::FinishRow(std::move(outcome), RowStatus::Decrypted, output, files,
                                 m_options.deleteAfter ? detail::DeleteOriginal::Yes : detail::DeleteOriginal::No);
    }

private:
    RowOutcome restore(platform::File& input, PartialOutput& output) {
        const Result<CipherKind> kind = KindOf(input);
        if (!kind) {
            return {RowStatus::ReadFailed, false, kind.error()};
        }
        if (kind.value() == CipherKind::Strong) {
            return detail::RestoreStrongFile(input, output.file(), m_writer, m_keys, m_options.mostKdfCost, m_stop);
        }
        ProtectedHeader header;
        std::optional<SysError> reason;
        const HeaderCheck check = ReadHeader(input, header, reason);
        if (check != HeaderCheck::Ok) {
            return {StatusOf(check), false, reason};
        }
        if (header.skipCount != 0) {
            // A prefix that runs past the end is copied as far as it goes; the body is then empty.
            if (auto failed = detail::CopyPrefix(input, output.file(), header.skipCount)) {
                return *failed;
            }
        }
        BodyDecryptor body(m_context, header);
        m_writer.begin(output.file());
        const detail::BodyResult result = detail::StreamBody(input, m_writer, m_stop, std::ref(body));
        const Status written = m_writer.finish();
        switch (result.end) {
            case BodyEnd::Stopped:
                return {RowStatus::Waiting, true};
            case BodyEnd::ReadFailed:
                return {RowStatus::ReadFailed, false, result.readError};
            case BodyEnd::WriteFailed:
                return {RowStatus::WriteFailed, false, written.ok() ? std::nullopt : std::optional(written.error())};
            case BodyEnd::Complete:
                break;
        }
        if (body.crc() != header.crc) {
            return {RowStatus::WrongKey};
        }
        if (!written.ok()) {
            return {RowStatus::WriteFailed, false, written.error()};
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
            detail::ShowOutcome(rows, i, outcome);
        }
        if (outcome.status == RowStatus::ChangedDuringRun) {
            // Nothing was done, so the row is left for the next run, as after a stop.
            rows.setChecked(i, true);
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
    const Result<CipherKind> kind = KindOf(input);
    if (!kind) {
        return RowStatus::ReadFailed;
    }
    if (kind.value() == CipherKind::Strong) {
        return detail::CheckStrongFile(input, *m_keys, m_most, std::move(stop));
    }
    ProtectedHeader header;
    std::optional<SysError> reason;
    const HeaderCheck headerCheck = ReadHeader(input, header, reason);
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
