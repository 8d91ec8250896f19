/*
 * Wraps the shared audio page in a dialog with its own configuration object. LoadConfig has to be
 * called to give the page something to edit: it loads a TZULClientConfig and attaches the page to
 * it. A change reported by the page enables "Save", and that enabled state doubles as the mark
 * that something was modified.
 */
#include "ui/dialogs/audiochat.h"

#include "core/client.h"
#include "core/configpages.h"
#include "ui/audiochatpage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zul {

TAudioChatForm::TAudioChatForm(TZULClient &client, QWidget *parent) : QDialog(parent), FClient(client)
{
    setObjectName("AudioChatForm");
    setWindowTitle("Audio Chat Settings");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont f("Segoe UI");
    f.setPixelSize(12);
    setFont(f);
    resize(395, 416);
    FPage = new TAudioChatPage(client, this);
    FPage->setObjectName("AudioChatControls");
    // Reads btnOk when it runs, so the button must exist before the page reports its first change.
    FPage->OnModified = [this] { btnOk->setEnabled(true); };
    btnOk = new QPushButton("&Save", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FPage);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

TAudioChatForm::~TAudioChatForm()
{
    // The page works on the object FConfig owns, so it lets go before that object is destroyed.
    FPage->Detach();
    FConfig.reset();
}

void TAudioChatForm::LoadConfig(ITS3Client *acClient)
{
    // On a repeated call the page must leave the old configuration before the assignment below
    // deletes it.
    FPage->Detach();
    FACClient = acClient;
    FConfig = std::make_unique<TZULClientConfig>(acClient, true, ClientConfigPaths(FClient));
    FConfig->Load(false, nullptr);
    FPage->Attach(*FConfig);
}

void TAudioChatForm::SaveClick()
{
    if (FConfig) {
        // A failed save shows the error and keeps the dialog open with the changes still in place.
        if (!FConfig->SaveAudioChat()) {
            FClient.ShowMessageDlg(FConfig->LastError(), mtError);
            return;
        }
        FClient.UpdateConfig(true);
    }
    accept();
}

void TAudioChatForm::CancelClick()
{
    // Without a modification there is nothing to put back, so the stored values are loaded again
    // only when "Save" is enabled.
    if (FConfig && btnOk->isEnabled())
        FConfig->Load(true, FACClient);
    reject();
}

} // namespace zul
