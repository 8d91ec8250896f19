// The rating dialog of a game add-on: a slider from 0.00 to 5.00 in steps
// of 0.25 (hundredths 0 to 500) and comments. The client core sends the
// rating on OK.
#pragma once

#include "core/clientviews.h"
#include "ui/dialogs/namedcontrols.h"

#include <QDialog>

namespace zul {

class TModRateForm : public QDialog, public TZULNamedControlsView<TZULModRateView> {
    Q_OBJECT
public:
    explicit TModRateForm(QWidget *parent = nullptr);

    void SetGameMod(TKEZData &gameMod) override;
    int ShowModal() override;

private:
    void RatingChange();
};

} // namespace zul
