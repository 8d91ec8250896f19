#include "ui/repaintthrottle.h"

#include <QWidget>

namespace zul {

TRepaintThrottle::TRepaintThrottle(QWidget *widget, int intervalMs)
    : QObject(widget), FWidget(widget), FInterval(intervalMs)
{
    FResume.setSingleShot(true);
    connect(&FResume, &QTimer::timeout, this, [this] { Resume(); });
}

void TRepaintThrottle::Changed()
{
    if (FResume.isActive())
        return;
    const qint64 since = FSincePaint.isValid() ? FSincePaint.elapsed() : FInterval;
    if (since >= FInterval) {
        // Painted at the next turn of the event loop, as usual.
        FSincePaint.start();
        return;
    }
    FWidget->setUpdatesEnabled(false);
    FResume.start(static_cast<int>(FInterval - since));
}

void TRepaintThrottle::Resume()
{
    // Painted whole, once, with everything that changed meanwhile.
    FWidget->setUpdatesEnabled(true);
    FSincePaint.start();
}

} // namespace zul
