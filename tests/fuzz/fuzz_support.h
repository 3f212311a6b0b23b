#pragma once

// What every fuzz target shares: the properties it checks and a way to fail that both libFuzzer
// and the corpus replay report.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zbg::fuzz {

// A failed property ends the process with the reason; libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* property) {
    std::fprintf(stderr, "fuzz property failed: %s\n", property);
    std::abort();
}

inline void Check(bool holds, const char* property) {
    if (!holds) {
        Fail(property);
    }
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every 0xFF byte (a byte no CP932 text holds), pieces kept even when empty.
inline std::vector<std::string> Pieces(std::string_view input) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = input.find('\xFF'); at != std::string_view::npos; at = input.find('\xFF', start)) {
        pieces.emplace_back(input.substr(start, at - start));
        start = at + 1;
    }
    pieces.emplace_back(input.substr(start));
    return pieces;
}

inline bool IsLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

inline bool IsTrail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Every lead byte is followed by its trail byte.
inline bool IsWholeCp932(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsLead(static_cast<unsigned char>(text[i]))) {
            if (i + 1 >= text.size() || !IsTrail(static_cast<unsigned char>(text[i + 1]))) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
inline bool IsWellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0u) != 0x80u) {
                return false;
            }
            cp = cp << 6 | (c & 0x3Fu);
        }
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// One CSV data row as the program writes it: quoted values, each followed by a comma, then CR LF.
// The values, or nothing when the row does not have that form.
inline std::optional<std::vector<std::string>> ParseCsvRow(std::string_view row) {
    if (row.size() < 2 || row.substr(row.size() - 2) != "\r\n") {
        return std::nullopt;
    }
    row.remove_suffix(2);
    std::vector<std::string> values;
    std::size_t i = 0;
    while (i < row.size()) {
        if (row[i] != '"') {
            return std::nullopt;
        }
        std::string value;
        for (++i;; ++i) {
            if (i >= row.size()) {
                return std::nullopt;
            }
            if (row[i] == '"') {
                if (i + 1 < row.size() && row[i + 1] == '"') {
                    value += '"';
                    ++i;
                    continue;
                }
                break;
            }
            value += row[i];
        }
        ++i; // the closing quote
        if (i >= row.size() || row[i] != ',') {
            return std::nullopt;
        }
        ++i;
        values.push_back(std::move(value));
    }
    return values;
}

class NeverStop final : public StopToken {
public:
    bool StopRequested() const override { return false; }
};

} // namespace zbg::fuzz
