// The reviews of a game add-on: one row per review (player, rating, date),
// its comments below, and a refresh from the service.
#pragma once

#include "core/clientviews.h"
#include "foundation/KEZData.h"
#include "ui/dialogs/namedcontrols.h"

#include <QDialog>

#include <memory>

namespace zul {

class TZULJOVClient;

class TModReviewsForm : public QDialog, public TZULNamedControlsView<TZULModReviewsView> {
    Q_OBJECT
public:
    // client: the service client whose reviews call the refresh uses.
    explicit TModReviewsForm(TZULJOVClient &client, QWidget *parent = nullptr);

    void SetGameMod(TKEZData &gameMod) override;
    // Keeps a copy of the reviews answer and lists it.
    void SetReviews(TKEZData &reviews) override;
    int ShowModal() override;

    void FillReviews();
    void RefreshReviews();

private:
    void ReviewSelected();

    TZULJOVClient &FClient;
    std::unique_ptr<TKEZData> FGameMod;
    std::unique_ptr<TKEZData> FReviews;
};

} // namespace zul
