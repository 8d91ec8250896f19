// The "Add-Ons" page of the game room editor: the game's available add-ons
// with their filters, the room's selected add-ons in order, and the details
// of the one under the cursor. The rules live in TZULGameRoomEdit; the page
// only carries the widgets and hands the user's actions to it.
#pragma once

#include <QWidget>

class QAction;
class QMenu;

namespace zul {

class TZULClientConfig;
class TZULGameRoomEdit;

class TGameRoomAddOnsPage : public QWidget {
public:
    explicit TGameRoomAddOnsPage(QWidget *parent = nullptr);

    // Hands the widgets' signals to the editor's handlers.
    void Connect(TZULGameRoomEdit &edit);
    // Both add-on lists painted in the lists' colours of these settings.
    void SetRowColors(const TZULClientConfig *config);

    QMenu *RateModMenu() const { return FRateMenu; }
    QAction *ReviewsAction() const { return FReviews; }

private:
    QMenu *FRateMenu = nullptr;
    QAction *FRate = nullptr;
    QAction *FReviews = nullptr;
};

} // namespace zul
