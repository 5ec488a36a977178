// The measurement log from the outside: a sequence run by the real program
// writes its first row when the run time reaches 360 s. This test lasts a little
// over six minutes; the program has no faster clock for it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "e2e/program_child.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"

namespace {

QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace

TEST(EndToEndLog, ARunWritesARowAt360RunSeconds) {
    psutest::SimProcess sim;
    e2e::ProgramChild child;
    const QString sequence = child.home.filePath(QStringLiteral("log.time"));
    // Channel 1 always on; one curve step of 8 V, 2 A (the simulated 10 ohm load draws 0.8 A).
    QStringList lines = e2e::timingSection(3600, 0, 7200);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3600") << QStringLiteral("Volt1=8000")
          << QStringLiteral("Ampe1=2000");
    e2e::writeLines(sequence, lines);
    child.start(
        {"/a", "127.0.0.1", "/p", QString::fromStdString(sim.portText()), "/t", "Log run", "/s", sequence, "/c", "/r"});
    ASSERT_TRUE(child.process.waitForStarted(10000));

    const QDir data(child.dataFolder() + QStringLiteral("Data"));
    QString logPath;
    auto rowWritten = [&] {
        const QStringList files = data.entryList({QStringLiteral("*.txt")}, QDir::Files);
        if (files.size() != 1) return false;
        logPath = data.filePath(files.first());
        return !fileLines(logPath).filter(QRegularExpression(QStringLiteral("^[^;]"))).isEmpty();
    };
    ASSERT_TRUE(QTest::qWaitFor(rowWritten, 480 * 1000)) << child.errorText().toStdString();

    child.terminate();
    ASSERT_TRUE(child.process.waitForFinished(20000));
    EXPECT_EQ(child.process.exitCode(), 0);
    const auto record = sim.lines();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), std::string(psu::scpi::farewell));

    // Named after the START: yyyy-MM-dd_hh-mm-dd, the day once more at the end.
    const auto name =
        QRegularExpression(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})_(\\d{2})-(\\d{2})-(\\d{2})\\.txt$"))
            .match(QFileInfo(logPath).fileName());
    ASSERT_TRUE(name.hasMatch()) << logPath.toStdString();
    EXPECT_EQ(name.captured(6), name.captured(3));

    const QStringList content = fileLines(logPath);
    ASSERT_GE(content.size(), 7);
    EXPECT_EQ(content[0], QStringLiteral(";File: \t") + sequence);
    EXPECT_EQ(content[1], QStringLiteral(";Title: \tLog run"));
    EXPECT_EQ(content[2], QStringLiteral(";IP Address: \t127.0.0.1"));
    EXPECT_TRUE(content[3].startsWith(QStringLiteral(";PSU IDN: \tDELTA"))) << content[3].toStdString();
    EXPECT_EQ(content[5], QStringLiteral(";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag"));

    // One row: the six statistics of the run so far and the flags.
    const QStringList row = content[6].split(QLatin1Char('\t'));
    ASSERT_EQ(row.size(), 8) << content[6].toStdString();
    EXPECT_EQ(row[1], QStringLiteral("8.00"));  // max V: the step's voltage
    EXPECT_EQ(row[4], QStringLiteral("0.80"));  // max A: 8 V into 10 ohms
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(row[7]).hasMatch()) << row[7].toStdString();
    EXPECT_EQ(content.size(), 7);
}
