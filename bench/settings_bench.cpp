// Reading and writing a settings file as large as a hostile or broken one can be: the blank lines
// sit inside the section the window reads, so every look-up walks all of them.

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "common/ini.h"
#include "common/site.h"

namespace {

// A program folder whose db/zbg.ini holds megabytes of "\n" lines between the keys.
class LargeSettings {
public:
    explicit LargeSettings(std::size_t megabytes)
        : folder_((std::filesystem::temp_directory_path() / ("zbg-bench-ini-" + std::to_string(getpid()))).string() +
                  "/") {
        std::filesystem::create_directories(folder_ + "db");
        std::string bytes = "[Site]\r\nBaseUrl=https://example.com\r\n[Config]\r\n";
        bytes.append(megabytes * 1024 * 1024, '\n');
        bytes += "Word=x\r\nNotrep=1\r\nAreasel=13\r\nCtgrlist=1\r\nArealist=1\r\n";
        FILE* out = std::fopen(Path().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        size_ = bytes.size();
    }
    ~LargeSettings() { std::filesystem::remove_all(folder_); }
    LargeSettings(const LargeSettings&) = delete;
    LargeSettings& operator=(const LargeSettings&) = delete;

    std::string Path() const { return folder_ + "db/zbg.ini"; }
    const std::string& Folder() const { return folder_; }
    std::size_t Size() const { return size_; }

private:
    std::string folder_;
    std::size_t size_ = 0;
};

void ReportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What a start of the window and a start of a run read: the five criteria and the base address.
void BM_ReadSettings(benchmark::State& state) {
    const LargeSettings file(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        zbg::IniFile ini;
        if (const zbg::Result<bool> loaded = ini.Load(file.Path()); !loaded || !*loaded) {
            state.SkipWithError("not loaded");
            break;
        }
        for (const char* key : {"Word", "Notrep", "Areasel", "Ctgrlist", "Arealist"}) {
            benchmark::DoNotOptimize(ini.Get("Config", key));
        }
        benchmark::DoNotOptimize(zbg::ReadBaseUrl(zbg::ProgramFolder(file.Folder())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.Size()));
    state.SetComplexityN(state.range(0));
    ReportPeakMemory(state);
}
BENCHMARK(BM_ReadSettings)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// What closing the window does: load, five keys written, saved.
void BM_SaveSettings(benchmark::State& state) {
    const LargeSettings file(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        zbg::IniFile ini;
        if (const zbg::Result<bool> loaded = ini.Load(file.Path()); !loaded || !*loaded) {
            state.SkipWithError("not loaded");
            break;
        }
        for (const char* key : {"Word", "Notrep", "Areasel", "Ctgrlist", "Arealist"}) {
            ini.Set("Config", key, "1");
        }
        if (const zbg::Result<void> saved = ini.Save(file.Path()); !saved) {
            state.SkipWithError(saved.error().text.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.Size()));
    ReportPeakMemory(state);
}
BENCHMARK(BM_SaveSettings)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
