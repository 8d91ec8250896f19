// The program's way in: the entry routine, the GUI thread invoker built on
// Qt's event loop, and the per-user single-instance lock with the hand-over
// of a second start's request to the running instance.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QWidget;
class QLocalSocket;
class QLockFile;

namespace zul {

// The program main routine: the application object, the GUI event queue,
// the single-instance check and the client. Returns the exit code.
int ZulProgramMain(int argc, char **argv);

// What a test that drives the program changes of its start: the program
// folder (empty: the running program's), the single-instance name (empty:
// this user's) and a call with the main window once it runs.
struct TZULProgramHooks {
    std::string ProgramDir;
    std::string InstanceName;
    std::function<void(QWidget &mainWindow)> OnMainWindowReady;
};
int ZulProgramMain(int argc, char **argv, const TZULProgramHooks &hooks);

// The start-up link of a command line: the trimmed first argument when it
// begins with "zul://" (any case), else empty; protocolUsed tells whether
// it names a command and a target.
std::string StartUpLink(const std::vector<std::string> &args, bool &protocolUsed);

// Installs the GUI thread invoker for the running QCoreApplication; the
// calling thread (the application's thread) becomes the GUI thread. Work
// handed over is posted to the application's event loop (queued, never
// waited for); on the GUI thread itself it runs at once.
void InstallGUIThreadInvoker();
// Removes it: further hand-overs run nowhere and waiting work is dropped.
// Call before the application object is destroyed.
void RemoveGUIThreadInvoker();

// The name of the single-instance socket of this user.
std::string SingleInstanceName();

// One running instance per user. The first instance claims the name and
// listens on it; a later one hands its request to it and ends.
//
// The socket is reachable by its user only, and both ends check that the
// other is a process of the same user. A request is one line: "LINK <url>" or
// "SHOW", answered with "OK".
class TZULSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TZULSingleInstance(std::string name = SingleInstanceName(), QObject *parent = nullptr);
    ~TZULSingleInstance() override;

    // True when this process is now the running instance. False when
    // another one runs, or the name cannot be claimed (which counts the
    // same way).
    bool Claim();
    // Stops listening.
    void Release();
    bool Claimed() const;

    // From a second instance: hands the link to the running one, or asks it
    // to show itself when link is empty. True when the running instance
    // took it; waits up to timeoutMs.
    bool HandOver(const std::string &link, int timeoutMs = 5000);

    // Told on the GUI thread, in the running instance.
    std::function<void(const std::string &link)> OnLink;
    std::function<void()> OnShow;

    const std::string &Name() const { return FName; }

private:
    void NewConnection();
    void ReadRequest(QLocalSocket *socket);

    std::string FName;
    std::unique_ptr<QLocalServer> FServer;
};

} // namespace zul
