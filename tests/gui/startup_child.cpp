// The program's start-up as main() runs it, with one addition for the tests of
// its end: once the windows stand, it connects through the Settings menu.

#include <QApplication>
#include <QDir>

#include "app/startup.h"
#include "gui/front_panel/front_panel_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    psu::StartupSettings settings;
    settings.params = QCoreApplication::arguments().mid(1);
    const QString home = QDir::homePath();
    settings.folders = {home + QStringLiteral("/data/"), home + QStringLiteral("/config/")};
    settings.udpPort = 0;
    settings.afterStart = [](psu::Program& program) { program.frontPanel->toggleConnection(); };
    return psu::runApplication(settings);
}
