#pragma once
// The readouts and set-points at the top of the front panel: voltage and current
// with their set-point edits and bars, power and resistance. The widgets lie on the
// window's client area at their design positions; this class owns them and their
// handlers.

#include <QObject>

#include <optional>

#include "sequence/sequence_runner.h"
#include "sequence/statistics.h"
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
    void showReading(const Reading& reading, const ReadoutKinds& kinds);
    // The device values' set-points in the edits and on the bars; a bar that
    // really moves runs its handler.
    void showSetpoints();
    // The supply's limits as the bars' maxima. Returns whether a bar's position
    // changed (clamped to its new maximum): its handler has sent the set-points.
    bool setLimits(double maxVoltage, double maxCurrent);
    // The runner's current step: set-points, edits, then the bars.
    void applyStep(const CurrentStep& step);
    // While the link is lost (text set): the readouts greyed as stale, back at the
    // last answered reading, and the red bar under them saying text ("Link lost
    // for ..."); nullopt: the live look again.
    void showLinkLost(const std::optional<QString>& text);
    // The reading of the last answered poll: what a lost link leaves on show.
    void rememberAnsweredReading(const Reading& reading, const ReadoutKinds& kinds);

    // Handlers.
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
    // Enter in a set-point edit: convert, limit, move the bar, send.
    void setpointEntered(QLineEdit* edit, QScrollBar* bar, double& setpoint, bool voltage);
    void sendComm(int code);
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
    std::optional<std::pair<Reading, ReadoutKinds>> lastAnswered_;
};

}  // namespace psu
