// The widgets of a game's option rows: one Qt widget per option control
// (label, check box, number edit or list), placed where the control says on
// a host widget. Each widget mirrors its control and hands the user's
// changes back to it. The room editor's "Options" page and a game room
// window's options panel both show their option area through this.
#pragma once

#include "service/gameroomoptionpanel.h"

#include <memory>
#include <vector>

class QWidget;

namespace zul {

// The widget of one option control, following what the control shows and
// storing the user's changes in it before raising its OnChange.
class TGameRoomOptionWidget : public TGameRoomOptionControlView {
public:
    TGameRoomOptionWidget(TGameRoomOptionControl &control, QWidget *parent);
    ~TGameRoomOptionWidget() override;
    TGameRoomOptionWidget(const TGameRoomOptionWidget &) = delete;
    TGameRoomOptionWidget &operator=(const TGameRoomOptionWidget &) = delete;

    void ControlChanged(TGameRoomOptionControl &control) override;
    QWidget *Widget() const { return FWidget; }

private:
    // The user changed the widget; its new state is already stored.
    void Changed();

    TGameRoomOptionControl &FControl;
    QWidget *FWidget = nullptr;
};

// The option widgets of one window. They must go (Clear) before the
// controls they follow.
class TGameRoomOptionWidgets {
public:
    // Drops the old widgets and every direct child of host, then makes a
    // widget on host for each control of the area's panels.
    void Rebuild(TGameRoomOptionArea &area, QWidget *host);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TGameRoomOptionWidget>> FItems;
};

} // namespace zul
