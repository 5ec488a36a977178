// The readouts and set-points: their controls, set-point entry and the readout clicks.

#include "gui/front_panel/readouts_page.h"

#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>

#include "gui/widgets/error_report.h"
#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/widgets/qt_text.h"
#include "util/duration.h"
#include "util/number_text.h"

namespace psu {

namespace {

QString setpointText(double value) { return qs(formatFixed(value, 0, 2)); }

// A panel coloured by a style sheet that reaches the panel alone, so the edit and
// the scroll bar on it keep the ordinary look.
QFrame* colouredPanel(QWidget* parent, const char* name, const char* colour, const QRect& geometry) {
    auto* panel = named(new QFrame(parent), name);
    panel->setGeometry(geometry);
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; }")
                             .arg(QString::fromLatin1(name), QString::fromLatin1(colour)));
    return panel;
}

}  // namespace

ClickLabel* makeReadout(QWidget* parent, const char* name, const QString& text, const char* background) {
    auto* label = named(new ClickLabel(text, parent), name);
    label->setGeometry(1, 7, 208, 44);
    // A fixed size tells Qt that a new text cannot move anything: otherwise every
    // reading asks the panel for a new layout, one posted event per readout.
    label->setFixedSize(label->size());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(fixedFont(43));
    label->setStyleSheet(
        QStringLiteral("color: rgb(128, 0, 255); background-color: %1;").arg(QString::fromLatin1(background)));
    label->paintOwnBackground();
    return label;
}

ReadoutsPage::ReadoutsPage(AppContext& ctx, QWidget* client) : QObject(client), ctx_(ctx), client_(client) {
    setObjectName(QStringLiteral("readouts"));
    voltagePanel_ = colouredPanel(client, "panelv", "black", {18, 15, 216, 82});
    voltageReadout_ = makeReadout(voltagePanel_, "statv", QStringLiteral("0.0001V"), "black");
    voltageEdit_ = named(new QLineEdit(QStringLiteral("0.0"), voltagePanel_), "volted");
    voltageEdit_->setGeometry(7, 53, 80, 23);
    voltageBar_ = named(new SetpointScrollBar(voltagePanel_), "voltsb");
    voltageBar_->setGeometry(95, 55, 113, 16);

    currentPanel_ = colouredPanel(client, "panela", "black", {255, 15, 216, 82});
    currentReadout_ = makeReadout(currentPanel_, "stata", QStringLiteral("0.0001A"), "black");
    currentEdit_ = named(new QLineEdit(QStringLiteral("0.0"), currentPanel_), "amped");
    currentEdit_->setGeometry(7, 53, 80, 23);
    currentBar_ = named(new SetpointScrollBar(currentPanel_), "ampssb");
    currentBar_->setGeometry(95, 55, 113, 16);

    for (QScrollBar* bar : {voltageBar_, currentBar_}) {
        bar->setRange(0, 900);
        bar->setSingleStep(1);
    }

    powerPanel_ = colouredPanel(client, "panelp", "silver", {17, 107, 216, 50});
    powerReadout_ = makeReadout(powerPanel_, "statp", QStringLiteral("0.0001W"), "silver");
    setHint(powerReadout_, QStringLiteral("calculated power"));
    resistancePanel_ = colouredPanel(client, "panelr", "silver", {255, 107, 216, 50});
    resistanceReadout_ = makeReadout(resistancePanel_, "statr", QStringLiteral("0.0001\u03A9"), "silver");
    // In the gap between the small readouts and the chart; shown only while the link is lost.
    linkLostLabel_ = named(new QLabel(client), "linklostlab");
    linkLostLabel_->setTextFormat(Qt::PlainText);
    linkLostLabel_->setAlignment(Qt::AlignCenter);
    linkLostLabel_->setGeometry(17, 160, 454, 22);
    linkLostLabel_->setStyleSheet(QStringLiteral("background-color: rgb(200, 0, 0); color: white; font-weight: bold;"));
    linkLostLabel_->hide();

    // Every handler runs inside guarded(): an error ends the handler with the
    // general error report and never reaches the event loop.
    auto on = [this](auto&& fn) { return [this, fn] { guarded(client_, fn); }; };
    connect(voltageBar_, &QScrollBar::valueChanged, this, on([this] { onVoltageBarChanged(); }));
    connect(currentBar_, &QScrollBar::valueChanged, this, on([this] { onCurrentBarChanged(); }));
    voltageEdit_->installEventFilter(this);
    currentEdit_->installEventFilter(this);
    blockAltTyping(voltageEdit_);
    blockAltTyping(currentEdit_);
    const std::pair<ClickLabel*, int> series[] = {{voltageReadout_, MeasurementChart::voltageIndex},
                                                  {currentReadout_, MeasurementChart::currentIndex},
                                                  {powerReadout_, MeasurementChart::powerIndex},
                                                  {resistanceReadout_, MeasurementChart::resistanceIndex}};
    for (const auto& [label, index] : series)
        connect(label, &ClickLabel::clicked, this, [this, index = index] { emit seriesToggled(index); });
}

