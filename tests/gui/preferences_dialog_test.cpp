// Settings -> Preferences... in the communication window: [Run] and [Control]
// of ZarnPSU.ini shown as the start reads them, checked as they are typed, and
// stored key by key on OK while every other byte of the file stays; the control
// endpoint's settings handed to the hook; Cancel, Esc and a file that cannot be
// written leave the file as it was.
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "comm_fixture.h"
#include "comm_controls.h"
#include "preferences_fixture.h"
#include "files/control_settings.h"
#include "files/ini_file.h"
#include "files/run_settings.h"
#include "gui/settings/preferences_dialog.h"
#include "support/file_bytes.h"

using namespace psu;
using prefstest::handWrittenFile;
using prefstest::PreferencesTest;
using psutest::crlf;
using psutest::readBytes;

TEST_F(PreferencesTest, ShowsWhatTheStartReadsFromTheFile) {
    struct Case {
        const char* name;
        QByteArray content;  // empty: no file
        ResumeMode resume;
        int days;
        bool enabled;
        const char* socket;
        const char* listen;
        bool writes;
        std::vector<const char*> problems;  // parts of the problems shown
        const char* invalid;                // a part of why OK is disabled; empty: enabled
    } cases[] = {
        {"no file", {}, ResumeMode::ask, 7, false, "", "", false, {}, ""},
        {"only the sequence", psutest::exampleSequenceFile(), ResumeMode::ask, 7, false, "", "", false, {}, ""},
        {"all set",
         crlf({"[Run]", "Resume=auto", "ResumeWithin=14", "[Control]", "Enabled=1", "Socket=/tmp/x.sock",
               "Listen=[::1]:5025", "AllowWrites=1"}),
         ResumeMode::automatic,
         14,
         true,
         "/tmp/x.sock",
         "[::1]:5025",
         true,
         {},
         ""},
        {"in other spellings",
         crlf({"[RUN]", "resume = NEVER", "resumewithin=0", "[control]", "enabled = on"}),
         ResumeMode::never,
         0,
         true,
         "",
         "",
         false,
         {},
         ""},
        {"values the start refuses",
         crlf({"[Run]", "Resume=yes", "ResumeWithin=7d", "[Control]", "Enabled=2", "Listen=0.0.0.0:5025"}),
         ResumeMode::ask,
         7,
         false,
         "",
         "",
         false,
         {"[Run] Resume=yes is not ask, auto or never", "[Run] ResumeWithin=7d is not a number of days",
          "[Control] Enabled=2 is not 0 or 1", "[Control] Listen=0.0.0.0:5025 is refused"},
         ""},
        {"a file too large to be ours",
         QByteArray(IniFile::maxFileSize + 1, '\n'),
         ResumeMode::ask,
         7,
         false,
         "",
         "",
         false,
         {"ZarnPSU.ini"},
         ""},
        {"a socket that is no absolute path",
         crlf({"[Control]", "Socket=control.sock"}),
         ResumeMode::ask,
         7,
         false,
         "control.sock",
         "",
         false,
         {},
         "Socket: the socket path must begin with /"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(configPath());
        if (!c.content.isEmpty()) writeConfig(c.content);
        auto dialog = openDialog();
        EXPECT_EQ(dialog->resumeAskButton->isChecked(), c.resume == ResumeMode::ask);
        EXPECT_EQ(dialog->resumeAutoButton->isChecked(), c.resume == ResumeMode::automatic);
        EXPECT_EQ(dialog->resumeNeverButton->isChecked(), c.resume == ResumeMode::never);
        EXPECT_EQ(dialog->resumeWithinBox->value(), c.days);
        EXPECT_EQ(dialog->controlEnabledBox->isChecked(), c.enabled);
        EXPECT_EQ(dialog->socketEdit->text(), QString::fromLatin1(c.socket));
        EXPECT_EQ(dialog->listenEdit->text(), QString::fromLatin1(c.listen));
        EXPECT_EQ(dialog->allowWritesBox->isChecked(), c.writes);
        EXPECT_EQ(dialog->readProblemsLabel->isVisible(), !c.problems.empty());
        EXPECT_EQ(dialog->readProblemsLabel->textFormat(), Qt::PlainText);
        for (const char* problem : c.problems)
            EXPECT_TRUE(dialog->readProblemsLabel->text().contains(QString::fromLatin1(problem)))
                << dialog->readProblemsLabel->text().toStdString();
        EXPECT_EQ(okButton(*dialog)->isEnabled(), *c.invalid == 0);
        EXPECT_TRUE(dialog->invalidReason().contains(QString::fromLatin1(c.invalid)))
            << dialog->invalidReason().toStdString();
        // The default socket is shown, not filled in.
        EXPECT_EQ(dialog->socketEdit->placeholderText(), defaultControlSocketPath());
    }
}

// Each step opens the dialog on the file the step before left, changes a few
// fields as a user would and presses OK: exactly the changed lines differ.
TEST_F(PreferencesTest, OkWritesOnlyTheChangedKeysAndKeepsEveryOtherByte) {
    writeConfig(handWrittenFile());
    QByteArray expected = handWrittenFile();
    const auto replace = [&](const QByteArray& from, const QByteArray& to) {
        ASSERT_TRUE(expected.contains(from));
        expected.replace(from, to);
    };
    struct Step {
        const char* name;
        std::function<void(PreferencesDialog&)> change;
        std::function<void()> expect;  // edits `expected`
        bool writes;
    } steps[] = {
        {"nothing changed", [](PreferencesDialog&) {}, [] {}, false},
        {"a field changed and changed back",
         [](PreferencesDialog& d) {
             d.resumeNeverButton->click();
             d.resumeAutoButton->click();
             type(d.listenEdit, QStringLiteral("127.0.0.1:1"));
             type(d.listenEdit, QStringLiteral("localhost:5025"));
         },
         [] {}, false},
        {"the days only",
         [](PreferencesDialog& d) {
             d.resumeWithinBox->selectAll();
             QTest::keyClicks(d.resumeWithinBox, QStringLiteral("30"));
         },
         [&] { replace("ResumeWithin=7\r\n", "ResumeWithin=30\r\n"); }, true},
        {"ask, the default socket and writes allowed",
         [](PreferencesDialog& d) {
             d.resumeAskButton->click();
             QTest::mouseClick(d.socketDefaultButton, Qt::LeftButton);
             d.allowWritesBox->click();
         },
         [&] {
             // In place: the key as it was spelt, the value as the start writes it.
             replace("resume = AUTO \r\n", "resume =ask\r\n");
             replace("Socket=/tmp/zarn test/control.sock\r\n", "");
             replace("Listen=localhost:5025\r\n", "Listen=localhost:5025\r\nAllowWrites=1\r\n");
         },
         true},
        {"no TCP port, off",
         [](PreferencesDialog& d) {
             type(d.listenEdit, QString());
             d.controlEnabledBox->click();
         },
         [&] {
             replace("Enabled=yes\r\n", "Enabled=0\r\n");
             replace("Listen=localhost:5025\r\n", "");
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto dialog = openDialog();
        int stored = 0;
        QObject::connect(dialog.get(), &PreferencesDialog::stored, [&] { ++stored; });
        step.change(*dialog);
        ASSERT_TRUE(okButton(*dialog)->isEnabled()) << dialog->invalidReason().toStdString();
        pressOk(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(stored, step.writes ? 1 : 0);
        step.expect();
        EXPECT_EQ(readBytes(configPath()).toStdString(), expected.toStdString());
    }
    // What was stored is what the start reads.
    const RunSettingsRead run = readRunSettings(configPath());
    EXPECT_EQ(run.settings, (RunSettings{ResumeMode::ask, 30}));
    EXPECT_TRUE(run.problems.isEmpty());
    ControlSettings control;
    control.allowWrites = true;
    EXPECT_EQ(readControlSettings(configPath()).settings, control);
}

// A file without the sections gets them after everything else, with only the
// keys that differ from what the start would take anyway.
TEST_F(PreferencesTest, MissingSectionsGoAfterTheSequence) {
    writeConfig(psutest::exampleSequenceFile());
    auto dialog = openDialog();
    dialog->resumeNeverButton->click();
    dialog->controlEnabledBox->click();
    type(dialog->listenEdit, QStringLiteral("127.0.0.1:0"));
    EXPECT_EQ(dialog->listenCheckLabel->text(), QStringLiteral("Loopback, a port the system chooses"));
    pressOk(*dialog);
    EXPECT_EQ(readBytes(configPath()),
              psutest::exampleSequenceFile() +
                  crlf({"", "[Run]", "Resume=never", "", "[Control]", "Enabled=1", "Listen=127.0.0.1:0"}));
}

// The address is checked with every key typed, beside the field; OK stays
// disabled with the reason until it is a loopback address with a port.
TEST_F(PreferencesTest, AnAddressBeyondLoopbackIsRefusedAsItIsTyped) {
    writeConfig(psutest::exampleSequenceFile());
    auto dialog = openDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"192.168.1.10:5025", "192.168.1.10 is not a loopback address (only 127.x.x.x, ::1 and localhost are taken)"},
        {"0.0.0.0:5025", "0.0.0.0 is not a loopback address"},
        {"lab-pc:5025", "lab-pc is not a loopback address"},
        {"[::]:5025", ":: is not a loopback address"},
        {"127.0.0.1", "it is not HOST:PORT"},
        {"127.0.0.1:70000", "the port is not a number from 0 to 65535"},
        {"::1:5025", "an IPv6 address is written [::1]:PORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        type(dialog->listenEdit, QString::fromLatin1(c.text));
        EXPECT_EQ(dialog->listenCheckLabel->text(), QStringLiteral("Refused"));
        EXPECT_FALSE(dialog->listenCheckLabel->property("accepted").toBool());
        EXPECT_FALSE(okButton(*dialog)->isEnabled());
        EXPECT_TRUE(dialog->problemLabel->isVisible());
        EXPECT_EQ(dialog->problemLabel->textFormat(), Qt::PlainText);
        EXPECT_TRUE(dialog->invalidReason().startsWith(QStringLiteral("TCP address: ") + QString::fromLatin1(c.why)))
            << dialog->invalidReason().toStdString();
        // Neither Enter nor a direct accept gets past the check.
        QTest::keyClick(dialog->listenEdit, Qt::Key_Return);
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(readBytes(configPath()), psutest::exampleSequenceFile());
    }
    // Typed key by key, the check follows each key: refused until the port begins.
    type(dialog->listenEdit, QString());
    EXPECT_EQ(dialog->listenCheckLabel->text(), QStringLiteral("No TCP port"));
    EXPECT_TRUE(okButton(*dialog)->isEnabled());
    std::vector<bool> acceptedAfterKey;
    for (const QChar key : QStringLiteral("127.0.0.1:5025")) {
        QTest::keyClick(dialog->listenEdit, key.toLatin1());
        acceptedAfterKey.push_back(okButton(*dialog)->isEnabled());
    }
    const std::vector<bool> expected{false, false, false, false, false, false, false,
                                     false, false, false, true,  true,  true,  true};
    EXPECT_EQ(acceptedAfterKey, expected);
    EXPECT_EQ(dialog->listenCheckLabel->text(), QStringLiteral("Loopback, port 5025"));
    EXPECT_FALSE(dialog->problemLabel->isVisible());
    // A socket path that is not absolute stops OK as well, with its own reason.
    type(dialog->socketEdit, QStringLiteral("control.sock"));
    EXPECT_FALSE(okButton(*dialog)->isEnabled());
    EXPECT_EQ(dialog->invalidReason(), QStringLiteral("Socket: the socket path must begin with /"));
    QTest::keyClick(dialog->listenEdit, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    type(dialog->socketEdit, QStringLiteral("/tmp/control.sock"));
    QTest::keyClick(dialog->listenEdit, Qt::Key_Return);  // now Enter is OK
    EXPECT_FALSE(dialog->isVisible());
    ControlSettings stored;
    stored.socketPath = QStringLiteral("/tmp/control.sock");
    stored.listen = ListenAddress{QStringLiteral("127.0.0.1"), 5025};
    EXPECT_EQ(readControlSettings(configPath()).settings, stored);
}

// Cancel, Esc and the window's close: nothing written, nobody told.
TEST_F(PreferencesTest, CancelEscAndCloseWriteNothing) {
    writeConfig(handWrittenFile());
    const std::function<void(PreferencesDialog&)> ways[] = {
        [](PreferencesDialog& d) { QTest::mouseClick(d.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton); },
        [](PreferencesDialog& d) { QTest::keyClick(d.listenEdit, Qt::Key_Escape); },
        [](PreferencesDialog& d) { d.close(); },
    };
    for (const auto& leave : ways) {
        auto dialog = openDialog();
        int told = 0;
        QObject::connect(dialog.get(), &PreferencesDialog::stored, [&] { ++told; });
        QObject::connect(dialog.get(), &PreferencesDialog::controlSettingsChanged, [&] { ++told; });
        dialog->resumeNeverButton->click();
        dialog->resumeWithinBox->setValue(1);
        dialog->controlEnabledBox->click();
        dialog->allowWritesBox->click();
        type(dialog->listenEdit, QStringLiteral("127.0.0.1:6000"));
        leave(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(readBytes(configPath()), handWrittenFile());
    }
}

namespace {

// The window thread's file access as another user's while it lives, for a test
// run as root, whom no permission bit stops; nothing for anyone else.
class FileAccessAsNobody {
public:
    FileAccessAsNobody() : active_(::geteuid() == 0) {
        if (!active_) return;
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    ~FileAccessAsNobody() {
        if (!active_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    FileAccessAsNobody(const FileAccessAsNobody&) = delete;
    FileAccessAsNobody& operator=(const FileAccessAsNobody&) = delete;

private:
    bool active_;
};

// The immutable flag: a file that root cannot write either. False where the
// file system or the process's capabilities do not allow it.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

// A folder or a file that cannot be written: a message box names it, the dialog
// stays open with the fields as they were, nothing is changed and nobody is
// told; once the file can be written, OK stores.
TEST_F(PreferencesTest, AFileThatCannotBeWrittenIsNamedAndTheDialogStays) {
    const QByteArray folder = QFile::encodeName(configFolder());
    const QByteArray file = QFile::encodeName(configPath());
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::function<bool()> restrict;  // false: cannot be arranged here
        std::function<void()> undo;
    } cases[] = {
        {"a read-only folder",
         [&] {
             // Searchable for another user, so that only the write is refused.
             ::chmod(QFile::encodeName(home.path()).constData(), 0755);
             ::chmod(file.constData(), 0644);
             return ::chmod(folder.constData(), 0555) == 0;
         },
         [&] { ::chmod(folder.constData(), 0755); }},
        {"a read-only file",
         [&] { return root ? setImmutable(configPath(), true) : ::chmod(file.constData(), 0444) == 0; },
         [&] {
             root ? static_cast<void>(setImmutable(configPath(), false))
                  : static_cast<void>(::chmod(file.constData(), 0644));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(handWrittenFile());
        auto dialog = openDialog();
        int told = 0;
        QObject::connect(dialog.get(), &PreferencesDialog::stored, [&] { ++told; });
        QObject::connect(dialog.get(), &PreferencesDialog::controlSettingsChanged, [&] { ++told; });
        dialog->resumeNeverButton->click();
        dialog->allowWritesBox->click();
        if (!c.restrict()) {
            c.undo();
            std::cout << "[ NOTE     ] " << c.name << ": cannot be arranged on this machine, left out\n";
            continue;
        }
        {
            // Only a folder needs another user to stop root; a file has its flag.
            std::optional<FileAccessAsNobody> asNobody;
            if (std::string_view(c.name) == "a read-only folder") asNobody.emplace();
            pressOk(*dialog);
        }
        auto* box = dialog->findChild<QMessageBox*>(QStringLiteral("writeerrorbox"));
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("Not stored: "))) << box->text().toStdString();
        EXPECT_TRUE(box->text().contains(configPath())) << box->text().toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->resumeNeverButton->isChecked());
        EXPECT_TRUE(dialog->allowWritesBox->isChecked());
        EXPECT_EQ(told, 0);
        c.undo();
        EXPECT_EQ(readBytes(configPath()), handWrittenFile());

        QPointer<QMessageBox> watched = box;
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watched; }, 5000)) << "the box stayed";
        pressOk(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(told, 2);
        EXPECT_EQ(readRunSettings(configPath()).settings.resume, ResumeMode::never);
        EXPECT_TRUE(readControlSettings(configPath()).settings.allowWrites);
    }
}

// The menu item opens one dialog; what it stores reaches the window's hook with
// the new [Control] settings (and only when they changed), and the log says so.
class PreferencesMenuTest : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        ctx.configFolder = configFolder();
        comm = std::make_unique<CommWindow>(ctx, 0);
    }
    void TearDown() override { comm.reset(); }
    PreferencesDialog* open() {
        commtest::action(comm, "preferencesmi")->trigger();
        auto* dialog = comm->findChild<PreferencesDialog*>(QStringLiteral("preferencesdlg"));
        EXPECT_TRUE(dialog);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->isModal());
        }
        return dialog;
    }
    static bool closes(PreferencesDialog* dialog) {
        QPointer<PreferencesDialog> watched = dialog;
        pressOk(*dialog);
        return QTest::qWaitFor([&] { return !watched; }, 5000);
    }
    QStringList log() const { return commtest::logView(comm)->toPlainText().split(QLatin1Char('\n')); }

    AppContext ctx;
    std::unique_ptr<CommWindow> comm;
};

TEST_F(PreferencesMenuTest, TheHookGetsTheNewControlSettings) {
    writeConfig(handWrittenFile());
    std::vector<ControlSettings> applied;
    ctx.applyControlSettings = [&](const ControlSettings& s) { applied.push_back(s); };

    // The menu item sits after Telemetry..., with its own letter.
    const QList<QAction*> items = commtest::control<QMenu>(comm, QStringLiteral("settingsmn"))->actions();
    const qsizetype at = items.indexOf(commtest::action(comm, "preferencesmi"));
    ASSERT_GT(at, 0);
    EXPECT_EQ(items[at - 1], commtest::action(comm, "telemetrymi"));
    EXPECT_EQ(commtest::action(comm, "preferencesmi")->text(), QStringLiteral("&Preferences..."));
    EXPECT_EQ(commtest::action(comm, "preferencesmi")->objectName(), QStringLiteral("preferencesmi"));

    PreferencesDialog* dialog = open();
    ASSERT_TRUE(dialog);
    commtest::action(comm, "preferencesmi")->trigger();  // a second choice brings up the same one
    EXPECT_EQ(comm->findChildren<PreferencesDialog*>().size(), 1);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("controlnotelab"))->text(),
              QStringLiteral("OK hands the changes to the endpoint at once."));
    type(dialog->listenEdit, QStringLiteral("[::1]:6000"));
    dialog->allowWritesBox->click();
    ASSERT_TRUE(closes(dialog));
    ASSERT_EQ(applied.size(), 1u);
    ControlSettings expected;
    expected.enabled = true;
    expected.socketPath = QStringLiteral("/tmp/zarn test/control.sock");
    expected.listen = ListenAddress{QStringLiteral("::1"), 6000};
    expected.allowWrites = true;
    EXPECT_EQ(applied.front(), expected);
    EXPECT_EQ(readControlSettings(configPath()).settings, expected);
    EXPECT_EQ(log().filter(QStringLiteral("Control endpoint settings stored")).size(), 1);

    // Only [Run] changed: the endpoint is not disturbed.
    dialog = open();
    ASSERT_TRUE(dialog);
    dialog->resumeNeverButton->click();
    ASSERT_TRUE(closes(dialog));
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(log().filter(QStringLiteral("Resume settings stored; they take effect at the next start")).size(), 1);

    // Nothing changed: nothing written, nobody told.
    const QByteArray before = readBytes(configPath());
    dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(closes(dialog));
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(readBytes(configPath()), before);
}

TEST_F(PreferencesMenuTest, WithoutAHookTheEndpointTakesTheChangesAtTheNextStart) {
    PreferencesDialog* dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("controlnotelab"))->text(),
              QStringLiteral("Takes effect at the next start of the program."));
    dialog->controlEnabledBox->click();
    ASSERT_TRUE(closes(dialog));
    EXPECT_EQ(
        log().filter(QStringLiteral("Control endpoint settings stored; they take effect at the next start")).size(), 1);
    EXPECT_TRUE(readControlSettings(configPath()).settings.enabled);
}
