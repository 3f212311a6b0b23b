#pragma once

// What the desktop sees of the program beyond its window: Qt's own Japanese texts for the standard
// buttons and dialogs, and the program's icon on every top-level window.

#include <memory>
#include <string>

#include <QString>

class QTranslator;

namespace zbg {

// Installs Qt's own Japanese translation (qtbase_ja.qm from folder, Qt's translations folder by
// default) on the application for as long as the returned object lives; nullptr when the file is
// missing or cannot be read, and the standard texts stay as Qt has them. The captions the program
// sets are its own and are not touched.
std::unique_ptr<QTranslator> LoadStandardTranslation(const QString& folder = {});

// The program's icon file: "zbg.svg" in the program folder (a build tree), else the one
// installed under <prefix>/share/icons beside <prefix>/lib/zbg; empty when neither is there.
QString ProgramIconPath(const std::string& programFolder);

// Makes that icon the application's window icon, so every top-level window carries it; false
// (and no icon) when there is no file or it cannot be drawn.
bool SetProgramIcon(const std::string& programFolder);

} // namespace zbg
