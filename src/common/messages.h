#pragma once

// The texts the user meets in more than one place: the window's boxes, zbg-harvest's lines and the
// core's messages that either shows. UTF-8; the window converts them at its edge.

#include <string>
#include <string_view>

namespace zbg::messages {

// Box captions.
inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kSetupErrorCaption = "設定エラー";
inline constexpr std::string_view kRunEndedCaption = "処理終了";
inline constexpr std::string_view kInputErrorCaption = "入力エラー";

// Set-up.
inline constexpr std::string_view kDatabaseMissing = "DBファイルの設定が正しくありません。\n管理者に確認してください。";
inline constexpr std::string_view kSettingsNotAFile =
    "設定ファイル db/zbg.ini が通常のファイルではありません。\n管理者に確認してください。";
inline constexpr std::string_view kSettingsUnreadable =
    "設定ファイル db/zbg.ini を読み込めませんでした。\n管理者に確認してください。";
inline constexpr std::string_view kSettingsNotText =
    "設定ファイル db/zbg.ini がテキストファイルではありません。\n管理者に確認してください。";
inline constexpr std::string_view kSettingsNotWritten =
    "設定ファイル db/zbg.ini に書き込めませんでした。\n管理者に確認してください。";
inline constexpr std::string_view kNoSiteAddress = "サイトのアドレスが設定されていません。\n管理者に確認してください。";
inline constexpr std::string_view kFolderBusy = "このフォルダでは別の取得処理が実行中です。\n"
                                                "終了してから再度実行してください。";

// The save dialog's types, one per kind of output file, listed in this order.
inline constexpr std::string_view kSjisCsvType = "CSVファイル Shift-JIS (*.csv)";
inline constexpr std::string_view kUtf8CsvType = "CSVファイル UTF-8 (*.csv)";
inline constexpr std::string_view kWorkbookType = "Excel ブック (*.xlsx)";

// Before a run.
inline constexpr std::string_view kNoArea = "取得する店舗地域を１つ以上選択してください。";
inline constexpr std::string_view kNoGenre = "取得する料理ジャンルを１つ以上選択してください。";
// The keyword goes to the site as CP932: one with a character FitsCp932 refuses is refused.
inline constexpr std::string_view kKeywordCharacterError = "キーワードに使用できない文字が含まれています。";
inline constexpr std::string_view kFileInUse = "選択されたファイルが他のアプリケーションで使用中の為\n"
                                               "開くことができませんでした。";
// The output's name and file, checked before the run's lock; the path or the folder follows.
inline constexpr std::string_view kOutputNamesAFolder = "出力ファイルの名前がフォルダを指しています: ";
inline constexpr std::string_view kOutputFolderMissing = "出力ファイルのフォルダがありません: ";
inline constexpr std::string_view kOutputNameTooLong = "出力ファイルの名前が長すぎます: ";
inline constexpr std::string_view kOutputFolderNotWritable = "出力ファイルのフォルダに書き込めません: ";
// A device, a FIFO or a socket; also met by a resume that finds one at the output's path.
inline constexpr std::string_view kOutputNotAFile = "出力ファイルが通常のファイルではありません: ";
// A merge's rename would part the file from its other names.
inline constexpr std::string_view kOutputHardLinked =
    "出力ファイルに別の名前 (ハードリンク) があるため、書き込めません: ";
// A run's output file or its journal took part of what the run wrote (a full disk).
inline constexpr std::string_view kOutputNotWritten = "選択されたファイルへの書き込みができませんでした。";
// The working file a workbook is written from cannot be read, or is not one a run wrote; its path
// follows.
inline constexpr std::string_view kWorkingFileRefused = "Excel ブックの元になる作業ファイルを読み込めませんでした: ";
// A page file that cannot be removed, created, written or closed, in a run, a refresh or before them.
inline constexpr std::string_view kPageFileFault = "作業ファイルに書き込めませんでした。\n"
                                                   "ディスクの空き容量と書き込み権限を確認してください。";
// libcurl, or the fetcher's own handles, could not be set up: no page can be fetched at all.
inline constexpr std::string_view kFetcherNotStarted = "通信機能を初期化できませんでした。\n管理者に確認してください。";
// Something other than a plain file lies where the run's journal goes; its path follows.
inline constexpr std::string_view kJournalNotCreated = "途中経過を記録するファイルを作成できませんでした: ";
// Something other than a plain file lies where a workbook run's working file goes; its path follows.
inline constexpr std::string_view kWorkingFileNotCreated = "作業用のファイルを作成できませんでした: ";
// A resume whose journal and output file no longer vouch for each other.
inline constexpr std::string_view kOutputChanged = "出力ファイルが前回の取得の後に変更されているため、再開できません。";
// A journal's site address that fails the rules of the setting; followed by what the caller names.
inline constexpr std::string_view kJournalSiteRefused = "取得の記録のサイトのアドレスが正しくありません: ";
// A run's page address the site may not be asked for (the address follows), and a resumed journal
// that the searches or the database do not bear out (its path follows).
inline constexpr std::string_view kOffSite = "取得するページのアドレスが正しくありません: ";
inline constexpr std::string_view kDamagedJournal = "取得の記録が壊れています: ";
// zbg-harvest, once for each area whose searches were not asked for: the site has no page of the
// area (the area's name follows). The window shows nothing for it.
inline constexpr std::string_view kAreaNotSearched = "サイトに地域のページがないため、検索しませんでした: ";

// The end of a run.
inline constexpr std::string_view kRowsWritten = "店舗情報の取得が完了しました。";
inline constexpr std::string_view kNoData = "条件に該当するデータは見つかりませんでした。";
inline constexpr std::string_view kUnreachable = "サイトへのアクセスができませんでした。\r\n"
                                                 "しばらく時間を置いてから再度実行してください。";
// Three pages in a row could not be got: the run ended in order, its journal kept.
inline constexpr std::string_view kSiteRefusing =
    "サイトからページを取得できない状態が続いたため、取得を中断しました。\n"
    "時間を置いてから再開してください。";
// A run that got to its end with pages still missing: "{n}" is their number. The window's question
// adds kMissedPagesResume and kOpenFileQuestion on lines of their own.
inline constexpr std::string_view kMissedPages = "店舗情報の取得が完了しましたが、{n} ページを取得できませんでした。";
inline constexpr std::string_view kMissedPagesResume = "次回の起動時に再開すると、そのページだけを取得し直します。";
inline constexpr std::string_view kOpenFileQuestion = "保存したファイルを開きますか？";
// The file's path follows.
inline constexpr std::string_view kNoApplication = "ファイルを開くアプリケーションが見つかりませんでした。\n保存先: ";
inline std::string MissedPagesText(int pages) {
    std::string text(kMissedPages);
    return text.replace(text.find("{n}"), 3, std::to_string(pages));
}

// The question whether to resume a file's unfinished run: the file's path between the two.
inline constexpr std::string_view kResumeQuestionHead = "前回の取得は途中で終了しています。\n保存先: ";
inline constexpr std::string_view kResumeQuestionTail = "続きから再開しますか？";

// The master refreshes; the page's address follows the first two.
inline constexpr std::string_view kPageNotFetched = "ページを取得できませんでした: ";
inline constexpr std::string_view kRefreshStoppedAt = "一覧の取り直しを中断しました: ";
inline constexpr std::string_view kRefreshDone = "完了";

// The window's address dialog: what it typed is no base address.
inline constexpr std::string_view kBadSiteAddress = "サイトのアドレスが正しくありません。\n"
                                                    "https://ホスト名 の形で入力してください"
                                                    "(http はこのコンピューター上のサイトだけです)。";

} // namespace zbg::messages
