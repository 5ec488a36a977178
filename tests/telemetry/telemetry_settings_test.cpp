/*
 * Checks how the [Telemetry] section becomes settings, or a refusal with its reason. There are
 * three outcomes: settings; neither settings nor a problem, which means telemetry is off; and a
 * problem without settings. The tests of the section feed INI text from memory through read(), and
 * the parts below it, the broker address and the topic prefix, are also called directly. The
 * password and CA file checks need real files with real modes, links and a FIFO, so they share a
 * fixture that makes a directory for each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <QList>

#include "files/ini_file.h"
#include "telemetry/telemetry_settings.h"

using namespace psu;

namespace {

// The device name matters where the text has no Topic, as the default prefix is built from it.
TelemetryConfig read(const std::string& ini, const QString& device = QStringLiteral("bench 3")) {
    return readTelemetrySettings(IniFile::fromText(ini), device);
}

}  // namespace

TEST(TelemetrySettings, OffWithoutBroker) {
    // A missing section, a missing broker and an empty one are all a plain "off". The problem must
    // stay empty, because a user who wants no telemetry has made no mistake; a topic left in the
    // section changes nothing.
    EXPECT_FALSE(read("[Main]\r\nx=1\r\n").settings);
    EXPECT_TRUE(read("[Main]\r\nx=1\r\n").problem.isEmpty());
    EXPECT_FALSE(read("[Telemetry]\r\nTopic=a/b\r\nBroker=\r\n").settings);
    EXPECT_TRUE(read("[Telemetry]\r\nBroker=\r\n").problem.isEmpty());
}

TEST(TelemetrySettings, DefaultsAndLimits) {
    // Section and key in small letters are found as well. With nothing but a broker given, the
    // port, the prefix, the interval and TLS show their defaults.
    const auto c = read("[telemetry]\r\nbroker=mqtt.lab\r\n");
    ASSERT_TRUE(c.settings);
    EXPECT_EQ(c.settings->host, "mqtt.lab");
    EXPECT_EQ(c.settings->port, 1883);
    EXPECT_EQ(c.settings->topicPrefix, "zarnpsu/bench 3");
    EXPECT_EQ(c.settings->intervalMs, 1000);
    EXPECT_FALSE(c.settings->tls);

    // An interval that is too short is raised to 100 ms and not refused: 5 and even -3 give 100,
    // while 250 is kept.
    EXPECT_EQ(read("[Telemetry]\r\nBroker=h:1884\r\nInterval=5\r\n").settings->intervalMs, 100);
    EXPECT_EQ(read("[Telemetry]\r\nBroker=h\r\nInterval=250\r\n").settings->intervalMs, 250);
    EXPECT_EQ(read("[Telemetry]\r\nBroker=h\r\nInterval=-3\r\n").settings->intervalMs, 100);
    // The slash at the end is removed; with it, the state topic would get an empty level, as in
    // lab/rack1//state.
    EXPECT_EQ(read("[Telemetry]\r\nBroker=h\r\nTopic=lab/rack1/\r\n").settings->topicPrefix, "lab/rack1");
}

TEST(TelemetrySettings, Refusals) {
    // Ports of 0, above 65535 or with letters behind the digits; an IPv6 address without brackets,
    // whose colons cannot be told from the one ahead of the port; TLS without a CA file; a
    // password without a user. Each must give a reason, or it would look like telemetry that is
    // merely off.
    for (const char* ini : {"[Telemetry]\r\nBroker=h:0\r\n", "[Telemetry]\r\nBroker=h:70000\r\n",
                            "[Telemetry]\r\nBroker=h:12x\r\n", "[Telemetry]\r\nBroker=::1\r\n",
                            "[Telemetry]\r\nBroker=h\r\nTLS=1\r\n", "[Telemetry]\r\nBroker=h\r\nPasswordFile=/x\r\n"}) {
        const auto c = read(ini);
        EXPECT_FALSE(c.settings) << ini;
        EXPECT_FALSE(c.problem.isEmpty()) << ini;
    }
}

TEST(TelemetrySettings, BrokerAddresses) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    // Without a port 1883 is used. Spaces around the text are dropped, and the brackets of an IPv6
    // address are not part of the host.
    for (const Case& c : {Case{"localhost", "localhost", 1883}, Case{"10.0.0.5:8883", "10.0.0.5", 8883},
                          Case{" h:1 ", "h", 1}, Case{"[::1]", "::1", 1883}, Case{"[fe80::1]:1884", "fe80::1", 1884}}) {
        const auto a = parseBrokerAddress(c.text);
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
    // A colon with nothing behind it is refused rather than read as the default port, and 65536 is
    // one above the highest port. Spaces are dropped at the ends but refused inside.
    for (const char* bad : {"", ":1883", "h:", "[::1", "[::1]x", "a b:1", "h:65536", "h:-1"})
        EXPECT_FALSE(parseBrokerAddress(bad)) << bad;
}

TEST(TelemetrySettings, TopicPrefixIsSanitised) {
    struct Case {
        QString in;
        std::string out;
    };
    // Wildcards are replaced one for one, so rack+1/# becomes rack_1/_, since MQTT does not allow
    // + and # in a topic that is published to. A leading $ is replaced too, as such topics are set
    // apart for the broker. Outer slashes go, and an empty prefix falls back to zarnpsu.
    const Case cases[] = {
        {QStringLiteral("zarnpsu/rack+1/#"), "zarnpsu/rack_1/_"},
        {QStringLiteral("$SYS/x"), "_SYS/x"},
        {QStringLiteral("//a/b//"), "a/b"},
        {QStringLiteral(""), "zarnpsu"},
        {QString(QChar(0)) + QStringLiteral("x"), "_x"},
        {QStringLiteral("zarnpsu/Prüfstand µ"), "zarnpsu/Prüfstand µ"},
    };
    for (const Case& c : cases) {
        const TopicPrefix p = sanitiseTopicPrefix(c.in);
        EXPECT_EQ(p.text, c.out) << c.in.toStdString();
        // A replaced character is no problem. That includes U+0000, unlike the other control
        // characters in the next test, which are refused.
        EXPECT_TRUE(p.problem.isEmpty()) << p.problem.toStdString();
    }
    // A title with wildcards becomes a safe default prefix.
    EXPECT_EQ(read("[Telemetry]\r\nBroker=h\r\n", QStringLiteral("a#b+c")).settings->topicPrefix, "zarnpsu/a_b_c");
    // INI bytes that are not UTF-8 are read as Latin-1.
    EXPECT_EQ(read("[Telemetry]\r\nBroker=h\r\nTopic=r\xfc"
                   "ck\r\n")
                  .settings->topicPrefix,
              "r\xc3\xbc"
              "ck");
}

// Characters that make the broker library refuse every publish, and prefixes too
// long to be meant, are refused at the start with the reason; never published
// under, never cut into a topic nobody subscribed to.
TEST(TelemetrySettings, TopicPrefixWithForbiddenCharactersOrTooLongIsRefused) {
    // The longest prefix that is accepted. The next one has 1000 characters as well, but the ü
    // makes it 1001 bytes, which shows that the limit counts bytes.
    const std::string ok1000(1000, 'a');
    // 999 bytes and a two-byte character: 1001 bytes.
    const std::string long1001 = std::string(999, 'a') + "\xc3\xbc";
    std::string levels;  // "a/" repeated: any cut by characters could end on a slash
    while (levels.size() < 2000) levels += "a/";
    // Some literals are split in two because a hex escape swallows every hex digit behind it:
    // "\x01" followed directly by 1 would be read as the single escape \x011.
    const struct {
        std::string topic;
        const char* reason;  // empty: accepted as it is
    } cases[] = {
        {"lab/rack\x01"
         "1",
         "U+0001"},
        {"lab/\tx", "U+0009"},  // inside: not trimmed away
        {"lab/x\x1f"
         "y",
         "U+001F"},
        {"lab/x\x7f", "U+007F"},
        {"lab/x\xc2\x85y", "U+0085"},    // a C1 control in UTF-8
        {"lab/x\x9b", "U+009B"},         // the same as a Latin-1 byte
        {"lab/\xef\xb7\x90", "U+FDD0"},  // a noncharacter
        {"lab/\xef\xbf\xbe", "U+FFFE"},
        {long1001, "1001 bytes"},
        {levels, "bytes long"},
        {ok1000, ""},
        {"lab/rack 1/\xc2\xb5", ""},
    };
    for (const auto& c : cases) {
        // Cut to 20 bytes, since some of the topics are a thousand bytes or longer.
        SCOPED_TRACE(c.topic.substr(0, 20));
        // The topic goes in as raw bytes. The lone 9b is not valid UTF-8, so it is read as Latin-1
        // and ends up as the same kind of control character as the two-byte c2 85.
        const auto config = read("[Telemetry]\r\nBroker=h\r\nTopic=" + c.topic + "\r\n");
        if (*c.reason == 0) {
            ASSERT_TRUE(config.settings) << config.problem.toStdString();
            // An accepted topic comes out byte for byte, neither shortened nor changed.
            EXPECT_EQ(config.settings->topicPrefix, c.topic);
            continue;
        }
        EXPECT_FALSE(config.settings);
        EXPECT_TRUE(config.problem.contains(QString::fromLatin1(c.reason))) << config.problem.toStdString();
        // The reason can be printed as it is: it quotes no forbidden character and no novel.
        for (const char32_t ch : config.problem.toUcs4()) EXPECT_GE(ch, 0x20u) << config.problem.toStdString();
        EXPECT_LT(config.problem.size(), 300);
    }
    // A title with a control character makes no default prefix either.
    const auto titled = read("[Telemetry]\r\nBroker=h\r\n", QStringLiteral("bench\x01"));
    // The default prefix passes the same check as a typed one. The message shows the character as
    // <U+0001>, so the text stays printable.
    EXPECT_FALSE(titled.settings);
    EXPECT_TRUE(titled.problem.contains(QStringLiteral("zarnpsu/bench<U+0001>"))) << titled.problem.toStdString();
}

// Gives each test a fresh directory and removes it with everything in it afterwards. write()
// returns the full path, so its result can go straight into the function under test.
class PasswordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters; dir_ is copied from it afterwards.
        char templ[] = "/tmp/zarn-pw-XXXXXX";
        ASSERT_TRUE(::mkdtemp(templ));
        dir_ = templ;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string write(const std::string& name, const std::string& content, mode_t mode) {
        const std::string path = dir_ + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // before the mode changes. The other order would keep an ordinary user from filling a file
        // of mode 0400.
        std::ofstream(path) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string dir_;
};

TEST_F(PasswordFileTest, OwnerOnlyFileIsRead) {
    // The password ends ahead of the first line end, of which the carriage return is a part, so
    // neither \r nor the second line may be in it.
    EXPECT_EQ(readPasswordFile(write("a", "s3cret\r\nsecond line\r\n", 0600)).password, "s3cret");
    // Write permission for the owner is not needed, and the last line of this test shows that a
    // line end is not needed either.
    EXPECT_TRUE(readPasswordFile(write("b", "x", 0400)).problem.isEmpty());
    EXPECT_EQ(readPasswordFile(write("c", "no line end", 0600)).password, "no line end");
}

TEST_F(PasswordFileTest, OthersMayNotReadIt) {
    // Reading by group or others gives the password away, and writing lets them change it, so each
    // of these bits is enough for a refusal. The owner may write in every mode, so the same file
    // can be filled again in each round.
    for (mode_t mode : {0644, 0640, 0604, 0620, 0602}) {
        const PasswordRead r = readPasswordFile(write("p", "s3cret\n", mode));
        EXPECT_FALSE(r.problem.isEmpty()) << std::oct << mode;
        EXPECT_TRUE(r.password.empty());
        EXPECT_TRUE(r.problem.contains(QStringLiteral("chmod 600"))) << r.problem.toStdString();
        // The reason is meant to be shown to people, so it must not quote what the file holds.
        EXPECT_FALSE(r.problem.contains(QStringLiteral("s3cret")));
    }
}

TEST_F(PasswordFileTest, OnlyARegularFileOfOurOwn) {
    // The target would be accepted by itself, so the refusal below is due to the link alone.
    const std::string target = write("t", "s3cret\n", 0600);
    const std::string link = dir_ + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(readPasswordFile(link).problem.isEmpty());
    ASSERT_EQ(::mkdir((dir_ + "/d").c_str(), 0700), 0);
    EXPECT_FALSE(readPasswordFile(dir_ + "/d").problem.isEmpty());
    EXPECT_FALSE(readPasswordFile(dir_ + "/absent").problem.isEmpty());
    EXPECT_FALSE(readPasswordFile("/dev/null").problem.isEmpty());
    // Giving a file to another user takes root, so this part is skipped for everyone else. Root
    // could open the file in spite of its mode 0600, so the owner has to be compared; waiting for
    // the open to fail would not do.
    if (::geteuid() == 0) {
        const std::string other = write("o", "s3cret\n", 0600);
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(readPasswordFile(other).problem.contains(QStringLiteral("another user")));
    }
}

// The CA file for TLS: a regular file we can read, followed through links (the
// system's bundles are links); anything else is refused at once, a FIFO without
// a writer included.
TEST_F(PasswordFileTest, TheCaFileMustBeARegularFileAndIsCheckedWithoutBlocking) {
    // Not a complete certificate, and readable by everyone. Both are accepted: the check is about
    // the kind of file, and a certificate, unlike a password, is no secret.
    const std::string ca = write("ca.pem", "-----BEGIN CERTIFICATE-----\n", 0644);
    const std::string link = dir_ + "/ca-link.pem";
    ASSERT_EQ(::symlink(ca.c_str(), link.c_str()), 0);
    const std::string fifo = dir_ + "/fifo.pem";
    // No process writes to this FIFO, so a check that opened it in the ordinary blocking way would
    // hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir_ + "/d").c_str(), 0700), 0);
    const struct {
        std::string path;
        const char* reason;  // empty: accepted
    } cases[] = {
        {ca, ""},
        {link, ""},
        {fifo, "not a regular file"},
        {dir_ + "/d", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir_ + "/absent.pem", "cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString problem = checkCaFile(c.path);
        if (*c.reason == 0) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        } else {
            EXPECT_TRUE(problem.contains(QString::fromLatin1(c.reason))) << problem.toStdString();
            // The path must be in the message, so the user can see which file the setting points
            // to.
            EXPECT_TRUE(problem.contains(QString::fromStdString(c.path))) << problem.toStdString();
        }
    }
}
