// [Run] Resume and ResumeWithin in the configuration file: read with their
// defaults, a value not understood named and replaced by the default, and
// written beside the sequence without touching a byte of it.

#include "files/connection_settings.h"
#include "files/ini_file.h"
#include "files/run_settings.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

using namespace psu;

// Checks the [Run] section on three levels: reading and writing a real file, updating an IniFile
// held in memory, and judging a run's age against the configured days. The fixture serves the
// first level and gives each test its own temporary directory, so no test sees another's file. The
// tables in the other two suites touch no disk and therefore use plain TEST. Each table row is
// traced by its name, so a failure says which case broke.
class RunSettingsFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. With no directory the path would be
    // empty and path() would point into /config at the root of the file system.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    // Only the outer directory exists at first; neither config nor the file is there until a test
    // writes.
    QString path() const { return tmp.path() + QStringLiteral("/config/ZarnPSU.ini"); }
    QTemporaryDir tmp;
};

TEST_F(RunSettingsFile, ReadsResumeAndItsLimitWithDefaults) {
    struct Case {
        const char* name;
        QByteArray content;  // empty: no file
        ResumeMode resume;
        int days;
        // The exact number of problems, so an unexpected extra report fails the row too.
        int problems;
        const char* problem;  // a part of the first problem text
    } cases[] = {
        {"no file", {}, ResumeMode::ask, 7, 0, ""},
        {"only the sequence", psutest::exampleSequenceFile(), ResumeMode::ask, 7, 0, ""},
        {"ask", crlf({"[Run]", "Resume=ask", "ResumeWithin=3"}), ResumeMode::ask, 3, 0, ""},
        {"auto, names in any case", crlf({"[RUN]", "resume = AUTO ", "resumewithin= 30"}), ResumeMode::automatic, 30, 0,
         ""},
        {"never", crlf({"[Run]", "Resume=never"}), ResumeMode::never, 7, 0, ""},
        {"empty values are absent ones", crlf({"[Run]", "Resume=", "ResumeWithin="}), ResumeMode::ask, 7, 0, ""},
        {"zero days", crlf({"[Run]", "ResumeWithin=0"}), ResumeMode::ask, 0, 0, ""},
        {"the longest", crlf({"[Run]", "ResumeWithin=3650"}), ResumeMode::ask, 3650, 0, ""},
        {"a bad Resume", crlf({"[Run]", "Resume=yes", "ResumeWithin=2"}), ResumeMode::ask, 2, 1,
         "[Run] Resume=yes is not ask, auto or never; asking instead"},
        {"Resume as a number", crlf({"[Run]", "Resume=1"}), ResumeMode::ask, 7, 1, "Resume=1 is not"},
        // No comments after a value: the words are part of it.
        {"a comment after the value", crlf({"[Run]", "Resume=auto ; unattended"}), ResumeMode::ask, 7, 1,
         "Resume=auto ; unattended is not"},
        {"a unit after the days", crlf({"[Run]", "Resume=auto", "ResumeWithin=7d"}), ResumeMode::automatic, 7, 1,
         "[Run] ResumeWithin=7d is not a number of days from 0 to 3650; taking 7"},
        {"negative days", crlf({"[Run]", "ResumeWithin=-1"}), ResumeMode::ask, 7, 1, "ResumeWithin=-1"},
        {"too many days", crlf({"[Run]", "ResumeWithin=3651"}), ResumeMode::ask, 7, 1, "ResumeWithin=3651"},
        {"both bad", crlf({"[Run]", "Resume=later", "ResumeWithin=soon"}), ResumeMode::ask, 7, 2, "Resume=later"},
        {"keys in another section", crlf({"[Connection]", "Resume=never", "ResumeWithin=1"}), ResumeMode::ask, 7, 0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path. A row with empty content writes nothing, so a file left by an
        // earlier row would be read in its place.
        QFile::remove(path());
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(writeBytes(path(), c.content));
        }
        const RunSettingsRead read = readRunSettings(path());
        // The two keys fall back separately: Resume=yes with ResumeWithin=2 gives ask but keeps
        // the 2.
        EXPECT_EQ(read.settings.resume, c.resume);
        EXPECT_EQ(read.settings.resumeWithinDays, c.days);
        // Fatal because first() below must not be called on an empty list. It ends the whole test,
        // so later rows do not run.
        ASSERT_EQ(read.problems.size(), c.problems) << read.problems.join('\n').toStdString();
        if (c.problems > 0) {
            // Only the first problem's text is compared; in the row with both values bad, the
            // second is merely counted.
            EXPECT_TRUE(read.problems.first().startsWith(path())) << read.problems.first().toStdString();
            EXPECT_TRUE(read.problems.first().contains(QString::fromUtf8(c.problem)))
                << read.problems.first().toStdString();
        }
    }
}

// A file that cannot be read gives the defaults, and says why.
TEST_F(RunSettingsFile, AnUnreadableFileGivesTheDefaultsWithAProblem) {
    // One byte over the size limit. Blank lines hold no value that could be refused, so the one
    // problem expected below can only come from the file as a whole.
    ASSERT_TRUE(writeBytes(path(), QByteArray(IniFile::maxFileSize + 1, '\n')));
    const RunSettingsRead read = readRunSettings(path());
    EXPECT_EQ(read.settings.resume, ResumeMode::ask);
    EXPECT_EQ(read.settings.resumeWithinDays, 7);
    ASSERT_EQ(read.problems.size(), 1);
    EXPECT_TRUE(read.problems.first().contains(path()));
}

