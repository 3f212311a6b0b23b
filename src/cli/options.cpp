/*
 * Turns the program's arguments into a checked CliOptions, and supplies the usage text and the
 * output kind that follows from the options. ParseCommandLine reads the arguments once, left to
 * right: it splits "--name=value", refuses unknown and repeated options, takes each value inline
 * or from the next argument, and hands it to the small parsers above it. Those parsers handle
 * numbers, names, comma lists, prefectures and keyword lengths. After the loop, the flags it
 * gathered choose one command in a fixed order, and any option that does not belong with that
 * command is refused.
 */
#include "cli/options.h"

#include <charconv>
#include <cstddef>
#include <set>
#include <string_view>

#include "common/messages.h"
#include "common/text.h"

namespace zbg {
namespace {

// Upper bound for a prefecture given by number to --prefecture or --list subareas; the comma lists
// use a far larger bound, so their numbers are checked elsewhere.
constexpr int kLastPrefecture = 47;

// "N" with decimal digits only, within [low, high].
std::optional<int> ParseNumber(std::string_view text, int low, int high) {
    // from_chars reads a leading '-' for int, so signs are refused explicitly. "12a" stops early
    // (ptr != end), out-of-range digits set ec, and "007" reads as 7.
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || text.front() == '-' || text.front() == '+' || ec != std::errc() || ptr != end || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

// A name as an option takes it: valid UTF-8, blanks around it dropped, not empty.
std::optional<std::string> ParseName(std::string_view text) {
    // Validity is checked after trimming; NextUtf8Char reports a bad sequence with length 0. An
    // empty or all-blank text skips the loop and is refused below.
    const std::string name = TrimText(text);
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Char next = NextUtf8Char(name, i);
        if (next.length == 0) {
            return std::nullopt;
        }
        i += next.length;
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

// A piece that starts like a number is read as one, so "2x" or "-1" is refused rather than looked up.
bool NumberLike(std::string_view piece) {
    // '+' and '-' count as number starts so that "-1" goes to ParseNumber and is refused there,
    // rather than being taken as a name.
    return !piece.empty() &&
           ((piece.front() >= '0' && piece.front() <= '9') || piece.front() == '+' || piece.front() == '-');
}

// "all" or "P[,P...]" where each piece is a number or a name; no empty pieces.
std::optional<NumberList> ParseNumberList(std::string_view text, int low) {
    NumberList list;
    // Only the exact text "all" is the keyword. "ALL" or " all" falls through and becomes a single
    // name.
    if (text == "all") {
        list.all = true;
        return list;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // Blanks after a comma are a typing habit, not part of a number or a name.
        const std::string piece =
            TrimText(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        // An empty piece goes to ParseNumber and is refused, so "1,,2", ",1" and "1," all fail.
        // Numbers and names go to separate vectors, so their relative order in a mixed list is not
        // kept. For example, "1, 東京都" gives numbers {1} and names {"東京都"}.
        if (NumberLike(piece) || piece.empty()) {
            // The upper bound here is only a guard; each list's real range is left to whoever
            // resolves the numbers.
            const std::optional<int> number = ParseNumber(piece, low, 1 << 30);
            if (!number) {
                return std::nullopt;
            }
            list.numbers.push_back(*number);
        } else {
            std::optional<std::string> name = ParseName(piece);
            if (!name) {
                return std::nullopt;
            }
            list.names.push_back(std::move(*name));
        }
        if (comma == std::string_view::npos) {
            return list;
        }
        start = comma + 1;
    }
}

// A prefecture by number (1 to 47) or by name; false when it is neither.
bool ParsePrefecture(std::string_view text, CliOptions& options) {
    // Sets exactly one of prefecture or prefectureName. On failure the number becomes 0 or the
    // name becomes empty, which the caller treats as "not given".
    if (NumberLike(text)) {
        const std::optional<int> number = ParseNumber(text, 1, kLastPrefecture);
        options.prefecture = number.value_or(0);
        return number.has_value();
    }
    const std::optional<std::string> name = ParseName(text);
    options.prefectureName = name.value_or(std::string());
    return name.has_value();
}

// UTF-16 units of valid UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::size_t> Utf16Length(std::string_view text) {
    // A code point above U+FFFF counts as two units, so one such character uses up two of the
    // keyword's allowed length.
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char next = NextUtf8Char(text, i);
        if (next.length == 0) {
            return std::nullopt;
        }
        units += next.cp > 0xFFFF ? 2 : 1;
        i += next.length;
    }
    return units;
}

} // namespace

// Used both for a bad option value and for a bad prefecture after --list subareas.
std::string InvalidOptionValue(std::string_view name, std::string_view value) {
    return "オプション " + std::string(name) + " の値が正しくありません: " + std::string(value);
}

// An explicit --format always wins. Otherwise the out path's ending is compared, ignoring case,
// with the Xlsx kind's extension: "a.XLSX" gives Xlsx, while "a.csv" or a name with no extension
// gives Sjis.
OutputKind OutputKindOf(const CliOptions& options) {
    if (options.format) {
        return *options.format;
    }
    const std::string_view extension = KindExtension(OutputKind::Xlsx);
    const std::string_view out = options.out;
    return out.size() >= extension.size() && EqualTextNoCase(out.substr(out.size() - extension.size()), extension)
               ? OutputKind::Xlsx
               : OutputKind::Sjis;
}

const std::string& UsageText() {
    // Built once, on the first call, and shared by every later caller.
    static const std::string text =
        "使い方:\n"
        "  zbg-harvest --out FILE (--prefectures all|P[,P...] | --prefecture K --subareas all|S[,S...])\n"
        "              (--genres all | --genres G[,G...]) [--keyword TEXT] [--skip-duplicates]\n"
        "              [--format sjis|utf8|xlsx] [--base-url URL] [--folder DIR]\n"
        "  zbg-harvest --resume FILE  [--base-url URL] [--folder DIR]\n"
        "  zbg-harvest --refresh-areas | --refresh-genres  [--base-url URL] [--folder DIR]\n"
        "  zbg-harvest --list prefectures | --list subareas K | --list genres  [--folder DIR]\n"
        "  zbg-harvest --set-base-url URL  [--folder DIR]\n"
        "\n"
        "  --out FILE           出力するファイル (形式の拡張子 .csv か .xlsx "
        "が付きます。既存のファイルは置き換えます)\n"
        "  --format KIND        出力の形式: sjis (Shift-JIS の CSV)、utf8 (UTF-8 の CSV)、xlsx (Excel ブック)。\n"
        "                       省略時は FILE が .xlsx で終われば xlsx、それ以外は sjis\n"
        "  --prefectures        都道府県の番号 (1-47) か名前 (カンマ区切り: 東京都,大阪府) または all\n"
        "  --prefecture K       都道府県 K (番号か名前) のエリアから選ぶ (--subareas と一緒に)\n"
        "  --subareas           都道府県 K のエリアの番号 (1から) か名前 (カンマ区切り) または all\n"
        "  --genres             料理ジャンルの番号 (ツリーの上から0始まり) か名前 (カンマ区切り) または all\n"
        "                       (名前は一覧の名前と同じもの。当たる項目が無いか複数あるときは候補を表示します)\n"
        "  --keyword TEXT       キーワード (30文字まで)\n"
        "  --skip-duplicates    重複する店舗情報の出力は除く\n"
        "  --base-url URL       db/zbg.ini の BaseUrl の代わりに使うサイトのアドレス\n"
        "  --folder DIR         プログラムのフォルダの代わりに DIR の db/ を使う\n"
        "  --resume FILE        途中で終わった取得を FILE.zbgrun の記録から続ける (条件と形式は記録のもの)。\n"
        "                       取得できなかったページを先に取得し直し、その行を元の位置に入れる\n"
        "  --refresh-areas      都道府県とエリアの一覧をサイトから取り直す\n"
        "  --refresh-genres     料理ジャンルの一覧をサイトから取り直す\n"
        "  --list prefectures   都道府県の番号と名前を表示する\n"
        "  --list subareas K    都道府県 K のエリアの番号と名前を表示する\n"
        "  --list genres        料理ジャンルのツリーの番号と名前を表示する (下位のジャンルは字下げ)\n"
        "  --set-base-url URL   サイトのアドレスを db/zbg.ini の BaseUrl に保存する (サイトにはアクセスしない)\n"
        "\n"
        "終了コード:\n"
        "  0  店舗情報を出力した\n"
        "  1  条件に該当するデータがなかった\n"
        "  2  指定、設定または入力ファイルの誤り\n"
        "  3  サイトにアクセスできない、またはサイトがページを返さなくなった\n"
        "  4  中断した\n"
        "  5  完了したが取得できなかったページがある (--resume でそのページだけを取得し直す)\n";
    return text;
}

Result<CliOptions> ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    // "-h" is stored as "--help", so "-h --help" counts as a repeat.
    std::set<std::string, std::less<>> seen;
    bool refreshAreas = false;
    bool refreshGenres = false;
    bool harvestOption = false;
    bool listOption = false;
    bool setBaseUrlOption = false;

