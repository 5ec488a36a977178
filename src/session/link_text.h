#pragma once
// The device link speaks bytes; what the session tells the windows is QString.

#include <QString>
#include <string>

namespace psu {

// A text from the device link: UTF-8 when it is valid UTF-8 (the system's error
// texts), otherwise one character per byte (what the supply sends).
QString linkText(const std::string& bytes);

}  // namespace psu
