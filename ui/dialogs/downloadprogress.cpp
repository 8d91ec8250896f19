/*
 * Shows a small captioned window with a status text and a progress bar. The range and position
 * setters store 64-bit values and then share one routine that scales them to the bar's fixed
 * number of steps. Text and bar are repainted at once, so progress is visible even while the
 * calling code keeps the GUI thread busy.
 */
#include "ui/dialogs/downloadprogress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace zul {

namespace {
constexpr int kBarSteps = 1000;
}

TDownloadProgressForm::TDownloadProgressForm(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("DownloadProgressForm");
    setWindowTitle("Update Available");
    resize(340, 64);
    FProgressLabel = new QLabel(this);
    FProgressLabel->setObjectName("ProgressLabel");
    FBar = new QProgressBar(this);
    FBar->setObjectName("DownloadProgressBar");
    FBar->setRange(0, kBarSteps);
    FBar->setTextVisible(false);
    auto *top = new QVBoxLayout(this);
    top->addWidget(FProgressLabel);
    top->addWidget(FBar);
}

void TDownloadProgressForm::SetCaption(const std::string &text) { setWindowTitle(QString::fromStdString(text)); }

void TDownloadProgressForm::Show()
{
    if (!parentWidget())
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    show();
    // Handles pending events now, so the window can appear before the caller starts its work.
    QApplication::processEvents();
}

void TDownloadProgressForm::SetProgressLabel(const std::string &text)
{
    FProgressLabel->setText(QString::fromStdString(text));
    FProgressLabel->repaint();
}

// Byte counts pass the range of an int; the bar shows per mille of the
// range instead.
void TDownloadProgressForm::SetRange(int64_t minimum, int64_t maximum)
{
    FMin = minimum;
    // A maximum below the minimum becomes an empty range, because std::clamp in UpdateBar needs
    // its bounds in order.
    FMax = std::max(minimum, maximum);
    UpdateBar();
}

void TDownloadProgressForm::SetPosition(int64_t position)
{
    FPosition = position;
    UpdateBar();
}

int TDownloadProgressForm::PerMille() const { return FBar->value(); }

void TDownloadProgressForm::UpdateBar()
{
    const int64_t span = FMax - FMin;
    const int64_t pos = std::clamp(FPosition, FMin, FMax) - FMin;
    // For a range of 0 to 3,000,000,000, position 750,000,000 gives 250. An empty range gives 0
    // and avoids a division by zero.
    const int value = span > 0 ? static_cast<int>(static_cast<long double>(pos) * kBarSteps / span) : 0;
    FBar->setValue(value);
    FBar->repaint();
}

void TDownloadProgressForm::Close() { close(); }

std::string TDownloadProgressForm::ProgressLabel() const { return FProgressLabel->text().toStdString(); }

} // namespace zul
