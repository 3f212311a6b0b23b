// CPU time of fetching one small page over https from a local site, with a fetcher made for every
// page next to one fetcher kept for many pages (as a run or a refresh keeps it); plain http as the
// floor. The site's throwaway certificate is trusted through a bundle that holds the system's
// certificates as well, so the store costs what it costs with the system's bundle. The CPU column
// is the fetching thread's alone: the site answers from threads of its own.
//
// The extra trust of SSL_CERT_FILE, with the system's store as the store: one certificate next to
// a full bundle (the system's, with the site's certificate added), as many set-ups name one for
// every process. Read once for the fetcher, the bundle should cost about what one certificate does.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "common/fetch.h"
#include "temp_folder.h"
#include "test_site.h"

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Scene {
    zbg::test::TempFolder folder;
    zbg::test::TlsFiles tls = zbg::test::MakeTestCertificate(folder.Path());
    zbg::test::TestSite https{tls};
    zbg::test::TestSite http;
    zbg::FetchLimits limits;
    std::string page = folder.File("db/tmp.dat");
    std::string bundle = folder.File("bundle.pem"); // the system's certificates and the site's

    Scene() {
        limits.caFile = bundle;
        zbg::test::WriteFile(bundle, ReadBytes(kSystemBundle) + ReadBytes(tls.certificate));
        const std::string body(8 * 1024, 'x');
        https.ServeBody("/page/", body);
        http.ServeBody("/page/", body);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void CheckAnswered(benchmark::State& state, const zbg::FetchResult& result) {
    if (!result.Answered() || result.status != 200) {
        state.SkipWithError("the local site did not answer");
    }
}

// As every page was fetched before: a new handle, so the certificate store is loaded again.
void BM_HttpsFetcherPerPage(benchmark::State& state) {
    Scene& scene = TheScene();
    const std::string url = scene.https.Url("/page/");
    for (auto _ : state) {
        CheckAnswered(state, zbg::PageFetcher(scene.limits).Fetch(url, scene.page));
    }
}

void FetchWithOneFetcher(benchmark::State& state, const zbg::test::TestSite& site) {
    Scene& scene = TheScene();
    const std::string url = site.Url("/page/");
    zbg::PageFetcher fetcher(scene.limits);
    for (auto _ : state) {
        CheckAnswered(state, fetcher.Fetch(url, scene.page));
    }
}

// One fetcher for all pages: a fresh connection and full handshake a page, the store loaded once.
void BM_HttpsFetcherKept(benchmark::State& state) {
    FetchWithOneFetcher(state, TheScene().https);
}

void BM_HttpFetcherKept(benchmark::State& state) {
    FetchWithOneFetcher(state, TheScene().http);
}

// One fetcher made while SSL_CERT_FILE names trust, over the system's store.
void FetchWithCertFile(benchmark::State& state, const std::string& certFile) {
    Scene& scene = TheScene();
    const std::string url = scene.https.Url("/page/");
    zbg::FetchLimits limits = scene.limits;
    limits.caFile.clear();
    const char* before = std::getenv("SSL_CERT_FILE");
    const std::string kept = before != nullptr ? before : "";
    setenv("SSL_CERT_FILE", certFile.c_str(), 1);
    zbg::PageFetcher fetcher(limits);
    if (before != nullptr) {
        setenv("SSL_CERT_FILE", kept.c_str(), 1);
    } else {
        unsetenv("SSL_CERT_FILE");
    }
    // The first page reads the trust, once for the fetcher's life: the figure is of the pages after.
    CheckAnswered(state, fetcher.Fetch(url, scene.page));
    for (auto _ : state) {
        CheckAnswered(state, fetcher.Fetch(url, scene.page));
    }
}

void BM_HttpsCertFileOneCertificate(benchmark::State& state) {
    FetchWithCertFile(state, TheScene().tls.certificate);
}

void BM_HttpsCertFileFullBundle(benchmark::State& state) {
    FetchWithCertFile(state, TheScene().bundle);
}

// Fixed counts keep the number of requests to the local site bounded.
BENCHMARK(BM_HttpsFetcherPerPage)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpsFetcherKept)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpFetcherKept)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpsCertFileOneCertificate)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpsCertFileFullBundle)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
