/*
 * Drives a real PreferencesDialog by key presses and mouse clicks, on an ini file in a folder of
 * the test's own. A test first stores the file with writeConfig, then takes the visible dialog
 * from openDialog, works its fields, and reads configPath again to see what was stored.
 */
#pragma once
// Settings -> Preferences... on its own, on a ZarnPSU.ini in a temporary folder.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "gui/settings/preferences_dialog.h"
#include "support/file_bytes.h"

namespace prefstest {

using psu::PreferencesDialog;
using psutest::crlf;

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    // The slash at the end lets configPath append the file name directly.
    QString configFolder() const { return home.filePath(QStringLiteral("config/")); }
    QString configPath() const { return configFolder() + QStringLiteral("ZarnPSU.ini"); }
    // A failed ASSERT_TRUE returns from this helper only: the test is marked failed but goes on.
    void writeConfig(const QByteArray& bytes) const { ASSERT_TRUE(psutest::writeBytes(configPath(), bytes)); }

    std::unique_ptr<PreferencesDialog> openDialog(bool appliedAtOnce = false) const {
        auto dialog = std::make_unique<PreferencesDialog>(configPath(), appliedAtOnce);
        // show() returns at once; exec() would hold the test in the dialog's own event loop.
        dialog->show();
        return dialog;
    }
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus(Qt::OtherFocusReason);
        // Cleared by key, not by setText, so that the field emits textEdited as for a user. An
        // empty text leaves the field cleared.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static QPushButton* okButton(PreferencesDialog& d) { return d.buttons->button(QDialogButtonBox::Ok); }
    // OK as a click does it: nothing happens while the button is disabled.
    static void pressOk(PreferencesDialog& d) { QTest::mouseClick(okButton(d), Qt::LeftButton); }

    // googletest builds a new fixture for each test, so no file carries over to the next.
    QTemporaryDir home;
};

// A sequence, a connection, sections in hand-written spelling with a comment,
// and a section of something else: what "only the changed keys" must keep.
inline QByteArray handWrittenFile() {
    // The lower-case "run", the blanks around "=" and the one after AUTO would be lost if the
    // section were written anew.
    return psutest::exampleSequenceFile() + crlf({
                                                "",
                                                "[Connection]",
                                                "Address=127.0.0.1",
                                                "Port=8462",
                                                "",
                                                "[run]",
                                                "resume = AUTO ",
                                                "; seven days are enough here",
                                                "ResumeWithin=7",
                                                "",
                                                "[Control]",
                                                "Enabled=yes",
                                                "Socket=/tmp/zarn test/control.sock",
                                                "Listen=localhost:5025",
                                                "",
                                                "[Display]",
                                                "Palette=dark",
                                            });
}

}  // namespace prefstest
