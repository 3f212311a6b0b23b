#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/text.h"

namespace zbg {
namespace {

constexpr int kBarWidth = 20;

// Columns a UTF-8 character takes on a terminal: ASCII one, half-width katakana one, the rest two.
int CharWidth(const std::string& text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    if (length == 3 && lead == 0xEF) {
        // U+FF61-U+FF9F: EF BD A1 - EF BE 9F
        const auto second = static_cast<unsigned char>(text[at + 1]);
        const auto third = static_cast<unsigned char>(text[at + 2]);
        if ((second == 0xBD && third >= 0xA1) || second == 0xBE) {
            return 1;
        }
    }
    return length == 1 ? 1 : 2;
}

int DisplayWidth(const std::string& utf8) {
    int width = 0;
    for (std::size_t at = 0, length = 0; at < utf8.size(); at += length) {
        width += CharWidth(utf8, at, length);
    }
    return width;
}

} // namespace

ProgressDisplay::ProgressDisplay(std::ostream& err, bool terminal, int columns, std::function<Clock::time_point()> now)
    : err_(err), terminal_(terminal), columns_(columns > 0 ? columns : 80), now_(std::move(now)) {}

std::string ProgressDisplay::FormatDuration(std::chrono::seconds duration) {
    const long long total = std::max<long long>(0, duration.count());
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string ProgressDisplay::FitWidth(const std::string& utf8, int width) {
    int used = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t length = 0;
        const int w = CharWidth(utf8, at, length);
        if (used + w > width) {
            break;
        }
        used += w;
        at += length;
    }
    return utf8.substr(0, at);
}

void ProgressDisplay::Begin(int searches) {
    searches_ = searches;
    started_ = 0;
    start_ = now_();
}

void ProgressDisplay::Step() {
    // The searches a resumed run had done before pass without a line.
    if (started_ > 0 && !terminal_ && !prefix_.empty()) {
        WritePlainLine();
    }
    ++started_;
    lastRetrySeconds_ = 0;
    prefix_.clear();
    done_ = 0;
    hits_ = 0;
    if (terminal_) {
        Draw();
    }
}

void ProgressDisplay::Status(const std::string& prefix, int done, int hits) {
    lastRetrySeconds_ = 0;
    prefix_ = prefix;
    done_ = done;
    hits_ = hits;
    if (terminal_) {
        Draw();
    }
}

void ProgressDisplay::Retry(const std::string& text, int secondsLeft) {
    const bool newWait = lastRetrySeconds_ == 0 || secondsLeft >= lastRetrySeconds_;
    lastRetrySeconds_ = secondsLeft;
    if (terminal_) {
        err_ << "\r" << FitWidth(text, columns_ - 1) << "\x1b[K";
        err_.flush();
        drawn_ = true;
    } else if (newWait) {
        err_ << text << "\n";
        err_.flush();
    }
}

void ProgressDisplay::Break() {
    if (terminal_ && drawn_) {
        err_ << "\n";
        drawn_ = false;
    }
    err_.flush();
}

void ProgressDisplay::Finish() {
    if (terminal_) {
        if (drawn_) {
            err_ << "\n";
            drawn_ = false;
        }
    } else if (started_ > 0 && !prefix_.empty()) {
        // As in Step: a search that showed nothing (one a resume had done before) has no line.
        WritePlainLine();
    }
    started_ = 0;
    err_.flush();
}

void ProgressDisplay::WritePlainLine() {
    err_ << "[" << started_ << "/" << searches_ << "] " << TerminalText(prefix_) << " : " << done_ << "/" << hits_
         << "件\n";
    err_.flush();
}

void ProgressDisplay::Draw() {
    // Share of the run done: finished searches plus the finished part of the one in hand.
    const double inSearch = hits_ > 0 ? std::min(1.0, static_cast<double>(done_) / hits_) : 0.0;
    const double share = searches_ > 0 ? std::clamp((std::max(0, started_ - 1) + inSearch) / searches_, 0.0, 1.0) : 0.0;
    const int filled = static_cast<int>(share * kBarWidth);

    // Built by appends: GCC 12 takes a literal + temporary string for an overlapping copy (-Wrestrict).
    std::string left = "[";
    left.append(static_cast<std::size_t>(filled), '#');
    left.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    left.append("] ").append(std::to_string(started_)).append("/").append(std::to_string(searches_));
    std::string right = " ";
    right.append(std::to_string(done_)).append("/").append(std::to_string(hits_)).append("件");
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now_() - start_);
    if (share > 0.0) {
        const auto remaining = std::chrono::seconds(static_cast<long long>(elapsed.count() * (1.0 - share) / share));
        right.append("  残り ").append(FormatDuration(remaining));
    } else {
        right += "  残り --:--";
    }
    // One column stays free so that the terminal never wraps the line.
    const int room = columns_ - 1 - DisplayWidth(left) - 2 - DisplayWidth(right);
    const std::string label = room > 0 ? FitWidth(TerminalText(prefix_), room) : std::string();
    err_ << "\r" << left << "  " << label << right << "\x1b[K";
    err_.flush();
    drawn_ = true;
}

} // namespace zbg
