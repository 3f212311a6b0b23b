#pragma once

// The page fetcher: the program's only network access. One HTTP GET per call on a fresh
// connection, with a browser's user agent and a fixed header block; the answer's body lands in a
// file.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zbg {

// The browser identifications; each fetch takes the one the generator picks.
extern const std::array<std::string_view, 5> kUserAgents;

// The request header lines sent with every fetch, in this order.
extern const std::array<std::string_view, 5> kRequestHeaders;

// One draw of the user-agent generator: state = state * 134775813 + 1 (mod 2^32), giving the
// index (5 * state) div 2^32. The fetcher keeps one such state for the whole process, starting at
// 0 and never reseeded, so every run walks the same sequence 0, 0, 4, 1, 1, 3, ...
int NextUserAgentIndex(std::uint32_t& state);

// Limits that keep a fetch from hanging; tests shorten them.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    // The transfer is abandoned when under 1 byte/s came for this long (also before the answer).
    std::chrono::seconds lowSpeedTime{60};
};

// Fetches url (absolute http/https) and stores the body of the final answer, after redirects, in
// the file at path, created or replaced. The HTTP status is not looked at: an error page is stored
// like any other. NUL bytes of the body are left out. A body broken off in the middle keeps what
// came. When no HTTP answer comes at all (refused, name not resolved, TLS failure, time-out), no
// file is created and an existing one stays as it was. The file is never deleted here.
// Returns whether an HTTP answer came; callers may ignore it and just read the file.
bool DownloadToFile(const std::string& url, const std::string& path, const FetchLimits& limits = {});

} // namespace zbg
