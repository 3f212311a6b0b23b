/*
 * Parses and checks site addresses byte by byte. SplitAuthority validates a host (letters, digits,
 * '-' and '.', or a bracketed IPv6 literal) and an optional port. ReadOrigin reduces an absolute
 * address to a case-folded scheme, host and port for OnSite to compare, and NormalizeBaseUrl
 * applies the stricter base-address rule. The base address is read from the settings file through
 * IniFile, and SaveBaseUrl writes it only after LoadSettingsForWriting allows it. Page addresses
 * are then built by plain concatenation onto that base, which is why the base must already be
 * normalised and carry no trailing '/'.
 */
#include "common/site.h"

#include <algorithm>
#include <cstdio>

#include "common/ini.h"
#include "common/messages.h"
#include "common/text.h"

namespace zbg {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHostChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
}

bool IsIpv6Char(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// "digits" in 1..65535.
bool IsPort(std::string_view digits) {
    // More than five digits is refused before the loop, so value stays at most 99999 and cannot
    // overflow; leading zeros count toward the five, so "080" passes and "000080" does not.
    if (digits.empty() || digits.size() > 5) {
        return false;
    }
    long value = 0;
    for (char c : digits) {
        if (!IsDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Splits "host[:port]" and checks both; host comes back as written.
bool SplitAuthority(std::string_view authority, std::string_view& host) {
    std::string_view rest;
    // A bracketed IPv6 literal keeps its brackets in host, so "[::1]:8080" gives host "[::1]" and
    // rest ":8080"; close == 1 is the empty literal "[]".
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        for (char c : authority.substr(1, close - 1)) {
            if (!IsIpv6Char(c)) {
                return false;
            }
        }
        host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
    } else {
        // Only the first colon splits, so "a:1:2" leaves rest ":1:2", which IsPort refuses.
        std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (host.empty()) {
            return false;
        }
        for (char c : host) {
            if (!IsHostChar(c)) {
                return false;
            }
        }
    }
    // Whatever follows the host must be a colon and a valid port; a '/' or any other byte there
    // fails.
    return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
}

// Scheme, host and port of an absolute address, case folded, the port filled in; false when it has
// none of those, a port that is no number, or user information.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

bool ReadOrigin(std::string_view url, Origin& origin) {
    const std::size_t mark = url.find("://");
    if (mark == std::string_view::npos) {
        return false;
    }
    origin.scheme = Lower(url.substr(0, mark));
    std::string_view rest = url.substr(mark + 3);
    // The authority ends where a path begins; a query, fragment or backslash there is refused.
    const std::size_t end = rest.find_first_of("/?#\\");
    if (end != std::string_view::npos && rest[end] != '/') {
        return false;
    }
    // When no '/' follows, end is npos and substr takes the whole rest as the authority.
    const std::string_view authority = rest.substr(0, end);
    std::string_view host;
    if (authority.find('@') != std::string_view::npos || !SplitAuthority(authority, host)) {
        return false;
    }
    origin.host = Lower(host);
    // host is a prefix of authority as written, so what follows it is either empty or the ":port"
    // SplitAuthority already checked.
    const std::string_view port = authority.substr(host.size());
    if (!port.empty()) {
        origin.port = std::string(port.substr(1));
    } else if (origin.scheme == "https") {
        origin.port = "443";
    } else if (origin.scheme == "http") {
        origin.port = "80";
    } else {
        return false;
    }
    // "080" and "80" are one port.
    origin.port.erase(0, std::min(origin.port.find_first_not_of('0'), origin.port.size() - 1));
    return true;
}

} // namespace

bool OnSite(std::string_view base, std::string_view url) {
    Origin site;
    Origin page;
    if (!ReadOrigin(base, site) || !ReadOrigin(url, page)) {
        return false;
    }
    return site.scheme == page.scheme && site.host == page.host && site.port == page.port;
}

bool AskableOnSite(std::string_view base, std::string_view url) {
    // Only bytes 0x21 to 0x7E pass, and the check covers the whole address, path included, before
    // any parsing.
    const bool printable = std::all_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte <= 0x7E;
    });
    return printable && OnSite(base, url);
}

bool ShopPieceOnSite(std::string_view base, std::string_view piece) {
    // The piece is judged inside the full shop address, so a piece holding a space, a control byte
    // or a non-ASCII byte makes the page unaskable.
    return !piece.empty() && AskableOnSite(base, ShopPageUrl(base, piece));
}

