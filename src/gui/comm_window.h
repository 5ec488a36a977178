#pragma once
// The communication window: address and port of the supply, Connect and
// Disconnect, a command box, the traffic log and a small settings menu for the
// client thread. It receives WM_PSUCOMF, through which the client thread, the UDP
// listener and the front panel ask it to connect, disconnect, queue commands and
// log. Closing it only hides it; it lives until the program ends.

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

#include "gui/app_context.h"
#include "util/window_messages.h"
#include "udp_listener/udp_listener.h"

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace psu {

class Tpsucomf : public QMainWindow, public MessageReceiver {
    Q_OBJECT

public:
    // udpPort: where the UDP listener binds (0: a port the system chooses).
    explicit Tpsucomf(AppContext& ctx, uint16_t udpPort = defaultUdpPort, QWidget* parent = nullptr);
    ~Tpsucomf() override;

    // WM_PSUCOMF, by code.
    void handleMessage(int code, std::intptr_t lParam) override;

    // One time-stamped entry in the traffic log; the only way to write to it.
    void logLine(const QString& message);

    QString hostText() const;
    const TUDPls& udpListener() const { return udpLs; }

    // Controls, by their design names (objectName is the same).
    QLineEdit* hoste = nullptr;
    QLineEdit* porte = nullptr;
    QPushButton* connectb = nullptr;
    QPushButton* disconnectb = nullptr;
    QLabel* idn_lab = nullptr;
    QLabel* pud_lab = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* sendb = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QStatusBar* netstb = nullptr;

    QMenuBar* MainMenum = nullptr;
    QMenu* MenuItem1 = nullptr;  // "&File"
    QAction* clearlogmn = nullptr;
    QAction* MenuItem4 = nullptr;
    QAction* MenuItem2 = nullptr;
    QMenu* settingsmn = nullptr;
    QAction* logingmi = nullptr;
    QAction* measautomn = nullptr;
    QAction* MenuItem6 = nullptr;
    QAction* highlightum = nullptr;
    QAction* pulsingmi = nullptr;
    QAction* MenuItem3 = nullptr;
    QAction* MenuItem5 = nullptr;

    // Design values.
    static constexpr int clientWidth = 785;
    static constexpr int clientHeight = 422;
    static constexpr int minWidth = 521;
    static constexpr int minHeight = 300;
    static const QStringList& commandList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    void FormCreate();
    void FormDestroy();

    // Handlers.
    void connectbClick();
    void disconnectbClick();
    void sendbClick();
    bool ComboBox1KeyPress(QKeyEvent* key);
    void clearlogmnClick();
    void Memo1DblClick();
    void idn_labClick();
    void pud_labClick();
    void MenuItem2Click();
    void logingmiClick();
    void measautomnClick();
    void highlightumClick();
    void pulsingmiClick();
    void MenuItem3Click();
    void MenuItem5Click();

    // Outgoing commands: into the mailbox, and into the log at once.
    void sendSetpoints();
    void sendUout();
    void queueLogged(int code, const std::string& text);
    void queueCode(int code);
    void showIdentity(std::intptr_t which);

    AppContext& ctx_;
    TUDPls udpLs;
    uint16_t udpPortSetting_;
    // The identification texts as last shown, so each label changes only when its text does.
};

// "yymmdd-hhnnss " of now, then the message.
QString logEntry(const QString& message);
// A text from the device link: UTF-8 when it is valid UTF-8 (the system's error
// texts), otherwise one character per byte (what the supply sends).
QString linkText(const std::string& bytes);
// The typed command as bytes for the supply: one byte per character.
std::string commandBytes(const QString& text);

}  // namespace psu
