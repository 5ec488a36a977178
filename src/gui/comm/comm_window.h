#pragma once
// The communication window: address and port of the supply, Connect and
// Disconnect, a command box, the traffic log and a small settings menu for the
// client thread. It receives WM_PSUCOMF, through which the link's reports, the UDP
// listener and the front panel ask it to connect, disconnect, queue commands and
// log. Closing it only hides it; it lives until the program ends.

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

#include "gui/app_context.h"
#include "link/command_queue.h"
#include "link/reconnect_policy.h"
#include "link/resume_check.h"
#include "gui/window_messages.h"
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
class QTimer;

namespace psu {

class CommWindow : public QMainWindow, public MessageReceiver {
    Q_OBJECT

public:
    // udpPort: where the UDP listener binds (0: a port the system chooses).
    explicit CommWindow(AppContext& ctx, uint16_t udpPort = defaultUdpPort, QWidget* parent = nullptr);
    ~CommWindow() override;

    // WM_PSUCOMF, by code.
    void handleMessage(int code, std::intptr_t lParam) override;

    // One time-stamped entry in the traffic log; the only way to write to it.
    void logLine(const QString& message);

    QString hostText() const;
    // "host:port" as the address and port fields give them: where Connect would dial.
    QString fieldsAddressText() const;
    // "Reconnect automatically" as read at start: the check mark and the link's
    // setting, without writing the configuration file.
    void setReconnect(bool on);
    const ReconnectPolicy& reconnectPolicy() const { return policy_; }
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
    // Connects to a run's supply to resume the run: the fields show its address,
    // and the handshake goes on, without a reset, only with the supply of that identity.
    void resumeConnection(const QString& host, int port, const std::string& identity);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void initialize();
    void shutDown();

    // Handlers.
    void onConnect();
    void connectWith(HandshakeKind kind);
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

    // The link's own reports, from the current client thread only.
    void onLinkLost(std::intptr_t thread, bool threadEnding);
    void onLinkRestored(std::intptr_t thread);
    // A resume's findings, from the current client thread only: another supply
    // stops the run and the tries; the run's supply's settings go into the events.
    void onSupplyRefused(const comm::ThreadText& report);
    void onSupplyMismatch(const comm::ThreadText& report);
    void onSettingsReadBack(const comm::ThreadText& report);
    // Every 100 ms while a reconnect is pending, otherwise every second: a
    // reconnect that is due, and the health line.
    void onLinkTimer();
    void paceLinkTimer();
    void startReconnectAttempt();
    void recordLinkEvent(const QString& text);

    // Outgoing commands: into the queue, and into the log at once.
    void sendSetpoints();
    // A set-point command the session queued: logged, replacing the entry of one still waiting.
    void logSetpointCommand(const QString& command, QueueOutcome outcome);
    void sendUout();
    void queueLogged(int code, const std::string& text);
    void logQueued(int code, const std::string& text, QueueOutcome outcome);
    void queueCode(int code);
    // Takes the entry of the set-point command that waited out of the log, if
    // the command was replaced before it went out and the entry is still there.
    void settleWaitingSetpointEntry(QueueOutcome outcome);
    void showIdentity(std::intptr_t which);

    AppContext& ctx_;
    UdpListener listener_;
    uint16_t udpPortSetting_;
    ReconnectPolicy policy_;
    QTimer* linkTimer_ = nullptr;
    // Where the lost connection went: the tries use it, whatever the fields say by then.
    std::string reconnectHost_;
    std::string reconnectPort_;
    uint64_t answersAtRate_ = 0;  // poll answers counted at rateTick_
    int64_t rateTick_ = 0;
    double pollsPerSecond_ = 0.0;
};

// "yymmdd-hhnnss " of now, then the message.
QString logEntry(const QString& message);
// A text from the device link: UTF-8 when it is valid UTF-8 (the system's error
// texts), otherwise one character per byte (what the supply sends).
QString linkText(const std::string& bytes);
// The typed command as bytes for the supply: one byte per character.
std::string commandBytes(const QString& text);

}  // namespace psu
