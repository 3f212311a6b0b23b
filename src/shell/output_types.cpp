/*
 * Maps each output kind to the save dialog's type text and back, and gives a file name the picked
 * kind's extension.
 */
#include "shell/output_types.h"

#include "common/messages.h"
#include "widgets/qt_text.h"

namespace zbg {

// Sjis breaks to the final return, so it and any value the switch does not list get the Shift-JIS
// type.
QString OutputTypeFilter(OutputKind kind) {
    switch (kind) {
    case OutputKind::Utf8:
        return FromUtf8(messages::kUtf8CsvType);
    case OutputKind::Xlsx:
        return FromUtf8(messages::kWorkbookType);
    case OutputKind::Sjis:
        break;
    }
    return FromUtf8(messages::kSjisCsvType);
}

std::optional<OutputKind> KindOfFilter(const QString& filter) {
    for (const OutputKind kind : kOutputKinds) {
        if (filter == OutputTypeFilter(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString NameForKind(const QString& name, OutputKind kind) {
    const QString wanted = QString::fromLatin1(KindExtension(kind));
    for (const OutputKind other : kOutputKinds) {
        const QString extension = QString::fromLatin1(KindExtension(other));
        // An extension equal to the wanted one is skipped, so a name already ending in it stays
        // unchanged; only the first other extension found is replaced.
        if (extension.compare(wanted, Qt::CaseInsensitive) != 0 && name.endsWith(extension, Qt::CaseInsensitive)) {
            return name.chopped(extension.size()) + wanted;
        }
    }
    return name;
}

} // namespace zbg
