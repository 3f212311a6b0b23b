#pragma once

// The fetcher's pieces shared by its transfer and its judging; only fetch*.cpp use it.

#include <string>

#include "common/fetch.h"

namespace zbg::fetch_detail {

// --- fetch_answer.cpp
// The result of a fetch: what its facts amount to, the final answer's headers when it counts.
FetchResult Judged(const FetchFacts& facts, std::string retryAfter, std::string date);

// --- fetch_address.cpp
// An http address on loopback: 127.0.0.0/8, ::1 or localhost.
bool IsLoopbackHttp(const std::string& url);
// A redirect leads to https anywhere; to plain http only on loopback, when the fetch began on
// loopback http and has not yet passed through https.
bool MayFollow(bool firstLoopbackHttp, const std::string& from, const std::string& to);
// libcurl refuses a blank in an address and escapes bytes above 0x7F on its own.
std::string EscapeBlanks(const std::string& url);

} // namespace zbg::fetch_detail
