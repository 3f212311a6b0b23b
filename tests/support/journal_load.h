#pragma once

// Reading a run's journal in tests: the state it holds, or the refusal it gives.

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "harvest/journal.h"

namespace zbg::test {

// The journal of outputPath as LoadJournal reads it; nothing, and a failure of the test that says
// why, when it is refused.
inline std::optional<ResumeState> LoadedJournal(const std::string& outputPath) {
    Result<ResumeState> loaded = LoadJournal(outputPath);
    if (!loaded) {
        ADD_FAILURE() << loaded.error().text;
        return std::nullopt;
    }
    return std::move(*loaded);
}

// The text LoadJournal refuses the journal of outputPath with; empty, and a failure of the test,
// when it loads.
inline std::string JournalRefusal(const std::string& outputPath) {
    const Result<ResumeState> loaded = LoadJournal(outputPath);
    if (loaded) {
        ADD_FAILURE() << "the journal of " << outputPath << " loads";
        return {};
    }
    EXPECT_EQ(loaded.error().kind, ErrorKind::JournalRefused);
    return loaded.error().text;
}

} // namespace zbg::test
