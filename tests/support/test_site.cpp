#include "test_site.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "temp_folder.h"

namespace zbg::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every wait polls in 50 ms slices, so a stop or a hang-up is noticed within one slice.
constexpr auto kPollStep = 50ms;
constexpr auto kReadTimeout = 3s;
constexpr auto kWriteTimeout = 5s;
// Received bytes are kept for Head() only while fewer than 64 KiB are stored; a read that starts
// below the limit is appended whole, so the record can exceed it by one read.
constexpr std::size_t kHeadLimit = 64 * 1024;

// Only ASCII letters compare without case, as header names need; every other byte must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// For an address family other than IPv4 or IPv6, port keeps its old value and ip becomes empty.
void AddressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        port = ntohs(in4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// The connection of one request. Reads are recorded so the raw request head can be shown to tests;
// waits are cut into short steps so that a stopping site is never held up by a silent client.
class Connection final : public httplib::Stream {
public:
    // ssl, when given, is a TLS session already agreed on sock.
    Connection(int sock, SSL* ssl, const std::atomic<bool>& stopping) : sock_(sock), ssl_(ssl), stopping_(stopping) {}

    bool is_readable() const override {
        // Bytes already decrypted inside the TLS session never show on the socket, so SSL_pending
        // is checked before polling.
        return (ssl_ != nullptr && SSL_pending(ssl_) > 0) || WaitFor(POLLIN, kReadTimeout);
    }
    bool is_writable() const override { return WaitFor(POLLOUT, kWriteTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) {
            return -1;
        }
        ssize_t n;
        if (ssl_ != nullptr) {
            // SSL_read takes an int, so one call is capped at 1 MiB; a clean TLS close maps to 0
            // (end of stream) and every other failure to -1.
            n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            n = n > 0 ? n : (SSL_get_error(ssl_, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        } else {
            // A recv interrupted by a signal is retried instead of being reported as an error.
            do {
                n = ::recv(sock_, ptr, size, 0);
            } while (n < 0 && errno == EINTR);
        }
        if (n > 0 && received_.size() < kHeadLimit) {
            received_.append(ptr, static_cast<std::size_t>(n));
        }
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        if (ssl_ != nullptr) {
            const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            return n > 0 ? n : -1;
        }
        ssize_t n;
        do {
            // MSG_NOSIGNAL makes a send to a closed peer return -1 instead of raising SIGPIPE.
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        // When getpeername fails, ip and port stay as the caller left them.
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            AddressOf(addr, ip, port);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            AddressOf(addr, ip, port);
        }
    }

    ::socket_t socket() const override { return sock_; }

    // Ends the connection at once; everything the server still tries to send fails.
    void Hangup() {
        // closed_ ends any WaitFor loop within one slice, so every later read and write reports
        // failure.
        closed_ = true;
        ::shutdown(sock_, SHUT_RDWR);
    }

    // The request head as received: request line and header lines up to the blank line.
    std::string Head() const {
        // Before the blank line has arrived, the whole recording is returned. After it, the head
        // ends with its CR LF CR LF: "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody" yields everything
        // before "body".
        auto end = received_.find("\r\n\r\n");
        return end == std::string::npos ? received_ : received_.substr(0, end + 4);
    }

private:
    // Returns true as soon as poll reports the wanted event, a hang-up or an error, so the
    // following read or write meets the failure itself. Returns false on timeout, on stop, after
    // Hangup, or on a poll error other than EINTR.
    bool WaitFor(short events, std::chrono::milliseconds limit) const {
        auto deadline = Clock::now() + limit;
        while (!closed_ && !stopping_ && Clock::now() < deadline) {
            pollfd p{sock_, events, 0};
            int r = ::poll(&p, 1, static_cast<int>(kPollStep.count()));
            if (r > 0) {
                return (p.revents & (events | POLLHUP | POLLERR)) != 0;
            }
            if (r < 0 && errno != EINTR) {
                return false;
            }
        }
        return false;
    }

    int sock_;
    SSL* ssl_;
    const std::atomic<bool>& stopping_;
    bool closed_ = false;
    std::string received_;
};

// The connection whose request the current thread is answering.
thread_local Connection* t_connection = nullptr;

// One request per connection, read and answered through Connection.
class Server final : public httplib::Server {
public:
    explicit Server(const std::atomic<bool>& stopping) : stopping_(stopping) {}
    // SSL_CTX_free ignores a null context, so a plain-HTTP server frees nothing here.
    ~Server() override { SSL_CTX_free(tls_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // From now on every connection speaks TLS with this certificate.
    void UseTls(const TlsFiles& files) {
        tls_ = SSL_CTX_new(TLS_server_method());
        // Both the certificate chain and the key must load; otherwise the TestSite constructor
        // fails with this runtime_error.
        if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, files.certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("test site: cannot load " + files.certificate + " and " + files.key);
        }
    }

private:
    // Takes over httplib's per-socket handling. It does the TLS handshake when enabled, then reads
    // and answers one request, then shuts down and closes the socket whatever the outcome.
    bool process_and_close_socket(::socket_t sock) override {
        SSL* ssl = nullptr;
        bool ok = false;
        if (tls_ != nullptr) {
            // The accepted socket carries the server's read timeout, so a silent client cannot
            // hold the handshake for long.
            ssl = SSL_new(tls_);
            // A failed handshake closes the socket before any request is read, so nothing is
            // recorded for it.
            if (ssl == nullptr || SSL_set_fd(ssl, sock) != 1 || SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                ssl = nullptr;
                ERR_clear_error();
                ::shutdown(sock, SHUT_RDWR);
                ::close(sock);
                return false;
            }
        }
        {
            Connection connection(sock, ssl, stopping_);
            // Answer runs on this thread inside process_request and reaches the connection through
            // t_connection, to read the head and to hang up; the pointer is reset before the
            // Connection is destroyed.
            t_connection = &connection;
            bool closed = false;
            ok = process_request(connection, true, closed, nullptr);
            t_connection = nullptr;
        }
        SSL_free(ssl);
        ERR_clear_error();
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    const std::atomic<bool>& stopping_;
    SSL_CTX* tls_ = nullptr;
};

// Takes each line after the request line, up to the first empty line, as a name/value pair,
// trimming spaces and tabs around the value. Lines without a colon are skipped and names keep
// their case: "Accept:  text/html " gives ("Accept", "text/html").
HeaderList ParseHeaders(std::string_view head) {
    HeaderList headers;
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos) {
        pos += 2;
        std::size_t end = head.find("\r\n", pos);
        // Stops at the blank line that ends the head, or at a last line not yet ended by CR LF.
        if (end == std::string_view::npos || end == pos) {
            break;
        }
        std::string_view line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        pos = end;
    }
    return headers;
}

} // namespace

// The first header matching the name regardless of case wins; an absent header returns empty, just
// like a header with an empty value.
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) {
            return value;
        }
    }
    return {};
}

