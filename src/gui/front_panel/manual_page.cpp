// The "Manual mode" page: its controls and their handlers.

#include "gui/front_panel/manual_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"

namespace psu {

ManualPage::ManualPage(AppContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("Tabmanual"));

    manualModeCheck_ = named(new QCheckBox(QStringLiteral("Ena&ble manual mode"), this), "enablemanual");
    manualModeCheck_->adjustSize();
    // Right edge as designed; the width is what the caption needs here.
    manualModeCheck_->move(444 - manualModeCheck_->width(), 24);

    manualGroup_ = named(new QGroupBox(QStringLiteral(" Manual Outputs control "), this), "manualcb");
    manualGroup_->setGeometry(8, 56, 440, 169);
    manualGroup_->setEnabled(false);

    outputLinesGroup_ = named(new QGroupBox(QStringLiteral(" &IO outputs "), manualGroup_), "outsgb");
    outputLinesGroup_->setGeometry(40, 20, 376, 57);
    auto* row = new QHBoxLayout(outputLinesGroup_);
    for (int k = 0; k < outputLineCount; ++k) {
        auto* box = new QCheckBox(QStringLiteral(" &%1").arg(k + 1), outputLinesGroup_);
        box->setObjectName(QStringLiteral("outsgbItem%1").arg(k + 1));
        row->addWidget(box);
        outputLineChecks_[static_cast<size_t>(k)] = box;
    }

    outputPanel_ = named(new CaptionPanel(QString(), manualGroup_), "outpan");
    outputPanel_->setGeometry(311, 88, 105, 39);
    outputButton_ = named(new QPushButton(QStringLiteral("&Output"), outputPanel_), "output");
    outputButton_->setCheckable(true);
    outputButton_->setGeometry(8, 8, 90, 23);

    // Every handler runs inside guarded(): an error ends the handler with the
    // general error report and never reaches the event loop.
    auto on = [this](auto&& fn) { return [this, fn] { guarded(this, fn); }; };
    connect(manualModeCheck_, &QCheckBox::toggled, this, on([this] { onManualModeToggled(); }));
    for (int k = 0; k < outputLineCount; ++k) {
        // clicked: the user's clicks only; the runner sets the boxes without it.
        connect(outputLineChecks_[static_cast<size_t>(k)], &QCheckBox::clicked, this,
                on([this, k] { onOutputLineClicked(k); }));
    }
    connect(outputButton_, &QPushButton::toggled, this, on([this] { onOutputButtonToggled(); }));
}

void ManualPage::showOutputLines(const std::array<bool, outputLineCount>& checked) {
    for (size_t k = 0; k < checked.size(); ++k) outputLineChecks_[k]->setChecked(checked[k]);
}

void ManualPage::setOutputOn(bool on) {
    // What the session holds: the toggle's handler would send it once more.
    const QSignalBlocker block(outputButton_);
    outputButton_->setChecked(on);
}

void ManualPage::setOutputColour(const QColor& colour) { outputPanel_->setColour(colour); }

void ManualPage::switchOutput(bool on) { outputButton_->setChecked(on); }

bool ManualPage::manualMode() const { return manualModeCheck_->isChecked(); }

void ManualPage::onManualModeToggled() {
    manualGroup_->setEnabled(manualModeCheck_->isChecked());
    // The telemetry's state tells it, whoever reads the state.
    ctx_.session->setManualMode(manualModeCheck_->isChecked());
    // The current lines go to the supply at once; unchecking changes nothing.
    if (manualModeCheck_->isChecked()) ctx_.session->sendUout();
}

void ManualPage::onOutputLineClicked(int index) {
    // The bit flips whatever the box shows.
    ctx_.link->toggleOutputLine(index);
    ctx_.session->sendUout();
}

void ManualPage::onOutputButtonToggled() { ctx_.session->setOutputOn(outputButton_->isChecked()); }

}  // namespace psu
