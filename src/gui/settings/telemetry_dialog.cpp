/*
 * Lets the user edit the telemetry settings of one ini file and try them against the broker. The
 * constructor reads the file into the widgets, and fields() collects them again for both accept()
 * and onTest(). These two pass the fields through the same check, so a test and OK refuse the same
 * settings. accept() then writes the file, while onTest() starts a BrokerProbe, which a timer on
 * the window thread polls for its result. probe_ is set exactly while a test runs, and no second
 * one starts until it is gone.
 */
#include "gui/settings/telemetry_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "files/ini_file.h"
#include "gui/widgets/panel_widgets.h"
#include "telemetry/broker_probe.h"

namespace psu {

namespace {

// 3,600,000 ms, one hour.
constexpr int maximumIntervalMs = 3600 * 1000;

// A file field with its "..." button in one row.
QWidget* fileRow(QWidget* parent, QLineEdit* edit, QToolButton* button) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return row;
}

}  // namespace

TelemetryDialog::TelemetryDialog(const QString& configPath, const QString& deviceName, QWidget* parent)
    : QDialog(parent), configPath_(configPath), deviceName_(deviceName) {
    setObjectName(QStringLiteral("telemetrydlg"));
    setWindowTitle(QStringLiteral("Telemetry"));

    brokerEdit = named(new QLineEdit(this), "brokere");
    brokerEdit->setPlaceholderText(QStringLiteral("host or host:port (empty: telemetry off)"));
    topicEdit = named(new QLineEdit(this), "topice");
    // The placeholder is display only: with the field left empty, fields() returns an empty topic,
    // not this text.
    topicEdit->setPlaceholderText(QStringLiteral("zarnpsu/") + deviceName);
    intervalBox = named(new QSpinBox(this), "intervalse");
    // A stored interval outside the range is pulled to the nearer end when setFields() shows it,
    // and OK then stores the value shown.
    intervalBox->setRange(telemetryMinimumIntervalMs, maximumIntervalMs);
    intervalBox->setSingleStep(100);
    intervalBox->setSuffix(QStringLiteral(" ms"));
    tlsBox = named(new QCheckBox(QStringLiteral("Connect with T&LS"), this), "tlscb");
    caFileEdit = named(new QLineEdit(this), "cafilee");
    caFileEdit->setPlaceholderText(QStringLiteral("the certificate of the broker's authority"));
    caFileButton = named(new QToolButton(this), "cafileb");
    caFileButton->setText(QStringLiteral("..."));
    userEdit = named(new QLineEdit(this), "usere");
    userEdit->setPlaceholderText(QStringLiteral("empty: no login"));
    passwordFileEdit = named(new QLineEdit(this), "passwordfilee");
    passwordFileEdit->setPlaceholderText(QStringLiteral("a file whose first line is the password"));
    passwordFileButton = named(new QToolButton(this), "passwordfileb");
    passwordFileButton->setText(QStringLiteral("..."));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Broker:"), brokerEdit);
    form->addRow(QStringLiteral("&Topic prefix:"), topicEdit);
    form->addRow(QStringLiteral("&Interval:"), intervalBox);
    form->addRow(QString(), tlsBox);
    form->addRow(QStringLiteral("&CA file:"), fileRow(this, caFileEdit, caFileButton));
    form->addRow(QStringLiteral("&User:"), userEdit);
    form->addRow(QStringLiteral("Pass&word file:"), fileRow(this, passwordFileEdit, passwordFileButton));
    // The password itself is never asked for, shown or stored in ZarnPSU.ini.
    form->addRow(QString(), plainLabel(QStringLiteral("The password file must be yours and closed to everybody else "
                                                      "(chmod 600)."),
                                       this, "passwordhintlab"));

    testButton = named(new QPushButton(QStringLiteral("Test co&nnection"), this), "testb");
    testResultLabel = plainLabel(QString(), this, "testresultlab");
    testResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testButton, 0, Qt::AlignTop);
    testRow->addWidget(testResultLabel, 1);

    problemLabel = plainLabel(QString(), this, "problemlab");
    problemLabel->hide();
    auto* note = plainLabel(QStringLiteral("Changes take effect at the next start of the program."), this, "notelab");

    buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &TelemetryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TelemetryDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(testRow);
    layout->addWidget(problemLabel);
    layout->addWidget(note);
    layout->addWidget(buttons);
    setMinimumWidth(460);

    testTimer_ = new QTimer(this);
    // Polls 20 times a second, so an answer shows within about 50 ms of its arrival. The timer
    // does not run until onTest() starts it.
    testTimer_->setInterval(50);
    connect(testTimer_, &QTimer::timeout, this, &TelemetryDialog::onTestTimer);
    connect(testButton, &QPushButton::clicked, this, &TelemetryDialog::onTest);
    connect(tlsBox, &QCheckBox::toggled, this, &TelemetryDialog::onTlsToggled);
    connect(caFileButton, &QToolButton::clicked, this,
            [this] { browse(caFileEdit, QStringLiteral("Certificate authority file")); });
    connect(passwordFileButton, &QToolButton::clicked, this,
            [this] { browse(passwordFileEdit, QStringLiteral("Password file")); });

    // Reading can fail on the file itself. The catch branch still calls setFields(), with default
    // fields, so the widgets and the CA row are in a defined state before the reason appears.
    try {
        setFields(readTelemetryFields(IniFile(configPath_)));
    } catch (const FileError& e) {
        setFields({});
        showProblem(e.message());
    }
}

