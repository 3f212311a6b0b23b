// The settings file: any bytes read back unchanged, and values written under names the program can
// write read back as written (in their CP932 form, trimmed), whatever else the file holds.
//
// Input: the file, then (section, key, value) triples, pieces cut at 0xFF bytes.

#include <map>
#include <utility>

#include "../fuzz_support.h"
#include "common/cp932.h"
#include "common/ini.h"
#include "common/text.h"

namespace {

using zbg::fuzz::IsWholeCp932;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// A name as the program writes one: whole characters, no line break, no blanks around it.
bool IsWritableName(const std::string& name) {
    if (!IsWholeCp932(name) || name.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    return name.empty() || (!IsBlank(name.front()) && !IsBlank(name.back()));
}

bool IsWritableSection(const std::string& name) {
    return IsWritableName(name) && zbg::FindText(name, "]") == std::string::npos;
}

bool IsWritableKey(const std::string& name) {
    return IsWritableName(name) && name.find('=') == std::string::npos &&
           (name.empty() || (name.front() != ';' && name.front() != '['));
}

// ASCII letters folded at character starts only, as names are compared.
std::string Folded(const std::string& name) {
    std::string folded = name;
    for (std::size_t i = 0; i < folded.size(); i += zbg::CharLength(folded, i)) {
        if (folded[i] >= 'a' && folded[i] <= 'z') {
            folded[i] = static_cast<char>(folded[i] - 'a' + 'A');
        }
    }
    return folded;
}

// A value goes in as UTF-8 and is kept in CP932, so it reads back as its CP932 form does.
std::string Expected(const std::string& value) {
    const zbg::Cp932 stored = zbg::ToCp932(value);
    std::string kept;
    for (char c : stored.bytes()) {
        if (c != '\r' && c != '\n') {
            kept += c;
        }
    }
    return zbg::ToUtf8(zbg::Cp932::FromBytes(zbg::TrimText(kept)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zbg;
    const std::vector<std::string> pieces = fuzz::Pieces(fuzz::Bytes(data, size));
    IniFile ini;
    ini.Parse(Cp932::FromBytes(pieces[0]));
    fuzz::Check(ini.Bytes().bytes() == pieces[0], "reading changes nothing");

    std::map<std::pair<std::string, std::string>, std::pair<std::pair<std::string, std::string>, std::string>> written;
    for (std::size_t i = 1; i + 2 < pieces.size(); i += 3) {
        const std::string& section = pieces[i];
        const std::string& key = pieces[i + 1];
        const std::string& value = pieces[i + 2];
        static_cast<void>(ini.Get(section, key));
        ini.Set(section, key, value);
        if (IsWritableSection(section) && IsWritableKey(key)) {
            written[{Folded(section), Folded(key)}] = {{section, key}, Expected(value)};
        } else {
            // A name the program never writes may shadow or be shadowed: nothing can be expected.
            written.clear();
        }
    }
    IniFile again;
    again.Parse(ini.Bytes());
    for (const auto& [folded, entry] : written) {
        const auto& [names, value] = entry;
        fuzz::Check(ini.Get(names.first, names.second) == value, "a written value reads back");
        fuzz::Check(again.Get(names.first, names.second) == value, "a written value reads back from the bytes");
    }
    return 0;
}
