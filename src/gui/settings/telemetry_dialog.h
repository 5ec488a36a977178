#pragma once
// Settings -> Telemetry...: the [Telemetry] section of ZarnPSU.ini without
// editing the file. OK checks the fields as the start would (broker address,
// topic prefix, TLS with its CA file, the password file) and writes only the
// keys that changed; "Test connection" asks the broker with the fields as they
// stand, on a thread of its own, and shows its answer. The publisher reads the
// section at start: what is stored here takes effect at the next start.

#include <QDialog>
#include <QString>

#include <memory>

#include "telemetry/telemetry_settings.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace psu {

class BrokerProbe;

class TelemetryDialog : public QDialog {
    Q_OBJECT

public:
    // configPath: ZarnPSU.ini; deviceName names the default topic prefix
    // ("zarnpsu/<deviceName>"). Fields that cannot be read start empty, and the
    // reason is shown.
    TelemetryDialog(const QString& configPath, const QString& deviceName, QWidget* parent = nullptr);
    ~TelemetryDialog() override;

    TelemetryFields fields() const;
    void setFields(const TelemetryFields& fields);

    // Checks and stores; stays open with the reason when the fields are refused
    // or the file cannot be written.
    void accept() override;

    // How long "Test connection" waits for the broker's answer.
    void setTestTimeout(int ms) { testTimeoutMs_ = ms; }
    bool testRunning() const { return probe_ != nullptr; }

    QLineEdit* brokerEdit = nullptr;
    QLineEdit* topicEdit = nullptr;
    QSpinBox* intervalBox = nullptr;
    QCheckBox* tlsBox = nullptr;
    QLineEdit* caFileEdit = nullptr;
    QToolButton* caFileButton = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordFileEdit = nullptr;
    QToolButton* passwordFileButton = nullptr;
    QPushButton* testButton = nullptr;
    QLabel* testResultLabel = nullptr;  // the broker's answer; property "accepted" true or false
    QLabel* problemLabel = nullptr;     // why OK did not store
    QDialogButtonBox* buttons = nullptr;

signals:
    // The section was written.
    void stored();

private:
    void onTest();
    void onTestTimer();
    void onTlsToggled();
    void browse(QLineEdit* edit, const QString& caption);
    void showProblem(const QString& text);
    void showTestResult(const QString& text, bool accepted);

    QString configPath_;
    QString deviceName_;
    int testTimeoutMs_ = 5000;
    std::unique_ptr<BrokerProbe> probe_;
    QTimer* testTimer_ = nullptr;
};

}  // namespace psu
