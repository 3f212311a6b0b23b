// The conversions between CP932 and UTF-8: whatever goes in, what comes out is whole in its code.

#include "../fuzz_support.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    const std::string_view input = fuzz::Bytes(data, size);

    const Cp932 cp932 = ToCp932(input);
    fuzz::Check(fuzz::IsWholeCp932(cp932.bytes()), "ToCp932 leaves no lead byte without its trail");
    fuzz::Check(fuzz::IsWholeCp932(PageToCp932(input).bytes()), "PageToCp932 leaves no lead byte without its trail");

    const std::string utf8 = ToUtf8(Cp932::FromBytes(std::string(input)));
    fuzz::Check(fuzz::IsWellFormedUtf8(utf8), "ToUtf8 gives well-formed UTF-8");

    // Text that came through once goes back and forth unchanged.
    fuzz::Check(ToCp932(ToUtf8(cp932)) == cp932, "converted text round-trips");

    const std::string shown = TerminalText(utf8);
    fuzz::Check(shown.size() == utf8.size(), "terminal text keeps its length");
    for (char c : shown) {
        fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != '\x7F', "terminal text holds no control");
    }
    return 0;
}
