#include "harvest/journal.h"

#include "common/paths.h"

namespace zbg {

std::string JournalPath(const std::string& outputPath) {
    return outputPath + ".zbgrun";
}

bool RemoveJournal(const std::string& outputPath) {
    return RemoveFile(JournalPath(outputPath));
}

std::optional<ResumeState> LoadJournal(const std::string& outputPath, std::string& problem) {
    problem = "続きの記録を読めません: " + JournalPath(outputPath);
    return std::nullopt;
}

JournalWriter::~JournalWriter() {
    Close();
}

void JournalWriter::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

} // namespace zbg
