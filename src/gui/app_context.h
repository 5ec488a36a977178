#pragma once
// What the windows share: the device values, the link state and the message port,
// created once by main() and handed down; plus the program-wide texts.

#include <QString>
#include <memory>

#include "link/link_state.h"
#include "gui/qt_message_port.h"
#include "util/device_values.h"

namespace psu {

struct AppContext {
    std::shared_ptr<DeviceValues> dev = std::make_shared<DeviceValues>();
    std::shared_ptr<LinkState> link = std::make_shared<LinkState>();
    std::shared_ptr<QtMessagePort> port = std::make_shared<QtMessagePort>();

    QString title;         // value of the "t" / "title" option; empty when absent
    QString dataFolder;    // ends with "/"
    QString configFolder;  // ends with "/"

    LinkContext linkContext() const { return {dev, link, port}; }
};

}  // namespace psu
