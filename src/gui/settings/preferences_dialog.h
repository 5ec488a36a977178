#pragma once
// Settings -> Preferences...: the [Run] and [Control] sections of ZarnPSU.ini
// without editing the file. It shows what the start reads from the file (and
// the problems the start would name), checks the fields as they are typed, and
// OK writes only the keys whose value changed, in one save that leaves every
// other line byte for byte. What the next start does with an interrupted run
// takes effect at the next start; the control endpoint's settings are handed
// on through controlSettingsChanged, so that the endpoint can take them at once.

#include <QDialog>
#include <QString>

#include <optional>

#include "files/control_settings.h"
#include "files/run_settings.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace psu {

class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    // configPath: ZarnPSU.ini. controlAppliedAtOnce: whether someone applies
    // controlSettingsChanged to the running endpoint (the dialog says when the
    // changes take effect).
    PreferencesDialog(const QString& configPath, bool controlAppliedAtOnce, QWidget* parent = nullptr);

    RunSettings runSettings() const;
    void setRunSettings(const RunSettings& settings);
    // nullopt while a field of the group is refused (invalidReason() says why).
    std::optional<ControlSettings> controlSettings() const;
    void setControlSettings(const ControlSettings& settings);
    // Why OK is disabled; empty while every field is fine.
    QString invalidReason() const;

    // Stores the changed keys and closes; on a write error a message box names
    // it and the dialog stays open.
    void accept() override;

    QRadioButton* resumeAskButton = nullptr;
    QRadioButton* resumeAutoButton = nullptr;
    QRadioButton* resumeNeverButton = nullptr;
    QSpinBox* resumeWithinBox = nullptr;
    QCheckBox* controlEnabledBox = nullptr;
    QLineEdit* socketEdit = nullptr;
    QPushButton* socketDefaultButton = nullptr;  // back to the default socket
    QLineEdit* listenEdit = nullptr;
    QLabel* listenCheckLabel = nullptr;  // the address's check, as it is typed; property "accepted"
    QCheckBox* allowWritesBox = nullptr;
    QLabel* readProblemsLabel = nullptr;  // what the start would say about the file
    QLabel* problemLabel = nullptr;       // why OK is disabled
    QDialogButtonBox* buttons = nullptr;

signals:
    // Keys were written (the file is saved).
    void stored(bool runChanged, bool controlChanged);
    // [Control] keys were written; the settings as the file now holds them.
    void controlSettingsChanged(const psu::ControlSettings& settings);

private:
    void check();
    void fitContents();
    void showWriteError(const QString& text);

    QString configPath_;
};

}  // namespace psu