std::string NormalizeBaseUrl(std::string_view text) {
    const std::string trimmed = TrimText(text);
    std::string_view url = trimmed;
    std::size_t mark = url.find("://");
    if (mark == std::string_view::npos) {
        return {};
    }
    const std::string scheme = Lower(url.substr(0, mark));
    std::string_view authority = url.substr(mark + 3);
    if (!authority.empty() && authority.back() == '/') {
        authority.remove_suffix(1);
    }
    std::string_view host;
    if ((scheme != "https" && scheme != "http") || !SplitAuthority(authority, host)) {
        return {};
    }
    const std::string lowerHost = Lower(host);
    // Plain http only where nothing leaves the machine.
    if (scheme == "http" && lowerHost != "127.0.0.1" && lowerHost != "localhost" && lowerHost != "[::1]") {
        return {};
    }
    return scheme + "://" + std::string(authority);
}

Result<bool> LoadSettingsFile(const ProgramFolder& folder, IniFile& ini) {
    return ini.Load(folder.Settings(), folder.SettingsName());
}

BaseUrlSetting ReadBaseUrlSetting(const ProgramFolder& folder) {
    BaseUrlSetting setting;
    IniFile ini;
    setting.file = LoadSettingsFile(folder, ini);
    // The address is read only when the load succeeded and a file was there; otherwise url stays
    // empty and file says why.
    if (setting.file && *setting.file) {
        setting.url = NormalizeBaseUrl(ini.GetString(kSiteSection, kBaseUrlKey));
    }
    return setting;
}

std::string ReadBaseUrl(const ProgramFolder& folder) {
    return ReadBaseUrlSetting(folder).url;
}

Result<bool> LoadSettingsForWriting(const ProgramFolder& folder, IniFile& ini) {
    // One failure serves both refusals below, so a missing folder and an unreadable file report
    // the same message.
    const Failure notWritten(ErrorKind::LocalFile, folder.NameSettingsIn(messages::kSettingsNotWritten));
    if (!folder.SettingsFolderReady()) {
        return notWritten;
    }
    Result<bool> found = LoadSettingsFile(folder, ini);
    // A file that exists but cannot be read stops here, so it is never overwritten; a missing file
    // (found false) still allows writing.
    if (!found) {
        return notWritten;
    }
    return found;
}

Result<void> SaveBaseUrl(const ProgramFolder& folder, std::string_view url) {
    const std::string normalized = NormalizeBaseUrl(url);
    // Normalising first reports a bad address before the settings file is touched.
    if (normalized.empty()) {
        return Failure(ErrorKind::Input, std::string(messages::kBadSiteAddress));
    }
    IniFile ini;
    if (const Result<bool> loaded = LoadSettingsForWriting(folder, ini); !loaded) {
        return Failure(loaded.error());
    }
    ini.Set(kSiteSection, kBaseUrlKey, normalized);
    // The loaded file's other keys are still in ini, so saving rewrites them along with the new
    // address.
    if (!ini.Save(folder.Settings())) {
        return Failure(ErrorKind::LocalFile, folder.NameSettingsIn(messages::kSettingsNotWritten));
    }
    return Ok();
}

Result<std::string> UsableBaseUrl(const BaseUrlSetting& setting) {
    // The file error is checked first, so an unusable settings file is reported even when the
    // address is also empty.
    if (!setting.file) {
        return Failure(setting.file.error());
    }
    if (setting.url.empty()) {
        return Failure(ErrorKind::Input, std::string(messages::kNoSiteAddress));
    }
    return setting.url;
}

std::string SearchPageUrl(std::string_view base, std::string_view searchPath) {
    return std::string(base) + std::string(searchPath);
}

std::string ShopPageUrl(std::string_view base, std::string_view shopPiece) {
    return std::string(base) + "/" + std::string(shopPiece) + "/";
}

std::string TopPageUrl(std::string_view base) {
    return std::string(base);
}

std::string PrefecturePageUrl(std::string_view base, std::string_view areaId) {
    return std::string(base) + std::string(areaId);
}

std::string GenrePageUrl(std::string_view base, int genreNumber) {
    char number[16];
    // %03d pads to three digits, so 7 gives "/G007/" and 42 gives "/G042/"; a number of four or
    // more digits is written in full.
    std::snprintf(number, sizeof number, "%03d", genreNumber);
    return std::string(base) + "/G" + number + "/";
}

} // namespace zbg
