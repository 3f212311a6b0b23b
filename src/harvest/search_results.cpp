/*
 * Runs one search of a harvest. FetchResultPage fetches the result page and pauses after it, and
 * hands a missed page to the sink. ReadResultPage then takes the hit count and up to that many
 * entries from the page's lines. ReadSearchResults walks those entries from the job's first entry
 * on. For each one it may ask the sink about duplicates, then calls ReadShopPage, whose pageDone
 * callback passes the shop to SearchSink::ShopDone. The counts are shown after every entry, and
 * the stop token is checked between steps, so a stop ends the walk after the entry in hand.
 */
#include "harvest/search_results.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/fetch.h"
#include "common/page_text.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"
#include "harvest/shop_page.h"

namespace zbg {

namespace {

// The CP932 forms of the hit label and unit, converted once, on the first call of Texts, and
// shared by every later call.
struct ResultTexts {
    Cp932 hitsLabel = ToCp932("検索結果");
    Cp932 hitsUnit = ToCp932("件");
};

const ResultTexts& Texts() {
    static const ResultTexts texts;
    return texts;
}

// The text between the first and the second "/" of s; false when either is missing.
bool CutShopPiece(const PageText& s, PageText& piece) {
    const std::size_t first = FindText(s, "/");
    if (first == std::string::npos) {
        return false;
    }
    const std::size_t second = FindText(s, "/", first + 1);
    if (second == std::string::npos) {
        return false;
    }
    // For example "/str12/x" gives the piece "str12": the text after the first "/" up to the
    // second.
    piece = s.substr(first + 1, second - first - 1);
    return true;
}

PageText TextLineAt(const std::vector<std::string>& lines, std::size_t i) {
    return i < lines.size() ? PageTextLine(lines[i]) : PageText();
}

} // namespace

// Only the first line that starts with "<sp" and holds "fcLRed" is read; the stop is checked only
// after lines that do not match.
int ReadHitCount(const std::vector<std::string>& lines, const StopToken& stop) {
    for (const std::string& line : lines) {
        if (Head3(line) == "<sp" && ContainsText(line, "fcLRed")) {
            Cp932 t = TrimText(TextLine(line));
            if (!ContainsText(t, Texts().hitsLabel)) {
                return 0;
            }
            // With the label and unit taken out, only the number should be left, so the label,
            // then "120", then the unit gives 120.
            t = ReplaceAllNoCase(t, Texts().hitsLabel, "");
            t = ReplaceAllNoCase(t, Texts().hitsUnit, "");
            return ToInt(t);
        }
        if (stop.StopRequested()) {
            return 0;
        }
    }
    return 0;
}

bool ReadResultEntry(const std::vector<std::string>& lines, std::size_t i, ResultEntry& entry) {
    if (Head3(lines[i]) != "<h3" || !ContainsText(lines[i], "shopDetailStoreName")) {
        return false;
    }
    // An entry without its link line is no entry; one whose link is sponsored is passed over.
    if (i + 1 >= lines.size() || ContainsText(lines[i + 1], ",'pr'")) {
        return false;
    }
    if (!CutShopPiece(PagePlainLine(lines[i + 1]), entry.piece)) {
        return false;
    }
    // The intro joins the three lines after the link line; lines past the page's end add nothing.
    entry.intro = TextLineAt(lines, i + 2) + TextLineAt(lines, i + 3) + TextLineAt(lines, i + 4);
    return true;
}

ResultPage ReadResultPage(const std::vector<std::string>& lines, const StopToken& stop) {
    ResultPage page;
    page.hitCount = ReadHitCount(lines, stop);
    if (page.hitCount <= 0 || stop.StopRequested()) {
        return page;
    }
    // Entries beyond the reported count are never collected, since the loop below breaks as soon
    // as this many are held.
    const auto wanted = static_cast<std::size_t>(page.hitCount);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ResultEntry entry;
        if (ReadResultEntry(lines, i, entry)) {
            page.entries.push_back(std::move(entry));
        }
        if (page.entries.size() >= wanted || stop.StopRequested()) {
            break;
        }
    }
    return page;
}

std::string ShopIdOf(const PageText& piece) {
    // The shop ID is an address piece: the site's bytes, kept as they are.
    return ReplaceAllNoCase(piece.bytes(), "str", "");
}