    const auto fail = [](std::string message) -> Result<CliOptions> {
        return Failure(ErrorKind::Input, std::move(message));
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view inlineValue;
        bool hasInline = false;
        // Only "--" arguments are split at '='. "-h=1" keeps its whole text as the name and is
        // refused as unknown.
        if (arg.starts_with("--")) {
            // The split is at the first '=', so "--keyword=a=b" gives the value "a=b".
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        const std::string name(arg);
        static const std::set<std::string, std::less<>> kWithValue = {
            "--out",      "--prefectures", "--prefecture", "--subareas", "--genres",       "--keyword",
            "--base-url", "--folder",      "--resume",     "--list",     "--set-base-url", "--format"};
        static const std::set<std::string, std::less<>> kFlags = {"--skip-duplicates", "--refresh-areas",
                                                                  "--refresh-genres", "--help"};
        const bool takesValue = kWithValue.contains(name);
        if (!takesValue && (!kFlags.contains(name) && name != "-h")) {
            return fail("不明なオプションです: " + std::string(args[i]));
        }
        // A flag written with a value, such as "--help=1", is refused even when the value is
        // empty.
        if (!takesValue && hasInline) {
            return fail("オプション " + name + " は値を取りません");
        }
        // A repeat is refused before its value is read, so "--out a --out b" fails on the second
        // --out.
        if (!seen.insert(name == "-h" ? "--help" : name).second) {
            return fail("オプション " + name + " が2回指定されています");
        }
        std::string value;
        if (takesValue) {
            if (hasInline) {
                value = std::string(inlineValue);
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value whatever it looks like, so "--out
                // --genres" sets out to "--genres".
                value = args[++i];
            } else {
                return fail("オプション " + name + " に値がありません");
            }
        }

        // Help returns at once. Arguments after it are not checked, but an error in an earlier one
        // has already failed.
        if (name == "--help" || name == "-h") {
            options.command = CliCommand::Help;
            return options;
        }
        if (name == "--refresh-areas") {
            refreshAreas = true;
        } else if (name == "--refresh-genres") {
            refreshGenres = true;
        } else if (name == "--base-url") {
            options.baseUrl = value;
        } else if (name == "--set-base-url") {
            // Checked with the window's rules when it is saved, so that the refusal is the window's.
            setBaseUrlOption = true;
            options.setBaseUrl = value;
        } else if (name == "--list") {
            listOption = true;
            if (value == "prefectures") {
                options.list = ListKind::Prefectures;
            } else if (value == "genres") {
                options.list = ListKind::Genres;
            } else if (value == "subareas") {
                options.list = ListKind::SubAreas;
                // "subareas" needs one more argument beyond --list's own value: the prefecture
                // whose areas are listed.
                if (i + 1 >= args.size()) {
                    return fail("--list subareas の後に都道府県の番号か名前を指定してください");
                }
                if (!ParsePrefecture(args[++i], options)) {
                    return fail(InvalidOptionValue("--list subareas", args[i]));
                }
            } else {
                return fail(InvalidOptionValue(name, value));
            }
        } else if (name == "--resume") {
            // options.resume is tested as a flag later, so an empty path is refused here instead
            // of looking like no --resume at all.
            if (value.empty()) {
                return fail(InvalidOptionValue(name, value));
            }
            options.resume = value;
        } else if (name == "--folder") {
            if (value.empty()) {
                return fail(InvalidOptionValue(name, value));
            }
            options.folder = value;
        } else {
            // Every remaining option is a harvest condition. --base-url and --folder are handled
            // above and are not counted, so they may go with --resume and the refreshes.
            harvestOption = true;
            if (name == "--out") {
                if (value.empty()) {
                    return fail(InvalidOptionValue(name, value));
                }
                options.out = value;
            } else if (name == "--format") {
                options.format = KindFromName(value);
                if (!options.format) {
                    return fail(InvalidOptionValue(name, value));
                }
            } else if (name == "--skip-duplicates") {
                options.skipDuplicates = true;
            } else if (name == "--keyword") {
                // Checked in this order: valid UTF-8, then length in UTF-16 units against
                // kKeywordMaxLength, then whether every character has a CP932 code.
                const std::optional<std::size_t> length = Utf16Length(value);
                if (!length) {
                    return fail("キーワードが UTF-8 の文字列ではありません");
                }
                if (*length > kKeywordMaxLength) {
                    return fail("キーワードは" + std::to_string(kKeywordMaxLength) + "文字までです");
                }
                // Sent as CP932: a character without a code would go as '?' and search for something else.
                if (!FitsCp932(value)) {
                    return fail(std::string(messages::kKeywordCharacterError));
                }
                options.keyword = value;
            } else if (name == "--prefecture") {
                if (!ParsePrefecture(value, options)) {
                    return fail(InvalidOptionValue(name, value));
                }
            } else {
                // Area numbers count from 1, genre node indexes from 0.
                std::optional<NumberList> list = ParseNumberList(value, name == "--genres" ? 0 : 1);
                if (!list) {
                    return fail(InvalidOptionValue(name, value));
                }
                (name == "--prefectures" ? options.prefectures
                 : name == "--subareas"  ? options.subareas
                                         : options.genres) = std::move(*list);
            }
        }
    }

    // The commands are chosen in this order: set-base-url, list, refresh, resume, harvest.
    // --folder is allowed with every command, and with --set-base-url nothing else is.
    if (setBaseUrlOption) {
        if (listOption || refreshAreas || refreshGenres || options.resume || harvestOption || options.baseUrl) {
            return fail("--set-base-url には --folder のほかのオプションを付けられません");
        }
        options.command = CliCommand::SetBaseUrl;
        return options;
    }
    if (listOption) {
        if (refreshAreas || refreshGenres || options.resume || harvestOption || options.baseUrl) {
            return fail("--list には --folder のほかのオプションを付けられません");
        }
        options.command = CliCommand::List;
        return options;
    }
    // Checked before --resume, so giving both refreshes is refused whether or not --resume is
    // present.
    if (refreshAreas && refreshGenres) {
        return fail("--refresh-areas と --refresh-genres は一度に一つだけ指定できます");
    }
    // A resume takes its conditions and format from its record file, so any harvest option is
    // refused. command keeps the value it started with.
    if (options.resume) {
        if (refreshAreas || refreshGenres) {
            return fail("--resume と一覧の取り直しは一緒に使えません");
        }
        if (harvestOption) {
            return fail("--resume には取得条件のオプションを付けられません (条件は記録から読みます)");
        }
        return options;
    }
    if (refreshAreas || refreshGenres) {
        if (harvestOption) {
            return fail("一覧の取り直しには取得条件のオプションを付けられません");
        }
        options.command = refreshAreas ? CliCommand::RefreshAreas : CliCommand::RefreshGenres;
        return options;
    }
    // From here on the command is a harvest, which needs an output file, one way of naming the
    // region, and genres.
    if (options.out.empty()) {
        return fail("--out で出力ファイルを指定してください");
    }
    // ParsePrefecture leaves either a nonzero number or a non-empty name.
    const bool prefectureGiven = options.prefecture != 0 || !options.prefectureName.empty();
    // The region is either --prefectures alone or --prefecture together with --subareas; mixing
    // the two forms is refused.
    if (options.prefectures && (prefectureGiven || options.subareas)) {
        return fail("--prefectures と --prefecture/--subareas は一緒に使えません");
    }
    // Picks the message: "--prefecture 13" without --subareas gets the "give both" text, while no
    // region option at all gets the general one.
    if (!options.prefectures && (!prefectureGiven || !options.subareas)) {
        return fail(prefectureGiven || options.subareas
                        ? "--prefecture と --subareas は一緒に指定してください"
                        : "--prefectures か --prefecture と --subareas で地域を指定してください");
    }
    // --keyword, --format and --skip-duplicates are optional; the genre list is not.
    if (!options.genres) {
        return fail("--genres で料理ジャンルを指定してください");
    }
    return options;
}

} // namespace zbg
