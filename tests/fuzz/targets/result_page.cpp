// The result page reader over any lines: a hit count, and entries whose pieces hold no '/'.

#include "../fuzz_support.h"
#include "common/text.h"
#include "harvest/search_results.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    const std::vector<std::string> lines = SplitLines(fuzz::Bytes(data, size));
    // Any count is possible (a negative one reads as none); the sanitizers watch the walk.
    static_cast<void>(ReadHitCount(lines, fuzz::NeverStop()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ResultEntry entry;
        if (ReadResultEntry(lines, i, entry)) {
            fuzz::Check(FindText(entry.piece, "/") == std::string::npos, "a shop piece holds no '/'");
            fuzz::Check(fuzz::IsWholeCp932(entry.piece) && fuzz::IsWholeCp932(entry.intro),
                        "no lead byte loses its trail");
        }
    }
    return 0;
}
