// Notifications where the desktop has no system tray: the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus.
#pragma once

#include <QString>

namespace zul {

// Shows title and text through the notification service; false when there
// is no session bus or no service on it (nothing is shown then).
bool ShowDesktopNotification(const QString &title, const QString &text);

} // namespace zul
