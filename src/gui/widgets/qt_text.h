#pragma once
// The link and the files speak std::string (UTF-8); the widgets QString.

#include <QString>
#include <string>

namespace psu {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace psu
