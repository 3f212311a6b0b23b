#pragma once

// The window's edge: controls hold QString, everything behind them UTF-8 (QString::fromStdString and
// toStdString).

#include <string_view>

#include <QString>

namespace zbg {

// The program's own texts (UTF-8 literals and the constants of messages.h).
inline QString FromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace zbg
