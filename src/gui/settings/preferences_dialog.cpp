/*
 * Lets the user edit the run and control settings of one ini file. The constructor builds the
 * widgets, reads both sections from the file and fills the fields; from then on the widgets
 * themselves hold the state, and no copy of the settings is kept. Each text change in the two
 * address fields runs check(), which names the reasons, switches OK and refits the window.
 * accept() turns the widgets back into settings, writes both sections through one IniFile, and
 * sends its signals after the save.
 */
#include "gui/settings/preferences_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <iterator>

#include "files/ini_file.h"
#include "gui/widgets/panel_widgets.h"

namespace psu {

namespace {

// A field with what belongs beside it, in one row of a form.
QWidget* fieldRow(QWidget* parent, QWidget* field, QWidget* beside, int besideStretch) {
    // The layout moves both widgets from their first parent into the row. The stretches share out
    // the width: besideStretch 1 splits it about 3 to 1, while 0 leaves the neighbour at its
    // preferred width and gives the rest to the field.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 3);
    layout->addWidget(beside, besideStretch);
    return row;
}

}  // namespace

PreferencesDialog::PreferencesDialog(const QString& configPath, bool controlAppliedAtOnce, QWidget* parent)
    : QDialog(parent), configPath_(configPath) {
    setObjectName(QStringLiteral("preferencesdlg"));
    setWindowTitle(QStringLiteral("Preferences"));

    readProblemsLabel = plainLabel(QString(), this, "readproblemlab");
    readProblemsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readProblemsLabel->hide();

    // The three radio buttons exclude each other because they share this group box as parent; one
    // moved to another parent could be checked beside the others.
    auto* resumeGroup = named(new QGroupBox(QStringLiteral("Resuming a run"), this), "resumegb");
    // What the next start does with a run that did not end.
    resumeAskButton = named(new QRadioButton(QStringLiteral("&Ask whether to resume an interrupted run"), resumeGroup),
                            "resumeaskrb");
    resumeAutoButton = named(
        new QRadioButton(QStringLiteral("Resume it a&utomatically (for a PC that restarts unattended)"), resumeGroup),
        "resumeautorb");
    resumeNeverButton = named(new QRadioButton(QStringLiteral("&Never offer it"), resumeGroup), "resumeneverrb");
    resumeWithinBox = named(new QSpinBox(resumeGroup), "resumewithinse");
    // The box pulls a value outside the range to the nearer end, so runSettings() returns 0 to
    // maxResumeWithinDays whatever setRunSettings() was given.
    resumeWithinBox->setRange(0, maxResumeWithinDays);
    resumeWithinBox->setSuffix(QStringLiteral(" days"));
    auto* withinLabel = named(new QLabel(QStringLiteral("Offer runs of the &last"), resumeGroup), "resumewithinlab");
    withinLabel->setBuddy(resumeWithinBox);
    auto* withinRow = new QHBoxLayout;
    withinRow->addWidget(withinLabel);
    withinRow->addWidget(resumeWithinBox);
    withinRow->addStretch(1);
    auto* resumeNote = plainLabel(QStringLiteral("0 days offers none. Takes effect at the next start of the program."),
                                  resumeGroup, "resumenotelab");
    auto* resumeLayout = new QVBoxLayout(resumeGroup);
    resumeLayout->addWidget(resumeAskButton);
    resumeLayout->addWidget(resumeAutoButton);
    resumeLayout->addWidget(resumeNeverButton);
    resumeLayout->addLayout(withinRow);
    resumeLayout->addWidget(resumeNote);

    auto* controlGroup = named(new QGroupBox(QStringLiteral("Control endpoint for scripts"), this), "controlgb");
    controlEnabledBox = named(new QCheckBox(QStringLiteral("&Enable the endpoint"), controlGroup), "controlcb");
    socketEdit = named(new QLineEdit(controlGroup), "sockete");
    socketEdit->setPlaceholderText(defaultControlSocketPath());
    socketEdit->setToolTip(QStringLiteral("Empty: the default, %1").arg(defaultControlSocketPath()));
    socketDefaultButton = named(new QPushButton(QStringLiteral("&Default"), controlGroup), "socketdefaultb");
    listenEdit = named(new QLineEdit(controlGroup), "listene");
    listenEdit->setPlaceholderText(QStringLiteral("none, or e.g. 127.0.0.1:5025"));
    listenCheckLabel = plainLabel(QString(), controlGroup, "listenchecklab");
    listenCheckLabel->setWordWrap(false);
    allowWritesBox =
        named(new QCheckBox(QStringLiteral("Allo&w scripts to change the supply and the run"), controlGroup),
              "allowwritescb");
    // The flag chooses this text and nothing else: accept() emits controlSettingsChanged in both
    // cases.
    auto* controlNote =
        plainLabel(controlAppliedAtOnce ? QStringLiteral("OK hands the changes to the endpoint at once.")
                                        : QStringLiteral("Takes effect at the next start of the program."),
                   controlGroup, "controlnotelab");
    auto* controlForm = new QFormLayout;
    // The labels' letters go to the fields themselves, not to their rows.
    auto* socketLabel = named(new QLabel(QStringLiteral("&Socket:"), controlGroup), "socketlab");
    socketLabel->setBuddy(socketEdit);
    auto* listenLabel = named(new QLabel(QStringLiteral("&TCP address:"), controlGroup), "listenlab");
    listenLabel->setBuddy(listenEdit);
    controlForm->addRow(socketLabel, fieldRow(controlGroup, socketEdit, socketDefaultButton, 0));
    controlForm->addRow(listenLabel, fieldRow(controlGroup, listenEdit, listenCheckLabel, 1));
    auto* controlLayout = new QVBoxLayout(controlGroup);
    controlLayout->addWidget(controlEnabledBox);
    controlLayout->addLayout(controlForm);
    controlLayout->addWidget(allowWritesBox);
    controlLayout->addWidget(controlNote);

    problemLabel = plainLabel(QString(), this, "problemlab");
    problemLabel->hide();
    buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttons");
    // OK goes to the overriding accept(), so the window closes only after the changes are stored
    // or when nothing had changed.
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PreferencesDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(readProblemsLabel);
    layout->addWidget(resumeGroup);
    layout->addWidget(controlGroup);
    layout->addWidget(problemLabel);
    layout->addStretch(1);
    layout->addWidget(buttons);
    setMinimumWidth(560);

    // Down the dialog, as it reads.
    QWidget* order[] = {resumeAskButton, resumeAutoButton,    resumeNeverButton, resumeWithinBox, controlEnabledBox,
                        socketEdit,      socketDefaultButton, listenEdit,        allowWritesBox,  buttons};
    // Each call puts one widget behind its predecessor, so the pairs must run from front to back:
    // ten widgets make nine calls. A new field has to be entered in the array at its place on the
    // screen.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // Alt with a letter is for the underlined letters, never text in a field.
    for (QWidget* field : {static_cast<QWidget*>(socketEdit), static_cast<QWidget*>(listenEdit)}) blockAltTyping(field);
    // Connected before the fields are filled, so setText() from the program is checked like
    // typing.
    connect(socketEdit, &QLineEdit::textChanged, this, &PreferencesDialog::check);
    connect(listenEdit, &QLineEdit::textChanged, this, &PreferencesDialog::check);
    connect(socketDefaultButton, &QPushButton::clicked, this, [this] {
        // clear() runs check(), which disables this button because the field is now empty. A
        // disabled button cannot keep the focus, so it is then placed in the field explicitly.
        socketEdit->clear();
        socketEdit->setFocus(Qt::OtherFocusReason);
    });

    // The same reads as the start's, so the dialog shows what the start takes.
    const RunSettingsRead run = readRunSettings(configPath_);
    const ControlSettingsRead control = readControlSettings(configPath_);
    QStringList problems = run.problems;
    // A problem that both reads report in the same words is listed once.
    for (const QString& problem : control.problems)
        if (!problems.contains(problem)) problems << problem;
    // The fields are filled even when problems were found; the label above the groups then names
    // them.
    setRunSettings(run.settings);
    setControlSettings(control.settings);
    readProblemsLabel->setText(problems.join(QLatin1Char('\n')));
    readProblemsLabel->setVisible(!problems.isEmpty());
    resumeAskButton->setFocus(Qt::OtherFocusReason);
    // Needed although check() has already fitted the window: the label with the read problems was
    // still hidden then and adds to the height.
    fitContents();
}

// Ask is the fallback: it is returned whenever neither of the other two buttons is checked.
RunSettings PreferencesDialog::runSettings() const {
    RunSettings s;
    s.resume = resumeAutoButton->isChecked()    ? ResumeMode::automatic
               : resumeNeverButton->isChecked() ? ResumeMode::never
                                                : ResumeMode::ask;
    s.resumeWithinDays = resumeWithinBox->value();
    return s;
}

// An exclusive group ignores unchecking its checked button, and checking another one releases it.
// Going from ask to automatic, the first line therefore has no effect and the second moves the
// mark; the result is right from any starting state.
void PreferencesDialog::setRunSettings(const RunSettings& s) {
    resumeAskButton->setChecked(s.resume == ResumeMode::ask);
    resumeAutoButton->setChecked(s.resume == ResumeMode::automatic);
    resumeNeverButton->setChecked(s.resume == ResumeMode::never);
    resumeWithinBox->setValue(s.resumeWithinDays);
}

// Both addresses must hold even while the endpoint is switched off, so a bad one is refused rather
// than stored for later. The texts are trimmed as in check(), so both judge the same strings.
std::optional<ControlSettings> PreferencesDialog::controlSettings() const {
    ControlSettings s;
    s.enabled = controlEnabledBox->isChecked();
    s.socketPath = socketEdit->text().trimmed();
    if (!socketPathProblem(s.socketPath).isEmpty()) return std::nullopt;
    // An empty address is not an error: parsing is skipped and s.listen stays as constructed.
    if (const QString listen = listenEdit->text().trimmed(); !listen.isEmpty()) {
        s.listen = parseListenAddress(listen);
        if (!s.listen) return std::nullopt;
    }
    s.allowWrites = allowWritesBox->isChecked();
    return s;
}

void PreferencesDialog::setControlSettings(const ControlSettings& s) {
    controlEnabledBox->setChecked(s.enabled);
    socketEdit->setText(s.socketPath);
    listenEdit->setText(s.listen ? listenAddressText(*s.listen) : QString());
    allowWritesBox->setChecked(s.allowWrites);
    // setText() with an unchanged text emits no signal. In a new dialog with both settings empty,
    // check() would otherwise not run and the address label would stay blank.
    check();
}

QString PreferencesDialog::invalidReason() const { return problemLabel->text(); }

// Collects at most one reason per address field, so both can be shown together, one to a line.
// invalidReason() reads the same label, which is emptied again once both fields are accepted.
void PreferencesDialog::check() {
    QStringList reasons;
    const QString socket = socketEdit->text().trimmed();
    if (const QString why = socketPathProblem(socket); !why.isEmpty()) reasons << QStringLiteral("Socket: ") + why;
    // Looks at the untrimmed text: a field holding only blanks counts as empty for the settings,
    // yet the button can still clear it.
    socketDefaultButton->setEnabled(!socketEdit->text().isEmpty());

    const QString listen = listenEdit->text().trimmed();
    QString why;
    // The address is missing both for an empty field and for a refused one, so the empty case has
    // to be tested first below. The parser's reason lands in why.
    const std::optional<ListenAddress> address = listen.isEmpty() ? std::nullopt : parseListenAddress(listen, &why);
    if (listen.isEmpty()) {
        listenCheckLabel->setText(QStringLiteral("No TCP port"));
    } else if (address) {
        // Port 5025 reads "Loopback, port 5025"; port 0 has no number to show yet, because the
        // system picks one.
        listenCheckLabel->setText(address->port == 0 ? QStringLiteral("Loopback, a port the system chooses")
                                                     : QStringLiteral("Loopback, port %1").arg(address->port));
    } else {
        // The reason goes with the others under the groups, where it has room.
        listenCheckLabel->setText(QStringLiteral("Refused"));
        reasons << QStringLiteral("TCP address: ") + why;
    }
    // True for an empty field too, since having no TCP port is a valid choice.
    listenCheckLabel->setProperty("accepted", listen.isEmpty() || address.has_value());

    problemLabel->setText(reasons.join(QLatin1Char('\n')));
    problemLabel->setVisible(!reasons.isEmpty());
    buttons->button(QDialogButtonBox::Ok)->setEnabled(reasons.isEmpty());
    fitContents();
}

// A visible window only grows, so it does not jump back while the user types. Screen space of 1024
// by 600 with a frame adding 2 by 30 leaves 1022 by 570; a wanted height of 610 is then cut to
// 570. Before the window is shown, no frame is subtracted and the size hint alone counts.
void PreferencesDialog::fitContents() {
    // Qt's first size for a window keeps to two thirds of the screen, which at
    // twice the scale squeezes the fields; the dialog takes what it needs, as far
    // as the screen goes, and grows when a reason appears.
    QSize room = screen()->availableGeometry().size();
    if (isVisible()) room -= frameGeometry().size() - size();
    const QSize wanted = (isVisible() ? size().expandedTo(sizeHint()) : sizeHint()).boundedTo(room);
    if (wanted != size()) resize(wanted);
}

void PreferencesDialog::accept() {
    const std::optional<ControlSettings> control = controlSettings();
    if (!control) return;  // OK is disabled then; a key press must not get past it either
    bool runChanged = false;
    bool controlChanged = false;
    try {
        // One read and one save for both sections: both are stored, or neither.
        IniFile ini(configPath_);
        // Two separate statements on purpose: joined with ||, a change in the first section would
        // skip the update of the second.
        runChanged = updateRunSettings(ini, runSettings());
        controlChanged = updateControlSettings(ini, *control);
        // With no change in either section the file is not written at all.
        if (runChanged || controlChanged) ini.save();
    } catch (const FileError& e) {
        // Returning here keeps both signals from being sent, even if a flag was already set before
        // the save failed.
        showWriteError(e.message());
        return;
    }
    // Receivers of either signal find the file already saved and the dialog not yet closed. A
    // change in the run section alone sends just the first one.
    if (runChanged || controlChanged) emit stored(runChanged, controlChanged);
    if (controlChanged) emit controlSettingsChanged(*control);
    QDialog::accept();
}

void PreferencesDialog::showWriteError(const QString& text) {
    // Not exec(): the dialog stays open behind it, and nothing waits on it.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QStringLiteral("Not stored: ") + text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("writeerrorbox"));
    // Plain text shows characters such as < in a message as they are, instead of reading them as
    // markup.
    box->setTextFormat(Qt::PlainText);
    // Every failed save creates a new box, so each must delete itself when closed, or they would
    // pile up until the dialog is destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace psu
