#pragma once
// The readouts and set-points at the top of the front panel: voltage and current
// with their set-point edits and bars, power and resistance. The widgets lie on the
// window's client area at their design positions; this class owns them and their
// handlers.

#include <QObject>

#include <optional>

#include "sequence/sequence_runner.h"
#include "sequence/sample.h"
#include "gui/app_context.h"

class QLabel;
class QLineEdit;
class QScrollBar;
class QWidget;

namespace psu {

class ClickLabel;
class SetpointScrollBar;

// One of the four readouts, at its design place on `parent`: fixed size, the
// readout font, its own background.
ClickLabel* makeReadout(QWidget* parent, const char* name, const QString& text, const char* background);

class ReadoutsPage : public QObject {
    Q_OBJECT

public:
    // Builds the controls on client. ctx outlives the page.
    ReadoutsPage(AppContext& ctx, QWidget* client);

    // The measured values in the four readouts, each fitted to its panel; a
    // reserved answer shows its marker, without a unit.
    void showReading(const Sample& sample);
    // The set-points in force in the edits.
    void showSetpoints();
    // The set-points in the edits and on the bars; a bar that really moves sends them.
    void placeBarsAtSetpoints();
    // The session's bars: maxima and positions (nothing is sent from here).
    void showBars(const SetpointBars& bars);
    // The same, whoever changed them: the edit of a bar that moves shows its new
    // set-point, and so does one whose value is not the set-point in force (a text
    // typed to more decimals stays, and so does one being typed in).
    void followSetpoints(const SetpointBars& bars);
    // The runner's current step in the edits (the session has set it).
    void showStep(const CurrentStep& step);
    // While the link is lost (text set): the readouts greyed as stale, back at the
    // last answered reading, and the red bar under them saying text ("Link lost
    // for ..."); nullopt: the live look again.
    void showLinkLost(const std::optional<QString>& text);
    // The reading of the last answered poll: what a lost link leaves on show.
    void rememberAnsweredReading(const Sample& sample);

    // Handlers.
    // A set-point as if typed into its edit and entered (the control endpoint's).
    void enterSetpoint(bool voltage, double value);
    void onVoltageBarChanged();
    void onCurrentBarChanged();
    // A key typed into the edit; returns the key to hand on (0: swallowed).
    char onVoltageEditKey(char key);
    char onCurrentEditKey(char key);

signals:
    // A readout was clicked: its chart series (MeasurementChart index) shows or hides.
    void seriesToggled(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Enter in a set-point edit: convert, then the session limits, moves the bar and sends.
    void setpointEntered(QLineEdit* edit, bool voltage);
    // The set-point in force, "%.2f", in its edit (a text typed without Enter goes).
    void showSetpointInForce(QLineEdit* edit);

    AppContext& ctx_;
    QWidget* client_;
    QWidget* voltagePanel_ = nullptr;
    ClickLabel* voltageReadout_ = nullptr;
    QLineEdit* voltageEdit_ = nullptr;
    SetpointScrollBar* voltageBar_ = nullptr;
    QWidget* currentPanel_ = nullptr;
    ClickLabel* currentReadout_ = nullptr;
    QLineEdit* currentEdit_ = nullptr;
    SetpointScrollBar* currentBar_ = nullptr;
    QWidget* powerPanel_ = nullptr;
    ClickLabel* powerReadout_ = nullptr;
    QWidget* resistancePanel_ = nullptr;
    ClickLabel* resistanceReadout_ = nullptr;
    QLabel* linkLostLabel_ = nullptr;  // "linklostlab", in the gap above the chart
    std::optional<Sample> lastAnswered_;
};

}  // namespace psu
