// zarnpsu: control program for a programmable DC power supply over SCPI/TCP.

#include <QApplication>
#include <QProcessEnvironment>
#include <optional>

#include "app/early_answers.h"
#include "app/crash_farewell.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    // --help, --version and a start without a display need no window system.
    if (const auto answer = psu::answerBeforeWindowSystem(args, QProcessEnvironment::systemEnvironment()))
        return psu::deliver(*answer);
    std::optional<psu::DisplayFailureGuard> displayFailure(std::in_place, args);
    QApplication app(argc, argv);
    displayFailure.reset();

    // From here on a crash, or an exit past the end sequence, still says farewell to the supply.
    psu::installCrashFarewell();
    psu::StartupSettings settings;
    settings.params = QCoreApplication::arguments().mid(1);
    // The folders are fixed before any window exists.
    settings.folders = psu::Folders::fromSystem();
    settings.hooks = psu::UnattendedHooks::fromEnvironment(QProcessEnvironment::systemEnvironment());
    return psu::runApplication(settings);
}
