// Keeps a busy view from repainting on every change: after it painted, a
// further change within the interval holds its painting back until the
// interval is over, and then it is painted once. Its contents are current at
// all times (reading it never waits); only the picture may lag by up to the
// interval.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace zul {

class TRepaintThrottle : public QObject {
public:
    // The throttle belongs to widget.
    TRepaintThrottle(QWidget *widget, int intervalMs);
    // Tells it the widget changed.
    void Changed();

private:
    void Resume();

    QWidget *FWidget;
    int FInterval;
    QElapsedTimer FSincePaint;
    QTimer FResume;
};

} // namespace zul
