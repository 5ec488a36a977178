#pragma once
// The "Manual mode" page: the switch for manual control, the six output lines and
// the main output button. The runner drives the same controls while a sequence
// runs; it goes through showOutputLines and setOutputOn.

#include <QWidget>
#include <array>

#include "gui/app_context.h"

class QCheckBox;
class QColor;
class QGroupBox;
class QPushButton;

namespace psu {

class CaptionPanel;

class ManualPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int outputLineCount = 6;

    // ctx outlives the page.
    explicit ManualPage(AppContext& ctx, QWidget* parent = nullptr);

    // The boxes as the runner sees the lines; no box handler runs, so no bit is
    // flipped a second time.
    void showOutputLines(const std::array<bool, outputLineCount>& checked);
    // A change of the button runs onOutputButtonToggled, which sends the set-points.
    void setOutputOn(bool on);
    bool manualMode() const;
    // The Output button pressed into this state (its handler sends the set-points); nothing when it is so.
    void switchOutput(bool on);
    // The output panel's colour (invalid: the default).
    void setOutputColour(const QColor& colour);

    // Handlers.
    void onManualModeToggled();
    void onOutputLineClicked(int index);
    void onOutputButtonToggled();

private:
    AppContext& ctx_;
    QCheckBox* manualModeCheck_ = nullptr;
    QGroupBox* manualGroup_ = nullptr;
    QGroupBox* outputLinesGroup_ = nullptr;
    std::array<QCheckBox*, outputLineCount> outputLineChecks_{};
    CaptionPanel* outputPanel_ = nullptr;
    QPushButton* outputButton_ = nullptr;
};

}  // namespace psu
