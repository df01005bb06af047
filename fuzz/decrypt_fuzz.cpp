// Fuzzes the decryption run with arbitrary protected files.
//
// Each input is taken as the bytes of a protected file. It is placed at .Protected/f.bin in a fresh
// working directory, and the real decryption run restores it, with a fixed key and volume serial;
// the check of the command line reads it as well. Then everything the run promises is asserted:
// - its status is one a damaged or foreign file may get, and the one the format says it gets: a
//   small, slow reader written here from the format description alone computes the expected status
//   and restored bytes of a fast file, so a fault in the fast kernels shows up as a difference; a
//   strong file's come from the strong kind's reader in memory, which the run must agree with;
// - the check agrees with the run;
// - no unfinished "*.quillet-partial" file is left anywhere, the protected file is untouched, and a
//   restored file exists only when the row says it was decrypted, with exactly the expected bytes.
// A broken promise aborts, which libFuzzer reports as a crash together with the input.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/key/key_material.h"
#include "core/protect/protected_folder.h"
#include "core/protect/row_status.h"
#include "core/protect/run_rows.h"
#include "core/protect/runs.h"
#include "core/protect/strong_stream.h"
#include "reference_reader.h"

namespace {

namespace fs = std::filesystem;
using quillet::RowStatus;
using quillet::fuzz::Bytes;
using quillet::fuzz::Expected;
using quillet::fuzz::Fail;
using quillet::fuzz::kKey;
using quillet::fuzz::kVolumeSerial;
using quillet::fuzz::Name;
using quillet::fuzz::ReferenceDecrypt;

// Strong files that ask for a dearer key derivation are refused as damaged, so that one input
// cannot take seconds.
constexpr quillet::KdfCost kMostKdfCost{2, 64};

// A strong file's expected outcome comes from the strong kind's own reader in memory, which its
// fuzzer and the format's examples check; here the point is that the run agrees with it.
Expected StrongReference(std::span<const std::uint8_t> file) {
    quillet::RunKeys keys(quillet::StrongSecret(quillet::KeyBytesOf("abcd"), kVolumeSerial));
    quillet::OpenedBytes opened = quillet::OpenBytes(file, keys, kMostKdfCost);
    switch (opened.outcome) {
        case quillet::StrongRead::Ok:
            return {RowStatus::Decrypted, std::move(opened.plain)};
        case quillet::StrongRead::WrongKey:
            return {RowStatus::WrongKey, {}};
        case quillet::StrongRead::ContentDamaged:
            return {RowStatus::ContentDamaged, {}};
        default:
            return {RowStatus::HeaderDamaged, {}};
    }
}

// Bit 0 of the first byte tells the kinds apart, as it does for the run.
Expected ExpectedFor(std::span<const std::uint8_t> file) {
    return !file.empty() && (file[0] & 0x01) == 0 ? StrongReference(file) : ReferenceDecrypt(file);
}

RowStatus VerifyStatusFor(RowStatus runStatus) {
    return runStatus == RowStatus::Decrypted ? RowStatus::Verified : runStatus;
}

// ---------------------------------------------------------------------------------------------
// The working directory and the one-row list.

// A folder of this process's own below the temporary folder, removed when the process ends.
class WorkingFolder {
public:
    WorkingFolder() {
        std::random_device random;
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path candidate = base / ("quillet-fuzz-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                m_path = fs::canonical(candidate);
                return;
            }
        }
        Fail("cannot make a working folder in " + base.string());
    }
    ~WorkingFolder() {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    [[nodiscard]] const fs::path& path() const { return m_path; }

    // Removes everything the previous input left.
    void empty() const {
        for (const auto& entry : fs::directory_iterator(m_path)) {
            fs::remove_all(entry.path());
        }
    }

private:
    fs::path m_path;
};

class OneRow : public quillet::RunRows {
public:
    explicit OneRow(quillet::FileEntry entry) : m_entry(std::move(entry)) {}

    int rowCount() override { return 1; }
    bool isChecked(int /*row*/) override { return m_checked; }
    void setChecked(int /*row*/, bool checked) override { m_checked = checked; }
    const quillet::FileEntry& entry(int /*row*/) override { return m_entry; }
    void setStatus(int /*row*/, RowStatus status) override { m_status = status; }
    void showRow(int /*row*/) override {}
    void setProgressRange(int /*high*/) override {}
    void setProgressPos(int /*pos*/) override {}

    [[nodiscard]] bool checked() const { return m_checked; }
    [[nodiscard]] RowStatus status() const { return m_status; }

private:
    quillet::FileEntry m_entry;
    bool m_checked = true;
    RowStatus m_status = RowStatus::Waiting;
};

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        Fail("cannot write " + path.string());
    }
}

// Every file below root, as paths relative to it; an unfinished output is a failure at once.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".quillet-partial")) {
            Fail("an unfinished output was left behind: " + entry.path().string());
        }
        if (!entry.is_directory()) {
            files.insert(entry.path().lexically_relative(root).string());
        }
    }
    return files;
}

void Check(std::span<const std::uint8_t> input, const WorkingFolder& work) {
    const fs::path protectedPath = work.path() / quillet::kProtectedFolderName / "f.bin";
    const fs::path restoredPath = work.path() / "f.bin";
    fs::create_directory(protectedPath.parent_path());
    WriteAll(protectedPath, input);

    quillet::RunContext context;
    context.key = kKey;
    context.keySecret = quillet::KeySecret(quillet::KeyBytesOf("abcd"));
    context.volumeSerial = kVolumeSerial;
    context.paths = quillet::MakePathSet(work.path().string(), (work.path() / "quillet").string());

    OneRow row(quillet::FileEntry{"f.bin", protectedPath.string(), "1KB"});
    quillet::DecryptOptions options;
    options.mostKdfCost = kMostKdfCost;
    quillet::DecryptRun(row, context, options);
    quillet::ProtectedFileChecker checker(context, kMostKdfCost);
    const RowStatus verified = checker.check(protectedPath.string());
    const Expected expected = ExpectedFor(input);

    const RowStatus status = row.status();
    if (status != RowStatus::Decrypted && status != RowStatus::HeaderDamaged && status != RowStatus::WrongKey &&
        status != RowStatus::ContentDamaged) {
        Fail("the run gave the status " + Name(status));
    }
    if (status != expected.status) {
        Fail("the run gave " + Name(status) + ", the format says " + Name(expected.status));
    }
    if (row.checked()) {
        Fail("the run left its row checked");
    }
    if (verified != VerifyStatusFor(status)) {
        Fail("the check gave " + Name(verified) + " where the run gave " + Name(status));
    }

    std::set<std::string> wanted{(fs::path(quillet::kProtectedFolderName) / "f.bin").string()};
    if (status == RowStatus::Decrypted) {
        wanted.insert("f.bin");
    }
    const std::set<std::string> found = FilesBelow(work.path());
    if (found != wanted) {
        std::string list;
        for (const auto& f : found) {
            list += " " + f;
        }
        Fail("the working directory holds" + list + " after " + Name(status));
    }
    const Bytes kept = ReadAll(protectedPath);
    if (!std::equal(kept.begin(), kept.end(), input.begin(), input.end())) {
        Fail("the run changed the protected file");
    }
    if (status == RowStatus::Decrypted && ReadAll(restoredPath) != expected.restored) {
        Fail("the restored file differs from what the format gives");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WorkingFolder work;
    work.empty();
    Check(std::span(data, size), work);
    return 0;
}
