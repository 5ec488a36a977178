// A run that outlives the program: the real zarnpsu is killed during a run and
// started again in the same home, against the same simulated supply (or one that
// answers with another identity from its second connection on).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "e2e/program_child.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

using psutest::RecordLine;

namespace {

const std::string reset(psu::scpi::reset);
const std::string resumeClear(psu::scpi::resumeClear);
const std::string stepOn = "sour:volt 5.00;sour:curr 1.00;output 1";
const QString otherIdentity = QStringLiteral("DELTA OTHER,PS 30-5,OTHER999,2.0");

bool isPoll(const RecordLine& l) { return l.text.rfind(std::string(psu::scpi::pollQueries), 0) == 0; }

QString configFile(const e2e::ProgramChild& child) {
    return child.home.filePath(QStringLiteral("config/Zarn Calvork Service/PSU 4400Q/ZarnPSU.ini"));
}

void resumeSetting(const e2e::ProgramChild& child, const QString& mode) {
    QDir().mkpath(QFileInfo(configFile(child)).path());
    e2e::writeLines(configFile(child), {QStringLiteral("[Run]"), QStringLiteral("Resume=") + mode});
}

QString dataPath(const e2e::ProgramChild& child) { return child.dataFolder() + QStringLiteral("Data/"); }

// The only file of the data folder whose name ends so; empty when there is not exactly one.
QString onlyFile(const e2e::ProgramChild& child, const QString& pattern) {
    const QStringList files = QDir(dataPath(child)).entryList({pattern}, QDir::Files);
    return files.size() == 1 ? dataPath(child) + files.first() : QString();
}

QByteArray contents(const QString& path) {
    if (path.isEmpty()) return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString journalPath(const e2e::ProgramChild& child) { return onlyFile(child, QStringLiteral("*.run.ini")); }

// The run second the journal holds; -1 without one.
int journalSecond(const e2e::ProgramChild& child) {
    const auto m = QRegularExpression(QStringLiteral("\r\nSecond=(\\d+)\r\n"))
                       .match(QString::fromLatin1(contents(journalPath(child))));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString logPath(const e2e::ProgramChild& child) {
    const QStringList files = QDir(dataPath(child)).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QStringList logs;
    for (const QString& f : files)
        if (!f.endsWith(QStringLiteral(".events.txt"))) logs << dataPath(child) + f;
    return logs.size() == 1 ? logs.first() : QString();
}

QStringList eventLines(const e2e::ProgramChild& child) {
    return QString::fromLatin1(contents(onlyFile(child, QStringLiteral("*.events.txt"))))
        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// A run of 8 s or more with a log row every 2 s, then SIGKILL. Returns the
// journal's second at the kill.
int runAndKill(psutest::SimProcess& sim, e2e::ProgramChild& child) {
    const QString sequence = child.home.filePath(QStringLiteral("burnin.time"));
    QStringList lines = e2e::timingSection(3600, 0, 7200);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3600") << QStringLiteral("Volt1=5000")
          << QStringLiteral("Ampe1=1000");
    e2e::writeLines(sequence, lines);
    QProcessEnvironment env;
    env.insert(QStringLiteral("ZARNPSU_LOG_ROW_PERIOD_S"), QStringLiteral("2"));
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/s", sequence, "/c", "/r"}, env);
    EXPECT_TRUE(child.process.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return journalSecond(child) >= 8; }, 60000)) << child.errorText().toStdString();
    const int second = journalSecond(child);
    child.process.kill();
    EXPECT_TRUE(child.process.waitForFinished(10000));
    return second;
}

void startAgain(psutest::SimProcess& sim, e2e::ProgramChild& child, QProcessEnvironment env = {}) {
    env.insert(QStringLiteral("ZARNPSU_LOG_ROW_PERIOD_S"), QStringLiteral("2"));
    child.start({"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/c"}, env);
    ASSERT_TRUE(child.process.waitForStarted(10000));
}

std::vector<RecordLine> since(const std::vector<RecordLine>& rec, std::size_t from) {
    return {rec.begin() + static_cast<std::ptrdiff_t>(std::min(from, rec.size())), rec.end()};
}

// The restarted program polls: three polls on the record after line `before`.
bool pollsSince(const psutest::SimProcess& sim, std::size_t before) {
    return sim.waitForRecord(
        [&](const auto& rec) {
            const auto after = since(rec, before);
            return std::count_if(after.begin(), after.end(), isPoll) >= 3;
        },
        std::chrono::seconds(60));
}

}  // namespace

// Killed during a run, started with Resume=auto: the run goes on on the same
// supply without a reset, at its second, in the same log file.
TEST(EndToEndResume, AKilledRunGoesOnAfterTheRestart) {
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    const int killedAt = runAndKill(sim, child);
    ASSERT_GE(killedAt, 8);
    const std::size_t before = sim.record().size();
    const QString log = logPath(child);
    ASSERT_FALSE(log.isEmpty());
    const QByteArray logBefore = contents(log);

    resumeSetting(child, QStringLiteral("auto"));
    startAgain(sim, child);
    ASSERT_TRUE(pollsSince(sim, before)) << child.errorText().toStdString();
    const auto after = since(sim.record(), before);
    EXPECT_EQ(after.front().text, resumeClear);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const auto& l) { return l.text == reset; }));
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const auto& l) { return l.text == stepOn; }));

    // The same log file gets the next row, without a second header.
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents(log).size() > logBefore.size(); }, 30000));
    const QByteArray logAfter = contents(log);
    EXPECT_TRUE(logAfter.startsWith(logBefore));
    const QByteArray firstLine = logBefore.left(logBefore.indexOf("\r\n"));
    EXPECT_FALSE(logAfter.mid(logBefore.size()).contains(firstLine));
    EXPECT_EQ(logPath(child), log);
    // The run second goes on from the journal's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return journalSecond(child) > killedAt; }, 30000));
    EXPECT_LT(journalSecond(child), killedAt + 60);
    EXPECT_EQ(eventLines(child).filter(QStringLiteral("Resumed after a restart; the program was down for ")).size(), 1)
        << eventLines(child).join('\n').toStdString();

    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    // Ended while running: still open for the next start.
    EXPECT_TRUE(contents(journalPath(child)).contains("\r\nFinished=0\r\n"));
}

