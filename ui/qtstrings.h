// The text conversions between the core's UTF-8 std::string and Qt's
// QString, shared by the windows and dialogs.
#pragma once

#include <QString>
#include <string>

namespace zul {

inline QString Q(const std::string &s) { return QString::fromStdString(s); }
inline std::string S(const QString &s) { return s.toStdString(); }

} // namespace zul
