// The "Statistic" page: its texts, the clear button and the vendor's link.

#include "gui/front_panel/statistics_page.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include "gui/widgets/display_palette.h"
#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/widgets/qt_text.h"

namespace psu {

namespace {

// Builds the statistics page at fixed positions and turns its clicks into signals. The constructor
// places the figures, the clear button and the link; later calls replace the figures with
// ready-made texts, so nothing is calculated or formatted here. Clicks on the figures and the
// button are only passed on, while the link is handled on the page itself. Clearing changes
// nothing on show until new texts are handed in.
const QColor voltTextColour(0, 0, 128);  // navy
const QColor currTextColour(64, 0, 0);

// The text size has to suit the rectangle: 21 pixels go into boxes 22 high, 13 into one 14 high.
// Right alignment keeps the unit in place when a figure gets longer. The parent owns the label.
ClickLabel* statisticText(QWidget* parent, const char* name, const QRect& geometry, const QString& text,
                          const QColor& colour, int pixels) {
    auto* label = named(new ClickLabel(text, parent), name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(fixedFont(pixels));
    QPalette pal = label->palette();
    // The designed dark colours, lightened where the window is dark.
    pal.setColor(QPalette::WindowText, readableOn(colour, pal.color(QPalette::Window)));
    label->setPalette(pal);
    return label;
}

}  // namespace

StatisticsPage::StatisticsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Tabstatistic"));

    // These starting texts stand until showTexts replaces them. Voltage is the left column at x
    // 16, current the right one at x 192, with rows 40 pixels apart.
    maxVoltageLabel_ = statisticText(this, "smaxv", {16, 24, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    meanVoltageLabel_ = statisticText(this, "smeav", {16, 64, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    minVoltageLabel_ = statisticText(this, "sminv", {16, 104, 130, 22}, QStringLiteral("0.0001V"), voltTextColour, 21);
    maxCurrentLabel_ = statisticText(this, "smaxa", {192, 24, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    meanCurrentLabel_ = statisticText(this, "smeaa", {192, 64, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    minCurrentLabel_ = statisticText(this, "smina", {192, 104, 130, 22}, QStringLiteral("0.0001A"), currTextColour, 21);
    pointCountLabel_ = statisticText(this, "spointsl", {16, 166, 130, 14}, QStringLiteral("0001"), voltTextColour, 13);
    setHint(maxVoltageLabel_, QStringLiteral("maximum"));
    setHint(meanVoltageLabel_, QStringLiteral("mean"));
    setHint(minVoltageLabel_, QStringLiteral("minimum"));
    setHint(maxCurrentLabel_, QStringLiteral("maximum"));
    setHint(meanCurrentLabel_, QStringLiteral("mean"));
    setHint(minCurrentLabel_, QStringLiteral("minimum"));
    setHint(pointCountLabel_, QStringLiteral("measured points"));

    // The ampersand makes the letter e the button's keyboard shortcut.
    clearStatisticsButton_ = named(new QPushButton(QStringLiteral("Cl&ear statistic"), this), "clearststb");
    clearStatisticsButton_->setGeometry(320, 157, 123, 25);

    // The caption shows the same constant that a click opens, so the two cannot drift apart.
    vendorLink_ =
        named(new ClickLabel(QStringLiteral("by Zarn Calvork Service       ") + QString::fromLatin1(webAddress), this),
              "zarnlab");
    vendorLink_->setCursor(Qt::PointingHandCursor);
    QPalette pal = vendorLink_->palette();
    pal.setColor(QPalette::WindowText, readableOn(QColor(64, 0, 128), pal.color(QPalette::Window)));
    vendorLink_->setPalette(pal);
    vendorLink_->move(16, 209);
    // The link has no fixed rectangle and takes its size from the text, so this must come after
    // the text is set.
    vendorLink_->adjustSize();

    // statisticClicked carries no argument, so its receiver cannot tell which of the seven figures
    // was clicked.
    for (ClickLabel* text : {maxVoltageLabel_, meanVoltageLabel_, minVoltageLabel_, maxCurrentLabel_, meanCurrentLabel_,
                             minCurrentLabel_, pointCountLabel_})
        connect(text, &ClickLabel::clicked, this, &StatisticsPage::statisticClicked);
    connect(clearStatisticsButton_, &QPushButton::clicked, this, &StatisticsPage::clearRequested);
    // The link does its work on this page, so it runs inside guarded(); the other clicks are
    // merely forwarded.
    connect(vendorLink_, &ClickLabel::clicked, this, [this] { guarded(this, [this] { onVendorLinkClicked(); }); });
}

// Only the two means are optional, and each is tested before it is read. The other five texts are
// overwritten on each call, so a mean that was kept can stand beside newer extremes and a newer
// point count.
void StatisticsPage::showTexts(const StatisticTexts& t) {
    if (t.meanVolt) meanVoltageLabel_->setText(qs(*t.meanVolt));
    maxVoltageLabel_->setText(qs(t.maxVolt));
    minVoltageLabel_->setText(qs(t.minVolt));
    if (t.meanCurr) meanCurrentLabel_->setText(qs(*t.meanCurr));
    maxCurrentLabel_->setText(qs(t.maxCurr));
    minCurrentLabel_->setText(qs(t.minCurr));
    pointCountLabel_->setText(qs(t.points));
}

void StatisticsPage::onVendorLinkClicked() {
    // Straight to the desktop's URL handler: no shell, no command line; a failure is ignored.
    (void)QDesktopServices::openUrl(QUrl(QString::fromLatin1(webAddress)));
}

}  // namespace psu
