// Settings -> Preferences... as a user meets it: every field by Tab and by its
// Alt+letter, and the dialog whole on the screen it is on, with pictures in the
// build tree.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "preferences_fixture.h"
#include "support/mnemonic.h"

using namespace psu;
using prefstest::PreferencesTest;
using psutest::crlf;
using psutest::readBytes;

// Every field by Tab in reading order and by its Alt+letter, no letter twice,
// and Alt never types into a field.
TEST_F(PreferencesTest, EveryFieldByTabAndByItsLetter) {
    writeConfig(crlf({"[Control]", "Socket=/tmp/x.sock"}));
    auto dialog = openDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    PreferencesDialog& d = *dialog;
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto within = [&](QWidget* w) { return focused() == w || w->isAncestorOf(focused()); };

    EXPECT_EQ(focused(), d.resumeAskButton);
    // Tab reaches the checked choice of the three, then each field in turn.
    const std::vector<QWidget*> order{
        d.resumeWithinBox, d.controlEnabledBox, d.socketEdit, d.socketDefaultButton,
        d.listenEdit,      d.allowWritesBox,    okButton(d),  d.buttons->button(QDialogButtonBox::Cancel)};
    for (QWidget* next : order) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_TRUE(within(next)) << "Tab went to " << focused()->objectName().toStdString() << ", not "
                                  << next->objectName().toStdString();
    }
    for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(within(*it)) << "Shift+Tab went to " << focused()->objectName().toStdString();
    }

    // The letters, each once among the buttons and the labels' buddies.
    std::map<QChar, QString> letters;
    auto note = [&](const QString& text) {
        const QChar m = psutest::mnemonic(text);
        if (m.isNull()) return;
        EXPECT_FALSE(letters.count(m)) << "Alt+" << QString(m).toStdString() << " twice";
        letters[m] = text;
    };
    for (auto* b : d.findChildren<QAbstractButton*>()) note(b->text());
    for (auto* l : d.findChildren<QLabel*>())
        if (l->buddy()) note(l->text());
    for (QWidget* field : {static_cast<QWidget*>(d.resumeWithinBox), static_cast<QWidget*>(d.socketEdit),
                           static_cast<QWidget*>(d.listenEdit)}) {
        const auto labels = d.findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == field; }))
            << field->objectName().toStdString() << " has no label with a letter";
    }

    // A choice's letter chooses it, a check box's turns it over (a click that
    // lets go a moment later).
    const struct {
        Qt::Key key;
        QWidget* goesTo;
        std::function<bool()> done;
    } keys[] = {
        {Qt::Key_N, d.resumeNeverButton, [&] { return d.resumeNeverButton->isChecked(); }},
        {Qt::Key_U, d.resumeAutoButton, [&] { return d.resumeAutoButton->isChecked(); }},
        {Qt::Key_A, d.resumeAskButton, [&] { return d.resumeAskButton->isChecked(); }},
        {Qt::Key_L, d.resumeWithinBox, [] { return true; }},
        {Qt::Key_E, d.controlEnabledBox, [&] { return d.controlEnabledBox->isChecked(); }},
        {Qt::Key_S, d.socketEdit, [] { return true; }},
        {Qt::Key_T, d.listenEdit, [] { return true; }},
        {Qt::Key_W, d.allowWritesBox, [&] { return d.allowWritesBox->isChecked(); }},
        {Qt::Key_D, d.socketEdit, [&] { return d.socketEdit->text().isEmpty(); }},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.goesTo->objectName().toStdString());
        QTest::keyClick(focused(), k.key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor(k.done, 5000));
        EXPECT_TRUE(within(k.goesTo)) << "went to " << focused()->objectName().toStdString();
    }
    // Alt with a letter that is nobody's types nothing.
    QTest::keyClick(d.listenEdit, Qt::Key_Q, Qt::AltModifier);
    EXPECT_TRUE(d.listenEdit->text().isEmpty());
    // Esc leaves without storing.
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(readBytes(configPath()), crlf({"[Control]", "Socket=/tmp/x.sock"}));
}

// The dialog as a user sees it, in the build tree for a look: it fits the
// screen it is on (run at 1366 x 768, and at twice the scale on 1920 x 1080),
// nothing is squeezed and no caption is cut; once as set up for a script, once
// with a problem read from the file and an address refused.
TEST_F(PreferencesTest, FitsTheScreenWithEveryCaptionWhole) {
    const struct {
        const char* name;
        QByteArray file;
        const char* typed;  // into the TCP address; empty: nothing typed
    } states[] = {
        {"set", crlf({"[Run]", "Resume=auto", "ResumeWithin=14", "[Control]", "Enabled=1", "Listen=127.0.0.1:5025"}),
         ""},
        {"refused", crlf({"[Run]", "Resume=later", "[Control]", "Enabled=1"}), "192.168.1.10:5025"},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        writeConfig(state.file);
        auto dialog = openDialog();
        if (*state.typed) type(dialog->listenEdit, QString::fromLatin1(state.typed));
        QCoreApplication::processEvents();
        const QRect screen = dialog->screen()->availableGeometry();
        EXPECT_LE(dialog->frameGeometry().width(), screen.width());
        // Room left for a title bar.
        EXPECT_LE(dialog->frameGeometry().height() + 40, screen.height())
            << dialog->frameGeometry().height() << " of " << screen.height();
        // At its full size: nothing squeezed to make it fit.
        EXPECT_GE(dialog->height(), dialog->sizeHint().height());
        for (auto* w : dialog->findChildren<QWidget*>()) {
            // The dialog's own widgets, not the parts Qt builds them from.
            if (!w->isVisible() || qobject_cast<QLabel*>(w) || w->objectName().isEmpty() ||
                w->objectName().startsWith(QStringLiteral("qt_")))
                continue;
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
        }
        for (auto* b : dialog->findChildren<QAbstractButton*>()) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width());
        }
        for (auto* l : dialog->findChildren<QLabel*>()) {
            if (!l->isVisible()) continue;
            SCOPED_TRACE(l->text().toStdString());
            if (l->wordWrap())
                EXPECT_GE(l->height(), l->heightForWidth(l->width()));
            else
                EXPECT_GE(l->width(), l->sizeHint().width());
        }
        const QString dir = QStringLiteral(SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString name = QStringLiteral("%1/preferences_%2_%3x%4@%5.png")
                                 .arg(dir, QString::fromLatin1(state.name))
                                 .arg(dialog->screen()->size().width())
                                 .arg(dialog->screen()->size().height())
                                 .arg(dialog->devicePixelRatio());
        EXPECT_TRUE(dialog->grab().save(name));
    }
}
