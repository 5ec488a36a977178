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

    // The address and port fields take these texts as typed, Connect dials them;
    // an empty text leaves its field as it is (as an empty option changes nothing).
    void setAddressFields(const QString& host, const QString& port);
    // The check mark of "Control endpoint" (the endpoint's host says whether it runs).
    void showControlEndpointOn(bool on);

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
    // An item of menu with its design name; choosing it runs handler, guarded.
    QAction* addMenuItem(QMenu* menu, const QString& caption, const char* name, void (CommWindow::*handler)());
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
    // The controls that live on after the build; their objectName is the design name.
    QLineEdit* hostEdit_ = nullptr;            // hoste
    QLineEdit* portEdit_ = nullptr;            // porte
    QPushButton* connectButton_ = nullptr;     // connectb
    QPushButton* disconnectButton_ = nullptr;  // disconnectb
    QLabel* identityLabel_ = nullptr;          // idn_lab
    QLabel* userDataLabel_ = nullptr;          // pud_lab
    QComboBox* commandBox_ = nullptr;          // ComboBox1
    // Offers the list's commands that begin with the typed text, in a popup.
    QCompleter* commandCompleter_ = nullptr;     // commandcompleter
    QPushButton* sendButton_ = nullptr;          // sendb
    QPlainTextEdit* logView_ = nullptr;          // Memo1
    QStatusBar* commStatusBar_ = nullptr;        // netstb
    QLabel* healthLabel_ = nullptr;              // healthlab: the link's health while connected
    QAction* detailedLoggingAction_ = nullptr;   // logingmi
    QAction* measureAutomaticAction_ = nullptr;  // measautomn
    QAction* pulsesAction_ = nullptr;            // pulsingmi
    QAction* reconnectAction_ = nullptr;         // reconnectmi: "Reconnect automatically"
    QAction* controlEndpointAction_ = nullptr;   // controlmi: scripts share the connection
};

// "yymmdd-hhnnss " of now, then the message.
QString logEntry(const QString& message);
// The typed command as bytes for the supply: one byte per character.
std::string commandBytes(const QString& text);

}  // namespace psu
