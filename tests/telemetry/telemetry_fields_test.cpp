// The telemetry section as the settings dialog edits it: read as typed, written
// key by key with every other line of the file kept byte for byte, and checked
// as the start checks it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "files/ini_file.h"
#include "support/file_bytes.h"
#include "telemetry/telemetry_settings.h"

using namespace psu;
using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

// Each test gets a temporary directory of its own, which QTemporaryDir removes when the fixture is
// destroyed. path() and tmp.filePath() just build names, so a test has to write a file before it
// reads it.
class TelemetryFieldsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path() const { return tmp.filePath(QStringLiteral("config/ZarnPSU.ini")); }
    // Writes the file first and sets its mode afterwards with chmod, which the umask does not
    // touch, so the password check sees exactly the bits given here. EXPECT_TRUE is used because a
    // gtest ASSERT cannot stand in a function that returns a value.
    QString file(const char* name, const QByteArray& content, mode_t mode) const {
        const QString p = tmp.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeBytes(p, content));
        ::chmod(QFile::encodeName(p).constData(), mode);
        return p;
    }
    QTemporaryDir tmp;
};

// Gives all seven keys a value, so writing them to a file without the section must produce seven
// lines. The ü has to go out as the two UTF-8 bytes c3 bc, and the space in the CA path has to
// survive without quotes.
TelemetryFields labFields() {
    TelemetryFields f;
    f.broker = QStringLiteral("mqtt.lab:1884");
    f.topic = QStringLiteral("lab/rack1/psü3");
    f.intervalMs = 250;
    f.tls = true;
    f.caFile = QStringLiteral("/etc/ssl/lab ca.pem");
    f.user = QStringLiteral("bench");
    f.passwordFile = QStringLiteral("/home/me/.zarn-pw");
    return f;
}

}  // namespace

TEST_F(TelemetryFieldsFile, WritesTheSectionAndLeavesEveryOtherLineAsItWas) {
    const QByteArray sequence = psutest::exampleSequenceFile();
    const QByteArray connection = crlf({"[Connection]", "Address=10.0.0.5", "Port=5025", "Reconnect=1"});
    ASSERT_TRUE(writeBytes(path(), sequence + connection));

    writeTelemetryFields(path(), labFields());
    const QByteArray written = readBytes(path());
    // This has to hold before the next check, which cuts the old content off by its length and
    // takes what is left as the new section.
    ASSERT_TRUE(written.startsWith(sequence + connection)) << written.toStdString();
    // A new section comes after a blank line, as the INI class adds every section.
    EXPECT_EQ(written.mid(sequence.size() + connection.size()),
              "\r\n" + crlf({"[Telemetry]", "Broker=mqtt.lab:1884",
                             "Topic=lab/rack1/ps\xc3\xbc"
                             "3",
                             "Interval=250", "TLS=1", "CAFile=/etc/ssl/lab ca.pem", "User=bench",
                             "PasswordFile=/home/me/.zarn-pw"}));
    // The round trip: what was written reads back equal, the ü of the topic and the space of the
    // CA path included.
    EXPECT_EQ(readTelemetryFields(IniFile(path())), labFields());

    // A change rewrites its own key in place, and nothing else.
    TelemetryFields changed = labFields();
    changed.intervalMs = 2000;
    writeTelemetryFields(path(), changed);
    // The expected bytes come from the file as first written. 2000 is one digit longer than 250,
    // so the lines behind it must move along unharmed.
    QByteArray expected = written;
    expected.replace("Interval=250\r\n", "Interval=2000\r\n");
    EXPECT_EQ(readBytes(path()), expected);
}

