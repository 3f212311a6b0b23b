#include "common/ini.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "common/messages.h"
#include "common/paths.h"
#include "common/posix_io.h"
#include "common/program_folder.h"
#include "common/text.h"

namespace zbg {
namespace {

constexpr std::size_t npos = std::string::npos;

constexpr std::string_view kTemporaryNotMade = "一時ファイルを作成できませんでした: ";
constexpr std::string_view kNotWritten = "ファイルに書き込めませんでした: ";
constexpr std::string_view kNotReplaced = "ファイルを置き換えられませんでした: ";

Failure SaveFailure(std::string_view why, const std::string& path) {
    return Failure(ErrorKind::LocalFile, std::string(why) + path);
}

bool IsBlankByte(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// TrimText without a copy: every line of a large file is looked at.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlankByte(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlankByte(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Names match ignoring the case of ASCII letters; two different kana never match.
bool SameName(std::string_view a, std::string_view b) {
    return EqualTextNoCase(a, b);
}

// The name of a "[name]" line, or nothing when the line is no section header.
std::optional<std::string_view> SectionName(std::string_view line) {
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = FindText(trimmed, "]", 1);
    if (close == npos) {
        return std::nullopt;
    }
    return Trimmed(trimmed.substr(1, close - 1));
}

// Position of the '=' of a "key=value" line, or npos for comments and other lines.
std::size_t EqualsSign(std::string_view line) {
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed.front() == ';') {
        return npos;
    }
    return line.find('=');
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string kept;
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            kept += c;
        }
    }
    return kept;
}

} // namespace

Result<bool> IniFile::Load(const std::string& path, std::string_view shownName) {
    bytes_.clear();
    const auto refused = [&path, shownName](std::string_view message) {
        return Failure(ErrorKind::LocalFile,
                       ReplaceAll(message, kPortableSettingsName, shownName.empty() ? path : shownName));
    };
    std::string bytes;
    switch (ReadRegularFile(path, bytes)) {
    case FileRead::Done:
        break;
    case FileRead::Missing:
        return false;
    case FileRead::NotAFile:
        return refused(messages::kSettingsNotAFile);
    case FileRead::Unreadable:
        return refused(messages::kSettingsUnreadable);
    }
    if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
        return refused(messages::kSettingsNotText);
    }
    bytes_ = std::move(bytes);
    return true;
}

Result<void> IniFile::Save(const std::string& path) const {
    // A temporary file and a rename: a failed write never leaves half a settings file behind.
    const std::string temporary = path + ".new";
    // Made afresh, so that whatever stood at that name (a FIFO, a link) is never written through.
    if (!RemoveFile(temporary)) {
        return SaveFailure(kTemporaryNotMade, temporary);
    }
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.Valid()) {
        return SaveFailure(kTemporaryNotMade, temporary);
    }
    const bool written = WriteAll(file.Get(), bytes_) && ::fsync(file.Get()) == 0;
    if (!file.Close() || !written) {
        std::remove(temporary.c_str());
        return SaveFailure(kNotWritten, temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return SaveFailure(kNotReplaced, path);
    }
    return Ok();
}

void IniFile::Parse(Cp932 bytes) {
    bytes_ = std::move(bytes).takeBytes();
}

Cp932 IniFile::Bytes() const {
    return Cp932::FromBytes(bytes_);
}

IniFile::Line IniFile::LineAt(std::size_t pos) const {
    Line line;
    line.begin = pos;
    const std::size_t end = bytes_.find_first_of("\r\n", pos);
    if (end == npos) {
        line.end = line.next = bytes_.size();
        return line;
    }
    line.end = end;
    line.next = (bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n') ? end + 2 : end + 1;
    return line;
}

std::optional<IniFile::Line> IniFile::NextFilledLine(std::size_t pos) const {
    // Blank lines are neither headers nor keys: a tight walk over their bytes skips them.
    std::size_t begin = pos;
    while (pos < bytes_.size() && IsBlankByte(bytes_[pos])) {
        if (bytes_[pos] == '\r' || bytes_[pos] == '\n') {
            begin = pos + 1;
        }
        ++pos;
    }
    if (pos >= bytes_.size()) {
        return std::nullopt;
    }
    return LineAt(begin);
}

std::optional<IniFile::Line> IniFile::FindSection(std::string_view section) const {
    for (auto line = NextFilledLine(0); line; line = NextFilledLine(line->next)) {
        const auto name = SectionName(line->Text(bytes_));
        if (name && SameName(*name, section)) {
            return line;
        }
    }
    return std::nullopt;
}

std::optional<IniFile::Line> IniFile::FindKey(const Line& header, std::string_view key) const {
    for (auto line = NextFilledLine(header.next); line; line = NextFilledLine(line->next)) {
        const std::string_view text = line->Text(bytes_);
        if (SectionName(text)) {
            break;
        }
        const std::size_t equals = EqualsSign(text);
        if (equals != npos && SameName(Trimmed(text.substr(0, equals)), key)) {
            return line;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    const auto header = FindSection(section);
    if (!header) {
        return std::nullopt;
    }
    const auto line = FindKey(*header, key);
    if (!line) {
        return std::nullopt;
    }
    const std::string_view text = line->Text(bytes_);
    return ToUtf8(Cp932::FromBytes(std::string(Trimmed(text.substr(EqualsSign(text) + 1)))));
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view fallback) const {
    return Get(section, key).value_or(std::string(fallback));
}

void IniFile::InsertLine(std::size_t pos, std::string_view text) {
    std::string inserted;
    // Only the last line can lack its end, and the new one must not run into it.
    if (pos > 0 && bytes_[pos - 1] != '\r' && bytes_[pos - 1] != '\n') {
        inserted = "\r\n";
    }
    inserted.append(text);
    inserted += "\r\n";
    bytes_.insert(pos, inserted);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view utf8Value) {
    const std::string cleanSection = WithoutLineBreaks(section);
    const std::string cleanKey = WithoutLineBreaks(key);
    // No CP932 trail byte is CR or LF, so they can be left out after the conversion.
    const std::string cleanValue = WithoutLineBreaks(ToCp932(utf8Value).bytes());

    const auto header = FindSection(cleanSection);
    if (!header) {
        InsertLine(bytes_.size(), "[" + cleanSection + "]");
        InsertLine(bytes_.size(), cleanKey + "=" + cleanValue);
        return;
    }
    if (const auto line = FindKey(*header, cleanKey)) {
        const std::string_view text = line->Text(bytes_);
        // The key keeps its spelling in the file; only the value changes.
        const std::string rewritten = std::string(Trimmed(text.substr(0, EqualsSign(text)))) + "=" + cleanValue;
        bytes_.replace(line->begin, line->end - line->begin, rewritten);
        return;
    }
    std::size_t after = header->next;
    for (auto line = NextFilledLine(header->next); line; line = NextFilledLine(line->next)) {
        if (SectionName(line->Text(bytes_))) {
            break;
        }
        after = line->next;
    }
    InsertLine(after, cleanKey + "=" + cleanValue);
}

} // namespace zbg
