#include "shell/desktop_setup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

namespace zbg {

std::unique_ptr<QTranslator> LoadStandardTranslation(const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // The program speaks Japanese whatever the desktop's language.
    if (!translator->load(QStringLiteral("qtbase_ja"), from) ||
        !QCoreApplication::installTranslator(translator.get())) {
        return nullptr;
    }
    return translator;
}

QIcon ProgramIcon() {
    // The svg first: without Qt's svg support it is passed over and the PNG sizes alone make the icon.
    QIcon icon(QStringLiteral(":/zbg/zbg.svg"));
    for (const int size : kProgramIconSizes) {
        icon.addFile(QStringLiteral(":/zbg/icons/zbg-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

bool SetProgramIcon() {
    const QIcon icon = ProgramIcon();
    // Drawn once here: an icon that cannot be drawn would leave the window without one.
    if (icon.pixmap(64).isNull()) {
        return false;
    }
    QApplication::setWindowIcon(icon);
    return true;
}

} // namespace zbg
