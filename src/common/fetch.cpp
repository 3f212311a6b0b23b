#include "common/fetch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <openssl/ssl.h>
#include <unistd.h>
#include <utility>

#include "common/fetch_detail.h"
#include "common/paths.h"
#include "common/posix_io.h"
#include "common/text.h"

namespace zbg {

using namespace fetch_detail;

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

using Clock = std::chrono::steady_clock;

// How long the transfer loop waits on the connection before it looks at the stop request again.
constexpr std::chrono::milliseconds kStopSlice{100};
constexpr int kMaxRedirects = 10;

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

bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The page file of one fetch. It is created with the final answer's first body byte (or at the
// end for an empty body), so that a fetch without an answer leaves no file; every write and the
// close are checked, and a file not kept is removed.
class PageFile {
public:
    explicit PageFile(const std::string& path) : path_(path) {}
    ~PageFile() { Discard(); }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    bool Failed() const { return failed_; }

    // Appends the bytes without their NULs; false (and Failed()) when they cannot all be stored.
    bool Write(const char* data, std::size_t length) {
        if (!Open()) {
            return false;
        }
        if (std::memchr(data, '\0', length) == nullptr) {
            return Store(std::string_view(data, length));
        }
        scratch_.clear();
        for (std::size_t i = 0; i < length; ++i) {
            if (data[i] != '\0') {
                scratch_ += data[i];
            }
        }
        return Store(scratch_);
    }

    // Ends the file as the page of this fetch; false (and Failed()) when it cannot be completed.
    bool Keep() {
        if (!Open()) {
            return false;
        }
        if (!fd_.Close()) {
            failed_ = true;
            return false;
        }
        kept_ = true;
        return true;
    }

    // Closes and removes the file unless it was kept.
    void Discard() {
        fd_.Reset();
        if (created_ && !kept_) {
            ::unlink(path_.c_str());
            created_ = false;
        }
    }

private:
    bool Open() {
        if (!fd_.Valid() && !failed_ && !kept_) {
            fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
            created_ = fd_.Valid();
            failed_ = !fd_.Valid();
        }
        return fd_.Valid();
    }

    bool Store(std::string_view bytes) {
        if (!WriteAll(fd_.Get(), bytes)) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const std::string& path_;
    UniqueFd fd_;
    bool created_ = false;
    bool kept_ = false;
    bool failed_ = false;
    std::string scratch_;
};

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The stop request as one fetch sees it: looked at here alone, and once seen it stays seen.
class StopLatch {
public:
    explicit StopLatch(const StopToken* stop) : stop_(stop) {}
    bool Requested() {
        seen_ = seen_ || (stop_ != nullptr && stop_->StopRequested());
        return seen_;
    }
    bool Seen() const { return seen_; }

private:
    const StopToken* stop_;
    bool seen_ = false;
};

// One request and its answer within a fetch.
struct Hop {
    CURL* curl;
    PageFile& file;
    std::size_t maxBytes;
    StopLatch& stop;
    long status = 0;          // of the answer being read, once its header block ended
    bool location = false;    // the answer names a Location
    std::string retryAfter{}; // of the answer being read
    std::string date{};
    bool headEnded = false; // an answer (not 1xx) came to the end of its header block
    bool tooLarge = false;  // the body passed the size limit
    std::size_t bytes = 0;  // body bytes of the answer

