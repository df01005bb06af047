#include "core/protect/crc32.h"

#include <isa-l/crc.h>

namespace quillet {

std::uint32_t Crc32Update(std::uint32_t reg, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
        return reg;
    }
    // ISA-L works on the finished CRC value, which is the register inverted on the way in and out;
    // inverting around the call carries the raw register instead. Its length is 64-bit.
    return ~crc32_gzip_refl(~reg, bytes, count);
}

}  // namespace quillet
