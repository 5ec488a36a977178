// The run journal: every field back as written, and a journal that is not whole
// and of this format refused with the file's name and what is wrong.

#include "files/ini_file.h"
#include "files/run_journal.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>
#include <string>

using psutest::readBytes;
using psutest::writeBytes;

namespace {

using namespace psu;

// A journal with a value of its own in every field, texts with what needs care in
// a file of lines: quotes, backslashes, line breaks, blanks at the ends, bytes
// that are no text, non-ASCII letters.
RunJournal sampleJournal() {
    RunJournal j;
    for (int i = 0; i < channelCount; ++i) {
        ChannelTiming& c = j.records.channelTimings[static_cast<std::size_t>(i)];
        c.state = i % 4 - 2;
        c.phaseLeft = 10 + i;
        c.onTime = i == 2 ? -3 : 300 + i;
        c.offTime = 180 + i;
        c.blink = i % 2 ? 1 : -1;
        c.active = i != 3;
        c.total = 86400 * (i + 1);
        c.usedTime = 7000 + i;
    }
    const double volts[] = {5.0, 12.345, 0.1, 69.99, 1e-3};
    for (int s = 0; s < 5; ++s) {
        CurveStep& step = j.records.curveSteps[static_cast<std::size_t>(s)];
        step.voltage = volts[s];
        step.current = 0.1 * (s + 1) + 1.0 / 3.0;  // not a short decimal
        step.duration = s == 4 ? -3 : 60 * (s + 1);
        step.stepLeft = s == 1 ? 42 : 0;
    }
    j.records.evaluated = true;
    j.curveStepCount = 5;
    j.running = true;
    j.finished = false;
    j.runSeconds = 123456;
    j.curveStep = 1;
    j.lastEvaluatedSecond = 123455;
    j.lastLoggedSecond = 123120;
    j.lastLoggedMultiple = 342;
    j.runStartTime = QDateTime(QDate(2026, 12, 14), QTime(9, 42, 17, 250));
    j.title = QStringLiteral(" Rack \"4\" \\ Prüfplatz\r\nline two\t");
    j.sequenceFile = QStringLiteral("/home/me/Documents/Zarn Calvork Service/PSU 4400Q/Burn-in = 3.time");
    j.logFile = QStringLiteral("/home/me/Documents/Zarn Calvork Service/PSU 4400Q/Data/2026-12-14_09-42-14.txt");
    j.eventsFile =
        QStringLiteral("/home/me/Documents/Zarn Calvork Service/PSU 4400Q/Data/2026-12-14_09-42-14.events.txt");
    j.address = QStringLiteral("bench-psu.local");
    j.port = 5025;
    j.identity = std::string("DELTA SIM,PS 70-24,SIM000001,psusim 1.0 ") + '\x01' + '\x7f' + '\xe9';
    j.written = QDateTime(QDate(2026, 12, 16), QTime(3, 12, 9, 5));
    return j;
}

void expectSame(const RunJournal& a, const RunJournal& b) {
    EXPECT_EQ(a.format, b.format);
    for (int i = 0; i < channelCount; ++i) {
        SCOPED_TRACE("channel " + std::to_string(i + 1));
        const ChannelTiming& x = a.records.channelTimings[static_cast<std::size_t>(i)];
        const ChannelTiming& y = b.records.channelTimings[static_cast<std::size_t>(i)];
        EXPECT_EQ(x.state, y.state);
        EXPECT_EQ(x.phaseLeft, y.phaseLeft);
        EXPECT_EQ(x.onTime, y.onTime);
        EXPECT_EQ(x.offTime, y.offTime);
        EXPECT_EQ(x.blink, y.blink);
        EXPECT_EQ(x.active, y.active);
        EXPECT_EQ(x.total, y.total);
        EXPECT_EQ(x.usedTime, y.usedTime);
    }
    for (int s = 0; s < maxCurveSteps; ++s) {
        SCOPED_TRACE("step " + std::to_string(s + 1));
        const CurveStep& x = a.records.curveSteps[static_cast<std::size_t>(s)];
        const CurveStep& y = b.records.curveSteps[static_cast<std::size_t>(s)];
        EXPECT_EQ(x.voltage, y.voltage);  // exactly: the same double back
        EXPECT_EQ(x.current, y.current);
        EXPECT_EQ(x.duration, y.duration);
        EXPECT_EQ(x.stepLeft, y.stepLeft);
    }
    EXPECT_EQ(a.records.evaluated, b.records.evaluated);
    EXPECT_EQ(a.curveStepCount, b.curveStepCount);
    EXPECT_EQ(a.running, b.running);
    EXPECT_EQ(a.finished, b.finished);
    EXPECT_EQ(a.runSeconds, b.runSeconds);
    EXPECT_EQ(a.curveStep, b.curveStep);
    EXPECT_EQ(a.lastEvaluatedSecond, b.lastEvaluatedSecond);
    EXPECT_EQ(a.lastLoggedSecond, b.lastLoggedSecond);
    EXPECT_EQ(a.lastLoggedMultiple, b.lastLoggedMultiple);
    EXPECT_EQ(a.runStartTime, b.runStartTime);
    EXPECT_EQ(a.runStartTime.time().msec(), b.runStartTime.time().msec());
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.sequenceFile, b.sequenceFile);
    EXPECT_EQ(a.logFile, b.logFile);
    EXPECT_EQ(a.eventsFile, b.eventsFile);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.identity, b.identity);
    EXPECT_EQ(a.written, b.written);
}

class RunJournalFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path() const { return tmp.path() + QStringLiteral("/Data/") + runJournalFileName(stamp); }
    // What reading text refuses with; empty when it is read.
    std::string refusal(const std::string& text) {
        try {
            (void)parseRunJournal(text, path());
        } catch (const FileError& e) {
            return e.message().toStdString();
        }
        return {};
    }
    QDateTime stamp{QDate(2026, 12, 14), QTime(9, 42, 17)};
    QTemporaryDir tmp;
};

TEST_F(RunJournalFile, NamedAfterTheMeasurementLogOfTheRun) {
    EXPECT_EQ(runJournalFileName(stamp), QStringLiteral("2026-12-14_09-42-14.run.ini"));
}

// Every field back as written, through the file; running or stopped, finished or
// not, with and without curve steps; written again, the same bytes.
TEST_F(RunJournalFile, EveryFieldComesBackAsWritten) {
    struct Case {
        const char* name;
        std::function<void(RunJournal&)> change;
    } cases[] = {
        {"running, five steps", [](RunJournal&) {}},
        {"stopped and finished",
         [](RunJournal& j) {
             j.running = false;
             j.finished = true;
         }},
        {"no curve steps, no step current",
         [](RunJournal& j) {
             j.records.curveSteps = {};
             j.curveStepCount = 0;
             j.curveStep = -1;
         }},
        {"the last step current, extreme counters",
         [](RunJournal& j) {
             j.curveStep = 4;
             j.runSeconds = -2147483647 - 1;
             j.lastEvaluatedSecond = 4294967295u;
             j.records.channelTimings[0].total = 2147483647;
         }},
        {"a start in another offset than now: its files keep their names",
         [](RunJournal& j) { j.runStartTime = QDateTime(QDate(2026, 1, 5), QTime(23, 30), QTimeZone(2 * 3600)); }},
        {"empty texts, an offset zone, no start yet",
         [](RunJournal& j) {
             j.title.clear();
             j.identity.clear();
             j.address.clear();
             j.runStartTime = QDateTime();
             j.written = QDateTime(QDate(2026, 7, 1), QTime(23, 59, 59, 999), QTimeZone(-5 * 3600));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunJournal written = sampleJournal();
        c.change(written);
        writeRunJournal(path(), written);
        const QByteArray bytes = readBytes(path());
        EXPECT_TRUE(bytes.endsWith("\r\n[End]\r\n"));
        EXPECT_EQ(bytes.count("\r\n"), bytes.count("\n"));  // CR LF throughout, no bare line break
        const RunJournal read = readRunJournal(path());
        expectSame(read, written);
        if (written.runStartTime.isValid()) {
            EXPECT_EQ(runJournalFileName(read.runStartTime), runJournalFileName(written.runStartTime));
        }
        EXPECT_EQ(runJournalText(read), bytes.toStdString());
    }
}

// A journal from another format is refused, whatever else it holds, and says
// which format it has and which this program reads.
TEST_F(RunJournalFile, AnotherFormatIsRefused) {
    for (const int format : {0, 2, -1}) {
        SCOPED_TRACE(format);
        RunJournal j = sampleJournal();
        j.format = format;
        writeRunJournal(path(), j);
        try {
            (void)readRunJournal(path());
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Run journal \"%1\" refused: it has format %2, this program reads "
                                                  "format 1")
                                       .arg(path())
                                       .arg(format));
            EXPECT_EQ(e.path(), path());
        }
    }
}