    // A redirect that will be followed or refused; either way its body is not the page.
    bool Redirecting() const { return location && IsRedirectStatus(status); }
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The value of a header line, without the name, the blanks around it and the line end.
std::string HeaderValue(std::string_view line, std::size_t nameLength) {
    std::string_view value = line.substr(nameLength);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
        value.remove_suffix(1);
    }
    return std::string(value);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::string_view line(data, size * count);
    if (hop.headEnded) {
        return size * count; // trailers of a chunked body say nothing of the answer
    }
    constexpr std::string_view kRetryAfter = "retry-after:";
    constexpr std::string_view kDate = "date:";
    if (line.substr(0, 5) == "HTTP/") {
        // Every answer (an interim 1xx, each redirect) starts afresh: no header of one leaks into the next.
        hop.status = 0;
        hop.location = false;
        hop.retryAfter.clear();
        hop.date.clear();
    } else if (StartsWithNoCase(line, "location:")) {
        hop.location = true;
    } else if (StartsWithNoCase(line, kRetryAfter)) {
        if (hop.retryAfter.empty()) {
            hop.retryAfter = HeaderValue(line, kRetryAfter.size());
        }
    } else if (StartsWithNoCase(line, kDate)) {
        if (hop.date.empty()) {
            hop.date = HeaderValue(line, kDate.size());
        }
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        if (curl_easy_getinfo(hop.curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
            hop.status = status;
        }
        hop.headEnded = hop.status >= 200;
    }
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    hop.bytes += length;
    if (hop.bytes > hop.maxBytes) {
        hop.tooLarge = true;
        return 0; // abandons the transfer
    }
    if (hop.Redirecting()) {
        return length;
    }
    return hop.file.Write(data, length) ? length : 0;
}

// Abandons a transfer within one long run of callbacks; the transfer loop sees the stop between them.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& hop = *static_cast<Hop*>(user);
    return hop.stop.Requested() ? 1 : 0;
}

// Called by curl with the TLS context of every connection, after its own store is in place.
CURLcode AddExtraTrust(CURL* /*curl*/, void* sslContext, void* extra) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (store == nullptr) {
        return CURLE_OK;
    }
    X509_STORE* trusted = static_cast<ExtraTrust*>(extra)->AddTo(store);
    // The context takes a reference of its own and lets go of the store it had.
    if (trusted != store && X509_STORE_up_ref(trusted) == 1) {
        SSL_CTX_set_cert_store(context, trusted);
    }
    return CURLE_OK;
}

} // namespace

struct PageFetcher::Handle {
    CURLM* multi = nullptr; // holds the cached certificate store between pages
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    ExtraTrust extraTrust = ExtraTrust::FromEnvironment();

    explicit Handle(const FetchLimits& limits) {
        if (!CurlReady()) {
            return;
        }
        multi = curl_multi_init();
        curl = curl_easy_init();
        bool listed = Append(headers, kRequestHeaders.begin(), kRequestHeaders.end());
        listed = listed && Append(connectTo, limits.connectTo.begin(), limits.connectTo.end());
        if (multi == nullptr || curl == nullptr || !listed) {
            Release();
            return;
        }
        // The store is cached only when it comes from one bundle file, not from a folder of
        // certificates; the system's bundle and folder hold the same certificates.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        if (!limits.caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, limits.caFile.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, -1L);
        if (!extraTrust.Empty()) {
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &AddExtraTrust);
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extraTrust);
        }
        // Every page gets a full handshake on its own connection, as a fresh handle would.
        curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        if (connectTo != nullptr) {
            curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
        }
    }
    ~Handle() { Release(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool Ready() const { return curl != nullptr; }

private:
    template <typename It>
    static bool Append(curl_slist*& list, It begin, It end) {
        for (It it = begin; it != end; ++it) {
            curl_slist* longer = curl_slist_append(list, std::string(*it).c_str());
            if (longer == nullptr) {
                return false;
            }
            list = longer;
        }
        return true;
    }

    void Release() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
            curl = nullptr;
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        headers = nullptr;
        connectTo = nullptr;
    }
};

PageFetcher::PageFetcher(FetchLimits limits, const StopToken* stop)
    : limits_(std::move(limits)), stop_(stop), handle_(std::make_unique<Handle>(limits_)) {}

PageFetcher::~PageFetcher() = default;

