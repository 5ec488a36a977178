// [Control] in the configuration file: off by default, a Listen address only on
// loopback, values not understood named and replaced by their defaults, and
// written beside the sequence without touching a byte of it.

#include "files/control_settings.h"
#include "files/ini_file.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

using namespace psu;

// A fresh folder for each test, removed with the fixture. Its config subfolder does not exist at
// first, so the first write of a test also has to create the folder.
class ControlSettingsFile : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test works on a path without
    // a folder behind it.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path() const { return tmp.path() + QStringLiteral("/config/ZarnPSU.ini"); }
    QTemporaryDir tmp;
};

TEST(ListenAddress, OnlyLoopbackWithAPortIsTaken) {
    // host and port are compared only in rows that are taken, why only in rows that are refused.
    struct Case {
        const char* text;
        bool taken;
        const char* host;
        int port;
        const char* why;  // a part of the reason when refused
    } cases[] = {
        {"127.0.0.1:5025", true, "127.0.0.1", 5025, ""},
        {" 127.1.2.3:0 ", true, "127.1.2.3", 0, ""},
        {"localhost:5025", true, "localhost", 5025, ""},
        {"LocalHost:1", true, "LocalHost", 1, ""},
        {"[::1]:5025", true, "::1", 5025, ""},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535, ""},
        {"0.0.0.0:5025", false, "", 0, "0.0.0.0 is not a loopback address"},
        {"192.168.1.10:5025", false, "", 0, "not a loopback"},
        {"128.0.0.1:5025", false, "", 0, "not a loopback"},
        {"127.0.0.256:5025", false, "", 0, "not a loopback"},
        {"127.0.0:5025", false, "", 0, "not a loopback"},
        {"[::]:5025", false, "", 0, "not a loopback"},
        {"lab-pc:5025", false, "", 0, "not a loopback"},
        {"::1:5025", false, "", 0, "[::1]:PORT"},
        {"127.0.0.1", false, "", 0, "HOST:PORT"},
        {"127.0.0.1:65536", false, "", 0, "port"},
        {"127.0.0.1:-1", false, "", 0, "port"},
        {"127.0.0.1:+80", false, "", 0, "port"},
        {"127.0.0.1:", false, "", 0, "port"},
        {":5025", false, "", 0, "HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto address = parseListenAddress(QString::fromLatin1(c.text), &why);
        // Fatal on purpose: the branch below dereferences the address, which must not happen when
        // a row expected to be taken was refused.
        ASSERT_EQ(address.has_value(), c.taken) << why.toStdString();
        if (c.taken) {
            EXPECT_EQ(address->host, QString::fromLatin1(c.host));
            EXPECT_EQ(address->port, c.port);
            // For ::1 this shows that the text gets its brackets back: without them ::1:5025 is
            // one of the refused rows above. The host keeps its spelling, so LocalHost has to come
            // back as LocalHost.
            EXPECT_EQ(parseListenAddress(listenAddressText(*address)), address) << "the text reads back";
        } else {
            // Only a part of the reason is compared, so the rest of the wording is free to change.
            // A refused row needs a non-empty part, since every text contains the empty one.
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.why))) << why.toStdString();
        }
    }
}

