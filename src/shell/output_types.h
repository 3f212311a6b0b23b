#pragma once

// The kinds of output file as the save dialog offers them: one type a kind, in a fixed order, and
// the names of the file that go with each kind.

#include <array>
#include <optional>
#include <string>

#include <QString>

#include "harvest/output_kind.h"

namespace zbg {

// The dialog's types in the order it lists them; the first is the default.
inline constexpr std::array<OutputKind, 3> kOutputKinds = {OutputKind::Sjis, OutputKind::Utf8, OutputKind::Xlsx};

// The kind's type as the dialog lists it, its pattern in parentheses.
QString OutputTypeFilter(OutputKind kind);
// The kind of a type of the dialog's list; nullopt for any other text.
std::optional<OutputKind> KindOfFilter(const QString& filter);
// A name once the user picked kind's type: one that ends in another kind's extension (in any
// letter case) takes kind's instead; any other name stays as it is.
QString NameForKind(const QString& name, OutputKind kind);

} // namespace zbg
