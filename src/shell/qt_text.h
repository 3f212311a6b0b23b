#pragma once

// The window's edge: controls hold QString, everything behind them CP932 bytes.

#include <string>
#include <string_view>

#include <QString>

#include "common/text.h"

namespace zbg {

inline QString FromCp932(std::string_view cp932) {
    return QString::fromStdString(Cp932ToUtf8(cp932));
}

inline std::string ToCp932(const QString& text) {
    return Utf8ToCp932(text.toStdString());
}

} // namespace zbg
