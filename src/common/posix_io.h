#pragma once

// The few POSIX file descriptor helpers the core shares: one owner per descriptor, one write loop.

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace zbg {

// Owns one file descriptor and closes it once, on every way out; moving hands the descriptor on.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the descriptor held (errno is kept as it was) and takes fd instead.
    void Reset(int fd = -1) noexcept;

    // Closes the descriptor now; false (errno set) when close() reports a failure, which for a
    // written file may be the first sign that its bytes did not reach the disk.
    bool Close();

private:
    int fd_ = -1;
};

// The write() that WriteAll calls; tests give another to reach what no real file does.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t length);

// Writes every byte to fd, going on after an interrupted or short write. False with errno set on
// failure; a write that stores nothing while bytes remain is a failure (EIO), never a loop.
bool WriteAll(int fd, std::string_view bytes, WriteCall call = nullptr);

} // namespace zbg
