// The conversions between CP932 and UTF-8: whatever goes in, what comes out is whole in its code.

#include "../fuzz_support.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    const std::string_view input = fuzz::Bytes(data, size);

    const std::string cp932 = Utf8ToCp932(input);
    fuzz::Check(fuzz::IsWholeCp932(cp932), "Utf8ToCp932 leaves no lead byte without its trail");
    fuzz::Check(fuzz::IsWholeCp932(PageUtf8ToCp932(input)), "PageUtf8ToCp932 leaves no lead byte without its trail");

    const std::string utf8 = Cp932ToUtf8(input);
    fuzz::Check(fuzz::IsWellFormedUtf8(utf8), "Cp932ToUtf8 gives well-formed UTF-8");

    // Text that came through once goes back and forth unchanged.
    fuzz::Check(Utf8ToCp932(Cp932ToUtf8(cp932)) == cp932, "converted text round-trips");

    const std::string shown = TerminalText(utf8);
    fuzz::Check(shown.size() == utf8.size(), "terminal text keeps its length");
    for (char c : shown) {
        fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != '\x7F', "terminal text holds no control");
    }
    return 0;
}
