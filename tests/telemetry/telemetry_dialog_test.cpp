// Settings -> Telemetry... in the communication window: the dialog filled in as
// a user would, "Test connection" against a real broker and a closed port, and
// OK storing a configuration that the next start publishes with, while the
// rest of ZarnPSU.ini stays byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/startup.h"
#include "files/ini_file.h"
#include "gui/comm/comm_window.h"
#include "gui/comm_controls.h"
#include "gui/settings/telemetry_dialog.h"
#include "support/file_bytes.h"
#include "support/sim_process.h"
#include "telemetry/broker_process.h"
#include "telemetry/telemetry_feed.h"

using namespace psu;
using psutest::crlf;
using psutest::readBytes;

namespace {

// Each test gets its own fixture and so its own folder. A configuration file with a sequence and a
// connection but no telemetry section is put there first. Programs made by start() read and write
// that same file, so what one of them stores is what a later one in the same test begins with.
class TelemetryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(psutest::writeBytes(configPath(), original()));
    }
    QString configPath() const { return home.filePath(QStringLiteral("config/ZarnPSU.ini")); }
    // Built anew on each call with the same bytes, so it serves both as the starting content and
    // as the reference that the stored file is compared with.
    static QByteArray original() {
        return psutest::exampleSequenceFile() + crlf({"[Connection]", "Address=127.0.0.1", "Port=8462"});
    }
    // The mode is set after writing, so the umask has no say in it: 0600 is accepted as a password
    // file, 0644 is refused. The newline after the password is not part of the login. The name is
    // fixed, so a second call in one test would replace the first file.
    QString passwordFile(const QByteArray& password, mode_t mode) const {
        const QString path = home.filePath(QStringLiteral("mqtt-password"));
        EXPECT_TRUE(psutest::writeBytes(path, password + "\n"));
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    std::unique_ptr<Program> start(const QString& title = QStringLiteral("Bench 7")) const {
        StartupSettings s;
        s.folders = {home.filePath(QStringLiteral("data/")), home.filePath(QStringLiteral("config/"))};
        s.udpPort = 0;
        s.showHelp = [](const QString&, const QString&) {};
        // The title given here turns up in the default topic: "Bench 7" leads to zarnpsu/Bench 7.
        s.params = {QStringLiteral("/t"), title};
        return startProgram(s);
    }
    // The dialog as the menu item opens it.
    static TelemetryDialog* open(CommWindow& comm) {
        commtest::action(&comm, "telemetrymi")->trigger();
        // Looked up right after the trigger, without running the event loop, so the menu action
        // has to create the dialog and return while it is open. When it is not found the failure
        // is recorded and null returned; callers therefore assert the pointer before using it.
        auto* dialog = comm.findChild<TelemetryDialog*>(QStringLiteral("telemetrydlg"));
        EXPECT_TRUE(dialog);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
        }
        return dialog;
    }
    static void type(QLineEdit* edit, const QString& text) {
        // Key clicks insert at the cursor, so the old text has to go first. An empty text just
        // leaves the field empty.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static void pressOk(TelemetryDialog& dialog) { dialog.buttons->button(QDialogButtonBox::Ok)->click(); }
    // The test's answer, once it has one.
    static bool testConnection(TelemetryDialog& dialog) {
        // With the label emptied, the text a caller reads afterwards comes from this run.
        dialog.testResultLabel->clear();
        QTest::mouseClick(dialog.testButton, Qt::LeftButton);
        // Waiting runs the event loop, which the connection attempt needs to get on. A property
        // never set is invalid, which keeps "no answer yet" apart from a refusal stored as false.
        const bool ended = QTest::qWaitFor(
            [&] { return !dialog.testRunning() && dialog.testResultLabel->property("accepted").isValid(); }, 30000);
        EXPECT_TRUE(ended) << dialog.testResultLabel->text().toStdString();
        EXPECT_TRUE(dialog.testButton->isEnabled());
        return dialog.testResultLabel->property("accepted").toBool();
    }
    // Deletes the folder when the fixture goes. The programs are locals of the test bodies, so
    // they are gone before it.
    QTemporaryDir home;
};

}  // namespace

