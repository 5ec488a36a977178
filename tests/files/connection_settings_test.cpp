// The remembered connection in the configuration file, beside the default sequence.

#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "files/sequence_file.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

using namespace psu;

class ConnectionSettingsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path() const { return tmp.path() + QStringLiteral("/config/ZarnPSU.ini"); }
    QTemporaryDir tmp;
};

TEST_F(ConnectionSettingsFile, ReadsAddressAndPortEachOnItsOwn) {
    struct Case {
        const char* name;
        QByteArray content;  // empty: no file
        std::optional<QString> address;
        std::optional<int> port;
    } cases[] = {
        {"no file", {}, std::nullopt, std::nullopt},
        {"only the sequence", psutest::exampleSequenceFile(), std::nullopt, std::nullopt},
        {"both", crlf({"[Connection]", "Address=10.0.0.5", "Port=5025"}), QStringLiteral("10.0.0.5"), 5025},
        {"names in any case, blanks around values",
         crlf({"[timing]", "On1=3", "[CONNECTION]", "address = bench-psu.local ", "PORT= 8462"}),
         QStringLiteral("bench-psu.local"), 8462},
        {"address only", crlf({"[Connection]", "Address=192.168.7.9"}), QStringLiteral("192.168.7.9"), std::nullopt},
        {"empty address, port only", crlf({"[Connection]", "Address=", "Port=1"}), std::nullopt, 1},
        {"port 0", crlf({"[Connection]", "Port=0"}), std::nullopt, std::nullopt},
        {"port too large", crlf({"[Connection]", "Port=65536"}), std::nullopt, std::nullopt},
        {"highest port", crlf({"[Connection]", "Port=65535"}), std::nullopt, 65535},
        {"port no number", crlf({"[Connection]", "Port=84x2"}), std::nullopt, std::nullopt},
        {"keys in another section", crlf({"[Curve]", "Address=10.0.0.5", "Port=5025"}), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(writeBytes(path(), c.content));
        }
        const ConnectionSettings s = readConnectionSettings(path());
        EXPECT_EQ(s.address, c.address);
        EXPECT_EQ(s.port, c.port);
    }
}

// "Reconnect automatically" sits in the same section; the sequence bytes beside it
// stay as they are, and a missing key reads as off.
TEST_F(ConnectionSettingsFile, ReconnectIsKeptInTheConnectionSection) {
    SequenceRecords records;
    ASSERT_TRUE(writeBytes(tmp.path() + "/example.time", psutest::exampleSequenceFile()));
    const int steps = readSequenceFile(tmp.path() + "/example.time", records);
    writeSequenceFile(path(), records, steps);
    const QByteArray sequenceOnly = readBytes(path());
    EXPECT_FALSE(readConnectionSettings(path()).reconnect.has_value());

    ConnectionSettings on;
    on.reconnect = true;
    writeConnectionSettings(path(), on);
    EXPECT_EQ(readBytes(path()), sequenceOnly + "\r\n" + crlf({"[Connection]", "Reconnect=1"}));
    EXPECT_EQ(readConnectionSettings(path()).reconnect, std::optional<bool>(true));
    // The address and port of an accepted supply join it; the setting stays.
    writeConnectionSettings(path(), {QStringLiteral("10.0.0.5"), 5025, {}});
    ConnectionSettings off;
    off.reconnect = false;
    writeConnectionSettings(path(), off);
    EXPECT_EQ(readBytes(path()),
              sequenceOnly + "\r\n" + crlf({"[Connection]", "Reconnect=0", "Address=10.0.0.5", "Port=5025"}));
    const ConnectionSettings back = readConnectionSettings(path());
    EXPECT_EQ(back.reconnect, std::optional<bool>(false));
    EXPECT_EQ(back.port, std::optional<int>(5025));
    // Saving the configuration again leaves every byte of the sequence as it was.
    writeSequenceFile(path(), records, steps);
    EXPECT_TRUE(readBytes(path()).startsWith(sequenceOnly));
}

TEST_F(ConnectionSettingsFile, AFileThatCannotBeReadRemembersNothing) {
    // A folder where the file should be: the configuration load reports it, this stays quiet.
    ASSERT_TRUE(QDir().mkpath(path()));
    const ConnectionSettings s = readConnectionSettings(path());
    EXPECT_FALSE(s.address);
    EXPECT_FALSE(s.port);
    EXPECT_THROW(writeConnectionSettings(path(), {QStringLiteral("10.0.0.5"), 5025, {}}), FileError);
}

// "Save Current config!" writes the sequence with writeSequenceFile into the same
// file: its bytes are the same whether a connection was remembered before or after.
TEST_F(ConnectionSettingsFile, TheSequenceBytesStayTheSameBesideTheSection) {
    SequenceRecords records;
    ASSERT_TRUE(writeBytes(tmp.path() + "/example.time", psutest::exampleSequenceFile()));
    const int steps = readSequenceFile(tmp.path() + "/example.time", records);
    writeSequenceFile(path(), records, steps);
    const QByteArray sequenceOnly = readBytes(path());
    ASSERT_EQ(sequenceOnly, psutest::exampleSequenceFile());

    // Remembered after the save: the section goes to the end, the sequence stays.
    writeConnectionSettings(path(), {QStringLiteral("10.0.0.5"), 5025, {}});
    const QByteArray first = crlf({"[Connection]", "Address=10.0.0.5", "Port=5025"});
    EXPECT_EQ(readBytes(path()), sequenceOnly + "\r\n" + first);
    // Another connection replaces the values in place.
    writeConnectionSettings(path(), {QStringLiteral("127.0.0.1"), 18462, {}});
    const QByteArray second = crlf({"[Connection]", "Address=127.0.0.1", "Port=18462"});
    EXPECT_EQ(readBytes(path()), sequenceOnly + "\r\n" + second);
    // Saving the configuration again leaves the section where it is.
    writeSequenceFile(path(), records, steps);
    EXPECT_EQ(readBytes(path()), sequenceOnly + "\r\n" + second);

    // Remembered before any save: the sequence follows the section, byte for byte.
    ASSERT_TRUE(QFile::remove(path()));
    writeConnectionSettings(path(), {QStringLiteral("10.0.0.5"), 5025, {}});
    EXPECT_EQ(readBytes(path()), first);
    writeSequenceFile(path(), records, steps);
    EXPECT_EQ(readBytes(path()), first + "\r\n" + sequenceOnly);

    // Either way the sequence reads back the same.
    SequenceRecords again;
    EXPECT_EQ(readSequenceFile(path(), again), steps);
    writeSequenceFile(tmp.path() + "/again.time", again, steps);
    EXPECT_EQ(readBytes(tmp.path() + "/again.time"), sequenceOnly);
    const ConnectionSettings s = readConnectionSettings(path());
    EXPECT_EQ(s.address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(s.port, 5025);
}

}  // namespace