TEST_F(ControlSettingsFile, ReadsTheSectionWithItsDefaults) {
    struct Case {
        const char* name;
        QByteArray content;  // empty: no file
        bool enabled;
        const char* socket;
        const char* listen;  // empty: none
        bool writes;
        const char* problem;  // a part of the only problem text; empty: none
    } cases[] = {
        {"no file", {}, false, "", "", false, ""},
        {"only the sequence", psutest::exampleSequenceFile(), false, "", "", false, ""},
        {"all set", crlf({"[Control]", "Enabled=1", "Socket=/tmp/x.sock", "Listen=127.0.0.1:5025", "AllowWrites=1"}),
         true, "/tmp/x.sock", "127.0.0.1:5025", true, ""},
        {"names in any case, words for flags", crlf({"[CONTROL]", "enabled = yes", "allowwrites=TRUE"}), true, "", "",
         true, ""},
        {"empty values are the defaults", crlf({"[Control]", "Enabled=", "Socket=", "Listen=", "AllowWrites="}), false,
         "", "", false, ""},
        {"a flag not understood", crlf({"[Control]", "Enabled=2"}), false, "", "", false,
         "[Control] Enabled=2 is not 0 or 1; taking 0"},
        {"a Listen beyond loopback", crlf({"[Control]", "Enabled=1", "Listen=0.0.0.0:5025"}), true, "", "", false,
         "[Control] Listen=0.0.0.0:5025 is refused: 0.0.0.0 is not a loopback address"},
        {"keys in another section", crlf({"[Run]", "Enabled=1", "AllowWrites=1"}), false, "", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path. Without this, a row that writes no file would read what the row
        // before it left behind.
        QFile::remove(path());
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(writeBytes(path(), c.content));
        }
        const ControlSettingsRead read = readControlSettings(path());
        EXPECT_EQ(read.settings.enabled, c.enabled);
        EXPECT_EQ(read.settings.socketPath, QString::fromLatin1(c.socket));
        // An address that is not set becomes a null QString, which Qt compares equal to the empty
        // text in the table, so one comparison serves both cases.
        EXPECT_EQ(read.settings.listen ? listenAddressText(*read.settings.listen) : QString(),
                  QString::fromLatin1(c.listen));
        EXPECT_EQ(read.settings.allowWrites, c.writes);
        // A row without a problem text expects complete silence, so a missing file, a missing
        // section and empty values must not be reported.
        if (*c.problem) {
            // Stops here unless there is exactly one problem, because first() needs a non-empty
            // list.
            ASSERT_EQ(read.problems.size(), 1) << read.problems.join('\n').toStdString();
            // The message leads with the file's path, so the user can tell which file to correct.
            EXPECT_TRUE(read.problems.first().startsWith(path()));
            EXPECT_TRUE(read.problems.first().contains(QString::fromLatin1(c.problem)))
                << read.problems.first().toStdString();
        } else {
            EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join('\n').toStdString();
        }
    }
}

TEST_F(ControlSettingsFile, TheDefaultSocketIsInTheRuntimeFolder) {
    // Set before the default path is asked for, so that the expected path lies in this test's own
    // folder and not in the user's session.
    qputenv("XDG_RUNTIME_DIR", tmp.path().toLocal8Bit());
    EXPECT_EQ(defaultControlSocketPath(), tmp.path() + QStringLiteral("/zarnpsu/control.sock"));
    ControlSettings settings;
    // An empty socketPath stands for the default; a path that is set is used as it is.
    EXPECT_EQ(controlSocketPath(settings), defaultControlSocketPath());
    settings.socketPath = QStringLiteral("/run/other.sock");
    EXPECT_EQ(controlSocketPath(settings), QStringLiteral("/run/other.sock"));
}

// Written and read back; the sequence's bytes stay as they were, and a default
// socket or no TCP port leaves no key behind.
TEST_F(ControlSettingsFile, WritingKeepsTheSequenceAndReadsBack) {
    const QByteArray sequence = psutest::exampleSequenceFile();
    ASSERT_TRUE(writeBytes(path(), sequence));
    ControlSettings settings;
    settings.enabled = true;
    // The two bytes c3 a4 are one letter in UTF-8; the comparison after reading back fails if
    // writing or reading changes the encoding.
    settings.socketPath = QString::fromUtf8("/tmp/m\xc3\xa4ss/control.sock");
    // The host is held without brackets; they belong to the text form only.
    settings.listen = ListenAddress{QStringLiteral("::1"), 5025};
    settings.allowWrites = true;
    writeControlSettings(path(), settings);
    EXPECT_EQ(readControlSettings(path()).settings, settings);
    const QByteArray written = readBytes(path());
    EXPECT_TRUE(written.startsWith(sequence)) << written.toStdString();

    // The file still has both keys from the first write, so the second write has to remove them,
    // not merely leave them out.
    settings.socketPath.clear();
    settings.listen.reset();
    writeControlSettings(path(), settings);
    // Changes the flag alone: AllowWrites=1 must still be there in the bytes compared below.
    writeControlEnabled(path(), false);
    // Brings the local copy into step with the file before the two are compared.
    settings.enabled = false;
    EXPECT_EQ(readControlSettings(path()).settings, settings);
    // A new section comes after a blank line, as the INI class writes one.
    EXPECT_EQ(readBytes(path()), sequence + crlf({"", "[Control]", "Enabled=0", "AllowWrites=1"}));
}

