#pragma once

// The window's edge: controls hold QString, everything behind them UTF-8 (QString::fromStdString and
// toStdString); the settings file's CP932 values cross it here.

#include <string>
#include <string_view>

#include <QString>

#include "common/text.h"

namespace zbg {

// The program's own texts (UTF-8 literals and the constants of messages.h).
inline QString FromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline QString FromCp932(std::string_view cp932) {
    return QString::fromStdString(ToUtf8(Cp932::FromBytes(std::string(cp932))));
}

inline std::string ToCp932(const QString& text) {
    return ToCp932(std::string_view(text.toStdString())).takeBytes();
}

} // namespace zbg