namespace {

TransferEnd EndOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return TransferEnd::Finished;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferEnd::TimedOut;
    case CURLE_FILESIZE_EXCEEDED:
        return TransferEnd::TooLarge;
    default:
        return TransferEnd::Broken;
    }
}

// Runs one request on the multi handle, looking at the stop request and the deadline at least
// every kStopSlice whatever the connection does.
TransferEnd RunTransfer(CURLM* multi, Hop& hop, Clock::time_point deadline) {
    if (curl_multi_add_handle(multi, hop.curl) != CURLM_OK) {
        return TransferEnd::Broken;
    }
    TransferEnd end = TransferEnd::Broken; // also when libcurl ends without saying how
    // The stop is looked at before the first step and after every step that left the transfer
    // running: an answer that came whole in a step is kept.
    for (bool first = true; !hop.stop.Requested(); first = false) {
        if (!first) {
            const auto now = Clock::now();
            if (now >= deadline) {
                end = TransferEnd::TimedOut;
                break;
            }
            const auto wait = std::min<Clock::duration>(kStopSlice, deadline - now);
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1;
            if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
                break;
            }
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == hop.curl) {
                    end = EndOf(message->data.result);
                }
            }
            break;
        }
    }
    curl_multi_remove_handle(multi, hop.curl);
    // The body callback refuses the bytes past the limit; libcurl only sees a write that failed.
    return hop.tooLarge ? TransferEnd::TooLarge : end;
}

} // namespace

FetchResult PageFetcher::Fetch(const std::string& url, const std::string& path) {
    const std::string agent(kUserAgents[static_cast<std::size_t>(DrawUserAgentIndex())]);
    FetchFacts facts;
    if (!RemoveFile(path)) {
        facts.pageFileFault = true;
        return Judged(facts, {}, {});
    }
    if (!handle_->Ready()) {
        facts.libraryReady = false;
        return Judged(facts, {}, {});
    }
    CURL* h = handle_->curl;
    const auto deadline = Clock::now() + limits_.totalTime;
    // Redirects are judged against the address the fetch began at.
    const std::string first = EscapeBlanks(url);
    PageFile file(path);
    StopLatch stop(stop_);

    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 keeps the header block exactly as given (HTTP/2 forbids the Connection line).
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle_->headers);
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // direct, whatever the environment says
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // Each redirect is judged here before it is followed.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.lowSpeedTime.count()));
    // A body announced beyond the limit is refused before it is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // the worker thread must not get alarm signals
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);

    std::string address = first;
    std::string retryAfter;
    std::string date;
    for (int redirects = 0;; ++redirects) {
        facts = FetchFacts{};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            facts.end = TransferEnd::TimedOut; // no answer in time
            break;
        }
        Hop hop{h, file, limits_.maxBodyBytes, stop};
        curl_easy_setopt(h, CURLOPT_URL, address.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min(limits_.connectTimeout, left).count()));
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);

        facts.end = RunTransfer(handle_->multi, hop, deadline);
        facts.stopRequested = stop.Seen();
        facts.pageFileFault = file.Failed();
        facts.headComplete = hop.headEnded;
        facts.status = hop.status;
        retryAfter = std::move(hop.retryAfter);
        date = std::move(hop.date);
        if (ClassifyAnswer(facts).outcome != FetchOutcome::Answered) {
            break;
        }
        if (hop.Redirecting()) {
            char* target = nullptr;
            if (redirects >= kMaxRedirects || curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) != CURLE_OK ||
                target == nullptr || !MayFollow(first, target)) {
                // A redirect not followed: no page, though the site answered.
                facts.redirectRefused = true;
                break;
            }
            address = EscapeBlanks(target);
            continue;
        }
        // The final answer.
        facts.pageFileFault = !file.Keep();
        break;
    }
    FetchResult result = Judged(facts, std::move(retryAfter), std::move(date));
    if (!result.Answered()) {
        file.Discard();
    }
    return result;
}

} // namespace zbg
