// Notifications reach a stand-in notification service on a private session
// bus when the desktop has no tray.
#include "ui/desktopnotify.h"

#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace zul;

namespace {

// The notification service: records what it was asked to show.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Filled on the thread that the object is moved to, so the test reads it through a queued call
    // to that thread and not directly.
    QStringList Shown;
public slots:
    // QtDBus builds the D-Bus signature of an exported slot from its parameter types, so unused
    // parameters must stay too: without them a caller's arguments would no longer match.
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        Shown << app + "|" + icon + "|" + summary + "|" + body;
        // The list has already grown when its size is read, so the first notification gets id 1.
        return static_cast<uint>(Shown.size());
    }
};

// A private session bus for the test's process.
class TSessionBus {
public:
    bool Start()
    {
        // Without forking the daemon stays this object's child, so the destructor can end it. The
        // printed address is how the test learns where the bus listens.
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // Each wait is limited to five seconds, so a daemon that starts but prints nothing makes
        // Start return false and does not hang the test.
        if (!FDaemon.waitForStarted(5000) || !FDaemon.waitForReadyRead(5000))
            return false;
        Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
        return !Address.isEmpty();
    }
    ~TSessionBus()
    {
        FDaemon.terminate();
        // Gives the daemon up to three seconds to exit before the QProcess member is destroyed.
        FDaemon.waitForFinished(3000);
    }
    QString Address;

private:
    QProcess FDaemon;
};

} // namespace

TEST(DesktopNotify, NotificationsGoToTheServiceOnTheSessionBus)
{
    if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) {
        // Only the exact value "true" turns a missing daemon into a failure; with CI unset or set
        // to "1" the test is skipped.
        if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "dbus-daemon is not installed";
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The bus comes up and its address is exported before Qt first opens the session bus, because
    // Qt keeps that connection for the rest of the process.
    TSessionBus bus;
    ASSERT_TRUE(bus.Start());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address.toUtf8().constData(), 1);
    // QGuiApplication keeps references to argc and argv, so they are locals that outlive it.
    int argc = 1;
    char name[] = "desktopnotify_test";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    // No service yet: nothing shown, and the caller is told.
    EXPECT_FALSE(ShowDesktopNotification(QStringLiteral("Friend"), QStringLiteral("Kai is online")));

    // The service lives on a connection of its own, served by a thread.
    TFakeNotifications fake;
    // With an event loop of its own the service can answer while the test's thread is busy inside
    // ShowDesktopNotification.
    QThread serviceThread;
    fake.moveToThread(&serviceThread);
    serviceThread.start();
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address, QStringLiteral("service"));
    ASSERT_TRUE(service.isConnected());
    // The object is registered before the name, so a caller that finds the service also finds the
    // object.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    EXPECT_TRUE(ShowDesktopNotification(QStringLiteral("Friend"), QStringLiteral("Kai <b>is</b> online")));
    QStringList shown;
    // Copies the list on the service's thread and waits for it. The call would deadlock if the
    // object lived on the calling thread.
    QMetaObject::invokeMethod(&fake, [&] { shown = fake.Shown; }, Qt::BlockingQueuedConnection);
    // The body arrives with its markup escaped, <b> as &lt;b&gt;, so it is shown as plain text.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Zulmara|zulclient|Friend|Kai &lt;b&gt;is&lt;/b&gt; online")});

    service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    serviceThread.quit();
    // A QThread must have finished before it is destroyed, and the fake must not go while its
    // thread still runs.
    serviceThread.wait();
}

#include "desktopnotify_test.moc"
