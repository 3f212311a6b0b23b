#pragma once

// Asks for the site's address when none is set: the one line of the settings file the lists and
// the runs need. What it takes is what zbg-harvest takes (an https origin, or http on loopback).


#include <QDialog>

#include "common/program_folder.h"

class QLineEdit;

namespace zbg {

class Dialogs;

class SiteAddressDialog : public QDialog {
public:
    SiteAddressDialog(ProgramFolder folder, Dialogs& dialogs, QWidget* parent = nullptr);

    // Saves a valid address to [Site] BaseUrl of db/zbg.ini and closes; otherwise says why and stays.
    void accept() override;

private:
    ProgramFolder folder_;
    Dialogs& dialogs_;
    QLineEdit* txtBaseUrl_;
};

// Shows the dialog; true when an address was saved.
bool AskSiteAddress(QWidget* parent, const ProgramFolder& folder, Dialogs& dialogs);

} // namespace zbg