TEST_F(TelemetryDialogTest, ConfiguredThroughTheDialogTheNextStartPublishes) {
    // Port 0 leaves the choice of port open; the number in use is read back with port() wherever
    // it is needed.
    telemetrytest::BrokerProcess broker(0, {{"bench", "s3cret pw"}});
    const QString password = passwordFile("s3cret pw", 0600);
    {
        // The block ends this program before the file is read and before the second start, so the
        // two never run side by side.
        std::unique_ptr<Program> program = start();
        ASSERT_TRUE(program);
        EXPECT_FALSE(program->ctx.telemetry);  // nothing configured yet
        TelemetryDialog* dialog = open(*program->comm);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->topicEdit->placeholderText(), QStringLiteral("zarnpsu/Bench 7"));

        // First a broker that is not there: the test says so, in words.
        const int closed = psutest::closedPort();
        type(dialog->brokerEdit, QStringLiteral("127.0.0.1:%1").arg(closed));
        type(dialog->userEdit, QStringLiteral("bench"));
        type(dialog->passwordFileEdit, password);
        EXPECT_FALSE(testConnection(*dialog));
        EXPECT_EQ(dialog->testResultLabel->text(),
                  QStringLiteral("No connection to 127.0.0.1:%1: Connection refused").arg(closed));

        // The real one, on its port.
        type(dialog->brokerEdit, QStringLiteral("127.0.0.1:%1").arg(broker.port()));
        // User and password file are still filled in from the failed attempt, so this one logs in
        // with them.
        type(dialog->topicEdit, QStringLiteral("lab/dialog"));
        dialog->intervalBox->setValue(200);
        EXPECT_TRUE(testConnection(*dialog)) << dialog->testResultLabel->text().toStdString();
        EXPECT_EQ(dialog->testResultLabel->text(),
                  QStringLiteral("Connected: 127.0.0.1:%1 accepted the connection").arg(broker.port()));
        EXPECT_FALSE(dialog->testResultLabel->text().contains(QStringLiteral("s3cret")));
        dialog->grab().save(QStringLiteral("telemetry_dialog.png"));  // for a look, in the build tree

        // The pointer turns null once the dialog is deleted, so the wait below covers closing and
        // deletion, and the plain pointer must not be used after it.
        QPointer<TelemetryDialog> watched = dialog;
        pressOk(*dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 5000)) << "the dialog stayed open";
        const QStringList log = commtest::logView(program->comm)->toPlainText().split(QLatin1Char('\n'));
        EXPECT_EQ(log.filter(QStringLiteral("Telemetry settings stored; they take effect at the next start")).size(),
                  1);
    }
    // Stored beside the sequence and the connection, which stay as they were;
    // the password only as its file's name.
    const QByteArray stored = readBytes(configPath());
    // The comparison of the rest cuts the file at this length, which only makes sense if the
    // beginning is unchanged.
    ASSERT_TRUE(stored.startsWith(original())) << stored.toStdString();
    // An empty line, then the new section. TLS was left off, and no line about it or a CA file is
    // expected.
    EXPECT_EQ(stored.mid(original().size()),
              "\r\n" + crlf({"[Telemetry]", qPrintable(QStringLiteral("Broker=127.0.0.1:%1").arg(broker.port())),
                             "Topic=lab/dialog", "Interval=200", "User=bench",
                             qPrintable(QStringLiteral("PasswordFile=") + password)}));
    EXPECT_FALSE(stored.contains("s3cret"));

    // The next start publishes there, with the login.
    telemetrytest::Subscriber sub(broker.port(), "lab/dialog/#", {"bench", "s3cret pw"});
    std::unique_ptr<Program> program = start();
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->ctx.telemetry);
    ASSERT_TRUE(program->ctx.telemetry->publishing()) << program->ctx.telemetry->statusText().toStdString();
    // Other messages may come before the event, so the whole list is searched on each look.
    ASSERT_TRUE(sub.waitFor([](const auto& all) {
        return std::any_of(all.begin(), all.end(), [](const telemetrytest::Received& m) {
            return m.topic == "lab/dialog/event" &&
                   QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object()["event"] == "programStart";
        });
    })) << broker.log();
    EXPECT_FALSE(sub.on("lab/dialog/state").empty());
}

TEST_F(TelemetryDialogTest, OkRefusesWhatTheStartWouldRefuseAndStoresNothing) {
    std::unique_ptr<Program> program = start();
    ASSERT_TRUE(program);
    TelemetryDialog* dialog = open(*program->comm);
    ASSERT_TRUE(dialog);
    // From here on this name hides the fixture's open(), so the dialog has to be opened above.
    const QString open = passwordFile("s3cret", 0644);
    // The cases share one dialog and build on each other: "mqtt.lab" from the second stays for the
    // third, which has to untick TLS again or the missing CA file would still be a problem.
    const struct {
        const char* name;
        std::function<void()> fill;
        QString problem;
    } cases[] = {
        {"no port", [&] { type(dialog->brokerEdit, QStringLiteral("mqtt.lab:")); },
         QStringLiteral("Broker \"mqtt.lab:\" is not host or host:port")},
        {"TLS without a CA file",
         [&] {
             type(dialog->brokerEdit, QStringLiteral("mqtt.lab"));
             dialog->tlsBox->setChecked(true);
         },
         QStringLiteral("TLS=1 needs CAFile")},
        {"password file others can read",
         [&] {
             dialog->tlsBox->setChecked(false);
             type(dialog->userEdit, QStringLiteral("bench"));
             type(dialog->passwordFileEdit, open);
         },
         QStringLiteral("can be read or written by others (mode 0644); allow only its owner: chmod 600")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fill();
        pressOk(*dialog);
        // A refusal keeps the dialog open, so the input can be corrected.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->problemLabel->isVisibleTo(dialog));
        EXPECT_TRUE(dialog->problemLabel->text().startsWith(QStringLiteral("Not stored: ")));
        EXPECT_TRUE(dialog->problemLabel->text().contains(c.problem)) << dialog->problemLabel->text().toStdString();
        EXPECT_EQ(readBytes(configPath()), original());
        // "Test connection" refuses the same, without asking anybody.
        EXPECT_FALSE(testConnection(*dialog));
        EXPECT_TRUE(dialog->testResultLabel->text().contains(c.problem))
            << dialog->testResultLabel->text().toStdString();
    }
    // An empty broker is telemetry off: stored as it is, without the checks.
    type(dialog->brokerEdit, QString());
    // The user and the password file with mode 0644 are still in their fields, so closing now
    // shows that an empty broker is looked at before them.
    QPointer<TelemetryDialog> watched = dialog;
    pressOk(*dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 5000));
    const QByteArray stored = readBytes(configPath());
    EXPECT_TRUE(stored.startsWith(original()));
    // Read back the way the program reads it: no settings means telemetry is off, whatever lines
    // were added to the file.
    EXPECT_FALSE(readTelemetrySettings(IniFile(configPath()), QStringLiteral("x")).settings);
}