// What the Preferences dialog stores: only a key whose value, as the start reads
// it, differs from the setting; a refused value counts as different; a default
// socket or no TCP port removes its key. Every other byte stays.
TEST(ControlSettingsUpdate, PutsOnlyTheKeysWhoseValueChanges) {
    const QByteArray sequence = psutest::exampleSequenceFile();
    ControlSettings on;
    on.enabled = true;
    ControlSettings writesOnly;
    writesOnly.allowWrites = true;
    // Copied from on, so Enabled=1 in its row already matches and only Listen differs.
    ControlSettings otherPort = on;
    otherPort.listen = ListenAddress{QStringLiteral("::1"), 6000};
    ControlSettings umlaut;
    umlaut.socketPath = QString::fromUtf8("/tmp/m\xc3\xa4ss.sock");
    // The update works on text in memory, so before and after are compared byte for byte without a
    // file. Enabled=2 reads as off, which is what its row wants, yet it is replaced by 0 and
    // counts as a change. Switching on in a file without the section adds Enabled=1 only, as a
    // missing AllowWrites already reads as off.
    struct Case {
        const char* name;
        QByteArray before;
        ControlSettings settings;
        bool changed;
        QByteArray after;
    } cases[] = {
        {"no section, the defaults", sequence, {}, false, sequence},
        {"no section, on", sequence, on, true, sequence + crlf({"", "[Control]", "Enabled=1"})},
        {"the same in other words stays", crlf({"[CONTROL]", "enabled = yes", "AllowWrites=off"}), on, false,
         crlf({"[CONTROL]", "enabled = yes", "AllowWrites=off"})},
        {"a refused address goes when none is wanted", crlf({"[Control]", "Enabled=1", "Listen=0.0.0.0:5025"}), on,
         true, crlf({"[Control]", "Enabled=1"})},
        {"a refused flag is replaced", crlf({"[Control]", "Enabled=2"}), {}, true, crlf({"[Control]", "Enabled=0"})},
        {"the default socket removes its key", crlf({"[Control]", "Socket=/tmp/a.sock", "AllowWrites=0"}), writesOnly,
         true, crlf({"[Control]", "AllowWrites=1"})},
        {"another port, in place", crlf({"[Control]", "Enabled=1", "Listen=[::1]:5025", "AllowWrites=0"}), otherPort,
         true, crlf({"[Control]", "Enabled=1", "Listen=[::1]:6000", "AllowWrites=0"})},
        {"a path as the file system spells it", {}, umlaut, true, crlf({"[Control]", "Socket=/tmp/m\xc3\xa4ss.sock"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = IniFile::fromText(c.before.toStdString());
        // The result tells whether anything was put or removed; it must agree with the bytes
        // checked next.
        EXPECT_EQ(updateControlSettings(ini, c.settings), c.changed);
        EXPECT_EQ(QByteArray::fromStdString(ini.toText()), c.after);
        EXPECT_FALSE(updateControlSettings(ini, c.settings)) << "a second update finds nothing to change";
    }
}

TEST(ControlSocketPath, MustBeAnAbsolutePathThatASocketAddressHolds) {
    // A Unix socket address on Linux has 108 bytes for the path, one of them for the closing zero.
    const QString longest = QLatin1Char('/') + QString(106, QLatin1Char('s'));  // 107 bytes
    struct Case {
        QString path;
        const char* why;  // a part of the reason; empty: taken
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("/run/user/1000/zarnpsu/control.sock"), ""},
        {longest, ""},
        {longest + QLatin1Char('s'), "is 108 bytes long; a Unix socket takes at most 107"},
        // Counted in the bytes the file system gets: 54 two-byte letters.
        {QLatin1Char('/') + QString(53, QChar(0xe4)), ""},
        {QLatin1Char('/') + QString(54, QChar(0xe4)), "is 109 bytes long"},
        {QStringLiteral("control.sock"), "must begin with /"},
        {QStringLiteral("~/control.sock"), "must begin with /"},
        {QStringLiteral("/tmp/a\nb.sock"), "line break"},
    };
    // The two rows of two-byte letters show that characters are not what counts: 1 + 2 x 53 = 107
    // bytes still fits, 1 + 2 x 54 = 109 does not, although that path has only 55 characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString why = socketPathProblem(c.path);
        // An empty reason means the path is taken. The empty path is among these, since it selects
        // the default socket.
        if (*c.why == 0) {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        } else {
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.why))) << why.toStdString();
        }
    }
}

}  // namespace
