#include "gui/front_panel/status_line.h"

#include <QLabel>
#include <QStatusBar>

#include "gui/widgets/panel_widgets.h"

namespace psu {

StatusLine::StatusLine(QStatusBar* bar) : bar_(bar) {
    label_ = named(new QLabel(QStringLiteral("text"), bar), "frontstbText");
    label_->setTextFormat(Qt::PlainText);
    bar->addWidget(new LabelHolder(label_, bar), 1);
}

QString StatusLine::text() const { return label_->text(); }

void StatusLine::setText(const QString& text) {
    // A new text replaces a hint that is being shown.
    bar_->clearMessage();
    // An events-file error stays in front until that file is written again.
    textBehind_ = text;
    label_->setText(eventsFileProblem_.isEmpty() ? text : eventsFileProblem_);
}

void StatusLine::showEventsFileOutcome(const QString& error) {
    if (error.isEmpty()) {
        // Written again: the line goes back to what it would show now.
        if (eventsFileProblem_.isEmpty()) return;
        eventsFileProblem_.clear();
        setText(textBehind_);
        return;
    }
    // The poll's status texts must not cover it within a second, so it stays
    // until the events file is written again.
    eventsFileProblem_ = error;
    setText(textBehind_);
}

void StatusLine::showConnectFailure(const QString& words) {
    connectFailureShown_ = words;
    setText(words);
}

void StatusLine::clearConnectFailure() {
    if (!connectFailureShown_.isEmpty() && textBehind_ == connectFailureShown_) setText(QString());
    connectFailureShown_.clear();
}

}  // namespace psu