// Another supply at the address after the restart: nothing switched on it, and
// the events file names both.
TEST(EndToEndResume, AnotherSupplyAfterTheRestartGetsNothing) {
    psutest::SimProcess sim({"--idn-from-connection", "2=" + otherIdentity.toStdString()});
    e2e::ProgramChild child;
    ASSERT_GE(runAndKill(sim, child), 8);
    const std::size_t before = sim.record().size();
    const auto runIdentity = QRegularExpression(QStringLiteral("\r\nIdentity=\"([^\"]*)\""))
                                 .match(QString::fromLatin1(contents(journalPath(child))));
    ASSERT_TRUE(runIdentity.hasMatch());

    resumeSetting(child, QStringLiteral("auto"));
    startAgain(sim, child);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !eventLines(child).filter(QStringLiteral("A different supply answered at")).isEmpty(); }, 30000))
        << eventLines(child).join('\n').toStdString() << child.errorText().toStdString();
    const QString line = eventLines(child).filter(QStringLiteral("A different supply answered at")).first();
    EXPECT_TRUE(line.contains(otherIdentity)) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("(the run's supply: ") + runIdentity.captured(1).trimmed()))
        << line.toStdString();
    // A moment for anything that would still go out.
    QTest::qWait(1500);
    const auto after = since(sim.record(), before);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().text, resumeClear);
    for (const auto& l : after) {
        EXPECT_EQ(l.text.find("output 1"), std::string::npos) << l.text;
        EXPECT_NE(l.text, reset);
    }
    child.process.kill();
    child.process.waitForFinished(10000);
}

// Resume=never starts afresh and leaves the journal; so does Resume=ask when the
// start closes by itself (nobody to answer the question); a corrupt journal is
// refused with its name, nothing of it used, and left alone.
TEST(EndToEndResume, NeverUnaskedAndACorruptJournalStartAfresh) {
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    ASSERT_GE(runAndKill(sim, child), 8);
    const QString journal = journalPath(child);
    const QByteArray journalText = contents(journal);

    enum class Case { never, unasked, corrupt };
    for (const Case c : {Case::never, Case::unasked, Case::corrupt}) {
        SCOPED_TRACE(c == Case::never ? "never" : c == Case::unasked ? "unasked" : "corrupt");
        const std::size_t before = sim.record().size();
        if (c == Case::corrupt) {
            // Cut short: the end mark is gone.
            QFile file(journal);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(journalText.left(journalText.size() / 2));
        }
        resumeSetting(child, c == Case::never     ? QStringLiteral("never")
                             : c == Case::unasked ? QStringLiteral("ask")
                                                  : QStringLiteral("auto"));
        const QByteArray stored = contents(journal);
        QProcessEnvironment env;
        // A start that closes by itself, as the demo's: the question would hold it for good.
        if (c == Case::unasked) env.insert(QStringLiteral("ZARNPSU_EXIT_AFTER_MS"), QStringLiteral("4000"));
        startAgain(sim, child, env);
        ASSERT_TRUE(pollsSince(sim, before)) << child.errorText().toStdString();
        const auto after = since(sim.record(), before);
        EXPECT_EQ(after.front().text, reset);
        EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const auto& l) { return l.text == stepOn; }));
        if (c == Case::unasked) {
            ASSERT_TRUE(child.process.waitForFinished(30000)) << "the start did not close by itself";
            EXPECT_TRUE(child.errorText().contains(QStringLiteral("Run journal \"%1\" not offered").arg(journal)))
                << child.errorText().toStdString();
        } else {
            child.terminate();
            ASSERT_TRUE(child.process.waitForFinished(20000));
        }
        EXPECT_EQ(contents(journal), stored);
        if (c == Case::corrupt) {
            EXPECT_TRUE(child.errorText().contains(QStringLiteral("Run journal \"%1\" refused").arg(journal)))
                << child.errorText().toStdString();
        }
    }
}
