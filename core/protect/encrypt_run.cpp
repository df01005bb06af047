#include <array>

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

// The skip counts that the format can hold and that leave a body behind.
bool SkipCountFits(std::uint32_t skip, std::uint64_t length) {
    return skip == 0 || (skip < length && skip <= ProtectedHeader::kMaxSkipCount);
}

std::uint32_t CheckWordOf(std::span<const std::uint8_t> body) {
    const std::uint32_t first = static_cast<std::uint32_t>(body[0]) | static_cast<std::uint32_t>(body[1]) << 8 |
                                static_cast<std::uint32_t>(body[2]) << 16 | static_cast<std::uint32_t>(body[3]) << 24;
    return ~first;
}

class FileEncryptor {
public:
    FileEncryptor(const RunContext& context, const EncryptOptions& options, ChunkWriter& writer, RunKeys& keys,
                  std::stop_token stop)
        : m_context(context), m_options(options), m_writer(writer), m_keys(keys), m_stop(std::move(stop)) {}

    RowOutcome encrypt(const std::string& source) {
        detail::RowFiles files;
        if (auto failed = detail::StartRow(m_context.paths.currentDir, source,
                                           ToProtectedPath(m_context.paths, source), files)) {
            return *failed;
        }
        const std::uint64_t length = files.inputState.length;
        if (length < kMinSourceLength) {
            return {RowStatus::TooSmall};
        }
        PartialOutput output;
        if (auto failed = detail::CreateOutput(files, output, m_context.staleRemoved)) {
            return *failed;
        }
        RowOutcome outcome = writeProtected(files.input, output, length);
        return detail::FinishRow(std::move(outcome), RowStatus::Encrypted, output, files,
                                 m_options.deleteAfter ? detail::DeleteOriginal::Yes : detail::DeleteOriginal::No);
    }

private:
    RowOutcome writeProtected(platform::File& input, PartialOutput& output, std::uint64_t length) {
        if (m_options.cipher == CipherKind::Strong) {
            if (!SkipCountFits(m_options.skipBytes, length)) {
                return {RowStatus::SkipTooLarge};
            }
            return detail::WriteStrongFile(input, length, output.file(), m_writer, m_keys, m_options, m_stop);
        }
        ProtectedHeader header;
        const std::array<std::uint8_t, ProtectedHeader::kSize> zeros{};
        // The header is written as zeros first and filled in last, as every writer of the format does.
        if (Status written = output.file().WriteAll(zeros); !written) {
            return {RowStatus::WriteFailed, false, written.error()};
        }
        if (!SkipCountFits(m_options.skipBytes, length)) {
            return {RowStatus::SkipTooLarge};
        }
        if (m_options.skipBytes != 0) {
            header.skipCount = static_cast<std::uint16_t>(m_options.skipBytes);
            if (auto failed = detail::CopyPrefix(input, output.file(), m_options.skipBytes)) {
                return *failed;
            }
        }
        RowOutcome body = encryptBody(input, output.file(), header);
        if (body.status != RowStatus::Encrypted) {
            return body;
        }
        header.flags = static_cast<std::uint8_t>(ProtectedHeader::kProtectedMark |
                                                 (m_options.bound ? ProtectedHeader::kBoundMark : 0));
        if (Status written = output.file().WriteAt(0, header.encode()); !written) {
            return {RowStatus::WriteFailed, false, written.error()};
        }
        return {RowStatus::Encrypted};
    }

    RowOutcome encryptBody(platform::File& input, platform::File& target, ProtectedHeader& header) {
        std::uint32_t state = CipherSeed(m_context.key, m_context.volumeSerial, m_options.bound);
        std::uint32_t reg = kCrcInitial;
        bool first = true;
        bool tooShort = false;
        m_writer.begin(target);
        const detail::BodyResult result = detail::StreamBody(input, m_writer, m_stop, [&](std::span<std::uint8_t> chunk) {
            if (first) {
                first = false;
                if (chunk.size() < 4) {
                    tooShort = true;
                    return;
                }
                header.checkWord = CheckWordOf(chunk);
            }
            detail::ForEachSlice(chunk, [&](std::uint8_t* slice, std::size_t n) {
                reg = Crc32Update(reg, slice, n);
                EncryptChunk(state, m_context.key, slice, n);
            });
        });
        const Status written = m_writer.finish();
        const BodyEnd end = result.end;
        if (end == BodyEnd::Stopped) {
            return {RowStatus::Waiting, true};
        }
        if (end == BodyEnd::ReadFailed) {
            return {RowStatus::ReadFailed, false, result.readError};
        }
        if (first || tooShort) {
            return {RowStatus::BodyTooShort};
        }
        if (!written.ok()) {
            return {RowStatus::WriteFailed, false, written.error()};
        }
        if (end == BodyEnd::WriteFailed) {
            return {RowStatus::WriteFailed};
        }
        header.crc = reg;
        return {RowStatus::Encrypted};
    }

    const RunContext& m_context;
    const EncryptOptions& m_options;
    ChunkWriter& m_writer;
    RunKeys& m_keys;
    std::stop_token m_stop;
};

// The statuses after which the encryption run switches the row's check box off.
bool UnchecksRow(RowStatus status) {
    return status == RowStatus::Encrypted || status == RowStatus::SkipTooLarge || status == RowStatus::BodyTooShort;
}

}  // namespace

void EncryptRun(RunRows& rows, const RunContext& context, const EncryptOptions& options, std::stop_token stop) {
    const int count = rows.rowCount();
    detail::RunProgress progress(rows, detail::CountChecked(rows));
    ChunkWriter writer;
    // The strong kind derives its run key at its first file, once for the whole run.
    RunKeys keys = detail::RunKeysOf(context);
    FileEncryptor encryptor(context, options, writer, keys, stop);
    for (int i = 0; i < count && !stop.stop_requested(); ++i) {
        if (!rows.isChecked(i)) {
            continue;
        }
        progress.startRow(i);
        const RowOutcome outcome = encryptor.encrypt(rows.entry(i).path);
        if (outcome.stopped) {
            break;
        }
        detail::ShowOutcome(rows, i, outcome);
        if (UnchecksRow(outcome.status)) {
            rows.setChecked(i, false);
        }
    }
    progress.finish();
}

}  // namespace quillet
