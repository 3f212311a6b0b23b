#pragma once

// What the desktop sees of the program beyond its window: Qt's own Japanese texts for the standard
// buttons and dialogs, and the program's icon on every top-level window.

#include <memory>

#include <QIcon>
#include <QString>

class QTranslator;

namespace zbg {

// Installs Qt's own Japanese translation (qtbase_ja.qm from folder, Qt's translations folder by
// default) on the application for as long as the returned object lives; nullptr when the file is
// missing or cannot be read, and the standard texts stay as Qt has them. The captions the program
// sets are its own and are not touched.
std::unique_ptr<QTranslator> LoadStandardTranslation(const QString& folder = {});

// The sizes of the icon's pictures compiled into the program beside its svg, ":/zbg/icons/zbg-N.png".
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The program's icon from its own resources, so every copy of the program carries it: the svg
// where Qt can draw it, and the PNG sizes everywhere.
QIcon ProgramIcon();

// Makes that icon the application's window icon, so every top-level window carries it; false
// (and no icon) when it cannot be drawn.
bool SetProgramIcon();

} // namespace zbg
