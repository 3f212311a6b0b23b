#pragma once

// Settings files that no run may start from, each made at a given path, and a watchdog that keeps
// a read blocked on a FIFO from hanging the suite.

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "temp_folder.h"

namespace zbg::test {

struct BadSettingsFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* message; // the set-up error, UTF-8
};

inline std::vector<BadSettingsFile> BadSettingsFiles() {
    const char* notAFile = "設定ファイル db/zbg.ini が通常のファイルではありません。\n管理者に確認してください。";
    const char* unreadable = "設定ファイル db/zbg.ini を読み込めませんでした。\n管理者に確認してください。";
    const char* notText = "設定ファイル db/zbg.ini がテキストファイルではありません。\n管理者に確認してください。";
    std::vector<BadSettingsFile> files = {
        {"folder", [](const std::string& p) { std::filesystem::create_directories(p + "/kept"); }, notAFile},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, notAFile},
        {"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); }, notAFile},
        // Opening fails, for root as for anyone.
        {"link_loop", [](const std::string& p) { std::filesystem::create_symlink(p, p); }, unreadable},
        // Opens as a regular file, and its first read fails (address 0 is never mapped).
        {"read_error", [](const std::string& p) { std::filesystem::create_symlink("/proc/self/mem", p); }, unreadable},
        {"nul_bytes",
         [](const std::string& p) {
             WriteFile(p, std::string("[Site]\r\nBaseUrl=http://127.0.0.1:9") + '\0' + "\r\n");
         },
         notText},
        // A UTF-16 file: every ASCII character comes with a NUL byte.
        {"utf16", [](const std::string& p) { WriteFile(p, std::string_view("\xFF\xFE[\0S\0i\0t\0e\0]\0", 14)); },
         notText},
    };
    // Root reads a file whatever its mode, so this row only runs for other users.
    if (::geteuid() != 0) {
        files.push_back({"no_read_permission",
                         [](const std::string& p) {
                             WriteFile(p, "[Site]\r\nBaseUrl=http://127.0.0.1:9\r\n");
                             ::chmod(p.c_str(), 0);
                         },
                         unreadable});
    }
    return files;
}

// While it lives: when limit passes, whatever waits on the FIFO at path is given the other end, so
// the wait ends, until the object goes. Fired() tells the test that the code waited.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path, std::chrono::seconds limit = std::chrono::seconds(20))
        : path_(std::move(path)), thread_([this, limit] { Watch(limit); }) {}
    ~FifoWatchdog() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool Fired() const {
        const std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, limit, [this] { return done_; })) {
            return;
        }
        fired_ = true;
        // A reader held open frees a writer waiting for one; writers that come and go free readers.
        const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (!changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; })) {
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        if (reader >= 0) {
            ::close(reader);
        }
    }

    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

} // namespace zbg::test
