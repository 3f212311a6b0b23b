// zbg-harvest's area and genre options checked against the database's lists, and the criteria
// they give.

#include "cli/criteria.h"

#include "common/messages.h"
#include "common/text.h"
#include "store/database.h"

namespace zbg {

std::string OneLine(std::string_view text) {
    return ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", ""), "\n", ""), "\r", "");
}

namespace {

// The checks of a list of count entries (numbers from 1) that the numbers of option pick; every
// entry for "all". A number beyond the list is refused.
Result<std::vector<bool>> ApplyNumbers(const NumberList& list, std::size_t count, std::string_view option) {
    std::vector<bool> checks(count, list.all);
    for (int number : list.numbers) {
        if (number < 1 || static_cast<std::size_t>(number) > count) {
            return Failure(ErrorKind::Input, "オプション " + std::string(option) + " の番号がありません: " +
                                                 std::to_string(number) + " (1-" + std::to_string(count) + ")");
        }
        checks[static_cast<std::size_t>(number - 1)] = true;
    }
    return checks;
}

// The list option that shows the entries an option picks from.
std::string ListOptionFor(std::string_view option) {
    if (option == "--genres") {
        return "--list genres";
    }
    return option == "--prefectures" || option == "--prefecture" ? "--list prefectures" : "--list subareas K";
}

// The entry number of each name; a name that matches no entry's name exactly, or several, is
// refused with the entries whose names contain it, one indented line each.
Result<std::vector<int>> ResolveNames(const std::vector<std::string>& names, const std::vector<ListedEntry>& entries,
                                      std::string_view option) {
    std::vector<int> numbers;
    for (const std::string& name : names) {
        std::vector<const ListedEntry*> exact;
        std::vector<const ListedEntry*> candidates;
        for (const ListedEntry& entry : entries) {
            if (entry.name == name) {
                exact.push_back(&entry);
            }
            if (entry.name.find(name) != std::string::npos) {
                candidates.push_back(&entry);
            }
        }
        if (exact.size() == 1) {
            numbers.push_back(exact.front()->number);
            continue;
        }
        std::string text =
            "オプション " + std::string(option) +
            (exact.empty() ? " の名前に当たる項目がありません: " : " の名前に当たる項目が複数あります: ") +
            OneLine(name);
        if (candidates.empty()) {
            text += "\n番号と名前は " + ListOptionFor(option) + " で表示できます";
        }
        for (const ListedEntry* candidate : candidates) {
            text += "\n  " + std::to_string(candidate->number) + "\t" + TerminalText(candidate->name);
            if (!candidate->under.empty()) {
                text += " (" + TerminalText(candidate->under) + ")";
            }
        }
        return Failure(ErrorKind::Input, text);
    }
    return numbers;
}

} // namespace

// Names read from the database, numbered from 1 in list order.
std::vector<ListedEntry> NumberedFromOne(const std::vector<std::string>& names) {
    std::vector<ListedEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        entries.push_back({static_cast<int>(i + 1), names[i], {}});
    }
    return entries;
}

// The genre tree's nodes by their indexes; the caption's leading blank is no part of the name.
std::vector<ListedEntry> GenreEntries(const GenreChecks& tree) {
    const auto name = [&tree](std::size_t index) {
        const std::string& caption = tree.Node(index).caption;
        return caption.starts_with(' ') ? caption.substr(1) : caption;
    };
    std::vector<ListedEntry> entries;
    for (std::size_t i = 0; i < tree.Count(); ++i) {
        const std::size_t parent = tree.Node(i).parent;
        entries.push_back({static_cast<int>(i), name(i), parent == GenreCheckNode::kNoParent ? "" : name(parent)});
    }
    return entries;
}

