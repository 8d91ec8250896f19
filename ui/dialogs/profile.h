// The dialog that switches the active game profile.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QPushButton;

namespace zul {

class TSelectProfileForm : public QDialog, public TZULView {
    Q_OBJECT
public:
    // profiles: the user's game profiles; current: the active one (may be
    // null), chosen at the start.
    TSelectProfileForm(const std::vector<std::shared_ptr<TZULUserProfile>> &profiles,
                       const std::shared_ptr<TZULUserProfile> &current, QWidget *parent = nullptr);

    std::shared_ptr<TZULUserProfile> SelectedProfile() const { return FSelectedProfile; }
    TZULModalResult ShowModal();

public slots:
    void UserProfilesChange();

private:
    QComboBox *FUserProfiles;
    QPushButton *FbtnOk;
    std::vector<std::shared_ptr<TZULUserProfile>> FProfiles;
    std::shared_ptr<TZULUserProfile> FCurrent;
    std::shared_ptr<TZULUserProfile> FSelectedProfile;
    bool FLoading = false;
};

} // namespace zul
