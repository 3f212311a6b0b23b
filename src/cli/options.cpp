#include "cli/options.h"

#include <charconv>
#include <cstddef>
#include <set>
#include <string_view>

#include "common/messages.h"
#include "common/text.h"

namespace zbg {
namespace {

constexpr int kLastPrefecture = 47;

// "N" with decimal digits only, within [low, high].
std::optional<int> ParseNumber(std::string_view text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || text.front() == '-' || text.front() == '+' || ec != std::errc() || ptr != end || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

// "all" or "N[,N...]"; no empty pieces.
std::optional<NumberList> ParseNumberList(std::string_view text, int low) {
    NumberList list;
    if (text == "all") {
        list.all = true;
        return list;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        const std::optional<int> number = ParseNumber(piece, low, 1 << 30);
        if (!number) {
            return std::nullopt;
        }
        list.numbers.push_back(*number);
        if (comma == std::string_view::npos) {
            return list;
        }
        start = comma + 1;
    }
}

// UTF-16 units of valid UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::size_t> Utf16Length(std::string_view text) {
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

std::string InvalidOptionValue(std::string_view name, std::string_view value) {
    return "オプション " + std::string(name) + " の値が正しくありません: " + std::string(value);
}

const std::string& UsageText() {
    static const std::string text =
        "使い方:\n"
        "  zbg-harvest --out FILE (--prefectures all|N[,N...] | --prefecture K --subareas all|N[,N...])\n"
        "              (--genres all | --genres I[,I...]) [--keyword TEXT] [--skip-duplicates]\n"
        "              [--base-url URL] [--folder DIR]\n"
        "  zbg-harvest --resume FILE  [--base-url URL] [--folder DIR]\n"
        "  zbg-harvest --refresh-areas | --refresh-genres  [--base-url URL] [--folder DIR]\n"
        "\n"
        "  --out FILE           出力するCSVファイル (拡張子 .csv が付きます。既存のファイルは置き換えます)\n"
        "  --prefectures        都道府県番号 (1-47) または all\n"
        "  --prefecture K       都道府県番号 K のエリアから選ぶ (--subareas と一緒に)\n"
        "  --subareas           都道府県 K のエリア番号 (1から) または all\n"
        "  --genres             料理ジャンルの番号 (ツリーの上から0始まり) または all\n"
        "  --keyword TEXT       キーワード (30文字まで)\n"
        "  --skip-duplicates    重複する店舗情報の出力は除く\n"
        "  --base-url URL       db/zbg.ini の BaseUrl の代わりに使うサイトのアドレス\n"
        "  --folder DIR         プログラムのフォルダの代わりに DIR の db/ を使う\n"
        "  --resume FILE        途中で終わった取得を FILE.zbgrun の記録から続ける (条件は記録のもの)。\n"
        "                       取得できなかったページを先に取得し直し、その行を元の位置に入れる\n"
        "  --refresh-areas      都道府県とエリアの一覧をサイトから取り直す\n"
        "  --refresh-genres     料理ジャンルの一覧をサイトから取り直す\n"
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

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    CliOptions& options = parsed.options;
    std::set<std::string, std::less<>> seen;
    bool refreshAreas = false;
    bool refreshGenres = false;
    bool harvestOption = false;

    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view inlineValue;
        bool hasInline = false;
        if (arg.starts_with("--")) {
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        const std::string name(arg);
        static const std::set<std::string, std::less<>> kWithValue = {"--out",      "--prefectures", "--prefecture",
                                                                      "--subareas", "--genres",      "--keyword",
                                                                      "--base-url", "--folder",      "--resume"};
        static const std::set<std::string, std::less<>> kFlags = {"--skip-duplicates", "--refresh-areas",
                                                                  "--refresh-genres", "--help"};
        const bool takesValue = kWithValue.contains(name);
        if (!takesValue && (!kFlags.contains(name) && name != "-h")) {
            return fail("不明なオプションです: " + std::string(args[i]));
        }
        if (!takesValue && hasInline) {
            return fail("オプション " + name + " は値を取りません");
        }
        if (!seen.insert(name == "-h" ? "--help" : name).second) {
            return fail("オプション " + name + " が2回指定されています");
        }
        std::string value;
        if (takesValue) {
            if (hasInline) {
                value = std::string(inlineValue);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return fail("オプション " + name + " に値がありません");
            }
        }

        if (name == "--help" || name == "-h") {
            options.command = CliCommand::Help;
            return parsed;
        }
        if (name == "--refresh-areas") {
            refreshAreas = true;
        } else if (name == "--refresh-genres") {
            refreshGenres = true;
        } else if (name == "--base-url") {
            options.baseUrl = value;
        } else if (name == "--resume") {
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
            harvestOption = true;
            if (name == "--out") {
                if (value.empty()) {
                    return fail(InvalidOptionValue(name, value));
                }
                options.out = value;
            } else if (name == "--skip-duplicates") {
                options.skipDuplicates = true;
            } else if (name == "--keyword") {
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
                const std::optional<int> number = ParseNumber(value, 1, kLastPrefecture);
                if (!number) {
                    return fail(InvalidOptionValue(name, value));
                }
                options.prefecture = *number;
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

    if (refreshAreas && refreshGenres) {
        return fail("--refresh-areas と --refresh-genres は一度に一つだけ指定できます");
    }
    if (options.resume) {
        if (refreshAreas || refreshGenres) {
            return fail("--resume と一覧の取り直しは一緒に使えません");
        }
        if (harvestOption) {
            return fail("--resume には取得条件のオプションを付けられません (条件は記録から読みます)");
        }
        return parsed;
    }
    if (refreshAreas || refreshGenres) {
        if (harvestOption) {
            return fail("一覧の取り直しには取得条件のオプションを付けられません");
        }
        options.command = refreshAreas ? CliCommand::RefreshAreas : CliCommand::RefreshGenres;
        return parsed;
    }
    if (options.out.empty()) {
        return fail("--out で出力ファイルを指定してください");
    }
    if (options.prefectures && (options.prefecture != 0 || options.subareas)) {
        return fail("--prefectures と --prefecture/--subareas は一緒に使えません");
    }
    if (!options.prefectures && (options.prefecture == 0 || !options.subareas)) {
        return fail(options.prefecture != 0 || options.subareas
                        ? "--prefecture と --subareas は一緒に指定してください"
                        : "--prefectures か --prefecture と --subareas で地域を指定してください");
    }
    if (!options.genres) {
        return fail("--genres で料理ジャンルを指定してください");
    }
    return parsed;
}

} // namespace zbg
