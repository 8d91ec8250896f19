// "Audio Chat Settings": the voice settings of a running game's voice
// session. Changes are live on the voice client at once; "&Save" writes
// [AudioChat] and [PushToTalk] and makes the client reload its voice
// settings, "&Cancel" puts the voice client back to the stored values.
#pragma once

#include "core/clientconfig.h"

#include <QDialog>

#include <memory>

class QPushButton;

namespace zul {

class TAudioChatPage;
class TZULClient;

class TAudioChatForm : public QDialog {
    Q_OBJECT

public:
    TAudioChatForm(TZULClient &client, QWidget *parent = nullptr);
    ~TAudioChatForm() override;

    // Works on acClient (the launch's voice client), or with null on a
    // voice client of its own; fills the controls.
    void LoadConfig(ITS3Client *acClient);

    TZULClientConfig *Config() const { return FConfig.get(); }
    TAudioChatPage *Page() const { return FPage; }
    QPushButton *btnOk;
    QPushButton *btnCancel;

private:
    void SaveClick();
    void CancelClick();

    TZULClient &FClient;
    ITS3Client *FACClient = nullptr;
    std::unique_ptr<TZULClientConfig> FConfig;
    TAudioChatPage *FPage;
};

} // namespace zul
