// The addresses a fetch may go to: loopback http told apart, the redirects it may follow.

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>
#include <string>

#include "common/fetch_detail.h"

namespace zbg::fetch_detail {

namespace {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // as libcurl normalises it: IPv6 in brackets
};

bool SplitUrl(const std::string& url, UrlParts& parts) {
    CURLU* u = curl_url();
    if (u == nullptr) {
        return false;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    const bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = scheme;
        parts.host = host;
        for (char& c : parts.scheme) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

// 127.0.0.0/8, ::1 or localhost.
bool IsLoopbackHost(std::string host) {
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (host.size() > 2 && host.front() == '[' && host.back() == ']' &&
        ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

} // namespace

bool IsLoopbackHttp(const std::string& url) {
    UrlParts parts;
    return SplitUrl(url, parts) && parts.scheme == "http" && IsLoopbackHost(parts.host);
}

// A redirect leads to https anywhere; to plain http only on loopback, when the fetch began on
// loopback http and has not yet passed through https.
bool MayFollow(bool firstLoopbackHttp, const std::string& from, const std::string& to) {
    UrlParts target;
    if (!SplitUrl(to, target)) {
        return false;
    }
    if (target.scheme == "https") {
        return true;
    }
    UrlParts source;
    return target.scheme == "http" && firstLoopbackHttp && SplitUrl(from, source) && source.scheme == "http" &&
           IsLoopbackHost(target.host);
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