TEST_F(TelemetryFieldsFile, OnlyChangedKeysAreWrittenAndUnchangedDefaultsNotAtAll) {
    // Hand-written, with comments, other spellings and a key of no meaning to us.
    const QByteArray hand =
        crlf({"; lab settings", "[telemetry]", "broker = mqtt.lab", "TLS=yes", "Colour=blue", "", "[Timing]", "On1=3"});
    ASSERT_TRUE(writeBytes(path(), hand));
    // The section name in small letters and the spaces around the equals sign must not hide the
    // key from the reader.
    TelemetryFields f = readTelemetryFields(IniFile(path()));
    EXPECT_EQ(f.broker, QStringLiteral("mqtt.lab"));
    EXPECT_FALSE(f.tls);  // only "1" is true
    EXPECT_EQ(f.intervalMs, telemetryDefaultIntervalMs);
    // Nothing was edited, so nothing may change. TLS=yes was read as false and f.tls is still
    // false, so the line keeps its yes instead of becoming TLS=0. The absent Interval stays absent
    // although f holds the default for it.
    writeTelemetryFields(path(), f);
    EXPECT_EQ(readBytes(path()), hand);

    // A key that is new to an existing section goes behind its last key, ahead of the blank line
    // that separates it from [Timing].
    f.user = QStringLiteral("bench");
    writeTelemetryFields(path(), f);
    EXPECT_EQ(readBytes(path()), crlf({"; lab settings", "[telemetry]", "broker = mqtt.lab", "TLS=yes", "Colour=blue",
                                       "User=bench", "", "[Timing]", "On1=3"}));

    // An empty dialog on a configuration without telemetry adds no section.
    const QString none = tmp.filePath(QStringLiteral("other/ZarnPSU.ini"));
    ASSERT_TRUE(writeBytes(none, psutest::exampleSequenceFile()));
    // Default fields equal what a file without the section yields, so no key counts as changed and
    // no header is written.
    writeTelemetryFields(none, TelemetryFields{});
    EXPECT_EQ(readBytes(none), psutest::exampleSequenceFile());
    // Clearing the broker turns telemetry off and keeps the rest for later.
    writeTelemetryFields(path(), TelemetryFields{.broker = {}, .user = QStringLiteral("bench")});
    // The broker line is kept with an empty value in its own spelling, and an empty broker means
    // no settings. User=bench was already in the file from the write further up.
    EXPECT_FALSE(readTelemetrySettings(IniFile(path()), QStringLiteral("x")).settings);
    EXPECT_TRUE(readBytes(path()).contains("broker =\r\n")) << readBytes(path()).toStdString();
}

TEST_F(TelemetryFieldsFile, ChecksAsTheStartDoes) {
    // Two lines, of which the first alone is the password; the login check at the end expects
    // s3cret without the line end.
    const QString ownPassword = file("pw", "s3cret\nsecond line\n", 0600);
    // The same first line as the accepted file, but group and others may read it, so the mode is
    // what makes the difference.
    const QString openPassword = file("pw-open", "s3cret\n", 0644);
    const QString ca = file("ca.pem", "not checked here, only opened\n", 0644);
    // Fields a case does not name keep their defaults. The problem is matched as a part of the
    // message, so a case can give just the words that matter and leave the paths out.
    struct Case {
        const char* name;
        TelemetryFields fields;
        QString problem;  // empty: accepted
    } cases[] = {
        {"plain", {.broker = QStringLiteral("127.0.0.1:1883")}, {}},
        {"login", {.broker = QStringLiteral("h"), .user = QStringLiteral("u"), .passwordFile = ownPassword}, {}},
        {"TLS", {.broker = QStringLiteral("h"), .tls = true, .caFile = ca}, {}},
        {"bad port", {.broker = QStringLiteral("h:0")}, QStringLiteral("Broker \"h:0\" is not host or host:port")},
        {"TLS without CA",
         {.broker = QStringLiteral("h"), .tls = true},
         QStringLiteral("TLS=1 needs CAFile, the certificate of the broker's authority")},
        {"CA file missing",
         {.broker = QStringLiteral("h"), .tls = true, .caFile = ca + QStringLiteral(".gone")},
         QStringLiteral("cannot open the CA file %1.gone").arg(ca)},
        {"password without user",
         {.broker = QStringLiteral("h"), .passwordFile = ownPassword},
         QStringLiteral("PasswordFile is set but User is not")},
        {"password file others can read",
         {.broker = QStringLiteral("h"), .user = QStringLiteral("u"), .passwordFile = openPassword},
         QStringLiteral("can be read or written by others")},
        {"topic with a control character",
         {.broker = QStringLiteral("h"), .topic = QStringLiteral("a\x01")},
         QStringLiteral("holds the character U+0001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the fields without writing a settings file; the password and CA files they name
        // do exist on disk, apart from the .gone one.
        const TelemetryStart start = checkTelemetrySettings(telemetryIni(c.fields), QStringLiteral("bench"));
        if (c.problem.isEmpty()) {
            ASSERT_TRUE(start.settings) << start.problem.toStdString();
            EXPECT_TRUE(start.problem.isEmpty());
        } else {
            EXPECT_FALSE(start.settings);
            EXPECT_TRUE(start.problem.contains(c.problem)) << start.problem.toStdString();
            // A refusal must not hand out a password, not even where the file itself is fine and
            // just the user is missing.
            EXPECT_TRUE(start.password.empty());
        }
    }
    // No topic is given, so the prefix is built from the device name: "bench 3" gives
    // zarnpsu/bench 3. The port comes from the text behind the colon.
    const TelemetryStart login = checkTelemetrySettings(
        telemetryIni({.broker = QStringLiteral("h:1884"), .user = QStringLiteral("u"), .passwordFile = ownPassword}),
        QStringLiteral("bench 3"));
    ASSERT_TRUE(login.settings);
    EXPECT_EQ(login.password, "s3cret");
    EXPECT_EQ(login.settings->port, 1884);
    EXPECT_EQ(login.settings->topicPrefix, "zarnpsu/bench 3");
}
