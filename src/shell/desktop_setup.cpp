#include "shell/desktop_setup.h"

#include <QApplication>
#include <QFileInfo>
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

QString ProgramIconPath(const std::string& programFolder) {
    const QString folder = QString::fromStdString(programFolder);
    for (const QString& path : {folder + QStringLiteral("zbg.svg"), folder + QStringLiteral(ZBG_INSTALLED_ICON)}) {
        if (QFileInfo(path).isFile()) {
            return QFileInfo(path).canonicalFilePath();
        }
    }
    return {};
}

bool SetProgramIcon(const std::string& programFolder) {
    const QString path = ProgramIconPath(programFolder);
    if (path.isEmpty()) {
        return false;
    }
    // Drawn once here: without an image reader for the file the icon would be empty on the window.
    const QIcon icon(path);
    if (icon.pixmap(64).isNull()) {
        return false;
    }
    QApplication::setWindowIcon(icon);
    return true;
}

} // namespace zbg
