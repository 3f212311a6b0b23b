// The result page reader over any lines: a hit count, no more entries than it, and entries whose
// pieces hold no '/'.

#include "../fuzz_support.h"
#include "common/text.h"
#include "harvest/search_results.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    const ResultPage page = ReadResultPage(SplitLines(fuzz::Bytes(data, size)), fuzz::NeverStop());
    // Any count is possible; a count of 0 or less reads no entry.
    fuzz::Check(page.entries.size() <= static_cast<std::size_t>(page.hitCount > 0 ? page.hitCount : 0),
                "no more entries than the hit count");
    for (const ResultEntry& entry : page.entries) {
        fuzz::Check(FindText(entry.piece, "/") == std::string::npos, "a shop piece holds no '/'");
        fuzz::Check(fuzz::IsWholeCp932(entry.piece.bytes()) && fuzz::IsWholeCp932(entry.intro.bytes()),
                    "no lead byte loses its trail");
    }
    return 0;
}