void ReadoutsPage::showReading(const Sample& sample) {
    const Reading& r = sample.reading;
    const ReadoutKinds& k = sample.kinds;
    const auto text = [](double value, ReadingKind kind, QChar unit) {
        return kind == ReadingKind::value ? qs(formatReading(value)) + unit : qs(readingMarker(kind));
    };
    voltageReadout_->setTextFitted(text(r.volt, k.volt, QLatin1Char('V')));
    currentReadout_->setTextFitted(text(r.curr, k.curr, QLatin1Char('A')));
    powerReadout_->setTextFitted(text(r.power, k.power, QLatin1Char('W')));
    resistanceReadout_->setTextFitted(text(r.resistance, k.resistance, QChar(0x03A9)));
}

void ReadoutsPage::showSetpoints() {
    // An edit whose text stays keeps its cursor.
    for (auto [edit, value] : {std::pair{voltageEdit_, ctx_.dev->voltageSetpoint.load()},
                               std::pair{currentEdit_, ctx_.dev->currentSetpoint.load()}})
        if (const QString text = setpointText(value); edit->text() != text) edit->setText(text);
}

void ReadoutsPage::placeBarsAtSetpoints() {
    showSetpoints();
    // A bar that really moves sends the set-points, as a move by hand does.
    ctx_.session->moveVoltageBar(barPosition(ctx_.dev->voltageSetpoint));
    ctx_.session->moveCurrentBar(barPosition(ctx_.dev->currentSetpoint));
    showBars(ctx_.session->setpointBars());
    showSetpoints();
}

void ReadoutsPage::followSetpoints(const SetpointBars& bars) {
    const struct {
        QLineEdit* edit;
        QScrollBar* bar;
        int position;
        double setpoint;
    } sides[] = {{voltageEdit_, voltageBar_, bars.voltage, ctx_.dev->voltageSetpoint},
                 {currentEdit_, currentBar_, bars.current, ctx_.dev->currentSetpoint}};
    for (const auto& side : sides) {
        // A bar that moves replaced its set-point with its position: its edit says
        // so. Otherwise an edit shows a set-point changed elsewhere, unless it is
        // being typed in (leaving it shows the set-point in force anyway).
        const bool moves = side.bar->value() != side.position;
        const bool differs = parseFloat(side.edit->text().toStdString()) != side.setpoint;
        if (moves || (differs && !side.edit->hasFocus())) side.edit->setText(setpointText(side.setpoint));
    }
    showBars(bars);
}

void ReadoutsPage::showBars(const SetpointBars& bars) {
    // What the session holds: no handler runs, nothing is sent twice.
    const QSignalBlocker voltageBlock(voltageBar_);
    const QSignalBlocker currentBlock(currentBar_);
    voltageBar_->setMaximum(bars.voltageMaximum);
    currentBar_->setMaximum(bars.currentMaximum);
    voltageBar_->setValue(bars.voltage);
    currentBar_->setValue(bars.current);
}

void ReadoutsPage::showStep(const CurrentStep& step) {
    // Evaluated ten times a second: an edit whose text stays keeps its cursor and costs no layout.
    for (auto [edit, text] : {std::pair{voltageEdit_, qs(step.voltText)}, std::pair{currentEdit_, qs(step.currText)}})
        if (edit->text() != text) edit->setText(text);
    // A bar that moved replaced the set-point with its position.
    showSetpoints();
}

