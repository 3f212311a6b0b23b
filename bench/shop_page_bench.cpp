// Reading one large shop page from a local file (no fetch, no pause) next to only splitting the
// same bytes into lines, to see what the rules cost over the raw line split; and the walk over
// pages of n genre and area items next to n other lines, to see both grow linearly.
// Every case warms up first, so the order of the cases does not change the figures; for the
// steadiest figures run one case a process: --benchmark_filter='^ReadShopPageFile$'.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/cp932.h"
#include "common/paths.h"
#include "common/text.h"
#include "harvest/csv_output.h"
#include "harvest/shop_page.h"

namespace {

// The piece of the shop the rows are read for.
const zbg::Cp932& Piece() {
    static const zbg::Cp932 piece = zbg::Cp932::FromBytes("str1");
    return piece;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture page with its information table repeated until the page is about 300 KB.
std::string LargePage() {
    const std::string page = ReadBytes(std::string(ZBG_BENCH_DATA_DIR) + "/shop/full.html");
    const std::size_t tableStart = page.find("<table class=\"infoTable\">");
    const std::size_t tableEnd = page.find("</table>", tableStart);
    const std::string head = page.substr(0, tableStart);
    const std::string rows = page.substr(tableStart, tableEnd - tableStart);
    const std::string tail = page.substr(tableEnd);
    std::string large = head;
    while (large.size() + tail.size() < 300 * 1024) {
        large += rows;
    }
    return large + tail;
}

struct PageFile {
    std::string path;
    std::string bytes;
    PageFile(const std::string& name, std::string content)
        : path((std::filesystem::temp_directory_path() /
                ("zbg-bench-" + name + "-" + std::to_string(getpid()) + ".html"))
                   .string()),
          bytes(std::move(content)) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~PageFile() { std::remove(path.c_str()); }
};

const PageFile& Page() {
    static const PageFile page("shop", LargePage());
    return page;
}

// A shop page as the site serves it, the cost of one shop in a run.
const PageFile& ServedPage() {
    static const PageFile page("served", ReadBytes(std::string(ZBG_BENCH_DATA_DIR) + "/shop/full.html"));
    return page;
}

// What the reader does after its fetch: load the page file, walk it, build the row.
void ReadPageFile(benchmark::State& state, const PageFile& page, zbg::RowForm form = zbg::RowForm::Cp932) {
    const zbg::NeverStop stop;
    for (auto _ : state) {
        const zbg::Result<std::vector<std::string>> lines = zbg::LoadLines(page.path);
        if (!lines) {
            state.SkipWithError(lines.error().text.c_str());
            return;
        }
        benchmark::DoNotOptimize(zbg::FormatShopRow(zbg::ReadShopRecord(Piece(), {}, "", *lines, stop), form));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bytes.size()));
    state.counters["bytes"] = static_cast<double>(page.bytes.size());
}

void ReadShopPageFile(benchmark::State& state) {
    ReadPageFile(state, Page());
}

void ReadServedShopPage(benchmark::State& state) {
    ReadPageFile(state, ServedPage());
}

// The same, the row made for the UTF-8 file.
void ReadServedShopPageUtf8(benchmark::State& state) {
    ReadPageFile(state, ServedPage(), zbg::RowForm::Utf8);
}

// The walk and the row alone, on lines loaded once.
void WalkShopPage(benchmark::State& state) {
    const zbg::NeverStop stop;
    const std::vector<std::string> lines = zbg::SplitLines(Page().bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zbg::FormatShopRow(zbg::ReadShopRecord(Piece(), {}, "", lines, stop), zbg::RowForm::Cp932));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().bytes.size()));
}

void LoadPageFileLines(benchmark::State& state) {
    for (auto _ : state) {
        zbg::Result<std::vector<std::string>> lines = zbg::LoadLines(Page().path);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().bytes.size()));
}

void SplitPageLines(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(zbg::SplitLines(Page().bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Page().bytes.size()));
}

// n list items (each its list line and its title line), alternating genre and area.
std::vector<std::string> ItemLines(std::size_t n) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < n; ++k) {
        lines.emplace_back(k % 2 == 0 ? "<li class=\"shopInfoInnerItem\">" : "<li class=\"shopInfoInnerItemArea\">");
        lines.emplace_back("<p class=\"shopInfoInnerItemTitle\"><a href=\"/G" + std::to_string(k) +
                           "/\">\xe7\x84\xbc\xe3\x81\x8d\xe9\xb3\xa5</a></p>");
    }
    return lines;
}

// The same number and size of lines, each taken by a rule that overwrites its column.
std::vector<std::string> OtherLines(std::size_t n) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < n; ++k) {
        lines.emplace_back("<li class=\"shopInfoInnerList\">");
        lines.emplace_back("<p class=\"shopNameRuby\"><a href=\"/G" + std::to_string(k) +
                           "/\">\xe7\x84\xbc\xe3\x81\x8d\xe9\xb3\xa5</a></p>");
    }
    return lines;
}

void WalkLines(benchmark::State& state, const std::vector<std::string>& lines) {
    const zbg::NeverStop stop;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zbg::ReadShopRecord(Piece(), {}, "", lines, stop));
    }
    state.SetComplexityN(state.range(0));
}

void WalkItemLines(benchmark::State& state) {
    WalkLines(state, ItemLines(static_cast<std::size_t>(state.range(0))));
}

void WalkOtherLines(benchmark::State& state) {
    WalkLines(state, OtherLines(static_cast<std::size_t>(state.range(0))));
}

constexpr double kWarmUpSeconds = 0.5;

BENCHMARK(ReadShopPageFile)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(ReadServedShopPage)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(ReadServedShopPageUtf8)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(WalkShopPage)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(LoadPageFileLines)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(SplitPageLines)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUpSeconds);
// Item counts from 1,024 to 131,072, for a fit to n.
void ItemCounts(benchmark::internal::Benchmark* bench) {
    bench->RangeMultiplier(4)
        ->Range(1 << 10, 1 << 17)
        ->Unit(benchmark::kMillisecond)
        ->MinWarmUpTime(kWarmUpSeconds)
        ->Complexity(benchmark::oN);
}

BENCHMARK(WalkItemLines)->Apply(ItemCounts);
BENCHMARK(WalkOtherLines)->Apply(ItemCounts);

} // namespace

BENCHMARK_MAIN();
