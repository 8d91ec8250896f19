// Drives a modal dialog from a test: once a visible top-level window with
// the given object name is up, the action runs on it (inside the dialog's
// own event loop).
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace zul::test {

inline QWidget *ShownWindow(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Polls every few milliseconds; the timer is freed after the action ran.
inline void WhenShown(const QString &name, std::function<void(QWidget *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action = std::move(action)] {
        if (QWidget *w = ShownWindow(name)) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

template <typename T> T *Child(QWidget *w, const char *name)
{
    T *child = w->findChild<T *>(name);
    if (!child)
        ADD_FAILURE() << "no " << name;
    return child;
}

} // namespace zul::test
