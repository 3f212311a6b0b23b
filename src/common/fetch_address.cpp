// The redirects a fetch may follow.

#include <cctype>
#include <curl/curl.h>
#include <string>

#include "common/fetch_detail.h"

namespace zbg::fetch_detail {

namespace {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case, as libcurl normalises it: IPv6 in brackets
    std::string port;   // the scheme's default when the address names none
};

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool SplitUrl(const std::string& url, UrlParts& parts) {
    CURLU* u = curl_url();
    if (u == nullptr) {
        return false;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    const bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok) {
        parts.scheme = Lower(scheme);
        parts.host = Lower(host);
        parts.port = port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return ok;
}

} // namespace

// The site's own host and port only, or https on that host's default port when the fetch began on
// plain http: a login or challenge page elsewhere is no page of the site, and a crawler must not be
// led off it.
bool MayFollow(const std::string& first, const std::string& to) {
    UrlParts origin;
    UrlParts target;
    if (!SplitUrl(first, origin) || !SplitUrl(to, target) || target.host != origin.host) {
        return false;
    }
    if (target.scheme == origin.scheme && target.port == origin.port) {
        return true;
    }
    return origin.scheme == "http" && target.scheme == "https" && target.port == "443";
}

// libcurl refuses a blank in an address and escapes bytes above 0x7F on its own.
std::string EscapeBlanks(const std::string& url) {
    std::string address;
    address.reserve(url.size());
    for (char c : url) {
        if (c == ' ') {
            address += "%20";
        } else {
            address += c;
        }
    }
    return address;
}

} // namespace zbg::fetch_detail
