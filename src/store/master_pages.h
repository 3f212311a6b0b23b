#pragma once

// The readers of the site's master pages: the page's lines in, the rows it gives out. They touch
// neither the network nor the database, so every page shape can be tried on them directly.
// The lines come in as the page's raw bytes; names go out in UTF-8, ids and paths as CP932 bytes.

#include <string>
#include <vector>

namespace zbg {

// A prefecture link of the top page: the stored prefecture names that begin with name get areaId.
struct PrefectureLink {
    std::string name;   // UTF-8
    std::string areaId; // "/" + the link's first path segment + "/"
    bool operator==(const PrefectureLink&) const = default;
};

// A sub-area of a prefecture page, numbered from 1 in page order.
struct SubAreaEntry {
    int groupNum = 0;
    std::string name;
    std::string groupId; // the prefecture's AreaID + the sub-area code + "/"
    bool operator==(const SubAreaEntry&) const = default;
};

// A row of a genre page: the genre itself (dishSubKey 0) or one of its sub-genres (1, 2, ...).
struct DishEntry {
    int dishKey = 0;
    int dishSubKey = 0;
    std::string name;
    std::string dishId;
    bool operator==(const DishEntry&) const = default;
};

// "/G" + the genre number as three digits + "/".
std::string GenrePath(int dishKey);

std::vector<PrefectureLink> ReadTopPage(const std::vector<std::string>& lines);
std::vector<SubAreaEntry> ReadPrefecturePage(const std::string& areaId, const std::vector<std::string>& lines);
std::vector<DishEntry> ReadGenrePage(int dishKey, const std::vector<std::string>& lines);

} // namespace zbg
