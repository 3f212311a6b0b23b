#include "common/fetch.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <memory>

#include "common/paths.h"
#include "common/text.h"

namespace zbg {

const std::array<std::string_view, 5> kUserAgents = {
    "Mozilla/5.0 (Windows NT 6.2; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/52.0.2743.116 "
    "Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/52.0.2743.116 "
    "Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/51.0.2704.79 "
    "Safari/537.36 Edge/14.14393",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/64.0.3282.140 "
    "Safari/537.36 Edge/17.17134",
    "Mozilla/5.0 (Windows NT 5.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
    "Safari/537.36 Edge/16.16299",
};

const std::array<std::string_view, 5> kRequestHeaders = {
    "Accept: text/html, application/xhtml+xml, image/jxr, */*",
    "Accept-Language: ja-JP",
    "Accept-Encoding: none",
    "Connection: Keep-Alive",
    "Content-Encoding: none",
};

int NextUserAgentIndex(std::uint32_t& state) {
    state = state * 134775813u + 1u;
    return static_cast<int>((std::uint64_t{5} * state) >> 32);
}

namespace {

// The process-wide generator: starts at 0, never reseeded; two threads may draw at once.
std::atomic<std::uint32_t> g_agentState{0};

int DrawUserAgentIndex() {
    std::uint32_t current = g_agentState.load(std::memory_order_relaxed);
    std::uint32_t next;
    int index;
    do {
        next = current;
        index = NextUserAgentIndex(next);
    } while (!g_agentState.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return index;
}

struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One fetch in progress. The target file is opened only once an answer is known to have come, so
// that a fetch without an answer leaves no file behind.
struct Transfer {
    const std::string& path;
    std::size_t maxBytes;
    const StopToken* stop;
    std::FILE* file = nullptr;
    bool opened = false;     // an attempt to create the file was made
    bool localError = false; // the file could not be created or written
    bool tooLarge = false;   // the body passed the size limit
    bool bodySeen = false;   // body bytes of the final answer came
    std::size_t bytes = 0;   // body bytes of the answer being read
    long completeHeads = 0;  // answers (not 1xx) whose header block came to its end
    long status = 0;         // status of the answer being read

    ~Transfer() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }

    bool Open() {
        if (!opened) {
            opened = true;
            file = std::fopen(path.c_str(), "wb");
            localError = file == nullptr;
        }
        return file != nullptr;
    }

    // Closes the file; false when the last bytes could not reach it.
    bool Close() {
        if (file == nullptr) {
            return !localError;
        }
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        if (!closed) {
            localError = true;
        }
        return closed;
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        std::size_t space = line.find(' ');
        transfer.status = 0;
        transfer.bytes = 0;
        for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size(); ++i) {
            if (line[i] < '0' || line[i] > '9') {
                break;
            }
            transfer.status = transfer.status * 10 + (line[i] - '0');
        }
    } else if ((line == "\r\n" || line == "\n") && transfer.status >= 200) {
        ++transfer.completeHeads;
    }
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    transfer.bodySeen = true;
    transfer.bytes += length;
    if (transfer.bytes > transfer.maxBytes) {
        transfer.tooLarge = true;
        return 0; // abandons the transfer
    }
    if (!transfer.Open()) {
        return 0;
    }
    // NUL bytes are left out one by one; the text around them is kept.
    std::size_t start = 0;
    while (start < length) {
        const void* nul = std::memchr(data + start, '\0', length - start);
        std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : length;
        if (end > start && std::fwrite(data + start, 1, end - start, transfer.file) != end - start) {
            transfer.localError = true;
            return 0;
        }
        start = end + 1;
    }
    return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<const Transfer*>(user);
    return transfer.stop != nullptr && transfer.stop->StopRequested() ? 1 : 0;
}

bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

} // namespace

struct PageFetcher::Handle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;

    Handle() {
        if (!CurlReady()) {
            return;
        }
        curl = curl_easy_init();
        for (std::string_view line : kRequestHeaders) {
            curl_slist* longer = curl_slist_append(headers, std::string(line).c_str());
            if (longer == nullptr) {
                curl_slist_free_all(headers);
                headers = nullptr;
                break;
            }
            headers = longer;
        }
    }
    ~Handle() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
        curl_slist_free_all(headers);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

PageFetcher::PageFetcher(FetchLimits limits, const StopToken* stop)
    : limits_(limits), stop_(stop), handle_(std::make_unique<Handle>()) {}

PageFetcher::~PageFetcher() = default;

FetchResult PageFetcher::Fetch(const std::string& url, const std::string& path) {
    const std::string agent(kUserAgents[static_cast<std::size_t>(DrawUserAgentIndex())]);
    FetchResult result;
    if (!RemoveFile(path)) {
        result.outcome = FetchOutcome::LocalError;
        return result;
    }
    if (stop_ != nullptr && stop_->StopRequested()) {
        result.outcome = FetchOutcome::Stopped;
        return result;
    }
    CURL* h = handle_->curl;
    if (h == nullptr || handle_->headers == nullptr) {
        return result;
    }

    // libcurl refuses a blank in an address and escapes bytes above 0x7F on its own.
    std::string address;
    for (char c : url) {
        address += c == ' ' ? std::string("%20") : std::string(1, c);
    }

    Transfer transfer{path, limits_.maxBodyBytes, stop_};
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 keeps the header block exactly as given (HTTP/2 forbids the Connection line).
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle_->headers);
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // direct, whatever the environment says
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.totalTime.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.lowSpeedTime.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // the worker thread must not get alarm signals
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);

    // The final answer came when its header block ended and it was not one of the redirects
    // followed (a followed redirect counts even when its target then failed to answer).
    long redirects = 0;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    const bool answered = transfer.bodySeen || (code != CURLE_TOO_MANY_REDIRECTS && transfer.completeHeads > redirects);
    if (code == CURLE_ABORTED_BY_CALLBACK && stop_ != nullptr && stop_->StopRequested()) {
        result.outcome = FetchOutcome::Stopped;
    } else if (transfer.localError) {
        result.outcome = FetchOutcome::LocalError;
    } else if (transfer.tooLarge || code == CURLE_OPERATION_TIMEDOUT || !answered) {
        result.outcome = FetchOutcome::NoAnswer;
    } else if (transfer.Open() && transfer.Close()) { // an empty body still gives an empty file
        result.outcome = FetchOutcome::Answered;
        result.status = transfer.status;
        return result;
    } else {
        result.outcome = FetchOutcome::LocalError;
    }
    transfer.Close();
    RemoveFile(path);
    return result;
}

FetchResult PageFetcher::FetchLines(const std::string& url, const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    FetchResult result = Fetch(url, path);
    if (result.Answered() && !LoadLines(path, lines)) {
        result.outcome = FetchOutcome::LocalError;
    }
    if (result.ErrorStatus()) {
        lines.clear();
    }
    return result;
}

} // namespace zbg
