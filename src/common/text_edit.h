#pragma once

// The byte walks behind the text helpers that edit a text, written once for every kind of text they
// give: the walk hands its result on as pieces of the text it was given (Keep, always a view into
// it, in order) and texts of its own (Put). Only text.cpp and page_text.cpp use it.

#include <cstddef>
#include <string_view>

#include "common/text.h"

namespace zbg::text_edit {

// Removes every "<[^>]*>" match, leftmost first.
template <class Out>
void StripTags(std::string_view text, Out& out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('<', pos);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        out.Keep(text.substr(pos, open - pos));
        pos = close + 1;
    }
    out.Keep(text.substr(pos));
}

// Replaces every occurrence of from, leftmost first, non-overlapping.
template <bool IgnoreCase, class Out>
void Replace(std::string_view text, std::string_view from, std::string_view to, Out& out) {
    // An empty pattern would match everywhere without moving on; such a call changes nothing.
    if (from.empty()) {
        out.Keep(text);
        return;
    }
    // After a replacement the rest is searched afresh, as if it were a text of its own.
    while (true) {
        const std::size_t at = IgnoreCase ? FindTextNoCase(text, from, 0) : FindText(text, from, 0);
        if (at == std::string_view::npos) {
            break;
        }
        out.Keep(text.substr(0, at));
        out.Put(to);
        text.remove_prefix(at + from.size());
    }
    out.Keep(text);
}

// The full-width hyphen, the ideographic space and the full-width digits as ASCII.
template <class Out>
void ToHalfWidth(std::string_view text, Out& out) {
    static constexpr std::string_view kDigits = "0123456789";
    // Each replacement is ASCII below 0x40, so it never joins a neighbour into another character:
    // one walk gives what one pass per character would.
    std::size_t kept = 0; // start of the characters not handed on yet
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharLength(text, i);
        const auto lead = static_cast<unsigned char>(text[i]);
        const unsigned char trail = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
        std::string_view ascii;
        if (lead == 0x81 && trail == 0x7c) {
            ascii = "-";
        } else if (lead == 0x81 && trail == 0x40) {
            ascii = " ";
        } else if (lead == 0x82 && trail >= 0x4f && trail <= 0x58) {
            ascii = kDigits.substr(trail - 0x4f, 1);
        }
        if (!ascii.empty()) {
            out.Keep(text.substr(kept, i - kept));
            out.Put(ascii);
            kept = i + length;
        }
        i += length;
    }
    out.Keep(text.substr(kept));
}

} // namespace zbg::text_edit
