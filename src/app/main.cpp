// zarnpsu: control program for a programmable DC power supply over SCPI/TCP.

#include <QApplication>
#include <QProcessEnvironment>

#include "app/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    psu::StartupSettings settings;
    settings.params = QCoreApplication::arguments().mid(1);
    // The folders are fixed before any window exists.
    settings.folders = psu::Folders::fromSystem();
    settings.hooks = psu::UnattendedHooks::fromEnvironment(QProcessEnvironment::systemEnvironment());
    return psu::runApplication(settings);
}
