#pragma once
// The front panel's status line: the last text written (status lines, file
// messages), unless the events file's last error stands in front of it until
// that file is written again. The hint of the control under the mouse covers
// it until the next text is written.

#include <QString>

class QLabel;
class QStatusBar;

namespace psu {

class StatusLine {
public:
    // Puts its label into bar.
    explicit StatusLine(QStatusBar* bar);

    QString text() const;
    void setText(const QString& text);
    // What became of the events file when a link event was written there: a
    // failure (one line) stands in front; empty (written) lets the last text back.
    void showEventsFileOutcome(const QString& error);
    // A failed connection in words, shown until the next text or Connect.
    void showConnectFailure(const QString& words);
    // A new Connect: the last one's failure is no longer news.
    void clearConnectFailure();

private:
    QStatusBar* bar_;
    QLabel* label_;
    QString eventsFileProblem_;    // shown instead of the texts while set
    QString textBehind_;           // the last text, shown again once the problem is cleared
    QString connectFailureShown_;  // the failure text last put on the line
};

}  // namespace psu
