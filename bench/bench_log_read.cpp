// Opening big measurement logs: the time to read one on its worker thread, the
// peak memory it costs, and what the window thread then pays to show it. The
// files are made in a temporary folder: a log of rows as the program writes
// them (its own header and row texts, one row every six minutes, in the
// system's locale) of about the given size, and a log of the given number of
// one-byte rows (empty lines after the header, as the issue found them). With
// --valid, a third file of that many short valid rows (ISO dates, 25 bytes each).
//
//   bench_log_read [MiB] [rows] [--valid]     (defaults 64 and 30000000)
//
// Last line: "log M MiB: T s, peak +P MB; R one-byte rows: T s, peak +P MB".

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "files/measurement_log.h"
#include "gui/history/history_window.h"
#include "history/csv_export.h"
#include "history/log_history.h"
#include "history/measurement_log_loader.h"

namespace {

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// The peak RSS starts again from the present RSS (Linux 4.0 and later).
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Load {
    double wallS = 0, cpuS = 0;
    double peakGrowthMb = 0;
    double longestWindowGapMs = 0;  // between the window thread's looks at the loader
    int64_t rows = 0;
    std::shared_ptr<psu::LogHistory> log;
    QString error;
};

// Reads path as the front panel does: the loader on its thread, the window
// thread looking every 100 ms while it serves its events.
Load load(const QString& path) {
    resetPeak();
    const long baseKb = statusKb("VmRSS:");
    Load result;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    psu::MeasurementLogLoader loader(path);
    QElapsedTimer gap;
    gap.start();
    while (!loader.finished()) {
        QTest::qWait(100);
        result.longestWindowGapMs =
            std::max(result.longestWindowGapMs, static_cast<double>(gap.nsecsElapsed()) / 1e6 - 100.0);
        gap.restart();
    }
    result.wallS = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    result.cpuS = cpuSeconds() - cpu0;
    result.peakGrowthMb = static_cast<double>(statusKb("VmHWM:") - baseKb) / 1024.0;
    psu::MeasurementLogLoader::Result r = loader.takeResult();
    result.log = r.log;
    result.error = r.error.text;
    result.rows = r.log ? r.log->rowCount() : 0;
    return result;
}

void print(const char* what, const Load& l) {
    std::printf(
        "%s: %.2f s wall, %.2f s CPU, %lld rows, peak RSS +%.1f MB, window thread late by at most %.0f ms%s%s\n", what,
        l.wallS, l.cpuS, static_cast<long long>(l.rows), l.peakGrowthMb, l.longestWindowGapMs,
        l.error.isEmpty() ? "" : ", error: ", qPrintable(l.error.left(200)));
}

// Written in blocks, so making the file costs little memory of its own.
class BlockWriter {
public:
    explicit BlockWriter(const QString& path) : file_(path) { file_.open(QIODevice::WriteOnly); }
    void add(const std::string& text) {
        block_ += text;
        if (block_.size() > (1 << 20)) flush();
    }
    void flush() {
        file_.write(block_.data(), static_cast<qint64>(block_.size()));
        block_.clear();
    }
    qint64 size() { return file_.size() + static_cast<qint64>(block_.size()); }

private:
    QFile file_;
    std::string block_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double mib = argc > 1 ? std::atof(argv[1]) : 64.0;
    const long long oneByteRows = argc > 2 ? std::atoll(argv[2]) : 30'000'000LL;
    const bool valid = argc > 3 && std::strcmp(argv[3], "--valid") == 0;
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;

    psu::LogHeader header;
    header.sequenceFileName = QStringLiteral("/lab/burn-in.time");
    header.title = QStringLiteral("Bench");
    header.address = QStringLiteral("127.0.0.1");
    header.identity = "DELTA SIM,PS 70-24,SIM000001,psusim 1.0";

    QElapsedTimer made;
    made.start();
    const QString big = dir.filePath("big.txt");
    {
        BlockWriter out(big);
        out.add(psu::logHeaderText(header));
        QDateTime now(QDate(2000, 1, 1), QTime(0, 6, 0));
        for (int64_t i = 0; out.size() < static_cast<qint64>(mib * 1024 * 1024); ++i) {
            psu::SampleStats stats;
            stats.add(12.0 + static_cast<double>(i % 97) / 10.0, 1.5);
            stats.add(11.5, 1.25 + static_cast<double>(i % 13) / 100.0);
            out.add(psu::logRowText(now, stats, static_cast<uint32_t>(i % 3)));
            now = now.addSecs(360);
        }
        out.flush();
    }
    std::printf("made the %.1f MiB log in %.1f s (%s)\n", static_cast<double>(QFile(big).size()) / 1048576.0,
                static_cast<double>(made.elapsed()) / 1000.0,
                qPrintable(psu::logDateTimeText(QDateTime::currentDateTime())));

    const QString empty = dir.filePath("one-byte-rows.txt");
    {
        BlockWriter out(empty);
        out.add(psu::logHeaderText(header));
        const std::string lines(1 << 20, '\n');
        for (long long left = oneByteRows; left > 0; left -= static_cast<long long>(lines.size()))
            out.add(lines.substr(
                0, static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(lines.size())))));
        out.flush();
    }

    const Load bigLoad = load(big);
    print("log", bigLoad);
    if (bigLoad.log) {
        // What the window thread pays once the log is read: the window and its first drawing.
        QElapsedTimer shown;
        shown.start();
        psu::HistoryWindow window(bigLoad.log, big, QStringLiteral("bench"));
        window.resize(1200, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) std::printf("the window was not exposed\n");
        window.grab();
        std::printf("log window made, shown and painted in %.0f ms; CSV of %zu bytes\n",
                    static_cast<double>(shown.nsecsElapsed()) / 1e6, psu::logCsv(*bigLoad.log, {}).size());
    }
    const Load emptyLoad = load(empty);
    print("one-byte rows", emptyLoad);

    if (valid) {
        const QString rows = dir.filePath("short-rows.txt");
        {
            BlockWriter out(rows);
            out.add(psu::logHeaderText(header));
            // As many rows a day as spread them over the years a log may carry.
            const long long perDay = std::max<long long>(1, oneByteRows / 80'000);
            const QDate first(1971, 1, 1);
            std::string day;
            for (long long i = 0; i < oneByteRows; ++i) {
                if (i % perDay == 0) day = first.addDays(i / perDay).toString(Qt::ISODate).toStdString();
                out.add(day + "\t1\t0.5\t0\t2\t1\t0\t0\n");
            }
            out.flush();
        }
        std::printf("made %lld short valid rows: %.0f MiB\n", oneByteRows,
                    static_cast<double>(QFile(rows).size()) / 1048576.0);
        print("short valid rows", load(rows));
        QFile::remove(rows);
    }
    std::printf("log %.1f MiB: %.2f s, peak +%.1f MB; %lld one-byte rows: %.2f s, peak +%.1f MB\n",
                static_cast<double>(QFile(big).size()) / 1048576.0, bigLoad.wallS, bigLoad.peakGrowthMb, oneByteRows,
                emptyLoad.wallS, emptyLoad.peakGrowthMb);
    return 0;
}
