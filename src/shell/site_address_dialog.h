#pragma once

// The site's address, asked for when none is set and offered by the context menu: the one line of
// the settings file the lists and the runs need. What it takes is what zbg-harvest takes (an https
// origin, or http on loopback). An address is kept only with the lists of its site: OK fetches both
// lists from it, and only when both came is it saved; otherwise the dialog stays with what was typed.

#include <QDialog>

#include "common/program_folder.h"
#include "shell/run_tuning.h"

class QLineEdit;

namespace zbg {

class Dialogs;

class SiteAddressDialog : public QDialog {
public:
    // fetch: the pages' limits and the waits before a page's next try (tests pass a clock they drive).
    SiteAddressDialog(ProgramFolder folder, Dialogs& dialogs, const FetchTuning& fetch = {}, QWidget* parent = nullptr);

    // A valid address: fetches both lists from it and closes once they and the address are kept.
    // Otherwise says why and stays.
    void accept() override;

private:
    ProgramFolder folder_;
    Dialogs& dialogs_;
    FetchTuning fetch_;
    QLineEdit* txtBaseUrl_;
};

// Shows the dialog over parent; true when both lists came from the address given and it was saved.
bool AskSiteAddress(QWidget* parent, const ProgramFolder& folder, Dialogs& dialogs, const FetchTuning& fetch = {});

} // namespace zbg
