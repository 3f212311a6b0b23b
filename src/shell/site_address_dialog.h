#pragma once

// Asks for the site's address when none is set: the one line of the settings file the lists and
// the runs need. What it takes is what zbg-harvest takes (an https origin, or http on loopback).

#include <string>

#include <QDialog>

class QLineEdit;

namespace zbg {

class Dialogs;

class SiteAddressDialog : public QDialog {
public:
    SiteAddressDialog(std::string programFolder, Dialogs& dialogs, QWidget* parent = nullptr);

    // Saves a valid address to [Site] BaseUrl of db/zbg.ini and closes; otherwise says why and stays.
    void accept() override;

private:
    std::string programFolder_;
    Dialogs& dialogs_;
    QLineEdit* txtBaseUrl_;
};

// Shows the dialog; true when an address was saved.
bool AskSiteAddress(QWidget* parent, const std::string& programFolder, Dialogs& dialogs);

} // namespace zbg