// An empty retryAfter adds no Retry-After header.
Reply StatusReply(int status, std::string retryAfter) {
    Reply reply;
    reply.status = status;
    reply.body = "<html><body>" + std::to_string(status) + "</body></html>\n";
    if (!retryAfter.empty()) {
        reply.headers.emplace_back("Retry-After", std::move(retryAfter));
    }
    return reply;
}

Reply BodyReply(std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

struct TestSite::Impl {
    using Route = std::function<Reply(const RecordedRequest&)>;

    // Failing answers laid over a path's own: count of them left (forever: never runs out).
    struct Failing {
        Reply reply;
        // Answers still to be replaced; the entry is erased once this reaches zero.
        std::size_t left = 0;
        bool forever = false;
    };

    std::string dataDir;
    // The destructor sets this under mutex, so Pause's predicate cannot miss it between its check
    // and its wait.
    std::atomic<bool> stopping{false};
    // Declared after stopping, which it keeps a reference to, so it is built after that flag
    // exists.
    Server server{stopping};
    std::thread listener;
    // Set once listen_after_bind returns, so the constructor stops waiting when the server never
    // starts.
    std::atomic<bool> listenerDone{false};
    int port = -1;
    std::string scheme = "http";

    mutable std::mutex mutex;
    std::condition_variable wake; // stalled answers wait on it
    // Keyed by the exact path without the query; a later Handle for the same path replaces the
    // earlier handler.
    std::map<std::string, Route, std::less<>> routes;
    bool folderOn = false;
    std::string folder;
    std::vector<RecordedRequest> requests;
    std::map<std::string, Failing, std::less<>> failing;
    std::optional<Reply> block; // answers every request once blockAllowance is used up
    // Requests still let through before block answers; each request on any path uses one.
    std::size_t blockAllowance = 0;

    // The answer laid over the path's own, if any; takes one from its count. Called under mutex.
    std::optional<Reply> Override(const std::string& path) {
        // The block check comes first; while allowance remains, a request uses one and goes on to
        // its failing override or route. With BlockAfter(2, r), requests 1 and 2 pass and request
        // 3 onward gets r.
        if (block) {
            if (blockAllowance == 0) {
                return block;
            }
            --blockAllowance;
        }
        const auto it = failing.find(path);
        if (it == failing.end()) {
            return std::nullopt;
        }
        Reply reply = it->second.reply;
        // FailFirst never stores a zero count, so this reaches zero after exactly count answers
        // and the entry is removed.
        if (!it->second.forever && --it->second.left == 0) {
            failing.erase(it);
        }
        return reply;
    }

    // Waits up to limit; returns early when the site stops.
    void Pause(std::chrono::milliseconds limit) {
        // The predicate on stopping makes a wait that begins after the destructor set the flag
        // return at once.
        std::unique_lock lock(mutex);
        wake.wait_for(lock, limit, [this] { return stopping.load(); });
    }

    Reply FromFolder(const std::string& path) const {
        std::string base;
        {
            std::lock_guard lock(mutex);
            if (!folderOn) {
                return NotFound();
            }
            base = folder;
        }
        // A path that does not start with '/' or that contains ".." gets a 404 and no file is
        // read.
        if (path.empty() || path.front() != '/' || path.find("..") != std::string::npos) {
            return NotFound();
        }
        std::string file = dataDir + "/" + base + path;
        // A path ending in '/' such as "/shop/" serves "/shop/index.html".
        if (file.back() == '/') {
            file += "index.html";
        }
        // A missing or unreadable file becomes a plain 404.
        try {
            Reply reply;
            reply.body = ReadFile(file);
            return reply;
        } catch (const std::runtime_error&) {
            return NotFound();
        }
    }

    static Reply NotFound() {
        Reply reply;
        reply.status = 404;
        reply.body = "<html><body>404 Not Found</body></html>\n";
        return reply;
    }

    void Answer(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.target = req.target;
        // The path drops the query string, so routes and overrides for "/a" also match "/a?x=1".
        std::size_t mark = rec.target.find('?');
        rec.path = rec.target.substr(0, mark);
        rec.query = mark == std::string::npos ? std::string() : rec.target.substr(mark + 1);
        // The raw head and parsed headers come only from the recording Connection; without one
        // they stay empty.
        if (t_connection != nullptr) {
            rec.head = t_connection->Head();
            rec.headers = ParseHeaders(rec.head);
        }
        Route route;
        std::optional<Reply> laidOver;
        {
            std::lock_guard lock(mutex);
            // The request is logged before its reply is chosen, so blocked, failing and dropped
            // requests all appear in Requests().
            requests.push_back(rec);
            laidOver = Override(rec.path);
            auto it = routes.find(rec.path);
            // An override wins over the route; the handler is copied out so it runs after mutex is
            // released and may take locks of its own.
            if (!laidOver && it != routes.end()) {
                route = it->second;
            }
        }
        // Order of choice: override, then route, then the served folder, which answers 404 when no
        // folder is set.
        Reply reply = laidOver ? std::move(*laidOver) : route ? route(rec) : FromFolder(rec.path);
        // The delay comes before any fault, so a delayed Drop first waits and then hangs up.
        if (reply.delay.count() > 0) {
            Pause(reply.delay);
        }
        Apply(std::move(reply), res);
    }

    void Apply(Reply reply, httplib::Response& res) {
        // Status and headers are set even for faults whose response is never sent.
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            res.set_header(name, value);
        }
        switch (reply.fault) {
        case Fault::None:
            // A chunked reply sends the whole body as one chunk, followed by the closing chunk.
            if (reply.chunked) {
                res.set_chunked_content_provider(reply.contentType,
                                                 [body = std::move(reply.body)](std::size_t, httplib::DataSink& sink) {
                                                     sink.write(body.data(), body.size());
                                                     sink.done();
                                                     return true;
                                                 });
            } else {
                res.set_content(reply.body, reply.contentType);
            }
            return;
        case Fault::Stall:
            // Waits stallFor, or until the site stops, then hangs up like Drop without sending any
            // response.
            Pause(reply.stallFor);
            [[fallthrough]];
        case Fault::Drop:
            if (t_connection != nullptr) {
                t_connection->Hangup();
            }
            return;
        case Fault::CutShort:
            // The provider writes the body and then fails, so the chunked stream ends without its
            // zero-length closing chunk.
            if (reply.chunked) {
                res.set_chunked_content_provider(reply.contentType,
                                                 [body = std::move(reply.body)](std::size_t, httplib::DataSink& sink) {
                                                     sink.write(body.data(), body.size());
                                                     return false; // the closing chunk never comes
                                                 });
                return;
            }
            [[fallthrough]];
        case Fault::StallInBody: {
            // The claimed Content-Length is at least one byte beyond the body, so the body always
            // arrives short: a 10-byte body with claimedLength 0 announces 11 and sends 10.
            std::size_t length = std::max(reply.claimedLength, reply.body.size() + 1);
            auto stall = reply.fault == Fault::StallInBody ? reply.stallFor : std::chrono::milliseconds(0);
            res.set_content_provider(
                length, reply.contentType,
                [this, body = std::move(reply.body), stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0 && !body.empty()) {
                        sink.write(body.data(), body.size());
                    }
                    // For CutShort the pause is zero and returns at once; StallInBody holds the
                    // connection open for stallFor before the provider fails.
                    Pause(stall);
                    return false; // the rest never comes: the connection closes
                });
            return;
        }
        case Fault::Trickle: {
            // A bytesPerSecond of 0 is raised to 1 so the trickle still moves forward.
            const std::size_t step = std::max<std::size_t>(reply.bytesPerSecond, 1);
            const std::size_t length = reply.body.size(); // before the body moves into the provider
            res.set_content_provider(
                length, reply.contentType,
                [this, body = std::move(reply.body), step](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Every chunk after the first waits one second: a 10-byte body at 4 bytes per
                    // second goes out as 4, 4, 2 over about two seconds.
                    if (offset > 0) {
                        Pause(1s);
                    }
                    // A stopping site ends the body early by failing the provider.
                    return !stopping && sink.write(body.data() + offset, std::min(step, body.size() - offset));
                });
            return;
        }
        }
    }
};

