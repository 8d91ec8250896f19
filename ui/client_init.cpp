#include "ui/client_init.h"

#include "platform/runtimedir.h"

#include "core/clientruntime.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUtils.h"
#include "launch/quitsignals.h"
#include "service/clienttypes_protocol.h"
#include "ui/clientvcl.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace zul {

namespace {

constexpr qint64 kMaxRequest = 64 * 1024;
constexpr int kRequestTimeoutMs = 5000;

// What the installed invoker posts to; cleared before the application goes.
struct TInvokerTarget {
    std::mutex Lock;
    QCoreApplication *App = nullptr;
};

TInvokerTarget &InvokerTarget()
{
    static TInvokerTarget *target = new TInvokerTarget; // used by threads until the end
    return *target;
}

bool SameUserPeer(QLocalSocket *socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool HaveDisplay()
{
    for (const char *var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return true;
    }
    return false;
}

} // namespace

std::string StartUpLink(const std::vector<std::string> &args, bool &protocolUsed)
{
    protocolUsed = false;
    if (args.empty())
        return {};
    const std::string first(TrimBlanks(args.front()));
    if (Lower(first).rfind("zul://", 0) != 0)
        return {};
    protocolUsed = TZULProtocolMessage(first).IsProtocolCall();
    return first;
}

void InstallGUIThreadInvoker()
{
    QCoreApplication *app = QCoreApplication::instance();
    {
        std::lock_guard<std::mutex> lock(InvokerTarget().Lock);
        InvokerTarget().App = app;
    }
    // The invoker only posts: the waiting is done by Synchronize, so a GUI
    // thread that waits for a worker at shut-down runs the worker's
    // requests itself instead of dead-locking against a blocked post.
    SetGUIThreadInvoker([](const std::function<void()> &work) {
        TInvokerTarget &target = InvokerTarget();
        std::unique_lock<std::mutex> lock(target.Lock);
        if (!target.App)
            throw std::runtime_error("The application has ended.");
        if (QThread::currentThread() == target.App->thread()) {
            lock.unlock();
            work();
            return;
        }
        // Posting is safe from any thread; the lock keeps the application
        // alive meanwhile (it is cleared before the application goes).
        QMetaObject::invokeMethod(target.App, [work] { work(); }, Qt::QueuedConnection);
    });
}

void RemoveGUIThreadInvoker()
{
    {
        std::lock_guard<std::mutex> lock(InvokerTarget().Lock);
        InvokerTarget().App = nullptr;
    }
    SetGUIThreadInvoker(nullptr);
}

// ---------------------------------------------------------------------------

std::string SingleInstanceName()
{
    // Only in a folder of the user's own: in a shared one another user
    // could hold the name first and take the links handed over.
    const std::string dir = UserRuntimeFolder();
    if (dir.empty())
        return {};
    return QDir(QString::fromStdString(dir)).filePath(QStringLiteral("KEZ ZUL Client-%1").arg(getuid())).toStdString();
}

TZULSingleInstance::TZULSingleInstance(std::string name, QObject *parent) : QObject(parent), FName(std::move(name))
{
}

TZULSingleInstance::~TZULSingleInstance() { Release(); }

bool TZULSingleInstance::Claimed() const { return FServer && FServer->isListening(); }

bool TZULSingleInstance::Claim()
{
    if (Claimed())
        return true;
    // No private folder for the name: this start runs on its own rather
    // than listen where another user could.
    if (FName.empty())
        return true;
    const QString name = QString::fromStdString(FName);
    // Two starts at the same moment must not both take over a stale name.
    QLockFile lock(name + QStringLiteral(".lock"));
    if (!lock.tryLock(kRequestTimeoutMs))
        return false;
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(1000))
            return false; // another instance answers
    }
    QLocalServer::removeServer(name); // left behind by an instance that ended abruptly
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &TZULSingleInstance::NewConnection);
    FServer = std::move(server);
    return true;
}

void TZULSingleInstance::Release()
{
    if (!FServer)
        return;
    FServer->close();
    FServer.reset();
}

void TZULSingleInstance::NewConnection()
{
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket *socket = FServer->nextPendingConnection();
        if (!SameUserPeer(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            ReadRequest(socket);
    }
}

void TZULSingleInstance::ReadRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequest).trimmed();
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write("OK\n");
    socket->flush();
    socket->disconnectFromServer();
    if (line == "SHOW") {
        if (OnShow)
            OnShow();
    } else if (line.startsWith("LINK ")) {
        if (OnLink)
            OnLink(line.mid(5).toStdString());
    }
}

bool TZULSingleInstance::HandOver(const std::string &link, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(FName));
    if (!socket.waitForConnected(timeoutMs) || !SameUserPeer(&socket))
        return false; // nobody there, or a listener of another user
    QByteArray request = link.empty() ? QByteArray("SHOW") : QByteArray("LINK ") + QByteArray::fromStdString(link);
    request.replace('\n', ' ').replace('\r', ' ');
    request += '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine().trimmed() == "OK";
}

// ---------------------------------------------------------------------------

int ZulProgramMain(int argc, char **argv) { return ZulProgramMain(argc, argv, TZULProgramHooks{}); }

int ZulProgramMain(int argc, char **argv, const TZULProgramHooks &hooks)
{
    if (!HaveDisplay()) {
        std::fputs("zulclient: no display to show the client on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                   "Start it in a desktop session, or set QT_QPA_PLATFORM (for example QT_QPA_PLATFORM=offscreen).\n",
                   stderr);
        return 1;
    }
    // SIGTERM, SIGINT and SIGHUP end the client without asking: a running
    // game ends through its launch's undo, then every loop ends (windows are
    // not asked, so a minimise-on-close window cannot keep it open).
    TZULQuitSignals quitSignals([](int) {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [] {
                    if (TZULClientVCLWin *client = ZulClientWin()) {
                        client->ShutdownRunningGame(true);
                        client->Terminate();
                    }
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
    });
    QApplication app(argc, argv); // takes Qt's own options out of argv
    QApplication::setApplicationName(QStringLiteral("Zulmara"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zulmara"));

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::string cmdLine;
    for (const auto &a : args)
        cmdLine += (cmdLine.empty() ? "" : " ") + a;

    bool protocolUsed = false;
    const std::string link = StartUpLink(args, protocolUsed);

    InstallClientRuntime();
    CreateGUIEventQueue();
    InstallGUIThreadInvoker();
    int rc = 0;
    try {
        TZULStartOptions options;
        options.CommandLine = cmdLine;
        if (!hooks.ProgramDir.empty()) {
            options.Paths.ProgramDir = hooks.ProgramDir;
            options.Build = LoadBuildSettings(hooks.ProgramDir);
        }
        options.InstanceName = hooks.InstanceName;
        options.OnMainWindowReady = hooks.OnMainWindowReady;
        rc = TZULClientVCLWin::Start(link, protocolUsed, options);
    } catch (...) {
        LogUnhandledError("Program", CurrentExceptionText());
        rc = 1;
    }
    DestroyGUIEventQueue();
    WaitForObjectProcThreads();
    RemoveGUIThreadInvoker();
    return rc;
}

} // namespace zul
