#pragma once
// The UDP sender mode: a few datagrams for the program's UDP listener.

#include "sim_options.h"

#include <string>

namespace psusim {

// Sends the datagrams; on failure false with the reason in error.
bool sendDatagrams(const UdpSendOptions& options, std::string& error);

}  // namespace psusim
