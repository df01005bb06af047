#include "core/protect/protected_summary.h"

#include <array>

#include "core/platform/platform.h"
#include "core/protect/protected_header.h"

namespace quillet {

namespace {

ProtectedSummary SummaryOfFast(std::span<const std::uint8_t> bytes, std::uint64_t length) {
    ProtectedSummary summary;
    if (bytes.size() < ProtectedHeader::kSize) {
        return summary;
    }
    const ProtectedHeader header = ProtectedHeader::decode(bytes.first<ProtectedHeader::kSize>());
    summary.headerValid = header.isProtected() && header.skipCount <= length;
    summary.bound = header.isBound();
    summary.skipCount = header.skipCount;
    return summary;
}

ProtectedSummary SummaryOfStrong(std::span<const std::uint8_t> bytes) {
    ProtectedSummary summary;
    summary.kind = CipherKind::Strong;
    if (bytes.size() < StrongHeader::kSize) {
        return summary;
    }
    const auto header = StrongHeader::parse(bytes.first<StrongHeader::kSize>());
    if (header) {
        summary.headerValid = true;
        summary.bound = header->bound;
        summary.skipCount = header->skipCount;
        summary.cost = header->cost;
    }
    return summary;
}

}  // namespace

Result<ProtectedSummary> SummarizeProtectedFile(const std::string& path) {
    auto opened = platform::File::OpenForReading(path);
    if (!opened) {
        return opened.error();
    }
    platform::File file = std::move(opened).value();
    std::array<std::uint8_t, StrongHeader::kSize> bytes{};
    auto read = file.ReadFull(bytes);
    if (!read) {
        return read.error();
    }
    auto length = file.Length();
    if (!length) {
        return length.error();
    }
    const std::span<const std::uint8_t> header = std::span(bytes).first(read.value());
    // An empty file reads as the fast kind, whose rules call it a damaged header.
    if (header.empty() || CipherKindOfFirstByte(header[0]) == CipherKind::Fast) {
        return SummaryOfFast(header, length.value());
    }
    return SummaryOfStrong(header);
}

}  // namespace quillet
