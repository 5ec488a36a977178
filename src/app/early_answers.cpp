#include "app/early_answers.h"

#include <QFileInfo>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "util/option_reader.h"

#ifndef ZARNPSU_VERSION
#error "ZARNPSU_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace psu {

namespace {

// Qt reads "-platform" and "-display" (also with "--") from the command line
// itself, with one value each.
bool isQtOption(const QString& arg, const char* name) {
    const QString n = QString::fromLatin1(name);
    return arg == QLatin1Char('-') + n || arg == QStringLiteral("--") + n;
}

bool isQtOptionWithValue(const QString& arg) { return isQtOption(arg, "platform") || isQtOption(arg, "display"); }

QString qtOptionValue(const QStringList& args, const char* name) {
    QString value;
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (isQtOption(args[i], name)) value = args[i + 1];
    return value;
}

// The parameters as the "/" options see them: Qt takes its own away first.
QStringList programParams(const QStringList& args) {
    QStringList params;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (isQtOptionWithValue(args[i]) && i + 1 < args.size()) {
            ++i;
            continue;
        }
        params << args[i];
    }
    return params;
}

QString describeVariable(const QProcessEnvironment& env, const char* name) {
    const QString n = QString::fromLatin1(name);
    const QString value = env.value(n);
    return value.isEmpty() ? n + QStringLiteral(" is not set") : n + QStringLiteral("=\"") + value + QLatin1Char('"');
}

QString displayVariables(const QProcessEnvironment& env) {
    return describeVariable(env, "DISPLAY") + QStringLiteral(", ") + describeVariable(env, "WAYLAND_DISPLAY");
}

// Wayland clients fall back to $XDG_RUNTIME_DIR/wayland-0 when WAYLAND_DISPLAY is unset.
bool waylandReachable(const QProcessEnvironment& env) {
    if (!env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) return true;
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/wayland-0"));
}

// Whether the window system Qt would choose has a display server to talk to.
// Only a plain "no" counts: anything this cannot judge is left to Qt.
bool displayConfigured(const QStringList& args, const QProcessEnvironment& env) {
    QString platform = qtOptionValue(args, "platform");
    if (platform.isEmpty()) platform = env.value(QStringLiteral("QT_QPA_PLATFORM"));
    const bool x11 = !env.value(QStringLiteral("DISPLAY")).isEmpty() || !qtOptionValue(args, "display").isEmpty();
    const bool wayland = waylandReachable(env);
    const QStringList candidates = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (candidates.isEmpty()) return x11 || wayland;
    for (const QString& candidate : candidates) {
        const QString name = candidate.section(QLatin1Char(':'), 0, 0);
        if (name == QStringLiteral("xcb")) {
            if (x11) return true;
        } else if (name.startsWith(QStringLiteral("wayland"))) {
            if (wayland) return true;
        } else {
            return true;  // offscreen, minimal, vnc, eglfs, linuxfb...: no display server needed
        }
    }
    return false;
}

EarlyAnswer answerWithoutDisplay(const QStringList& params, const QString& reason) {
    EarlyAnswer answer;
    answer.exitCode = exitNoDisplay;
    answer.standardError = QStringLiteral("zarnpsu: cannot open its windows: ") + reason +
                           QStringLiteral(
                               ".\nStart it in a desktop session, or set QT_QPA_PLATFORM=offscreen to run "
                               "it without a screen.\n");
    if (isHelpRequest(params)) {
        answer.exitCode = 2;
        answer.standardOutput = helpText() + QLatin1Char('\n');
    }
    return answer;
}

// Qt's message handler takes no context: the guard's parameters wait here.
struct GuardState {
    bool active = false;
    QStringList args;
    QtMessageHandler previous = nullptr;
};

GuardState& guardState() {
    static GuardState state;
    return state;
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    GuardState& state = guardState();
    if (type == QtFatalMsg && state.active) {
        // Qt's own warnings above name the cause; its fatal text ("Reinstalling the
        // application may fix this problem") would only mislead.
        const QString reason = QStringLiteral("the window system could not be started (") +
                               displayVariables(QProcessEnvironment::systemEnvironment()) + QLatin1Char(')');
        // Before Qt's abort: nothing has been built yet that would need an orderly end.
        std::_Exit(deliver(answerWithoutDisplay(programParams(state.args), reason)));
    }
    if (state.previous) {
        state.previous(type, context, message);
    } else {
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
    }
}

}  // namespace

QString versionText() { return QStringLiteral("zarnpsu " ZARNPSU_VERSION); }

QString gnuHelpText() {
    return QStringLiteral(
               "Usage: zarnpsu [OPTION]...\n"
               "Controls a programmable DC power supply over SCPI/TCP.\n\n") +
           helpText() +
           QStringLiteral(
               "\n /? - show this list in a message box\n\n"
               " --help - print this text and exit\n"
               " --version - print the program name and version and exit\n");
}

std::optional<EarlyAnswer> answerBeforeWindowSystem(const QStringList& args, const QProcessEnvironment& env) {
    for (const QString& arg : args) {
        if (arg == QStringLiteral("--help")) return EarlyAnswer{0, gnuHelpText(), {}};
        if (arg == QStringLiteral("--version")) return EarlyAnswer{0, versionText() + QLatin1Char('\n'), {}};
    }
    if (!displayConfigured(args, env))
        return answerWithoutDisplay(programParams(args),
                                    QStringLiteral("no display (") + displayVariables(env) + QLatin1Char(')'));
    return std::nullopt;
}

int deliver(const EarlyAnswer& answer) {
    if (!answer.standardOutput.isEmpty()) std::fputs(answer.standardOutput.toLocal8Bit().constData(), stdout);
    if (!answer.standardError.isEmpty()) std::fputs(answer.standardError.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return answer.exitCode;
}

DisplayFailureGuard::DisplayFailureGuard(const QStringList& args) {
    GuardState& state = guardState();
    state.args = args;
    state.active = true;
    state.previous = qInstallMessageHandler(onQtMessage);
}

DisplayFailureGuard::~DisplayFailureGuard() {
    GuardState& state = guardState();
    qInstallMessageHandler(state.previous);
    state = GuardState{};
}

}  // namespace psu