Result<PageOutcome> FetchResultPage(const ResultPageFetch& page, const PageFetch& fetch,
                                    std::vector<std::string>& lines) {
    const Result<PageOutcome> fetched = fetch(page.url, lines);
    if (!fetched) {
        return Failure(fetched.error());
    }
    // Only ResultPageFetch users that ask for it skip the probe, the miss handling and the pause
    // on a stopped fetch; otherwise a stopped page goes on like any other.
    if (page.endWhenStopped && fetched->kind == PageKind::Stopped) {
        return fetched;
    }
    Probe(page.probe, RunPoint::ResultPause, page.search);
    if (fetched->Missed() && page.missed) {
        if (Result<void> handed = page.missed(); !handed) {
            return Failure(handed.error());
        }
    }
    // The pause is waited on the stop token rather than slept.
    if (page.pauseMs > 0) {
        page.stop.WaitFor(std::chrono::milliseconds(page.pauseMs));
    }
    return fetched;
}

Result<SearchResult> ReadSearchResults(const SearchJob& job, const PageFetch& fetch, SearchSink& sink) {
    const StopToken& stop = job.stop;
    SearchResult result;

    // The fetch removes the previous page first: a page not read leaves no lines to read.
    std::vector<std::string> lines;
    const ResultPageFetch resultPage{.search = job.search,
                                     .url = SearchPageUrl(job.baseUrl, job.path),
                                     .stop = stop,
                                     .pauseMs = job.resultPauseMs,
                                     .probe = job.probe,
                                     .missed = [&sink, &job] { return sink.ResultMissed(job.search); }};
    const Result<PageOutcome> fetched = FetchResultPage(resultPage, fetch, lines);
    if (!fetched) {
        return Failure(fetched.error());
    }
    result.resultMissed = fetched->Missed();

    const ResultPage page = ReadResultPage(lines, stop);
    result.hits = page.hitCount;
    // A resumed search goes on after the entries its journal records reached.
    const auto first = static_cast<std::size_t>(std::max(job.firstEntry, 0));
    int done = static_cast<int>(std::min(first, page.entries.size()));
    result.entriesDone = done;
    // With no hits or a stop, the counts are shown with 0 done, even when a resumed first entry
    // was above 0.
    if (page.hitCount <= 0 || stop.StopRequested()) {
        sink.ShowCounts(job.search, 0, page.hitCount);
        result.end = stop.StopRequested() ? SearchEnd::Stopped : SearchEnd::Done;
        return result;
    }

    // One context serves every entry; only pageDone is replaced for each shop.
    ShopReaderContext shopContext{ProgramFolder(), job.baseUrl, stop, job.shopPauseMs};
    shopContext.fetch = fetch;
    shopContext.probe = job.probe;
    shopContext.search = job.search;
    shopContext.form = job.form;
    for (std::size_t e = static_cast<std::size_t>(done); e < page.entries.size(); ++e) {
        const ResultEntry& entry = page.entries[e];
        // The shop ID is only worked out when duplicates are checked, so ShopDone gets an empty ID
        // otherwise.
        const std::string shopId = job.checkDuplicates ? ShopIdOf(entry.piece) : std::string();
        bool duplicate = false;
        if (job.checkDuplicates) {
            const Result<bool> written = sink.IsDuplicate(shopId);
            if (!written) {
                return Failure(written.error());
            }
            duplicate = *written;
        }
        if (!duplicate) {
            Probe(job.probe, RunPoint::ShopFetch, job.search);
            // The row goes to the disk and into the journal before the pause after its page ends.
            shopContext.pageDone = [&sink, &job, &entry, &shopId, done](const ShopPage& shop) {
                return sink.ShopDone(job.search, done, entry, shopId, shop);
            };
            if (const Result<ShopPage> read = ReadShopPage(shopContext, entry.piece, entry.intro); !read) {
                return Failure(read.error());
            }
        }
        // Duplicates count as done too, so a journal's entry index stays in step with the page's
        // order of entries.
        ++done;
        sink.ShowCounts(job.search, done, page.hitCount);
        if (stop.StopRequested()) {
            break;
        }
    }
    // After a stop this is the number of entries handled so far, which is where a resumed search
    // goes on.
    result.entriesDone = done;
    result.end = stop.StopRequested() ? SearchEnd::Stopped : SearchEnd::Done;
    return result;
}

} // namespace zbg
