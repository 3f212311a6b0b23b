#pragma once

// A profile (INI) file kept as the bytes it holds: CP932 text goes in and out unchanged, and every
// line the program does not write (other sections, other keys, comments, blank lines, the line
// ends it found) is saved exactly as it was read.
//
// Reading: "[name]" lines open sections, "key=value" lines inside them hold values, lines starting
// with ';' are comments. Section and key names match without regard to ASCII letter case; names
// and values lose the blanks (bytes 0x00-0x20) around them. When a section or a key is there twice,
// the first one counts.
// Writing: a key that exists is rewritten in place; a new key goes after the last non-blank line of
// its section; a missing section is added at the end of the file. Lines written end in CR LF.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zbg {

class IniFile {
public:
    // Replaces the contents with the file's. False (and an empty file) when it cannot be read.
    bool Load(const std::string& path);
    // Writes the whole file, replacing it through a temporary file beside it. False on failure.
    bool Save(const std::string& path) const;

    // The same from and to bytes.
    void Parse(std::string_view bytes);
    std::string Bytes() const;

    // The trimmed value, or nothing when the section or the key is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;

    // Writes "key=value". CR and LF are left out of all three, so a value can never break the file.
    void Set(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Line {
        std::string text; // without its line end
        std::string end;  // "\r\n", "\n", "\r", or "" for a last line without one
    };

    // Index of the section's header line, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key's line in the section that starts at header, or npos.
    std::size_t FindKey(std::size_t header, std::string_view key) const;
    void Insert(std::size_t at, std::string text);

    std::vector<Line> lines_;
};

} // namespace zbg
