#include "common/ini.h"

#include <cstdio>
#include <fstream>

#include "common/paths.h"
#include "common/text.h"

namespace zbg {
namespace {

constexpr std::size_t npos = std::string::npos;

// Names match ignoring the case of ASCII letters; two different kana never match.
bool SameName(std::string_view a, std::string_view b) {
    return EqualTextNoCase(a, b);
}

// The name of a "[name]" line, or nothing when the line is no section header.
std::optional<std::string> SectionName(std::string_view line) {
    std::string trimmed = TrimText(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    std::size_t close = FindText(trimmed, "]", 1);
    if (close == npos) {
        return std::nullopt;
    }
    return TrimText(std::string_view(trimmed).substr(1, close - 1));
}

// Position of the '=' of a "key=value" line, or npos for comments and other lines.
std::size_t EqualsSign(std::string_view line) {
    std::string trimmed = TrimText(line);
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

bool IniFile::Load(const std::string& path) {
    lines_.clear();
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    Parse(bytes);
    return true;
}

bool IniFile::Save(const std::string& path) const {
    // A temporary file and a rename: a failed write never leaves half a settings file behind.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        const std::string bytes = Bytes();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void IniFile::Parse(std::string_view bytes) {
    lines_.clear();
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == npos) {
            lines_.push_back({std::string(bytes.substr(start)), ""});
            break;
        }
        std::size_t next = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? end + 2 : end + 1;
        lines_.push_back({std::string(bytes.substr(start, end - start)), std::string(bytes.substr(end, next - end))});
        start = next;
    }
}

std::string IniFile::Bytes() const {
    std::string bytes;
    for (const Line& line : lines_) {
        bytes += line.text;
        bytes += line.end;
    }
    return bytes;
}

std::size_t IniFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto name = SectionName(lines_[i].text);
        if (name && SameName(*name, section)) {
            return i;
        }
    }
    return npos;
}

std::size_t IniFile::FindKey(std::size_t header, std::string_view key) const {
    for (std::size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i].text); ++i) {
        std::size_t equals = EqualsSign(lines_[i].text);
        if (equals != npos && SameName(TrimText(std::string_view(lines_[i].text).substr(0, equals)), key)) {
            return i;
        }
    }
    return npos;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    std::size_t header = FindSection(section);
    if (header == npos) {
        return std::nullopt;
    }
    std::size_t at = FindKey(header, key);
    if (at == npos) {
        return std::nullopt;
    }
    std::string_view line = lines_[at].text;
    return TrimText(line.substr(EqualsSign(line) + 1));
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view fallback) const {
    return Get(section, key).value_or(std::string(fallback));
}

void IniFile::Insert(std::size_t at, std::string text) {
    // The line before must end, or the new one would run into it.
    if (at > 0 && lines_[at - 1].end.empty()) {
        lines_[at - 1].end = "\r\n";
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), "\r\n"});
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string cleanSection = WithoutLineBreaks(section);
    const std::string cleanKey = WithoutLineBreaks(key);
    const std::string cleanValue = WithoutLineBreaks(value);

    std::size_t header = FindSection(cleanSection);
    if (header == npos) {
        Insert(lines_.size(), "[" + cleanSection + "]");
        Insert(lines_.size(), cleanKey + "=" + cleanValue);
        return;
    }
    std::size_t at = FindKey(header, cleanKey);
    if (at != npos) {
        Line& line = lines_[at];
        // The key keeps its spelling in the file; only the value changes.
        line.text = TrimText(std::string_view(line.text).substr(0, EqualsSign(line.text))) + "=" + cleanValue;
        return;
    }
    std::size_t last = header;
    for (std::size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i].text); ++i) {
        if (!TrimText(lines_[i].text).empty()) {
            last = i;
        }
    }
    Insert(last + 1, cleanKey + "=" + cleanValue);
}

} // namespace zbg
