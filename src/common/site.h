#pragma once

// The restaurant guide site as the program addresses it: its base address (one setting) and the
// address of every kind of page, all built here.

#include <string>
#include <string_view>

#include "common/ini.h"
#include "common/program_folder.h"
#include "common/result.h"

namespace zbg {

// Where the base address is kept: key "BaseUrl" of section "Site" in the settings file (ProgramFolder::Settings).
inline constexpr std::string_view kSiteSection = "Site";
inline constexpr std::string_view kBaseUrlKey = "BaseUrl";

// The base address in the form every page address starts with, or empty when text is not one.
// Accepted: "https://host" or "https://host:port"; plain "http://" only for the loopback hosts
// 127.0.0.1, localhost and [::1]. Blanks around it and one trailing '/' are dropped; any other
// path, a query, a fragment or user information makes it invalid. Scheme and host keep their text
// except that the scheme is written in lower case.
std::string NormalizeBaseUrl(std::string_view text);

// The settings file loaded as every reader and writer loads it (IniFile::Load), its messages naming
// it as ProgramFolder::SettingsName does: true when it was read, false when there is none.
Result<bool> LoadSettingsFile(const ProgramFolder& folder, IniFile& ini);

// The setting as read before a run or a refresh: the settings file's load (its error names the file
// for the "設定エラー" box), and the address, normalised; the address is empty when the file, the
// key or a valid value is missing.
struct BaseUrlSetting {
    Result<bool> file = false;
    std::string url;
};
BaseUrlSetting ReadBaseUrlSetting(const ProgramFolder& folder);
std::string ReadBaseUrl(const ProgramFolder& folder);

// The one rule for writing keys into the settings file: loads it into ini and tells whether one was
// there. A LocalFile error (kSettingsNotWritten naming the file) when nothing may be written: the
// settings file's folder is missing (portable) or cannot be made (installed), or a file is there
// that cannot be read (left alone rather than replaced by the keys of one writer).
Result<bool> LoadSettingsForWriting(const ProgramFolder& folder, IniFile& ini);

// Writes url (taken through NormalizeBaseUrl) as the base address setting, keeping every other line
// of the file. Nothing is written when url is not a base address (Input, messages::kBadSiteAddress),
// or when the settings file's folder is missing (portable) or cannot be made (installed), or a
// settings file is there that cannot be read or replaced (LocalFile, kSettingsNotWritten naming it).
Result<void> SaveBaseUrl(const ProgramFolder& folder, std::string_view url);

// The address a run or a refresh starts from; or the set-up error that keeps it from starting, for
// the "設定エラー" box and zbg-harvest (UTF-8, "\n" between its lines), naming the settings file the
// setting was read from: LocalFile for a settings file that cannot be used, Input for no address.
Result<std::string> UsableBaseUrl(const BaseUrlSetting& setting);

// Whether url addresses the site of base (a base address as NormalizeBaseUrl gives it): the same
// scheme, host and port (a missing port is the scheme's own), no user information, and nothing but
// a '/' (or the end) after the host and port. Case is ignored in scheme and host.
bool OnSite(std::string_view base, std::string_view url);

// Whether url is an address the site of base may be asked for: OnSite, and every byte of it
// printable ASCII other than the space. A control character, a space or a byte over 0x7E reaches a
// site only inside a %XX escape; raw, it would break the request or be sent as it is, so such an
// address is never asked for. A '%' goes as it is.
bool AskableOnSite(std::string_view base, std::string_view url);

// Whether the shop piece makes a shop page address the site of base may be asked for: the piece
// is not empty and AskableOnSite takes ShopPageUrl(base, piece).
bool ShopPieceOnSite(std::string_view base, std::string_view piece);

// Page addresses: the base address followed directly by the page's path.
std::string SearchPageUrl(std::string_view base, std::string_view searchPath); // base + search path
std::string ShopPageUrl(std::string_view base, std::string_view shopPiece);    // base + "/" + piece + "/"
std::string TopPageUrl(std::string_view base);                                 // base
std::string PrefecturePageUrl(std::string_view base, std::string_view areaId); // base + AreaID
std::string GenrePageUrl(std::string_view base, int genreNumber);              // base + "/G" + 3 digits + "/"

} // namespace zbg
