// Fuzzes the reading path in memory: the header rules, the prefix, the decryption kernels, the CRC
// and its comparison with the stored value, without any file. Each input is a protected file; the
// core's status and restored bytes must equal what the format description gives (reference_reader.h),
// with the plain key and with the file bound to the volume serial.

#include <cstdint>
#include <span>
#include <vector>

#include "core/protect/memory_reader.h"
#include "reference_reader.h"

using namespace quillet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    static std::vector<std::uint8_t> restored;
    const RowStatus status = quillet::DecryptProtectedBytes(input, kKey, kVolumeSerial, restored);
    const Expected expected = ReferenceDecrypt(input);
    if (status != expected.status) {
        Fail("the core gave " + Name(status) + ", the format says " + Name(expected.status));
    }
    if (status == RowStatus::Decrypted && restored != expected.restored) {
        Fail("the restored bytes differ from what the format gives");
    }
    if (status != RowStatus::Decrypted && !restored.empty()) {
        Fail("a failed reading left restored bytes");
    }
    return 0;
}
