#pragma once

// The crawl core driven by a plain host against the local test site and a real database file,
// shared by the crawl tests and the resume tests.

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "driven_clock.h"
#include "function_probe.h"
#include "harvest/worker.h"
#include "run_site.h"
#include "store/database.h"
#include "store_fixture.h"

namespace zbg::test {

// What a run tells, kept as it comes on the worker's thread. Hooks let a test act at a given point
// of the run, on the worker's thread, with the worker's own database.
class RecordingHost final : public CrawlProgress {
public:
    explicit RecordingHost(std::string dbPath, int busyTimeoutMs = Database::kDefaultBusyTimeoutMs)
        : dbPath_(std::move(dbPath)), busyTimeoutMs_(busyTimeoutMs) {}

    // The database connection handed to the next worker.
    std::unique_ptr<Database> NewDatabase() {
        auto db = std::make_unique<Database>(dbPath_, busyTimeoutMs_);
        db_ = db.get();
        return db;
    }
    // The worker's database, for hooks.
    Database& Db() { return *db_; }

    void InitProgress(int maximum) override {
        maximum_ = maximum;
        position_ = 0;
    }
    void StepProgress() override {
        ++position_;
        steps.push_back(std::to_string(position_) + "/" + std::to_string(maximum_));
        if (onStep) {
            onStep(position_);
        }
    }
    void ShowStatus(const SearchStatus& status, const std::string& text) override {
        statuses.push_back(text);
        EXPECT_EQ(text, StatusText(status.prefix, status.done, status.hits));
        if (onStatus) {
            onStatus(statuses.size());
        }
    }
    void ShowRetry(int secondsLeft, int retry) override { retries.push_back(RetryCountdownText(secondsLeft, retry)); }
    void AreaNotSearched(const std::string& area) override { areasNotSearched.push_back(area); }
    void ReportEnd(const RunEnd& end) override {
        ++endReports;
        lastEnd = end;
        runningAtEnd = worker != nullptr ? worker->Running() : true;
    }

    const HarvestWorker* worker = nullptr;
    std::vector<std::string> steps;
    std::vector<std::string> statuses; // UTF-8
    std::vector<std::string> retries;  // countdown texts, UTF-8
    std::vector<std::string> areasNotSearched;
    std::function<void(int)> onStep;
    std::function<void(std::size_t)> onStatus;
    int endReports = 0;
    RunEnd lastEnd;
    bool runningAtEnd = true;

private:
    std::string dbPath_;
    int busyTimeoutMs_;
    Database* db_ = nullptr;
    int maximum_ = 0;
    int position_ = 0;
};

inline std::vector<GenreNode> RunNodes() {
    const char* rows[][2] = {{"/G001/", " 焼き鳥"}, {"/G001/RC0101/", " 串焼き"},   {"/G001/RC0102/", " もつ焼き"},
                             {"/G002/", " 居酒屋"}, {"/G002/RC0201/", " 立ち飲み"}, {"/G003/", " 寿司"}};
    std::vector<GenreNode> nodes;
    for (const auto& row : rows) {
        nodes.push_back({row[0], row[1]});
    }
    return nodes;
}

inline AreaEntry Area(int index, const char* caption) {
    return {index, caption};
}

// The criteria of two golden runs that other tests cut short.
inline void TwoAreasThreeGenres(CrawlCriteria& c) {
    c.checkedAreas = {Area(12, "東京都"), Area(26, "大阪府")};
    c.genreSelection = {1, 3, 5};
}

inline void TokyoSubAreasWithoutDuplicates(CrawlCriteria& c) {
    c.areaBoxIndex = 13;
    c.prefectureName = "東京都";
    c.checkedAreas = {Area(0, "銀座・有楽町"), Area(2, "渋谷")};
    c.skipDuplicates = true;
    c.genreSelection = {0};
}

class CrawlTest : public StoreTest {
protected:
    CrawlTest() {
        test::LoadRunMasters(DbPath());
        test::ServeRunSite(site_);
    }

    std::string OutputPath() const { return Folder() + "out.csv"; }

    CrawlCriteria Criteria() const {
        CrawlCriteria criteria;
        criteria.nodes = RunNodes();
        criteria.outputPath = OutputPath();
        return criteria;
    }

    CrawlSettings Settings() const {
        CrawlSettings settings;
        settings.programFolder = ProgramFolder(Folder());
        settings.baseUrl = site_.BaseUrl();
        settings.resultPauseMs = 0;
        settings.shopPauseMs = 0;
        // No test waits for a real retry.
        settings.retryClock = &clock_;
        return settings;
    }

    // Runs the crawl on its own thread to the end report.
    void Run(RecordingHost& host, const CrawlCriteria& criteria, const CrawlSettings& settings,
             std::optional<ResumeState> resume = std::nullopt) {
        HarvestWorker worker(host, host.NewDatabase(), criteria, settings, std::move(resume));
        host.worker = &worker;
        worker_ = &worker;
        worker.Start();
        worker.Join();
        worker_ = nullptr;
        host.worker = nullptr;
    }
    void Run(RecordingHost& host, const CrawlCriteria& criteria) { Run(host, criteria, Settings()); }

    // How a run in a child process ended.
    struct ChildRun {
        bool killed = false; // by SIGKILL where killAt asked for it, no end report before
        int endReports = 0;  // of a run that got to its end instead
    };

    // Runs the crawl in a child process, on its only thread; killAt, asked at each named moment,
    // ends the process there with SIGKILL when it answers true: no clean-up at all, the files left
    // as a killed program leaves them. What killAt does before it answers happens in the child.
    ChildRun RunInChild(const CrawlCriteria& criteria, const CrawlSettings& settings, std::optional<ResumeState> resume,
                        const std::function<bool(RunPoint, int)>& killAt) {
        ChildRun run;
        const pid_t child = fork();
        if (child == 0) {
            RecordingHost host(DbPath());
            FunctionProbe probe([&host, &killAt](RunPoint point, int search) {
                if (killAt(point, search)) {
                    if (host.endReports != 0) {
                        _exit(kReportedBeforeTheKill);
                    }
                    std::raise(SIGKILL);
                }
            });
            CrawlSettings probed = settings;
            probed.probe = &probe;
            HarvestWorker worker(host, host.NewDatabase(), criteria, probed, std::move(resume));
            worker.Execute();
            _exit(std::min(host.endReports, kReportedBeforeTheKill - 1));
        }
        int status = 0;
        if (child == -1 || waitpid(child, &status, 0) != child) {
            ADD_FAILURE() << "no child process";
            return run;
        }
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            run.killed = true;
        } else {
            EXPECT_TRUE(WIFEXITED(status)) << status;
            EXPECT_NE(WEXITSTATUS(status), kReportedBeforeTheKill) << "the run reported its end before the kill";
            run.endReports = WEXITSTATUS(status);
        }
        return run;
    }

    std::string Csv() const { return ReadFile(OutputPath()); }
    std::string Golden(const std::string& name) const { return test::GoldenCsv(name, site_.BaseUrl()); }
    std::string HeaderOnly() const { return std::string(CsvHeader().bytes()) + "\r\n"; }

    test::TestSite site_;
    mutable test::DrivenClock clock_{std::chrono::system_clock::from_time_t(1'800'000'000)};
    HarvestWorker* worker_ = nullptr;

private:
    static constexpr int kReportedBeforeTheKill = 100;
};

} // namespace zbg::test
