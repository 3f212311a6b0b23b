#pragma once

// The three kinds of file a run can write, and how each kind's rows are formed.

#include <optional>
#include <string_view>

namespace zbg {

// What the user chose to get: the Shift-JIS CSV (the default), a UTF-8 CSV or an Excel workbook.
enum class OutputKind {
    Sjis,
    Utf8,
    Xlsx,
};

// The form of the rows a run appends to the file its journal vouches for.
enum class RowForm {
    // CP932, each value finished, a value a spreadsheet would take for a formula led by "'".
    Cp932,
    // UTF-8 with the same quoting and formula rule; the header line begins with a byte order mark.
    Utf8,
    // UTF-8 without the formula rule and without a byte order mark: the working file from which a
    // workbook is written, whose cells take every value as text.
    Plain,
};

inline RowForm RowFormOf(OutputKind kind) {
    switch (kind) {
    case OutputKind::Utf8:
        return RowForm::Utf8;
    case OutputKind::Xlsx:
        return RowForm::Plain;
    case OutputKind::Sjis:
        break;
    }
    return RowForm::Cp932;
}

// The extension a file of the kind takes, with its dot.
inline std::string_view KindExtension(OutputKind kind) {
    return kind == OutputKind::Xlsx ? ".xlsx" : ".csv";
}

// The kind's name as zbg-harvest's --format, the journal and the settings file spell it.
inline std::string_view KindName(OutputKind kind) {
    switch (kind) {
    case OutputKind::Utf8:
        return "utf8";
    case OutputKind::Xlsx:
        return "xlsx";
    case OutputKind::Sjis:
        break;
    }
    return "sjis";
}

// A kind from its name; nullopt for any other text.
inline std::optional<OutputKind> KindFromName(std::string_view name) {
    for (const OutputKind kind : {OutputKind::Sjis, OutputKind::Utf8, OutputKind::Xlsx}) {
        if (name == KindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace zbg
