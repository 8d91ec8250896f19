/*
 * Builds a fixed-size modal dialog with two pages, the second of which is a panel laid over the
 * first. The constructor creates every widget; the caller then fills in the version text and runs
 * ShowModal. The first page is arranged by the dialog's own layout, while the panel is a child
 * outside that layout, so the two button slots merely show it at the window's current size or hide
 * it again. Widgets are children of the dialog or of the panel and are destroyed with them.
 */
#include "ui/dialogs/about.h"

#include "foundation/KEZUtils.h"
#include "ui/dialogs/dialogutils.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zul {

namespace {

// Shown as written here in the software panel; it is not read from an installed copy, so it has to
// be edited by hand.
constexpr const char *kDOSBoxStagingVersion = "0.82.2";

// Credit lines; "%year%" stands for the current year.
const char *const kCredits[] = {
    "Zulmara - the meeting place for classic multiplayer games",
    "Copyright \u00a9 %year% The Zulmara Team. All rights reserved.",
};

} // namespace

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("AboutForm");
    setWindowTitle("About Zulmara");
    setFixedSize(513, 200);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#AboutForm { background: white; }");

    auto *logo = new QLabel("Zulmara", this);
    logo->setObjectName("Image1");
    QFont big = logo->font();
    big.setPointSize(22);
    big.setBold(true);
    logo->setFont(big);

    FVersionLabel = new QLabel(this);
    FVersionLabel->setObjectName("VersionLabel");

    auto *beta = new QLabel("Beta!", this);
    beta->setObjectName("BetaLabel");
    beta->hide();

    auto *texts = new QVBoxLayout;
    texts->addWidget(logo);
    texts->addWidget(FVersionLabel);
    texts->addWidget(beta);
    // The year comes from the local clock when the dialog is built, so a dialog kept over New Year
    // still shows the old one.
    const QString year = QDate::currentDate().toString("yyyy");
    int n = 0;
    for (const char *line : kCredits) {
        auto *label = new QLabel(QString::fromUtf8(line).replace("%year%", year), this);
        label->setObjectName(QString("CreditLabel%1").arg(++n));
        texts->addWidget(label);
    }
    texts->addStretch();

    QPushButton *ok = MakeOkButton(this, "Ok");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *more = new QPushButton("More", this);
    more->setObjectName("Button1");
    connect(more, &QPushButton::clicked, this, &TAboutForm::Button1Click);
    QHBoxLayout *buttons = ButtonRow({more, ok});

    auto *top = new QVBoxLayout(this);
    top->addLayout(texts);
    top->addLayout(buttons);

    // The outside software, shown over the whole window by "More".
    FOtherSoftwarePanel = new QWidget(this);
    FOtherSoftwarePanel->setObjectName("OtherSoftwarePanel");
    FOtherSoftwarePanel->setAttribute(Qt::WA_StyledBackground);
    // The panel needs an opaque background because the first page stays visible beneath it. The id
    // selector keeps the rule off the panel's children.
    FOtherSoftwarePanel->setStyleSheet("#OtherSoftwarePanel { background: white; }");
    auto *grid = new QGridLayout(FOtherSoftwarePanel);
    const struct {
        const char *Name, *Text, *Url;
    } others[] = {
        {"TeamSpeakLogo", "TeamSpeak 3 SDK", "https://www.teamspeak.com/"},
        {"DOSBoxStagingLogo", "DOSBox Staging", "https://www.dosbox-staging.org/"},
        {"IPXWrapperLogo", "IPXWrapper", "https://www.solemnwarning.net/ipxwrapper/"},
        {"dgVoodooLogo", "dgVoodoo2", "http://dege.fw.hu/"},
        {"InstallerLogo", "Installer builder", ""},
        {"LetsEncryptLogo", "Let's Encrypt", "https://letsencrypt.org/"},
        {"MusicPlayerLogo", "Music player", ""},
        {"DonateLogo", "Donate", ""},
    };
    int row = 0;
    for (const auto &o : others) {
        QLabel *label = AddLogo(FOtherSoftwarePanel, o.Name, o.Text, o.Url);
        // Fills two columns from left to right: entry 0 goes to cell (0, 0), entry 3 to (1, 1) and
        // entry 7 to (3, 1).
        grid->addWidget(label, row / 2, row % 2);
        ++row;
    }
    auto *stagingLine =
        new QLabel(QString("DOSBox Staging %1").arg(kDOSBoxStagingVersion), FOtherSoftwarePanel);
    stagingLine->setObjectName("DOSBoxStagingLabel");
    // After eight entries row is 8, so this line spans both columns of grid row 5 and "Back" goes
    // to row 6. The extra 1 keeps it clear of a half-filled last row if the number of entries
    // becomes odd.
    grid->addWidget(stagingLine, row / 2 + 1, 0, 1, 2);
    auto *back = new QPushButton("Back", FOtherSoftwarePanel);
    back->setObjectName("Button2");
    connect(back, &QPushButton::clicked, this, &TAboutForm::Button2Click);
    grid->addWidget(back, row / 2 + 2, 1, Qt::AlignRight);
    // A child that is not hidden explicitly would appear together with the dialog and cover the
    // first page.
    FOtherSoftwarePanel->hide();
}

// An entry with an empty url gets neither tooltip nor click handler and stays a mere caption. The
// handler captures url by value because it runs long after this call has returned.
QLabel *TAboutForm::AddLogo(QWidget *parent, const QString &name, const QString &text, const QString &url)
{
    auto *label = new TLinkLabel(text, parent);
    label->setObjectName(name);
    if (url.isEmpty())
        return label;
    label->setToolTip(url);
    connect(label, &TLinkLabel::clicked, this, [url] { ShellOpen(url.toStdString()); });
    return label;
}

void TAboutForm::SetVersionLabel(const std::string &text) { FVersionLabel->setText(QString::fromStdString(text)); }

TZULModalResult TAboutForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TAboutForm::Button1Click()
{
    // No layout manages the panel, so its size is taken from the window on each click; raise puts
    // it above the widgets of the first page.
    FOtherSoftwarePanel->setGeometry(rect());
    FOtherSoftwarePanel->raise();
    FOtherSoftwarePanel->show();
}

void TAboutForm::Button2Click() { FOtherSoftwarePanel->hide(); }

} // namespace zul
