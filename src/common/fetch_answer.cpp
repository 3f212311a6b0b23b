// What a fetch's facts amount to: the answer's verdict, the fetch's result and the lines it leaves.

#include <utility>

#include "common/fetch_detail.h"
#include "common/paths.h"

namespace zbg {

FetchVerdict ClassifyAnswer(const FetchFacts& facts) {
    FetchVerdict verdict;
    if (!facts.libraryReady) {
        verdict.outcome = FetchOutcome::LocalError;
        verdict.kind = PageKind::LocalError;
        verdict.fault = LocalFault::Library;
        return verdict;
    }
    if (facts.stopRequested) {
        verdict.outcome = FetchOutcome::Stopped;
        verdict.kind = PageKind::Stopped;
        return verdict;
    }
    if (facts.pageFileFault) {
        verdict.outcome = FetchOutcome::LocalError;
        verdict.kind = PageKind::LocalError;
        verdict.fault = LocalFault::PageFile;
        return verdict;
    }
    // No answer came, or a limit ended it: then not even a status that came in time counts.
    if (facts.end == TransferEnd::TimedOut || facts.end == TransferEnd::TooLarge || !facts.headComplete) {
        return verdict; // no answer: worth another try
    }
    verdict.status = facts.status;
    if (facts.redirectRefused) {
        // A redirect that may not be followed will not lead anywhere on a later try either.
        verdict.kind = PageKind::Refused;
        verdict.redirectRefused = true;
        return verdict;
    }
    verdict.outcome = FetchOutcome::Answered;
    // A body broken off by the site keeps what came.
    verdict.complete = facts.end == TransferEnd::Finished;
    const long status = facts.status;
    switch (status) {
    case 404:
    case 410:
        verdict.kind = PageKind::Gone;
        break;
    case 408:
    case 425:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        verdict.kind = PageKind::Transient;
        break;
    default:
        // A page the site broke off is no page: asked for again.
        verdict.kind = status >= 200 && status < 300 ? (verdict.complete ? PageKind::Page : PageKind::Transient)
                                                     : PageKind::Refused;
        break;
    }
    return verdict;
}

namespace fetch_detail {

FetchResult Judged(const FetchFacts& facts, std::string retryAfter, std::string date) {
    const FetchVerdict verdict = ClassifyAnswer(facts);
    FetchResult result;
    result.outcome = verdict.outcome;
    result.kind = verdict.kind;
    result.fault = verdict.fault;
    result.status = verdict.status;
    result.complete = verdict.complete;
    result.redirectRefused = verdict.redirectRefused;
    if (verdict.status != 0) {
        result.retryAfter = std::move(retryAfter);
        result.date = std::move(date);
    }
    result.facts = facts;
    return result;
}

} // namespace fetch_detail

FetchResult PageFetcher::FetchLines(const std::string& url, const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    FetchResult result = Fetch(url, path);
    if (result.Answered()) {
        if (Result<std::vector<std::string>> loaded = LoadLines(path)) {
            lines = std::move(*loaded);
        } else {
            FetchFacts facts = result.facts;
            facts.pageFileFault = true;
            result = fetch_detail::Judged(facts, {}, {});
        }
    }
    // Only a whole page has lines: an error page, a body cut short or a page file that could not
    // be read gives none, so no earlier page's lines can pass for this one.
    if (result.kind != PageKind::Page) {
        lines.clear();
    }
    return result;
}

} // namespace zbg
