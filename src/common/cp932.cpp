#include "common/cp932.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>

#include "common/text.h"

namespace zbg {
namespace {

constexpr std::uint16_t kNoCode = 0xFFFF;

bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// One iconv descriptor, closed on every way out.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)); }

    // Converts one complete character; the number of output bytes, or 0 when iconv refuses it.
    std::size_t One(const char* in, std::size_t inLen, char* out, std::size_t outCap) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in);
        char* op = out;
        std::size_t il = inLen;
        std::size_t ol = outCap;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) {
            return 0;
        }
        return static_cast<std::size_t>(op - out);
    }

private:
    iconv_t cd_;
};

// Lookup tables built once from glibc's CP932 so that per-line conversion is a table walk and one
// unmappable character cannot spoil its neighbours.
struct Cp932Tables {
    // BMP code point -> CP932: a single byte b as b, a two-byte character as lead << 8 | trail.
    std::array<std::uint16_t, 0x10000> fromUnicode{};
    // CP932 single byte or (lead << 8 | trail) -> BMP code point.
    std::array<std::uint16_t, 0x10000> toUnicode{};
};

const Cp932Tables& Tables() {
    static const std::unique_ptr<const Cp932Tables> tables = [] {
        auto t = std::make_unique<Cp932Tables>();
        t->fromUnicode.fill(kNoCode);
        t->toUnicode.fill(kNoCode);
        Converter enc("CP932", "UTF-32LE");
        Converter dec("UTF-32LE", "CP932");
        if (!enc.ok() || !dec.ok()) {
            return std::unique_ptr<const Cp932Tables>(std::move(t));
        }
        for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
            char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF), 0, 0};
            unsigned char out[8];
            std::size_t n = enc.One(in, 4, reinterpret_cast<char*>(out), sizeof out);
            if (n == 1) {
                t->fromUnicode[cp] = out[0];
            } else if (n == 2) {
                t->fromUnicode[cp] = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
            }
        }
        auto decode = [&](const char* in, std::size_t len, std::uint32_t index) {
            unsigned char out[8];
            if (dec.One(in, len, reinterpret_cast<char*>(out), sizeof out) == 4) {
                std::uint32_t cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
                if (cp < 0x10000) {
                    t->toUnicode[index] = static_cast<std::uint16_t>(cp);
                }
            }
        };
        for (unsigned b = 0; b < 0x100; ++b) {
            if (!IsLeadByte(static_cast<unsigned char>(b))) {
                char in[1] = {static_cast<char>(b)};
                decode(in, 1, b);
            }
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead))) {
                continue;
            }
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (IsTrailByte(static_cast<unsigned char>(trail))) {
                    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    decode(in, 2, lead << 8 | trail);
                }
            }
        }
        return std::unique_ptr<const Cp932Tables>(std::move(t));
    }();
    return *tables;
}

// Writes the CP932 form of cp, or '?' where it has none, at o (one or two bytes); returns the end.
char* PutCp932(char* o, std::uint32_t cp, const Cp932Tables& tables) {
    const std::uint16_t code = cp < 0x10000 ? tables.fromUnicode[cp] : kNoCode;
    if (code == kNoCode) {
        *o++ = '?';
    } else if (code > 0xFF) {
        *o++ = static_cast<char>(code >> 8);
        *o++ = static_cast<char>(code & 0xFF);
    } else {
        *o++ = static_cast<char>(code);
    }
    return o;
}

void AppendCp932(std::string& out, std::uint32_t cp) {
    char bytes[2];
    // A pointer and a length: GCC 12 takes the iterator-pair append for an overlapping copy (-Wrestrict).
    const char* end = PutCp932(bytes, cp, Tables());
    out.append(bytes, static_cast<std::size_t>(end - bytes));
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

unsigned char ByteAt(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

} // namespace

Utf8Char NextUtf8Char(std::string_view utf8, std::size_t i) {
    const unsigned char lead = ByteAt(utf8, i);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        len = 1;
        cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07u;
        min = 0x10000;
    }
    bool valid = len != 0 && i + len <= utf8.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
        const unsigned char c = ByteAt(utf8, i + k);
        valid = IsContinuation(c);
        cp = cp << 6 | (c & 0x3Fu);
    }
    if (!valid || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {};
    }
    return {cp, len};
}

