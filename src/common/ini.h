#pragma once

// A profile (INI) file kept as the CP932 bytes it holds: every line the program does not write
// (other sections, other keys, comments, blank lines, the line ends it found, bytes that are no
// valid CP932) is saved exactly as it was read. Values go in and come out as UTF-8, converted here;
// section and key names are ASCII and match the file's bytes as they are.
//
// Reading: "[name]" lines open sections, "key=value" lines inside them hold values, lines starting
// with ';' are comments. Section and key names match without regard to ASCII letter case; names
// and values lose the blanks (bytes 0x00-0x20) around them, before a value is converted. When a section or a key is
// there twice, the first one counts. Writing: a key that exists is rewritten in place; a new key goes after the last
// non-blank line of its section; a missing section is added at the end of the file. Lines written end in CR LF. The
// file is kept as one byte string and every look-up walks it, so no size costs more than a walk.

#include <optional>
#include <string>
#include <string_view>

#include "common/cp932.h"
#include "common/result.h"

namespace zbg {

class IniFile {
public:
    // Replaces the contents with the file's: true when it was read, false when there is none. A
    // file that is there and cannot be used is a LocalFile error, its text the settings message for
    // it (messages::kSettingsNotAFile for a folder, a FIFO, a device or a socket; kSettingsUnreadable
    // when opening or reading fails; kSettingsNotText for a NUL byte, which no CP932 text has) naming
    // the file as shownName, or by its path when shownName is empty. The contents are empty unless
    // the file was read. Never waits on a FIFO.
    Result<bool> Load(const std::string& path, std::string_view shownName = {});
    // Writes the whole file, replacing it through a temporary file beside it. A LocalFile error
    // naming the path and the step that failed; the file at path is then as it was.
    Result<void> Save(const std::string& path) const;

    // The same from and to the file's bytes.
    void Parse(Cp932 bytes);
    Cp932 Bytes() const;

    // The trimmed value in UTF-8 (ToUtf8), or nothing when the section or the key is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;

    // Writes "key=value", the UTF-8 value in CP932 (ToCp932: a character CP932 lacks becomes '?').
    // CR and LF are left out of all three, so a value can never break the file.
    void Set(std::string_view section, std::string_view key, std::string_view utf8Value);

private:
    // One line of bytes_: [begin, end) is its text, [end, next) its line end.
    struct Line {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t next = 0;
        std::string_view Text(std::string_view bytes) const { return bytes.substr(begin, end - begin); }
    };

    // The line that starts at pos (pos < size).
    Line LineAt(std::size_t pos) const;
    // The first line at or after the line start pos that holds more than blanks, or nothing.
    std::optional<Line> NextFilledLine(std::size_t pos) const;
    // The section's header line, or nothing.
    std::optional<Line> FindSection(std::string_view section) const;
    // The key's line in the section whose header is given, or nothing.
    std::optional<Line> FindKey(const Line& header, std::string_view key) const;
    // Puts a line with its CR LF at pos, a line start or the end of the bytes.
    void InsertLine(std::size_t pos, std::string_view text);

    std::string bytes_;
};

} // namespace zbg
