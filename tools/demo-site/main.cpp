// zbg-demo-site: serves the demo site on 127.0.0.1 until SIGINT or SIGTERM.

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <httplib.h>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "demo_pages.h"

namespace {

constexpr const char* kUsage = "usage: zbg-demo-site [--port N] [--seed N] [--shops N] [--log]\n"
                               "  --port N   port on 127.0.0.1 (0, the default, picks a free port)\n"
                               "  --seed N   data seed; the same seed serves the same site byte for byte (default 1)\n"
                               "  --shops N  shops listed on every search result page, 0 to 500 (default 10)\n"
                               "  --log      log every request on standard error\n"
                               "The first line on standard output is the base address, http://127.0.0.1:PORT\n";

struct Options {
    int port = 0;
    std::uint64_t seed = 1;
    int shops = zbg::demo::kDefaultShopsPerPage;
    bool log = false;
};

template <typename T>
std::optional<T> ParseNumber(std::string_view text, T low, T high) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "zbg-demo-site: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Returns the exit status when the program should end at once.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto next = [&]() -> std::optional<std::string_view> {
            if (hasValue) {
                return value;
            }
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--log" && !hasValue) {
            options.log = true;
        } else if (arg == "--port" || arg == "--seed" || arg == "--shops") {
            const std::optional<std::string_view> text = next();
            if (!text) {
                return UsageError(std::string(arg) + " needs a value");
            }
            bool ok = false;
            if (arg == "--port") {
                const auto n = ParseNumber<int>(*text, 0, 65535);
                ok = n.has_value();
                options.port = n.value_or(0);
            } else if (arg == "--seed") {
                const auto n = ParseNumber<std::uint64_t>(*text, 0, UINT64_MAX);
                ok = n.has_value();
                options.seed = n.value_or(0);
            } else {
                const auto n = ParseNumber<int>(*text, 0, zbg::demo::kMaxShopsPerPage);
                ok = n.has_value();
                options.shops = n.value_or(0);
            }
            if (!ok) {
                return UsageError("bad value for " + std::string(arg) + ": " + std::string(*text));
            }
        } else {
            return UsageError("unknown option: " + std::string(argv[i]));
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> status = ParseOptions(argc, argv, options)) {
        return *status;
    }

    // Every thread started from here on inherits the blocked set, so only the waiter below sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A reader of our standard output that goes away must not end the server.
    signal(SIGPIPE, SIG_IGN);

    const zbg::demo::DemoSite site(options.seed, options.shops);
    httplib::Server server;
    server.set_keep_alive_max_count(100);
    // The library's default also sets SO_REUSEPORT, which would let a second server share a port that is
    // already taken; address reuse alone still allows a quick restart on the same port.
    server.set_socket_options([](int fd) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Answered before routing: route patterns are matched against the decoded path, where an encoded
    // line break in a keyword would keep any pattern from matching.
    server.set_pre_routing_handler([&site](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "GET" && request.method != "HEAD") {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        zbg::demo::DemoPage page = site.Answer(request.target);
        response.status = page.status;
        response.set_content(std::move(page.body), "text/html; charset=UTF-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    if (options.log) {
        server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
            std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), request.target.c_str(), response.status);
        });
    }

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "zbg-demo-site: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("http://127.0.0.1:%d\n", port);
    std::fflush(stdout);

    std::atomic<bool> signalled{false};
    std::thread waiter([&]() {
        int received = 0;
        sigwait(&stopSignals, &received);
        if (received == SIGINT || received == SIGTERM) {
            signalled = true;
        }
        server.stop();
    });

    const bool listened = server.listen_after_bind();
    if (!signalled) {
        // The server ended on its own: wake the waiter so it can be joined.
        kill(getpid(), SIGTERM);
    }
    waiter.join();
    if (!listened && !signalled) {
        std::fprintf(stderr, "zbg-demo-site: the server stopped unexpectedly\n");
        return 1;
    }
    return 0;
}
