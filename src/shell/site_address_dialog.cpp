/*
 * Builds the address dialog and keeps it open until the typed address is accepted and the lists
 * have come from it. The constructor fills the one line edit from the settings file. accept first
 * checks the text with NormalizeBaseUrl, then hands it to RefreshListsFrom and closes only when
 * that reports Done. AskSiteAddress shows the dialog modally.
 */
#include "shell/site_address_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/ini.h"
#include "common/messages.h"
#include "common/site.h"
#include "shell/dialogs.h"
#include "shell/list_refresh.h"
#include "widgets/qt_text.h"

namespace zbg {

SiteAddressDialog::SiteAddressDialog(ProgramFolder folder, Dialogs& dialogs, const FetchTuning& fetch, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), dialogs_(dialogs), fetch_(fetch), txtBaseUrl_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("dlgSiteAddress"));
    setWindowTitle(QStringLiteral("サイトのアドレス"));
    auto* label = new QLabel(QStringLiteral("取得するサイトのアドレス(&A):"), this);
    label->setBuddy(txtBaseUrl_);
    txtBaseUrl_->setObjectName(QStringLiteral("txtBaseUrl"));
    txtBaseUrl_->setPlaceholderText(QStringLiteral("https://"));
    txtBaseUrl_->setMinimumWidth(360);
    // What the file holds now, even when it is not a valid address, so it can be corrected.
    IniFile ini;
    // The key is read only when loaded holds a value and that value is true; a missing or
    // unreadable file leaves the field empty.
    if (const Result<bool> loaded = LoadSettingsFile(folder_, ini); loaded && *loaded) {
        txtBaseUrl_->setText(FromUtf8(ini.GetString(kSiteSection, kBaseUrlKey)));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteAddressDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteAddressDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(txtBaseUrl_);
    layout->addWidget(buttons);
}

void SiteAddressDialog::accept() {
    const std::string text = txtBaseUrl_->text().toStdString();
    // NormalizeBaseUrl only decides here whether the text is acceptable: the text as typed, not
    // its normalized form, is what goes on to the refresh.
    if (NormalizeBaseUrl(text).empty()) {
        dialogs_.Information(this, FromUtf8(messages::kBadSiteAddress), FromUtf8(messages::kInputErrorCaption));
        txtBaseUrl_->setFocus();
        return;
    }
    // The refresh tells how it ended; the dialog goes only when the lists and the address were kept.
    if (RefreshListsFrom(this, folder_, text, dialogs_, fetch_) != ListRefreshEnd::Done) {
        // Any end but Done leaves the typed text in place and the focus on it, so it can be
        // corrected and OK pressed again.
        txtBaseUrl_->setFocus();
        return;
    }
    QDialog::accept();
}

bool AskSiteAddress(QWidget* parent, const ProgramFolder& folder, Dialogs& dialogs, const FetchTuning& fetch) {
    // exec runs its own event loop and returns once accept or reject has ended the dialog, so the
    // dialog can live on the stack.
    SiteAddressDialog dialog(folder, dialogs, fetch, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace zbg
