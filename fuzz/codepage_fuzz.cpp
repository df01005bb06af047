// Fuzzes the key's code-page conversion (platform::ToKeyCodePage) with arbitrary bytes. What must
// hold: the result is never longer than the input (the conversion reserves that much up front so
// that no copy of the key is left in freed memory); ASCII comes through unchanged; every malformed
// or unmappable character becomes one "?"; and where nothing became "?", converting the result back
// from code page 936 gives the input again.

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/platform/platform.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "codepage_fuzz: %s\n", what.c_str());
    std::abort();
}

std::string BackToUtf8(const std::string& codePage) {
    static iconv_t cd = ::iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        Fail("no CP936 converter");
    }
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = codePage;
    std::string out(codePage.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        Fail("the result is not valid code page 936");
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string converted = quillet::platform::ToKeyCodePage(input);
    if (converted.size() > input.size()) {
        Fail("the result is longer than the input");
    }
    bool ascii = true;
    for (const char c : input) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii && converted != input) {
        Fail("ASCII did not come through unchanged");
    }
    if (converted.find('?') == std::string::npos && BackToUtf8(converted) != input) {
        Fail("converting back does not give the input");
    }
    return 0;
}