// The prefecture K of --prefecture or --list subareas, given by number or by name.
Result<int> ResolvePrefecture(const CliOptions& options, Database& db, std::string_view option) {
    if (options.prefectureName.empty()) {
        return options.prefecture;
    }
    const Result<std::vector<std::string>> prefectures = db.ReadPrefectureNames();
    if (!prefectures) {
        return Failure(prefectures.error());
    }
    const Result<std::vector<int>> numbers =
        ResolveNames({options.prefectureName}, NumberedFromOne(*prefectures), option);
    if (!numbers) {
        return Failure(numbers.error());
    }
    return numbers->front();
}

// The criteria as the window would hold them after the same choices.
Result<CrawlCriteria> BuildCriteria(const CliOptions& options, Database& db) {
    CrawlCriteria criteria;
    // Area list: the prefectures at "（全都道府県）", or the sub-areas of prefecture K.
    const Result<std::vector<std::string>> listed = db.ReadPrefectureNames();
    if (!listed) {
        return Failure(listed.error());
    }
    const std::vector<std::string>& prefectures = *listed;
    std::vector<std::string> entries;
    NumberList numbers;
    const char* option = nullptr;
    if (options.prefectures) {
        criteria.areaBoxIndex = 0;
        entries = prefectures;
        numbers = *options.prefectures;
        option = "--prefectures";
    } else {
        const Result<int> resolved = ResolvePrefecture(options, db, "--prefecture");
        if (!resolved) {
            return Failure(resolved.error());
        }
        const int prefecture = *resolved;
        criteria.areaBoxIndex = prefecture;
        const auto k = static_cast<std::size_t>(prefecture);
        criteria.prefectureName = k <= prefectures.size() ? prefectures[k - 1] : std::string();
        Result<std::vector<std::string>> subAreas = db.ReadSubAreaNames(prefecture);
        if (!subAreas) {
            return Failure(subAreas.error());
        }
        entries = std::move(*subAreas);
        numbers = *options.subareas;
        option = "--subareas";
    }
    const Result<std::vector<int>> named = ResolveNames(numbers.names, NumberedFromOne(entries), option);
    if (!named) {
        return Failure(named.error());
    }
    numbers.numbers.insert(numbers.numbers.end(), named->begin(), named->end());
    const Result<std::vector<bool>> checked = ApplyNumbers(numbers, entries.size(), option);
    if (!checked) {
        return Failure(checked.error());
    }
    const std::vector<bool>& areaChecks = *checked;
    bool allChecked = !entries.empty();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (areaChecks[i]) {
            criteria.checkedAreas.push_back(AreaEntry{static_cast<int>(i), entries[i]});
        } else {
            allChecked = false;
        }
    }
    criteria.allAreas = allChecked;

    // Genre tree, checked as the window's clicks would check it.
    const Result<std::vector<DishRow>> dishes = db.ReadDishRows();
    if (!dishes) {
        return Failure(dishes.error());
    }
    GenreChecks tree;
    tree.Load(*dishes);
    if (options.genres->all) {
        tree.SetItemChecked(true);
    }
    std::vector<int> nodes = options.genres->numbers;
    const Result<std::vector<int>> namedNodes = ResolveNames(options.genres->names, GenreEntries(tree), "--genres");
    if (!namedNodes) {
        return Failure(namedNodes.error());
    }
    nodes.insert(nodes.end(), namedNodes->begin(), namedNodes->end());
    for (int index : nodes) {
        if (static_cast<std::size_t>(index) >= tree.Count()) {
            return Failure(ErrorKind::Input, "オプション --genres の番号がありません: " + std::to_string(index) +
                                                 " (0-" + std::to_string(static_cast<long>(tree.Count()) - 1) + ")");
        }
        tree.CheckByClick(static_cast<std::size_t>(index));
    }
    tree.WriteCriteria(criteria);

    // The window's own refusals, in its order.
    if (criteria.checkedAreas.empty()) {
        return Failure(ErrorKind::Input, OneLine(messages::kNoArea));
    }
    if (criteria.genreSelection.empty()) {
        return Failure(ErrorKind::Input, OneLine(messages::kNoGenre));
    }
    criteria.skipDuplicates = options.skipDuplicates;
    criteria.keyword = options.keyword;
    return criteria;
}

} // namespace zbg
