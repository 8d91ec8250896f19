/*
 * Lets the user pick another game profile from a sorted combo box. The constructor copies the
 * profiles into FProfiles in the order of the combo's entries, so a combo index is also an index
 * into that vector. Each later choice updates FSelectedProfile and decides whether OK can be
 * pressed.
 */
#include "ui/dialogs/profile.h"

#include "ui/dialogs/dialogutils.h"

#include "service/clienttypes_users.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zul {

TSelectProfileForm::TSelectProfileForm(const std::vector<std::shared_ptr<TZULUserProfile>> &profiles,
                                       const std::shared_ptr<TZULUserProfile> &current, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FCurrent(current)
{
    setObjectName("SelectProfileForm");
    setWindowTitle("Select Game Profile");
    resize(290, 87);
    FUserProfiles = new QComboBox(this);
    FUserProfiles->setObjectName("UserProfiles");
    FUserProfiles->setToolTip("Game Profiles");
    FbtnOk = MakeOkButton(this, "&Ok", false);
    connect(FbtnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = MakeCancelButton(this);
    auto *form = new QFormLayout;
    form->addRow("Available Profiles", FUserProfiles);
    auto *buttons = ButtonRow({FbtnOk, cancel});
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);

    // The list is sorted by name.
    FLoading = true;
    // Null entries are left out, as the sort and the fill below call Name and ID on every element.
    for (const auto &p : profiles)
        if (p)
            FProfiles.push_back(p);
    // Sorted before the combo is filled, which keeps both in the same order; profiles with equal
    // names keep the order they were given in.
    std::stable_sort(FProfiles.begin(), FProfiles.end(), [](const auto &a, const auto &b) {
        return QString::fromStdString(a->Name()).localeAwareCompare(QString::fromStdString(b->Name())) < 0;
    });
    int chosen = -1;
    for (size_t i = 0; i < FProfiles.size(); ++i) {
        FUserProfiles->addItem(QString::fromStdString(FProfiles[i]->Name()));
        // Matched by ID, so current may be a different object from the one in the list.
        if (current && FProfiles[i]->ID() == current->ID())
            chosen = static_cast<int>(i);
    }
    // Adding the first entry selects it, so -1 has to be set explicitly when current is null or
    // not listed.
    FUserProfiles->setCurrentIndex(chosen);
    FSelectedProfile = chosen >= 0 ? FProfiles[static_cast<size_t>(chosen)] : nullptr;
    FLoading = false;
    connect(FUserProfiles, &QComboBox::currentIndexChanged, this, &TSelectProfileForm::UserProfilesChange);
}

TZULModalResult TSelectProfileForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

void TSelectProfileForm::UserProfilesChange()
{
    if (FLoading)
        return;
    const int i = FUserProfiles->currentIndex();
    FSelectedProfile = i >= 0 ? FProfiles[static_cast<size_t>(i)] : nullptr;
    // OK needs a real change: with profile 7 active, picking 7 disables it and picking 9 enables
    // it. With no active profile, any choice will do.
    FbtnOk->setEnabled(FSelectedProfile && (!FCurrent || FSelectedProfile->ID() != FCurrent->ID()));
}

} // namespace zul