void ReadoutsPage::onVoltageBarChanged() {
    ctx_.session->moveVoltageBar(voltageBar_->value());
    voltageEdit_->setText(setpointText(ctx_.dev->voltageSetpoint));
}

void ReadoutsPage::onCurrentBarChanged() {
    ctx_.session->moveCurrentBar(currentBar_->value());
    currentEdit_->setText(setpointText(ctx_.dev->currentSetpoint));
}

char ReadoutsPage::onVoltageEditKey(char key) {
    if (key == enterKey) setpointEntered(voltageEdit_, true);
    return numericKeyFilter(key);
}

char ReadoutsPage::onCurrentEditKey(char key) {
    if (key == enterKey) setpointEntered(currentEdit_, false);
    return numericKeyFilter(key);
}

void ReadoutsPage::enterSetpoint(bool voltage, double value) {
    QLineEdit* edit = voltage ? voltageEdit_ : currentEdit_;
    edit->setText(QLocale::c().toString(value, 'g', 12));
    setpointEntered(edit, voltage);
}

void ReadoutsPage::setpointEntered(QLineEdit* edit, bool voltage) {
    // Throws InvalidFloat ("<text>" is an invalid float) before anything changes.
    const double typed = toFloat(edit->text().toStdString());
    // Up to 110 % of the supply's maximum passes; above it, the maximum itself.
    // The bar follows (a real move truncates to its 0.1 steps), and the set-point is sent.
    if (voltage)
        ctx_.session->enterVoltage(typed);
    else
        ctx_.session->enterCurrent(typed);
    followSetpoints(ctx_.session->setpointBars());
}

void ReadoutsPage::showSetpointInForce(QLineEdit* edit) {
    const double setpoint = edit == voltageEdit_ ? ctx_.dev->voltageSetpoint : ctx_.dev->currentSetpoint;
    const QString text = setpointText(setpoint);
    if (edit->text() != text) edit->setText(text);
}

bool ReadoutsPage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == voltageEdit_ || watched == currentEdit_) && event->type() == QEvent::FocusOut) {
        // Typing without Enter changed nothing: the edit must not go on showing a
        // value the supply does not have. A window switch or a message box (the
        // error report of a bad Enter) leaves the typed text for the user to finish.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            showSetpointInForce(static_cast<QLineEdit*>(watched));
        return false;
    }
    if ((watched == voltageEdit_ || watched == currentEdit_) && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        char key = 0;
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            key = enterKey;
        } else {
            // Editing keys and shortcuts (arrows, backspace, copy, paste) stay the edit's.
            if (keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
            const QString text = keyEvent->text();
            if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F) return false;
            if (text[0].unicode() > 0x7F) return true;  // nothing outside ASCII is a number
            key = static_cast<char>(text[0].unicode());
        }
        char handOn = 0;
        const bool ok =
            guarded(client_, [&] { handOn = watched == voltageEdit_ ? onVoltageEditKey(key) : onCurrentEditKey(key); });
        if (!ok || handOn == 0) return true;
        if (handOn == key) return false;
        static_cast<QLineEdit*>(watched)->insert(QString(QLatin1Char(handOn)));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ReadoutsPage::rememberAnsweredReading(const Sample& sample) { lastAnswered_ = sample; }

void ReadoutsPage::showLinkLost(const std::optional<QString>& text) {
    static const QString live = QStringLiteral("color: rgb(128, 0, 255);");
    static const QString stale = QStringLiteral("color: rgb(150, 150, 150);");
    const bool lost = text.has_value();
    if (lost && linkLostLabel_->text() != *text) linkLostLabel_->setText(*text);
    if (lost == linkLostLabel_->isVisibleTo(client_)) return;
    // A poll that went unanswered before the loss was recognised showed its
    // fallback (0); the stale look shows what the supply last said.
    if (lost && lastAnswered_) showReading(*lastAnswered_);
    for (ClickLabel* r : {voltageReadout_, currentReadout_, powerReadout_, resistanceReadout_}) {
        QString style = r->styleSheet();
        style.replace(lost ? live : stale, lost ? stale : live);
        r->setStyleSheet(style);
    }
    linkLostLabel_->setVisible(lost);
}

}  // namespace psu
