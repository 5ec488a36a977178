// A measurement log row, and a line of the events file beside it, are appended
// whole or not at all.

#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "files/measurement_log.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using namespace psu;

// ---- A log row whole or not at all -------------------------------------------------

using psutest::FileSizeLimit;

TEST(LogRowAppend, AFailedAppendLeavesNoPartOfTheRow) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dataFolder = tmp.path() + "/PSU 4400Q/";
    LogRowRequest request;
    request.runStartTime = QDateTime(QDate(2024, 3, 15), QTime(14, 27, 9));
    request.now = QDateTime(QDate(2024, 3, 15), QTime(14, 33, 9));
    const QString path = logFolder(dataFolder) + logFileName(request.runStartTime);
    const QByteArray old = psutest::crlf({";File: \tx", "earlier row"});

    SampleStats probe;
    probe.add(12.5, 0.25);
    const size_t rowSize = logRowText(request.now, probe, 0).size();
    // The limit cuts the row after its first byte, in its middle, and just before its CR LF.
    for (const size_t room : {size_t{1}, rowSize / 2, rowSize - 1}) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(psutest::writeBytes(path, old));
        SampleStats stats = probe;
        uint32_t lastLogged = 0;
        request.runSeconds = 360;
        LogRowResult r;
        {
            FileSizeLimit limit(static_cast<rlim_t>(old.size() + room));
            r = writeLogRow(dataFolder, request, lastLogged, stats);
        }
        ASSERT_EQ(r.outcome, LogRowResult::Outcome::Failed);
        EXPECT_TRUE(r.errorMessage.startsWith("Error in file operation APPEND: ")) << r.errorMessage.toStdString();
        EXPECT_EQ(psutest::readBytes(path), old);
        EXPECT_EQ(stats.sampleCount(), 1);

        // The next row, with room again, follows the old ones on a line of its own.
        request.runSeconds = 720;
        r = writeLogRow(dataFolder, request, lastLogged, stats);
        ASSERT_EQ(r.outcome, LogRowResult::Outcome::Appended);
        EXPECT_EQ(psutest::readBytes(path), old + QByteArray::fromStdString(logRowText(request.now, probe, 0)));
    }
}

// ---- An events line whole or not at all ----------------------------------------------

TEST(LogRowAppend, AFailedEventLineLeavesNoPartOfIt) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dataFolder = tmp.path() + "/PSU 4400Q/";
    const QDateTime runStart(QDate(2024, 3, 15), QTime(14, 27, 9));
    const QDateTime lost(QDate(2024, 3, 16), QTime(3, 4, 5));
    const QDateTime restored = lost.addSecs(7);
    const QString path = logFolder(dataFolder) + eventsFileName(runStart);
    const QByteArray old = QByteArray::fromStdString(eventLineText(lost.addSecs(-60), "Link restored after 2 s"));
    const QString text = QStringLiteral("Link lost: the supply closed the connection");
    const size_t lineSize = eventLineText(lost, text).size();

    // A full disk cuts the line after its first byte, in its middle, and just before its CR LF.
    for (const size_t room : {size_t{1}, lineSize / 2, lineSize - 1}) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(psutest::writeBytes(path, old));
        QString error;
        {
            FileSizeLimit limit(static_cast<rlim_t>(old.size() + room));
            error = appendLinkEvent(dataFolder, runStart, lost, text);
        }
        EXPECT_TRUE(error.startsWith("Error in file operation APPEND: ")) << error.toStdString();
        EXPECT_TRUE(error.endsWith("\n" + path)) << error.toStdString();
        EXPECT_EQ(psutest::readBytes(path), old);

        // The next event, with room again, is a line of its own after the old ones.
        ASSERT_EQ(appendLinkEvent(dataFolder, runStart, restored, "Link restored after 7 s"), QString());
        EXPECT_EQ(psutest::readBytes(path),
                  old + QByteArray::fromStdString(eventLineText(restored, "Link restored after 7 s")));
    }
}

}  // namespace
