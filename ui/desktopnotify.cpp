#include "ui/desktopnotify.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace zul {

namespace {

const char *const kService = "org.freedesktop.Notifications";
const char *const kPath = "/org/freedesktop/Notifications";
constexpr int kExpireMs = 8000;

} // namespace

bool ShowDesktopNotification(const QString &title, const QString &text)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A desktop may start its service on the first call: only a bus that
    // neither has nor can start one is told apart here.
    const auto registered = bus.interface()->isServiceRegistered(QString::fromLatin1(kService));
    const auto activatable = bus.interface()->activatableServiceNames();
    if (!(registered.isValid() && registered.value()) &&
        !(activatable.isValid() && activatable.value().contains(QString::fromLatin1(kService))))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // The text is shown as plain text: servers that read markup get it
    // escaped.
    QString body = text.toHtmlEscaped();
    call << QStringLiteral("Zulmara") << 0u << QStringLiteral("zulclient") << title << body << QStringList()
         << QVariantMap() << kExpireMs;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace zul