// An empty TlsFiles means plain HTTP.
TestSite::TestSite(std::string dataDir) : TestSite(TlsFiles{}, std::move(dataDir)) {}

TestSite::TestSite(const TlsFiles& tls, std::string dataDir) : impl_(std::make_unique<Impl>()) {
    impl_->dataDir = std::move(dataDir);
    Impl& site = *impl_;
    if (!tls.certificate.empty()) {
        site.server.UseTls(tls);
        site.scheme = "https";
    }
    // One catch-all GET pattern hands every path to Answer; no handler is registered for other
    // methods.
    site.server.Get("[\\s\\S]*",
                    [&site](const httplib::Request& req, httplib::Response& res) { site.Answer(req, res); });
    site.port = site.server.bind_to_any_port("127.0.0.1");
    if (site.port <= 0) {
        throw std::runtime_error("test site: cannot bind to 127.0.0.1");
    }
    site.listener = std::thread([&site] {
        // Writing to a client that went away must fail, not end the test process; the server's
        // worker threads inherit this mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        site.server.listen_after_bind();
        site.listenerDone = true;
    });
    // stop() only works once the accept loop runs, so wait for it.
    auto deadline = Clock::now() + 10s;
    // Checks every millisecond for up to 10 s; listenerDone ends the wait early when
    // listen_after_bind returns without running.
    while (!site.server.is_running() && !site.listenerDone && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // stop and join release the listener thread before throwing, because destroying a joinable
    // std::thread would end the process.
    if (!site.server.is_running()) {
        site.server.stop();
        site.listener.join();
        throw std::runtime_error("test site: the server did not start");
    }
}

TestSite::~TestSite() {
    {
        std::lock_guard lock(impl_->mutex);
        // Setting the flag under mutex means a Pause about to wait cannot miss it; notify_all then
        // wakes waits already under way, so stalled answers end before stop().
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server.stop();
    impl_->listener.join();
}

std::string TestSite::DefaultDataDir() {
    return ZBG_TEST_DATA_DIR;
}

int TestSite::Port() const {
    return impl_->port;
}

std::string TestSite::BaseUrl() const {
    return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string TestSite::Url(std::string_view path) const {
    return BaseUrl() + std::string(path);
}

void TestSite::Serve(std::string path, Reply reply) {
    // Every request gets a copy of the same reply.
    Handle(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

// The fixture is read now, so a missing fixture throws here instead of at request time.
void TestSite::ServeFile(std::string path, const std::string& fixture, int status) {
    ServeBody(std::move(path), Fixture(fixture), status);
}

void TestSite::ServeBody(std::string path, std::string body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    Serve(std::move(path), std::move(reply));
}

void TestSite::Redirect(std::string path, std::string location, int status) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    reply.body = "<html><body>moved</body></html>\n";
    Serve(std::move(path), std::move(reply));
}

void TestSite::Drop(std::string path) {
    Reply reply;
    reply.fault = Fault::Drop;
    Serve(std::move(path), std::move(reply));
}

void TestSite::Stall(std::string path, std::chrono::milliseconds stallFor) {
    Reply reply;
    reply.fault = Fault::Stall;
    reply.stallFor = stallFor;
    Serve(std::move(path), std::move(reply));
}

void TestSite::CutShort(std::string path, std::string body, std::size_t claimedLength) {
    Reply reply;
    reply.fault = Fault::CutShort;
    reply.body = std::move(body);
    reply.claimedLength = claimedLength;
    Serve(std::move(path), std::move(reply));
}

void TestSite::Trickle(std::string path, std::string body, std::size_t bytesPerSecond) {
    Reply reply;
    reply.fault = Fault::Trickle;
    reply.body = std::move(body);
    reply.bytesPerSecond = bytesPerSecond;
    Serve(std::move(path), std::move(reply));
}

void TestSite::Handle(std::string path, std::function<Reply(const RecordedRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[std::move(path)] = std::move(handler);
}

void TestSite::ServeSequence(std::string path, std::vector<Reply> replies) {
    if (replies.empty()) {
        throw std::invalid_argument("test site: a sequence of no replies for " + path);
    }
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    Handle(std::move(path), [replies = std::move(replies), served](const RecordedRequest&) {
        // The atomic counter gives concurrent requests different indexes; after the last reply the
        // last one repeats, so three replies and five requests serve 0, 1, 2, 2, 2.
        const std::size_t k = served->fetch_add(1);
        return replies[std::min(k, replies.size() - 1)];
    });
}

void TestSite::FailFirst(std::string path, std::size_t count, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    // A count of zero clears the override instead of storing one that would never run out.
    if (count == 0) {
        impl_->failing.erase(path);
        return;
    }
    // Replaces any earlier override for the path, including one set by FailAlways.
    impl_->failing[std::move(path)] = Impl::Failing{std::move(reply), count, false};
}

void TestSite::FailAlways(std::string path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->failing[std::move(path)] = Impl::Failing{std::move(reply), 0, true};
}

void TestSite::Heal(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->failing.erase(path);
}

// Only requests after this call count against the allowance, on any path.
void TestSite::BlockAfter(std::size_t requests, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->block = std::move(reply);
    impl_->blockAllowance = requests;
}

void TestSite::Unblock() {
    std::lock_guard lock(impl_->mutex);
    impl_->block.reset();
    impl_->blockAllowance = 0;
}

void TestSite::ServeFolder(const std::string& folder) {
    std::lock_guard lock(impl_->mutex);
    impl_->folderOn = true;
    // The folder is relative to the data directory; a later call replaces it, and routes and
    // overrides still come first.
    impl_->folder = folder;
}

std::string TestSite::Fixture(const std::string& fixture) const {
    // Reads through ReadFile, which throws when the fixture is missing.
    return ReadFile(impl_->dataDir + "/" + fixture);
}

std::vector<RecordedRequest> TestSite::Requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so a test can inspect it while the server keeps recording.
    return impl_->requests;
}

std::size_t TestSite::RequestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

void TestSite::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    // Only the log is cleared; routes, overrides and the block stay in place.
    impl_->requests.clear();
}

} // namespace zbg::test