// Corrupt or cut short anywhere: refused with the file and what is wrong.
TEST_F(RunJournalFile, ACorruptOrTruncatedJournalIsRefusedWithWhatIsWrong) {
    const std::string good = runJournalText(sampleJournal());
    ASSERT_EQ(refusal(good), "");
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // The whole line of the key, whatever its value.
    const auto lineReplaced = [&](const std::string& key, const std::string& line) {
        std::string text = good;
        const auto at = text.find("\r\n" + key + "=");
        EXPECT_NE(at, std::string::npos) << key;
        if (at != std::string::npos) text.replace(at + 2, text.find("\r\n", at + 2) - at - 2, line);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* says;  // a part of the message after "refused: "
    } cases[] = {
        {"empty", "", "cut short"},
        {"cut in the last value", good.substr(0, good.find("StepLeft5=") + 10), "cut short"},
        {"cut in the end mark", good.substr(0, good.size() - 3), "cut short"},
        {"cut after half", good.substr(0, good.size() / 2), "cut short"},
        {"no format", replaced("Format=1\r\n", ""), "the key Format in [Journal] is missing"},
        {"a channel key missing", replaced("UsedTime4=7003\r\n", ""), "the key UsedTime4 in [Channels] is missing"},
        {"a step missing", replaced("Voltage3=0.1\r\n", ""), "the key Voltage3 in [Curve] is missing"},
        {"a section missing", replaced("[Supply]", "[Supplies]"), "the key Address in [Supply] is missing"},
        {"a number with letters", replaced("Second=123456", "Second=12x456"), "Second=12x456 in [Run] is not"},
        {"a number too large", replaced("Second=123456", "Second=2147483648"), "Second=2147483648 in [Run]"},
        {"a voltage that is no number", replaced("Voltage2=12.345", "Voltage2=12,345"), "Voltage2=12,345"},
        {"a voltage that is infinite", replaced("Voltage2=12.345", "Voltage2=inf"), "Voltage2=inf"},
        {"a flag that is no flag", replaced("Finished=0", "Finished=yes"), "Finished=yes in [Journal] is not 1 or 0"},
        {"an unknown state", replaced("State=running", "State=paused"), "State=paused in [Run] is not running or "},
        {"a channel state out of range", replaced("State1=-2", "State1=5"), "State1=5 in [Channels]"},
        {"a port out of range", replaced("Port=5025", "Port=70000"), "Port=70000 in [Supply]"},
        {"more steps than a table has", replaced("Steps=5", "Steps=51"), "Steps=51 in [Curve]"},
        {"a current step past the table", replaced("CurveStep=2", "CurveStep=6"), "CurveStep=6 in [Run]"},
        {"a text without quotes", replaced("Address=\"bench-psu.local\"", "Address=bench-psu.local"),
         "Address=bench-psu.local in [Supply] is not a text in double quotes"},
        {"a text cut open", replaced("Address=\"bench-psu.local\"", "Address=\"bench-psu.local"), "Address="},
        {"a bad escape", replaced("Address=\"bench-psu.local\"", "Address=\"bench\\q\""), "Address="},
        {"a short hex escape", replaced("Address=\"bench-psu.local\"", "Address=\"bench\\x4\""), "Address="},
        {"a time without its zone", lineReplaced("Written", "Written=2026-12-16T03:12:09.005"),
         "Written=2026-12-16T03:12:09.005 in [Journal] is not a date and time with its offset"},
        {"no time at all", lineReplaced("Written", "Written=yesterday"), "Written=yesterday"},
    };
    const std::string prefix = "Run journal \"" + path().toStdString() + "\" refused: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = refusal(c.text);
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

// A file that cannot be what we wrote is refused before it is parsed: none there,
// a folder, a huge file; and a failed write leaves the journal that was there.
TEST_F(RunJournalFile, ReadsOnlyARegularFileOfItsSizeAndWritesWholeOrNotAtAll) {
    const auto refusedWith = [&](const QString& p) {
        try {
            (void)readRunJournal(p);
        } catch (const FileError& e) {
            return e.message().toStdString();
        }
        return std::string();
    };
    EXPECT_NE(refusedWith(path()).find("does not exist"), std::string::npos);
    EXPECT_NE(refusedWith(tmp.path()).find("not a regular file"), std::string::npos);
    ASSERT_TRUE(writeBytes(path(), QByteArray(IniFile::maxFileSize + 1, 'x')));
    EXPECT_NE(refusedWith(path()).find("too large"), std::string::npos);

    writeRunJournal(path(), sampleJournal());
    const QByteArray before = readBytes(path());
    // The folder is taken away from the writer: the new file cannot be made.
    ASSERT_TRUE(QFile::setPermissions(tmp.path() + QStringLiteral("/Data"), QFile::ReadOwner | QFile::ExeOwner));
    RunJournal later = sampleJournal();
    later.runSeconds += 10;
    bool threw = false;
    try {
        writeRunJournal(path(), later);
    } catch (const FileError& e) {
        threw = e.message().contains(path());
    }
    ASSERT_TRUE(QFile::setPermissions(tmp.path() + QStringLiteral("/Data"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Root may write anyway; then the new journal is whole.
    if (threw) {
        EXPECT_EQ(readBytes(path()), before);
    } else {
        EXPECT_EQ(readRunJournal(path()).runSeconds, later.runSeconds);
    }
}

}  // namespace

// The next start offers only the journal written last, when it is open and recent;
// one that cannot be read is named and passed over, never taken for the run.
TEST_F(RunJournalFile, TheNextStartFindsTheOpenJournalWrittenLast) {
    const QDateTime now = QDateTime::currentDateTime();
    RunSettings settings;
    settings.resumeWithinDays = 7;
    const auto journalAt = [&](const QString& name, qint64 secondsAgo, bool finished) {
        RunJournal j = sampleJournal();
        j.written = now.addSecs(-secondsAgo);
        j.finished = finished;
        j.runSeconds = static_cast<int32_t>(secondsAgo);
        writeRunJournal(tmp.filePath(name), j);
    };
    const QString folder = tmp.path();
    EXPECT_FALSE(findOpenRunJournal(folder, now, settings).open);

    journalAt(QStringLiteral("a.run.ini"), 3600, false);
    // Names do not order runs (the stamp repeats the day): the times written do.
    journalAt(QStringLiteral("z.run.ini"), 7200, true);
    JournalSearch found = findOpenRunJournal(folder, now, settings);
    ASSERT_TRUE(found.open);
    EXPECT_EQ(found.openPath, tmp.filePath(QStringLiteral("a.run.ini")));
    EXPECT_EQ(found.open->runSeconds, 3600);

    // A later run that ended normally: nothing to resume.
    journalAt(QStringLiteral("b.run.ini"), 60, true);
    EXPECT_FALSE(findOpenRunJournal(folder, now, settings).open);
    // Open but older than the limit.
    journalAt(QStringLiteral("b.run.ini"), 8 * 86400, false);
    journalAt(QStringLiteral("a.run.ini"), 9 * 86400, false);
    journalAt(QStringLiteral("z.run.ini"), 10 * 86400, true);
    EXPECT_FALSE(findOpenRunJournal(folder, now, settings).open);

    // A corrupt one is named and not used; the open one is still found.
    journalAt(QStringLiteral("a.run.ini"), 30, false);
    const QString corrupt = tmp.filePath(QStringLiteral("c.run.ini"));
    ASSERT_TRUE(writeBytes(corrupt, "[Journal]\r\nFormat=1\r\n"));
    found = findOpenRunJournal(folder, now, settings);
    ASSERT_EQ(found.refused.size(), 1);
    EXPECT_TRUE(found.refused.first().contains(corrupt)) << found.refused.first().toStdString();
    ASSERT_TRUE(found.open);
    EXPECT_EQ(found.openPath, tmp.filePath(QStringLiteral("a.run.ini")));
}
