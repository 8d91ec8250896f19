// "Configure Push-To-Talk": a small borderless window that waits for the
// first key or mouse button the user presses and closes with it. It hands
// its own key and mouse events to the push-to-talk hooks, where the
// capture's detector hears them.
#pragma once

#include "platform/hooks.h"

#include <QDialog>

class QKeyEvent;
class QMouseEvent;

namespace zul {

class TConfigPTT;

// The Windows virtual-key code of a Qt key event (0 when it has none), and
// whether Windows flags that key as extended.
uint32_t WindowsVirtualKey(const QKeyEvent &event, bool *extended = nullptr);

// Hands the key and mouse events of the program's windows to the
// push-to-talk hooks and runs the messages they post on the GUI thread.
// Installed once per application; later calls do nothing.
void InstallHookFeeder();

class TConfigPTTForm : public QDialog {
    Q_OBJECT

public:
    TConfigPTTForm(TConfigPTT &capture, QWidget *parent = nullptr);
    ~TConfigPTTForm() override;

    // Shows the window modally until a key or button is captured; the
    // detector goes when it closes. True once it was shown.
    static bool Capture(TConfigPTT &capture, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Feed(const QKeyEvent &event, bool down);

    TConfigPTT &FCapture;
    int FMessageHook = 0;
};

} // namespace zul
