#pragma once
// The communication window: address and port of the supply, Connect and
// Disconnect, a command box, the traffic log and a small settings menu for the
// client thread. A view of the supply session, which owns the connection: the
// buttons and menu items call its commands, and the log, the identity labels and
// the health line show what its signals say. The UDP listener's reports come to
// it from the listener's thread. Closing it only hides it; it lives until the
// program ends.

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

#include "gui/app_context.h"
#include "link/command_queue.h"
#include "link/link_reports.h"
#include "session/link_text.h"
#include "udp_listener/udp_listener.h"

class QAction;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace psu {

class CommWindow : public QMainWindow {
    Q_OBJECT

public:
    // udpPort: where the UDP listener binds (0: a port the system chooses).
    explicit CommWindow(AppContext& ctx, uint16_t udpPort = defaultUdpPort, QWidget* parent = nullptr);
    ~CommWindow() override;

    // One time-stamped entry in the traffic log; the only way to write to it.
    void logLine(const QString& message);

    // "Reconnect automatically" as read at start: the check mark and the session's
    // setting, without writing the configuration file.
    void setReconnect(bool on);
    // The front panel's Connect: only the check mark of "Detailed Logging" goes
    // off (a new client thread starts with it off anyway); nothing is queued.
    void showDetailedLoggingOff();
    const UdpListener& udpListener() const { return listener_; }

    // Controls, by their design names (objectName is the same).
    QLabel* hostLabel = nullptr;  // "&Address:", the buddy of hostEdit
    QLabel* portLabel = nullptr;  // "&Port:", the buddy of portEdit
    QLineEdit* hostEdit = nullptr;
    QLineEdit* portEdit = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* disconnectButton = nullptr;
    QLabel* identityLabel = nullptr;
    QLabel* userDataLabel = nullptr;
    QComboBox* commandBox = nullptr;
    // Offers the list's commands that begin with the typed text, in a popup.
    QCompleter* commandCompleter = nullptr;
    QPushButton* sendButton = nullptr;
    QPlainTextEdit* logView = nullptr;
    QStatusBar* commStatusBar = nullptr;
    QLabel* healthLabel = nullptr;  // the link's health while connected

    QMenuBar* commMenu = nullptr;
    QMenu* commFileMenu = nullptr;  // "&File"
    QAction* clearLogAction = nullptr;
    QAction* fileSeparator = nullptr;
    QAction* closeAction = nullptr;
    QMenu* commSettingsMenu = nullptr;
    QAction* detailedLoggingAction = nullptr;
    QAction* measureAutomaticAction = nullptr;
    QAction* settingsSeparator = nullptr;
    QAction* highlightUnitAction = nullptr;
    QAction* pulsesAction = nullptr;
    QAction* generatePulsesAction = nullptr;
    QAction* getInterfacesAction = nullptr;
    QAction* reconnectAction = nullptr;        // "Reconnect automatically"
    QAction* controlEndpointAction = nullptr;  // "Control endpoint": scripts share the connection
    QAction* telemetryAction = nullptr;        // "Telemetry...": the settings dialog
    QAction* preferencesAction = nullptr;      // "Preferences...": resuming a run, the control endpoint

    // Design values.
    static constexpr int clientWidth = 785;
    static constexpr int clientHeight = 422;
    static constexpr int minWidth = 521;
    static constexpr int minHeight = 300;
    static const QStringList& commandList();

signals:
    // A report of the UDP listener has been logged; text: its log entry.
    void udpReportShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void initialize();
    void shutDown();

    // Handlers.
    void onConnect();
    void onDisconnect();
    void onSend();
    // Return or the keypad's Enter in the command box: the highlighted item of
    // the popup, if any, replaces the text; then the Send button's click, also
    // while the button is disabled.
    void onCommandBoxEnter();
    void offerCompletions(const QString& typed);
    void onCompletionAccepted(const QString& item);
    void onClearLog();
    void onLogDoubleClicked();
    void onIdentityLabelClicked();
    void onUserDataLabelClicked();
    void onCloseWindow();
    // The session's health line, with the count of script clients while the endpoint runs.
    void showHealth(const QString& text);
    void onDetailedLogging();
    void onMeasureAutomatic();
    void onHighlightUnit();
    void onPulses();
    void onGeneratePulses();
    void onGetInterfaces();
    void onReconnectToggled();
    void onControlEndpointToggled();
    void onTelemetrySettings();
    void onPreferences();

    // What the session says.
    // A connection started or ended: the buttons follow.
    void showConnection(bool connected);
    // A command went into the link's queue: "SEND> " and its text, or the refusal.
    void logQueued(int code, const QString& text, QueueOutcome outcome);
    // A set-point command the session queued: logged, replacing the entry of one still waiting.
    void logSetpointCommand(const QString& command, QueueOutcome outcome);
    // Takes the entry of the set-point command that waited out of the log, if
    // the command was replaced before it went out and the entry is still there.
    void settleWaitingSetpointEntry(QueueOutcome outcome);
    void showIdentity(IdentityField field);
    // On the window thread: the listener's text slot holds the report.
    void onUdpReport(uint32_t number);

    AppContext& ctx_;
    UdpListener listener_;
    uint16_t udpPortSetting_;
};

// "yymmdd-hhnnss " of now, then the message.
QString logEntry(const QString& message);
// The typed command as bytes for the supply: one byte per character.
std::string commandBytes(const QString& text);

}  // namespace psu