// The section goes after the others and replaces its own values; the sequence and
// the connection stay byte for byte, and what was written is read back.
TEST_F(RunSettingsFile, WritingKeepsEveryOtherSectionByteForByte) {
    // The leading empty string puts a blank line between the sequence and this section, as the
    // writer is expected to do before [Run].
    const QByteArray connection = crlf({"", "[Connection]", "Address=10.0.0.5", "Port=5025", "Reconnect=1"});
    ASSERT_TRUE(writeBytes(path(), psutest::exampleSequenceFile() + connection));
    writeRunSettings(path(), {ResumeMode::automatic, 14});
    EXPECT_EQ(readBytes(path()),
              psutest::exampleSequenceFile() + connection + crlf({"", "[Run]", "Resume=auto", "ResumeWithin=14"}));
    // The section exists now, so this write must replace both values where they stand, with no
    // second [Run] and no further blank line.
    writeRunSettings(path(), {ResumeMode::never, 0});
    EXPECT_EQ(readBytes(path()),
              psutest::exampleSequenceFile() + connection + crlf({"", "[Run]", "Resume=never", "ResumeWithin=0"}));
    const RunSettingsRead read = readRunSettings(path());
    EXPECT_EQ(read.settings.resume, ResumeMode::never);
    // Zero is a stored value, not a missing one: reading it back must not turn it into the default
    // 7.
    EXPECT_EQ(read.settings.resumeWithinDays, 0);
    EXPECT_TRUE(read.problems.isEmpty());
    const ConnectionSettings kept = readConnectionSettings(path());
    EXPECT_EQ(kept.port, 5025);
}

// What the Preferences dialog stores: only a key whose value, as the start reads
// it, differs from the setting; a refused value counts as different, an absent
// or empty one as its default. Every other byte stays.
TEST(RunSettingsUpdate, PutsOnlyTheKeysWhoseValueChanges) {
    const QByteArray sequence = psutest::exampleSequenceFile();
    struct Case {
        const char* name;
        QByteArray before;
        // Left as {} in a row, this means the defaults, ask and 7 days.
        RunSettings settings;
        // The expected return value: whether the update put at least one key.
        bool changed;
        QByteArray after;
    } cases[] = {
        {"no file, the defaults", {}, {}, false, {}},
        {"no section, one change",
         sequence,
         {ResumeMode::never, 7},
         true,
         sequence + crlf({"", "[Run]", "Resume=never"})},
        {"the same in another spelling stays",
         crlf({"[run]", "resume = AUTO ", "ResumeWithin=07", "; by hand"}),
         {ResumeMode::automatic, 7},
         false,
         crlf({"[run]", "resume = AUTO ", "ResumeWithin=07", "; by hand"})},
        {"refused values are replaced",
         crlf({"[Run]", "Resume=yes", "ResumeWithin=7d"}),
         {},
         true,
         crlf({"[Run]", "Resume=ask", "ResumeWithin=7"})},
        {"empty values read as the defaults",
         crlf({"[Run]", "Resume=", "ResumeWithin="}),
         {ResumeMode::ask, 3},
         true,
         crlf({"[Run]", "Resume=", "ResumeWithin=3"})},
        {"only the days, in place",
         crlf({"[Run]", "Resume=never", "ResumeWithin=7", "[Control]", "Enabled=1"}),
         {ResumeMode::never, 30},
         true,
         crlf({"[Run]", "Resume=never", "ResumeWithin=30", "[Control]", "Enabled=1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = IniFile::fromText(c.before.toStdString());
        // The update alters ini itself, so the text check and the second update below depend on
        // this call having run.
        EXPECT_EQ(updateRunSettings(ini, c.settings), c.changed);
        // Comparing the whole text catches needless rewriting: ResumeWithin=07 already reads as 7
        // and must keep its zero, and an empty Resume= stays empty when ask is wanted.
        EXPECT_EQ(QByteArray::fromStdString(ini.toText()), c.after);
        EXPECT_FALSE(updateRunSettings(ini, c.settings)) << "a second update finds nothing to change";
    }
}

TEST(RunSettingsLimit, ARunIsOfferedForLessThanItsDays) {
    // A fixed time passed in as now lets the rows test the limit to the second: 7 days are 604800
    // seconds, so an age of 604799 is recent and 604800 is not.
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0));
    struct Case {
        const char* name;
        QDateTime written;
        // Zero needs more than the age comparison: a run written 60 seconds ahead of now has an
        // age of -60, which is less than 0 days, yet must not be offered.
        int days;
        bool recent;
    } cases[] = {
        {"a minute ago", now.addSecs(-60), 7, true},
        {"just under the limit", now.addSecs(-7 * 86400 + 1), 7, true},
        {"at the limit", now.addSecs(-7 * 86400), 7, false},
        {"long ago", now.addDays(-30), 7, false},
        {"a clock set back: ahead of now", now.addSecs(3600), 7, true},
        {"zero days offer nothing", now.addSecs(-1), 0, false},
        {"zero days, ahead of now", now.addSecs(60), 0, false},
        {"no time written", QDateTime(), 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSettings settings;
        // Only the days are set; resume keeps its default, so these rows say nothing about the
        // other modes.
        settings.resumeWithinDays = c.days;
        EXPECT_EQ(runIsRecent(c.written, now, settings), c.recent);
    }
}

}  // namespace
