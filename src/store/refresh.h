#pragma once

// The two master refreshes: the prefectures' site paths and the sub-area list from the top page and
// the prefecture pages, and the genre list from the 17 genre pages. Both run to their end on the
// calling thread; a failing statement or page stops them, and the rows written before stay.

#include <functional>
#include <stdexcept>
#include <string>

#include "common/fetch.h"
#include "store/database.h"

namespace zbg {

// Where the pages come from and where they land.
struct RefreshContext {
    std::string programFolder; // ends in '/'; the page file is programFolder + "tmp.dat"
    std::string baseUrl;       // the site's base address (ReadBaseUrl), without a trailing slash
    FetchLimits limits;
};

// Receives "n/47 取得" / "k/17 取得" (CP932) after each page; the window repaints and processes
// waiting events there, the command-line tool prints the text.
using RefreshProgress = std::function<void(const std::string& text)>;

// A page could not be fetched: its page file is missing after the fetch. Text in CP932.
class PageFileError : public std::runtime_error {
public:
    PageFileError(const std::string& message, std::string url, std::string path);
    const std::string& Url() const { return url_; }
    const std::string& Path() const { return path_; }

private:
    std::string url_;
    std::string path_;
};

// Empties T02_GROUP, sets AreaID of every prefecture the top page links, then records the
// sub-areas of every prefecture with a path, prefecture by prefecture.
void RefreshAreas(Database& db, const RefreshContext& context, const RefreshProgress& progress);

// Empties T03_DISH, then records genre pages 1 to 17: the genre's own row and its sub-genres.
void RefreshGenres(Database& db, const RefreshContext& context, const RefreshProgress& progress);

} // namespace zbg
