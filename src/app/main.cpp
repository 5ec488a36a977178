// zarnpsu: control program for a programmable DC power supply over SCPI/TCP.

#include <QApplication>
#include <QProcessEnvironment>

#include "app/crash_farewell.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // From here on a crash, or an exit past the end sequence, still says farewell to the supply.
    psu::installCrashFarewell();
    psu::StartupSettings settings;
    settings.params = QCoreApplication::arguments().mid(1);
    // The folders are fixed before any window exists.
    settings.folders = psu::Folders::fromSystem();
    settings.hooks = psu::UnattendedHooks::fromEnvironment(QProcessEnvironment::systemEnvironment());
    return psu::runApplication(settings);
}