// The byte-level work behind the typed conversions below.
namespace {

// Whether the CP932 form of cp reads back as cp; a character CP932 lacks does not.
bool GivesBack(std::uint32_t cp, const Cp932Tables& tables) {
    if (cp >= 0x10000) {
        return false;
    }
    const std::uint16_t code = tables.fromUnicode[cp];
    return code != kNoCode && tables.toUnicode[code] == cp;
}

// Notes the character at utf8[i] (its sequence length bytes long, its CP932 form at `at`) when it
// is well formed and its CP932 form does not give it back.
void KeepIfLost(std::string_view utf8, std::size_t i, std::size_t length, std::uint32_t cp, std::size_t at,
                const Cp932Tables& tables, std::vector<KeptChar>* kept) {
    if (kept == nullptr || GivesBack(cp, tables)) {
        return;
    }
    const Utf8Char c = NextUtf8Char(utf8, i);
    if (c.length == length) {
        kept->push_back({at, utf8.substr(i, length)});
    }
}

std::string PageUtf8ToCp932(std::string_view utf8, std::vector<KeptChar>* kept) {
    const Cp932Tables& tables = Tables();
    // No character grows: ASCII stays one byte, a two- to four-byte sequence gives one or two.
    std::string out(utf8.size(), '\0');
    char* o = out.data();
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = ByteAt(utf8, i);
        if (lead < 0x80) {
            *o++ = static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead >= 0xF0 && lead <= 0xF4 && i + 3 < n && IsContinuation(ByteAt(utf8, i + 1)) &&
            IsContinuation(ByteAt(utf8, i + 2)) && IsContinuation(ByteAt(utf8, i + 3))) {
            // A character outside the BMP has no CP932 form; it must not cost the rest of the line.
            KeepIfLost(utf8, i, 4, 0x10000, static_cast<std::size_t>(o - out.data()), tables, kept);
            *o++ = '?';
            i += 4;
            continue;
        }
        const std::size_t len = (lead & 0x20) ? 3 : 2;
        if (i + len > n) {
            if (kept != nullptr) {
                kept->clear();
            }
            return {};
        }
        std::uint32_t cp;
        const unsigned char c1 = ByteAt(utf8, i + 1);
        if (!IsContinuation(c1)) {
            if (kept != nullptr) {
                kept->clear();
            }
            return {};
        }
        if (len == 2) {
            cp = (lead & 0x1Fu) << 6 | (c1 & 0x3Fu);
        } else {
            const unsigned char c2 = ByteAt(utf8, i + 2);
            if (!IsContinuation(c2)) {
                if (kept != nullptr) {
                    kept->clear();
                }
                return {};
            }
            cp = (lead & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu);
        }
        KeepIfLost(utf8, i, len, cp, static_cast<std::size_t>(o - out.data()), tables, kept);
        // Overlong forms give the character they spell, except NUL ('?'); surrogates have no CP932 form ('?').
        if (cp == 0) {
            *o++ = '?';
        } else {
            o = PutCp932(o, cp, tables);
        }
        i += len;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
    const Cp932Tables& t = Tables();
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    const std::size_t n = cp932.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = CharLength(cp932, i);
        const unsigned index = len == 2 ? (ByteAt(cp932, i) << 8 | ByteAt(cp932, i + 1)) : ByteAt(cp932, i);
        const std::uint16_t cp = t.toUnicode[index];
        AppendUtf8(out, cp == kNoCode ? 0xFFFD : cp);
        i += len;
    }
    return out;
}

std::string Utf8ToCp932(std::string_view utf8, std::vector<KeptChar>* kept) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = NextUtf8Char(utf8, i);
        if (c.length == 0) {
            out += '?';
            ++i;
            continue;
        }
        KeepIfLost(utf8, i, c.length, c.cp, out.size(), Tables(), kept);
        AppendCp932(out, c.cp);
        i += c.length;
    }
    return out;
}

} // namespace

bool FitsCp932(std::string_view utf8) {
    const Cp932Tables& tables = Tables();
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = NextUtf8Char(utf8, i);
        if (c.length == 0 || c.cp >= 0x10000 || tables.fromUnicode[c.cp] == kNoCode) {
            return false;
        }
        i += c.length;
    }
    return true;
}

Cp932 ToCp932(std::string_view utf8) {
    return Cp932::FromBytes(Utf8ToCp932(utf8, nullptr));
}

Cp932 PageToCp932(std::string_view utf8) {
    return Cp932::FromBytes(PageUtf8ToCp932(utf8, nullptr));
}

Cp932 ToCp932(std::string_view utf8, std::vector<KeptChar>& kept) {
    kept.clear();
    return Cp932::FromBytes(Utf8ToCp932(utf8, &kept));
}

Cp932 PageToCp932(std::string_view utf8, std::vector<KeptChar>& kept) {
    kept.clear();
    return Cp932::FromBytes(PageUtf8ToCp932(utf8, &kept));
}

std::string ToUtf8(const Cp932& text) {
    return Cp932ToUtf8(text.bytes());
}

} // namespace zbg
