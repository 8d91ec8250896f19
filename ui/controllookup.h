// Controls reached by their object name. A name that finds nothing is a
// fault of the code that asked (a misspelt or renamed control): it is
// logged and remembered, so the program-driving tests can fail on it.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace zul {

// The first child of root with that object name and type; null when there
// is none, which is recorded as a missed name.
template <class T> T *NamedChild(const QObject *root, const QString &name);

// The same without recording: for look-ups that try several kinds of
// control under one name.
template <class T> T *FindNamedChild(const QObject *root, const QString &name)
{
    return root ? root->findChild<T *>(name) : nullptr;
}

// Records a name that found no control (and logs it once).
void RecordMissedControl(const QObject *root, const QString &name);
// The names recorded since the last clear, as "owner/name".
std::vector<std::string> MissedControlNames();
void ClearMissedControlNames();

template <class T> T *NamedChild(const QObject *root, const QString &name)
{
    T *child = FindNamedChild<T>(root, name);
    if (!child)
        RecordMissedControl(root, name);
    return child;
}

} // namespace zul
