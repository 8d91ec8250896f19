/*
 * Builds and drives the frameless, always-on-top window shown during start-up. The constructor
 * makes the labels once; SetVersionLabel and SetStatus only change their texts. Show and SetStatus
 * force their own painting, because start-up work can hold the GUI thread and keep the event loop
 * from drawing.
 */
#include "ui/dialogs/splash.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace zul {

TSplashScreenForm::TSplashScreenForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("SplashScreenForm");
    setWindowTitle("Zulmara");
    setFixedSize(517, 204);
    // The object name in the selector keeps the border and background off the child labels.
    setStyleSheet("#SplashScreenForm { background: black; border: 1px solid black; }");
    // Without this attribute a QWidget subclass does not paint the background and border of its
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);

    auto *picture = new QLabel("Zulmara", this);
    picture->setObjectName("Image1");
    QFont big = picture->font();
    big.setPointSize(28);
    big.setBold(true);
    picture->setFont(big);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet("color: white;");

    FVersionLabel = new QLabel(this);
    FVersionLabel->setObjectName("VersionLabel");
    FVersionLabel->setStyleSheet("color: white;");
    FVersionLabel->setAlignment(Qt::AlignRight);

    FStatusLabel = new QLabel(this);
    FStatusLabel->setObjectName("StatusLabel");
    FStatusLabel->setStyleSheet("color: white; font-family: Arial; font-weight: bold; font-size: 12px;");

    FBetaLabel = new QLabel("Beta!", this);
    FBetaLabel->setObjectName("BetaLabel");
    FBetaLabel->setStyleSheet("color: red;");
    FBetaLabel->hide();

    auto *top = new QVBoxLayout(this);
    top->addWidget(picture, 1);
    top->addWidget(FBetaLabel);
    top->addWidget(FVersionLabel);
    top->addWidget(FStatusLabel);
}

void TSplashScreenForm::SetVersionLabel(const std::string &text) { FVersionLabel->setText(QString::fromStdString(text)); }

void TSplashScreenForm::Show()
{
    // With no screen the window keeps its position. rect().center() is (258, 101) here, so the
    // window's middle lands on the middle of the work area.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // The main window does not show yet, so the splash is the program's only
    // window (and taskbar entry) while the start-up runs.
    raise();
    // Handles the show and paint events now; other queued events run here too.
    QApplication::processEvents();
}

void TSplashScreenForm::SetStatus(const std::string &msg)
{
    FStatusLabel->setText(QString::fromStdString(msg));
    // repaint() draws at once, where setText alone would wait for the event loop.
    FStatusLabel->repaint();
}

void TSplashScreenForm::Close() { close(); }

std::string TSplashScreenForm::Status() const { return FStatusLabel->text().toStdString(); }

} // namespace zul
