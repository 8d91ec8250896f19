/*
 * Keeps one list of failed control look-ups for the whole program, filled by NamedChild through
 * RecordMissedControl. Recording, reading and clearing take the same mutex.
 */
#include "ui/controllookup.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>

namespace zul {

namespace {

struct TMissed {
    std::mutex Lock;
    std::vector<std::string> Names;
};

TMissed &Missed()
{
    static TMissed missed;
    return missed;
}

} // namespace

void RecordMissedControl(const QObject *root, const QString &name)
{
    const std::string entry =
        (root ? root->objectName().toStdString() : std::string("(none)")) + "/" + name.toStdString();
    TMissed &m = Missed();
    std::lock_guard<std::mutex> lock(m.Lock);
    // A repeated entry leaves before the warning, so it is logged again only after a clear.
    if (std::find(m.Names.begin(), m.Names.end(), entry) != m.Names.end())
        return;
    m.Names.push_back(entry);
    qWarning("No control named \"%s\"", entry.c_str());
}

std::vector<std::string> MissedControlNames()
{
    TMissed &m = Missed();
    std::lock_guard<std::mutex> lock(m.Lock);
    // The returned copy is made before the lock is released.
    return m.Names;
}

void ClearMissedControlNames()
{
    TMissed &m = Missed();
    std::lock_guard<std::mutex> lock(m.Lock);
    m.Names.clear();
}

} // namespace zul
