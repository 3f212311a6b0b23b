// The worker's plan of a run: its searches built from the criteria and the database, every address
// checked, and a resumed journal checked against them.

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/site.h"
#include "common/text.h"
#include "harvest/worker.h"
#include "store/database.h"

namespace zbg {

namespace {

// The status line's fixed pieces.
constexpr std::string_view kAllGenres = "全料理ジャンル";
constexpr std::string_view kSubAreaOpen = " （";
constexpr std::string_view kSubAreaClose = "） - ";

} // namespace

Failure HarvestWorker::OffSite(const std::string& url) {
    // The address is CP932 like the shop pieces in it.
    return Failure(ErrorKind::Input, std::string(messages::kOffSite) + ToUtf8(Cp932::FromBytes(url)));
}

Result<std::string> HarvestWorker::AreaPath(int area) const {
    if (area < 0 || area == std::numeric_limits<int>::max()) {
        return std::string();
    }
    const int areaNum = area + 1;
    return criteria_.areaBoxIndex == 0 ? db_->LookupPrefecturePath(areaNum)
                                       : db_->LookupSubAreaPath(criteria_.areaBoxIndex, areaNum);
}

Result<void> HarvestWorker::PlanSearches() {
    std::vector<int> areas;
    std::vector<int> genres;
    BuildSearchLists(criteria_, areas, genres);
    const Failure damaged(ErrorKind::JournalRefused,
                          std::string(messages::kDamagedJournal) + JournalPath(criteria_.outputPath));
    if (resume_) {
        // A journal is a file anyone may edit: its areas must be items of the lists it names.
        const Result<std::vector<std::string>> prefectureNames = db_->ReadPrefectureNames();
        if (!prefectureNames) {
            return Failure(prefectureNames.error());
        }
        const auto prefectures = static_cast<long long>(prefectureNames->size());
        long long items = prefectures;
        bool listed = true;
        if (criteria_.areaBoxIndex != 0) {
            const bool prefecture = criteria_.areaBoxIndex >= 1 && criteria_.areaBoxIndex <= prefectures;
            items = 0;
            if (prefecture) {
                const Result<std::vector<std::string>> subAreas = db_->ReadSubAreaNames(criteria_.areaBoxIndex);
                if (!subAreas) {
                    return Failure(subAreas.error());
                }
                items = static_cast<long long>(subAreas->size());
            }
            listed = prefecture;
        }
        for (const int area : areas) {
            listed = listed && area >= 0 && area < items;
        }
        if (!listed) {
            return damaged;
        }
    }
    std::vector<std::string> areaPaths;
    for (const int area : areas) {
        Result<std::string> path = AreaPath(area);
        if (!path) {
            return Failure(path.error());
        }
        areaPaths.push_back(std::move(*path));
    }
    const std::string keywordPiece = KeywordPiece(criteria_.keyword);
    searches_.clear();
    for (std::size_t a = 0; a < areas.size(); ++a) {
        const std::string label = AreaLabel(areas[a]);
        // An area the site gave no path for has no page there: whatever the genre, its searches
        // would ask for another page (or none at all), so they are not asked for.
        const bool unasked = areaPaths[a].empty();
        for (const int node : genres) {
            Search search;
            std::string genrePiece;
            if (node == -1) {
                genrePiece = "lst/";
                search.prefix = label + std::string(kAllGenres);
            } else {
                const bool known = node >= 0 && static_cast<std::size_t>(node) < criteria_.nodes.size();
                if (!known && resume_) {
                    return damaged;
                }
                const GenreNode none;
                const GenreNode& genre = known ? criteria_.nodes[static_cast<std::size_t>(node)] : none;
                genrePiece = TrimText(genre.dishId);
                search.prefix = label + TrimText(genre.caption);
            }
            search.path = JoinSearchPath(areaPaths[a], genrePiece, keywordPiece);
            search.area = areas[a];
            search.unasked = unasked;
            // Every page of the run is on the site it was started for.
            const std::string url = SearchPageUrl(settings_.baseUrl, search.path);
            if (!unasked && !AskableOnSite(settings_.baseUrl, url)) {
                return resume_ ? damaged : OffSite(url);
            }
            searches_.push_back(std::move(search));
        }
    }
    if (resume_) {
        return CheckResume();
    }
    return Ok();
}

Result<void> HarvestWorker::CheckResume() const {
    const ResumeState& state = *resume_;
    const auto count = static_cast<int>(searches_.size());
    // A search not asked for never found a page, a row or a miss.
    const auto asked = [this](int search) { return !searches_[static_cast<std::size_t>(search)].unasked; };
    bool sound =
        state.searchCount == count && state.searchIndex >= 0 && state.searchIndex <= count && state.entriesDone >= 0;
    for (const MissedPage& page : state.missed) {
        sound = sound && page.search >= 0 && page.search < count && page.entry >= -1 && asked(page.search);
        if (sound && page.entry >= 0) {
            sound = ShopPieceOnSite(settings_.baseUrl, page.piece.bytes());
        }
    }
    for (const JournalRow& row : state.rows) {
        sound = sound && row.search >= 0 && row.search < count && row.entry >= 0 && asked(row.search);
    }
    // The run fetched what its criteria and the database give, or the journal was edited.
    for (const auto& [search, path] : state.searchPaths) {
        sound = sound && search >= 0 && search < count && path == searches_[static_cast<std::size_t>(search)].path;
    }
    if (!sound) {
        return Failure(ErrorKind::JournalRefused,
                       std::string(messages::kDamagedJournal) + JournalPath(criteria_.outputPath));
    }
    return Ok();
}

std::string HarvestWorker::AreaCaption(int area) const {
    for (const AreaEntry& entry : criteria_.checkedAreas) {
        if (entry.index == area) {
            return TrimText(entry.caption);
        }
    }
    return {};
}

std::string HarvestWorker::AreaLabel(int area) const {
    const std::string caption = AreaCaption(area);
    if (criteria_.areaBoxIndex >= 1) {
        return TrimText(criteria_.prefectureName) + std::string(kSubAreaOpen) + caption + std::string(kSubAreaClose);
    }
    return caption + " - ";
}

} // namespace zbg
