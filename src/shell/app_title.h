#pragma once

namespace zbg {

// The application title and the main window's caption (UTF-8).
inline constexpr char kAppTitle[] = "ズンベログルメ店舗情報取得ソフト";

} // namespace zbg