// A test still waiting on the network finishes on its own thread.
TelemetryDialog::~TelemetryDialog() = default;

// Only collects and trims; nothing is checked here, so the result may hold settings that accept()
// and onTest() refuse.
TelemetryFields TelemetryDialog::fields() const {
    TelemetryFields f;
    f.broker = brokerEdit->text().trimmed();
    f.topic = topicEdit->text().trimmed();
    f.intervalMs = intervalBox->value();
    f.tls = tlsBox->isChecked();
    f.caFile = caFileEdit->text().trimmed();
    f.user = userEdit->text().trimmed();
    f.passwordFile = passwordFileEdit->text().trimmed();
    return f;
}

void TelemetryDialog::setFields(const TelemetryFields& f) {
    brokerEdit->setText(f.broker);
    topicEdit->setText(f.topic);
    intervalBox->setValue(f.intervalMs);
    tlsBox->setChecked(f.tls);
    caFileEdit->setText(f.caFile);
    userEdit->setText(f.user);
    passwordFileEdit->setText(f.passwordFile);
    // Called directly because setChecked() signals only a change: a new dialog with TLS off would
    // otherwise leave the CA row enabled.
    onTlsToggled();
}

// Checks, writes, signals and closes in that order; a failure at either of the first two steps
// returns early with the reason shown and the dialog open.
void TelemetryDialog::accept() {
    const TelemetryFields f = fields();
    // An empty broker turns telemetry off: nothing else needs to hold then.
    if (!f.broker.isEmpty()) {
        // Goes through the ini form of the fields, as the test does. A missing settings value
        // means refused, and problem then holds the reason.
        const TelemetryStart start = checkTelemetrySettings(telemetryIni(f), deviceName_);
        if (!start.settings) {
            showProblem(QStringLiteral("Not stored: ") + start.problem);
            return;
        }
    }
    try {
        writeTelemetryFields(configPath_, f);
    } catch (const FileError& e) {
        showProblem(QStringLiteral("Not stored: ") + e.message());
        return;
    }
    // Sent once the write has returned without an error, while the dialog is still open.
    emit stored();
    QDialog::accept();
}

void TelemetryDialog::onTest() {
    // A second probe assigned here would destroy the running one. The button is disabled during a
    // test, but this guard also holds for a call that does not come from the button.
    if (probe_) return;
    const TelemetryFields f = fields();
    // OK accepts an empty broker as telemetry off, but a test has nobody to ask, so it is turned
    // down here before the check.
    if (f.broker.isEmpty()) {
        showTestResult(QStringLiteral("Enter the broker's address first."), false);
        return;
    }
    TelemetryStart start = checkTelemetrySettings(telemetryIni(f), deviceName_);
    if (!start.settings) {
        showTestResult(start.problem, false);
        return;
    }
    // Built from the checked settings instead of the typed text, so the message names the host and
    // port that are really asked.
    const QString broker =
        QString::fromStdString(start.settings->host) + QLatin1Char(':') + QString::number(start.settings->port);
    // The password is moved into the probe; start must not be used for it afterwards.
    probe_ = std::make_unique<BrokerProbe>(*start.settings, std::move(start.password),
                                           std::chrono::milliseconds(testTimeoutMs_));
    testButton->setEnabled(false);
    // An invalid QVariant removes the property, so the verdict of an earlier test does not stand
    // beside the text of the running one.
    testResultLabel->setProperty("accepted", QVariant());
    testResultLabel->setText(QStringLiteral("Asking %1...").arg(broker));
    testTimer_->start();
}

void TelemetryDialog::onTestTimer() {
    if (!probe_) {
        testTimer_->stop();
        return;
    }
    const std::optional<BrokerProbeResult> result = probe_->result();
    // No answer yet: the timer keeps running and the next tick asks again.
    if (!result) return;
    testTimer_->stop();
    // The result is a local copy and outlives the probe. Resetting first means testRunning() is
    // already false when the answer appears, and the button can start the next test.
    probe_.reset();
    testButton->setEnabled(true);
    showTestResult(result->text, result->accepted);
}

// Only switches the widgets; the path stays in the field. With TLS off, fields() still returns it,
// so it is stored and is there again when TLS is switched back on.
void TelemetryDialog::onTlsToggled() {
    const bool on = tlsBox->isChecked();
    caFileEdit->setEnabled(on);
    caFileButton->setEnabled(on);
}

void TelemetryDialog::browse(QLineEdit* edit, const QString& caption) {
    const QString chosen = QFileDialog::getOpenFileName(this, caption, edit->text());
    // Cancelling the file dialog returns an empty string, which must not wipe the path already
    // entered.
    if (!chosen.isEmpty()) edit->setText(chosen);
}

// An empty text hides the label, so it takes no room in the layout.
void TelemetryDialog::showProblem(const QString& text) {
    problemLabel->setText(text);
    problemLabel->setVisible(!text.isEmpty());
}

// Serves refusals found before anything is sent as well as the probe's answer, so accepted false
// covers both; the text tells them apart.
void TelemetryDialog::showTestResult(const QString& text, bool accepted) {
    testResultLabel->setProperty("accepted", accepted);
    testResultLabel->setText(text);
}

}  // namespace psu
