/*
 * Translates Qt key and mouse events into Windows-style input for the push-to-talk hooks, and
 * shows a dialog that waits for the key or button to use. Input enters either through an
 * application-wide event filter or through the dialog's own event handlers. Both end in
 * FeedKeyEvent or FeedMouseEvent, and the messages the hooks post are run by
 * DispatchPostedMessages. The dialog listens to those messages through a hook it adds on
 * construction, and closes when its TConfigPTT accepts one. That object is held by reference, so
 * it has to outlive the dialog.
 */
#include "ui/dialogs/config_ptt.h"

#include "core/config_ptt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zul {

// Letters, digits and function keys are contiguous in both numberings, so their codes come from an
// offset: F5 gives 0x70 + 4 = 0x74, and 5 on the keypad gives 0x60 + 5 = 0x65 where the main row
// gives '5'. The remaining keys go through the switch, and a result of 0 means the key has no code
// here.
uint32_t WindowsVirtualKey(const QKeyEvent &event, bool *extended)
{
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    bool ext = false;
    uint32_t vk = 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        vk = static_cast<uint32_t>('A' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        vk = keypad ? 0x60u + static_cast<uint32_t>(key - Qt::Key_0) : static_cast<uint32_t>('0' + (key - Qt::Key_0));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        vk = 0x70u + static_cast<uint32_t>(key - Qt::Key_F1);
    else {
        switch (key) {
        case Qt::Key_Backspace: vk = 0x08; break;
        case Qt::Key_Tab: vk = 0x09; break;
        case Qt::Key_Return: vk = VK_RETURN; break;
        // Qt names the keypad's key Enter and the main one Return. Windows gives both the same
        // code, so only the extended flag tells them apart.
        case Qt::Key_Enter: vk = VK_RETURN; ext = true; break;
        case Qt::Key_Shift: vk = VK_SHIFT; break;
        case Qt::Key_Control: vk = VK_CONTROL; break;
        case Qt::Key_Alt: vk = VK_MENU; break;
        case Qt::Key_Pause: vk = 0x13; break;
        case Qt::Key_CapsLock: vk = 0x14; break;
        case Qt::Key_Escape: vk = VK_ESCAPE; break;
        case Qt::Key_Space: vk = VK_SPACE; break;
        // From here to Delete, the keypad and the separate navigation block share codes. The
        // separate keys are the extended ones, hence ext = !keypad.
        case Qt::Key_PageUp: vk = 0x21; ext = !keypad; break;
        case Qt::Key_PageDown: vk = 0x22; ext = !keypad; break;
        case Qt::Key_End: vk = 0x23; ext = !keypad; break;
        case Qt::Key_Home: vk = 0x24; ext = !keypad; break;
        case Qt::Key_Left: vk = 0x25; ext = !keypad; break;
        case Qt::Key_Up: vk = 0x26; ext = !keypad; break;
        case Qt::Key_Right: vk = 0x27; ext = !keypad; break;
        case Qt::Key_Down: vk = 0x28; ext = !keypad; break;
        case Qt::Key_Insert: vk = 0x2D; ext = !keypad; break;
        case Qt::Key_Delete: vk = 0x2E; ext = !keypad; break;
        case Qt::Key_Asterisk: vk = keypad ? 0x6A : 0; break;
        case Qt::Key_Plus: vk = keypad ? 0x6B : 0xBB; break;
        case Qt::Key_Minus: vk = keypad ? 0x6D : 0xBD; break;
        // The keypad slash reverses the rule of the navigation keys: here the keypad key is the
        // extended one.
        case Qt::Key_Slash: vk = keypad ? 0x6F : 0xBF; ext = keypad; break;
        case Qt::Key_Comma: vk = 0xBC; break;
        case Qt::Key_Period: vk = keypad ? 0x6E : 0xBE; break;
        case Qt::Key_Semicolon: vk = 0xBA; break;
        case Qt::Key_Equal: vk = 0xBB; break;
        case Qt::Key_QuoteLeft: vk = 0xC0; break;
        case Qt::Key_BracketLeft: vk = 0xDB; break;
        case Qt::Key_Backslash: vk = 0xDC; break;
        case Qt::Key_BracketRight: vk = 0xDD; break;
        case Qt::Key_Apostrophe: vk = 0xDE; break;
        default: break;
        }
    }
    // The right Ctrl and Alt keys are extended keys (X11 key codes 105, 108).
    if ((key == Qt::Key_Control && event.nativeScanCode() == 105) ||
        (key == Qt::Key_Alt && event.nativeScanCode() == 108) || key == Qt::Key_AltGr) {
        // AltGr has no case in the switch and gets its code here, as the right Alt key.
        vk = key == Qt::Key_Control ? VK_CONTROL : VK_MENU;
        ext = true;
    }
    if (extended)
        *extended = ext;
    return vk;
}

namespace {

// Sees every event the platform delivers to a window of the program.
class THookFeeder : public QObject {
public:
    using QObject::QObject;
    // Only observes: the base filter's result lets the event travel on to its target as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt delivers input to the QWindow first and then passes it on to the widgets inside, and
        // an application filter sees each of those deliveries. Taking just the window's delivery
        // feeds one press once, however deeply the widgets are nested. Events that the program
        // itself sends are not spontaneous and are skipped.
        if (!event->spontaneous() || !qobject_cast<QWindow *>(watched))
            return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto *k = static_cast<QKeyEvent *>(event);
            THookKeyInput key;
            key.vkCode = WindowsVirtualKey(*k, &key.extended);
            if (key.vkCode) {
                key.scanCode = k->nativeScanCode();
                key.down = event->type() == QEvent::KeyPress;
                key.system = k->modifiers() & Qt::AltModifier;
                key.repeat = k->isAutoRepeat();
                FeedKeyEvent(key);
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(event);
            const bool down = event->type() == QEvent::MouseButtonPress;
            uint32_t msg = 0;
            int xButton = 0;
            switch (m->button()) {
            case Qt::LeftButton: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
            case Qt::RightButton: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
            case Qt::MiddleButton: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
            case Qt::BackButton: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; xButton = 1; break;
            case Qt::ForwardButton: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; xButton = 2; break;
            default: break;
            }
            // Buttons outside the five above leave msg at 0 and are not fed. For the back and
            // forward buttons the message is the same, and xButton (1 or 2) tells which it was.
            if (msg) {
                const QPoint p = m->position().toPoint();
                FeedMouseEvent(msg, p.x(), p.y(), xButton);
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void InstallHookFeeder()
{
    // The feeder is a child of the application and dies with it. QPointer then turns null, so a
    // later application object would get a feeder of its own.
    static QPointer<QObject> feeder;
    if (feeder || !qApp)
        return;
    feeder = new THookFeeder(qApp);
    qApp->installEventFilter(feeder);
    // The queued call makes the messages run from the application's event loop, not inside the
    // code that posted them. Without an application object there is no loop to run them, and the
    // wake-up is dropped.
    SetPostedMessageWaker([] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { DispatchPostedMessages(); }, Qt::QueuedConnection);
    });
}

TConfigPTTForm::TConfigPTTForm(TConfigPTT &capture, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FCapture(capture)
{
    setObjectName("ConfigPTTForm");
    InstallHookFeeder();
    setWindowTitle("Configure Push-To-Talk");
    setFixedSize(270, 45);
    auto *label = new QLabel("Press any key or mouse button.", this);
    label->setObjectName("Panel1");
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: red; font-weight: bold; font-size: 16px;");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    // Messages are offered to the capture only while the window is visible. One that it accepts is
    // marked as handled and ends the modal loop. The lambda holds this, so the hook must be
    // removed before the form is gone.
    FMessageHook = AddAppMessageHook([this](const TMessage &msg, bool &handled) {
        if (isVisible() && FCapture.HandleMessage(msg)) {
            handled = true;
            accept();
        }
    });
}

TConfigPTTForm::~TConfigPTTForm()
{
    RemoveAppMessageHook(FMessageHook);
    FCapture.Close();
}

// The form lives on the stack for the length of exec(), and its destructor closes the capture
// before this returns. The result does not depend on how the dialog ended.
bool TConfigPTTForm::Capture(TConfigPTT &capture, QWidget *parent)
{
    TConfigPTTForm form(capture, parent);
    form.exec();
    return true;
}

// Dispatches at once instead of waiting for the queued wake-up, so accept() may already have run
// when this returns. The form itself still exists then, because accept() ends the dialog without
// destroying it.
void TConfigPTTForm::Feed(const QKeyEvent &event, bool down)
{
    THookKeyInput key;
    key.vkCode = WindowsVirtualKey(event, &key.extended);
    if (key.vkCode == 0)
        return;
    key.scanCode = event.nativeScanCode();
    key.down = down;
    key.system = event.modifiers() & Qt::AltModifier;
    key.repeat = event.isAutoRepeat();
    FeedKeyEvent(key);
    DispatchPostedMessages();
}

// The QDialog handler is not called, so Escape does not cancel the window but is fed as a key like
// the others.
void TConfigPTTForm::keyPressEvent(QKeyEvent *event)
{
    Feed(*event, true);
    event->accept();
}

void TConfigPTTForm::keyReleaseEvent(QKeyEvent *event)
{
    Feed(*event, false);
    event->accept();
}

void TConfigPTTForm::mousePressEvent(QMouseEvent *event)
{
    uint32_t msg = 0;
    int xButton = 0;
    switch (event->button()) {
    case Qt::LeftButton: msg = WM_LBUTTONDOWN; break;
    case Qt::RightButton: msg = WM_RBUTTONDOWN; break;
    case Qt::MiddleButton: msg = WM_MBUTTONDOWN; break;
    case Qt::BackButton: msg = WM_XBUTTONDOWN; xButton = 1; break;
    case Qt::ForwardButton: msg = WM_XBUTTONDOWN; xButton = 2; break;
    default: break;
    }
    if (msg) {
        const QPoint p = event->position().toPoint();
        FeedMouseEvent(msg, p.x(), p.y(), xButton);
        DispatchPostedMessages();
    }
    event->accept();
}

// The form feeds mouse presses only; a release is accepted here and goes no further.
void TConfigPTTForm::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace zul
