/*
 * Pairs CP932 bytes with the UTF-8 of each character CP932 could not keep, stored at its byte
 * offset. Slicing and appending move those offsets along with the bytes, through AppendSlice. The
 * edit helpers give text_edit's walk a PageTextOut, which gathers pieces of the source and new
 * bytes: source pieces bring their kept characters, new bytes bring none. Utf8() rebuilds the text
 * by putting each kept character in place of its CP932 form.
 */
#include "common/page_text.h"

#include <algorithm>
#include <utility>

#include "common/text_edit.h"

namespace zbg {

PageText PageText::FromKept(Cp932 text, const std::vector<KeptChar>& kept) {
    PageText page;
    page.bytes_ = std::move(text).takeBytes();
    // AppendSlice's binary search needs kept_ sorted by offset, so the order of kept is kept.
    page.kept_.reserve(kept.size());
    for (const KeptChar& c : kept) {
        page.kept_.push_back({c.at, std::string(c.utf8)});
    }
    return page;
}

PageText PageText::FromPage(std::string_view utf8) {
    // Most lines keep every character: the list is only filled for those that do not.
    thread_local std::vector<KeptChar> kept;
    Cp932 text = PageToCp932(utf8, kept);
    return FromKept(std::move(text), kept);
}

PageText PageText::FromUtf8(std::string_view utf8) {
    std::vector<KeptChar> kept;
    Cp932 text = ToCp932(utf8, kept);
    return FromKept(std::move(text), kept);
}

std::string PageText::Utf8() const {
    if (kept_.empty()) {
        return ToUtf8(ToCp932Text());
    }
    std::string out;
    out.reserve(bytes_.size() * 3 / 2);
    std::size_t pos = 0;
    // Each kept character takes the place of its CP932 form: with a kept character at 1, bytes
    // 0..1 convert, its UTF-8 follows, and the walk resumes at 1 plus that character's byte
    // length.
    for (const Kept& c : kept_) {
        out += ToUtf8(Cp932::FromBytes(bytes_.substr(pos, c.at - pos)));
        out += c.utf8;
        pos = c.at + CharLength(bytes_, c.at);
    }
    out += ToUtf8(Cp932::FromBytes(bytes_.substr(pos)));
    return out;
}

PageText PageText::substr(std::size_t pos, std::size_t count) const {
    PageText slice;
    // Positions past the end give an empty slice; for 10 bytes, pos 7 and count npos take 3.
    pos = std::min(pos, bytes_.size());
    slice.AppendSlice(*this, pos, std::min(count, bytes_.size() - pos));
    return slice;
}

PageText& PageText::operator+=(const PageText& more) {
    // Appending to itself would push onto kept_ while walking that same vector, so a copy is
    // appended instead.
    if (this == &more) {
        const PageText copy = more;
        return *this += copy;
    }
    AppendSlice(more, 0, more.bytes_.size());
    return *this;
}

void PageText::AppendSlice(const PageText& from, std::size_t pos, std::size_t count) {
    // Kept offsets shift by base minus pos: with base 5 and pos 2, a character at 3 lands at 6.
    const std::size_t base = bytes_.size();
    bytes_.append(from.bytes_, pos, count);
    if (from.kept_.empty()) {
        return;
    }
    auto c = std::lower_bound(from.kept_.begin(), from.kept_.end(), pos,
                              [](const Kept& k, std::size_t at) { return k.at < at; });
    for (; c != from.kept_.end() && c->at < pos + count; ++c) {
        kept_.push_back({base + c->at - pos, c->utf8});
    }
}

namespace {

// Gathers what an edit walk hands on: a piece of the source with what it keeps, or a text of its
// own. Neighbouring pieces of the source are appended as one.
class PageTextOut {
public:
    explicit PageTextOut(const PageText& source) : source_(source) {}

    void Keep(std::string_view piece) {
        // Every piece must be a view into source_'s bytes; its offset comes from the pointer
        // difference.
        const auto pos = static_cast<std::size_t>(piece.data() - source_.bytes().data());
        if (pendingCount_ > 0 && pendingPos_ + pendingCount_ == pos) {
            pendingCount_ += piece.size();
            return;
        }
        Flush();
        pendingPos_ = pos;
        pendingCount_ = piece.size();
    }
    void Put(std::string_view cp932) {
        // Pending source bytes go first, so the pieces stay in the walk's order.
        Flush();
        text_.AppendBytes(cp932);
    }
    PageText Take() {
        Flush();
        return std::move(text_);
    }

private:
    void Flush() {
        if (pendingCount_ > 0) {
            text_.AppendSlice(source_, pendingPos_, pendingCount_);
            pendingCount_ = 0;
        }
    }

    const PageText& source_;
    PageText text_;
    std::size_t pendingPos_ = 0;
    std::size_t pendingCount_ = 0;
};

} // namespace

PageText TrimText(const PageText& text) {
    const std::string_view trimmed = TrimView(text.bytes());
    // Nothing was trimmed, so the text is returned as it is, its kept characters with it.
    if (trimmed.size() == text.size()) {
        return text;
    }
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.bytes().data()), trimmed.size());
}

PageText StripTags(const PageText& text) {
    PageTextOut out(text);
    text_edit::StripTags(text.bytes(), out);
    return out.Take();
}

PageText ToHalfWidth(const PageText& text) {
    PageTextOut out(text);
    text_edit::ToHalfWidth(text.bytes(), out);
    return out.Take();
}

PageText ReplaceAll(const PageText& text, Cp932Piece from, Cp932Piece to) {
    PageTextOut out(text);
    text_edit::Replace<false>(text.bytes(), from.bytes(), to.bytes(), out);
    return out.Take();
}

PageText ReplaceAllNoCase(const PageText& text, Cp932Piece from, Cp932Piece to) {
    PageTextOut out(text);
    text_edit::Replace<true>(text.bytes(), from.bytes(), to.bytes(), out);
    return out.Take();
}

PageText PagePlainLine(std::string_view rawLine) {
    return PageText::FromPage(TrimView(rawLine));
}

PageText PageTextLine(std::string_view rawLine) {
    return StripTags(PagePlainLine(rawLine));
}

} // namespace zbg
