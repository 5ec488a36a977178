/*
 * Sets up folders, windows and callbacks for tests that read and write the front panel's files,
 * with helpers to compare those files byte by byte. SetUp points the context's folders into the
 * temporary directory before any window is built from that context. The panel's file questions end
 * in callbacks that count the question and return the answer held in a field. Error texts gather
 * in two lists.
 */
#pragma once
// A front panel with a real communication window, both on folders inside a
// temporary directory, with the file questions answered by the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>
#include <mutex>
#include <vector>

#include "gui/app_context.h"
#include "gui/comm_window.h"
#include "gui/error_report.h"
#include "gui/frontp_widgets.h"
#include "gui/frontp_window.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace filestest {

// An unreadable file and an empty one both give an empty array.
inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The path needs a slash: what stands before the last one is created as folders. An existing file
// is emptied first, and a short write counts as failure.
inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The last line ends in CR LF too, and an empty string gives a blank line.
inline QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* l : lines) out.append(l).append("\r\n");
    return out;
}

// What saving the tables as the window first shows them gives.
inline const QByteArray& exampleFile() {
    static const QByteArray bytes = crlf({
        "[Timing]",
        "On1=300", "Off1=180", "Blink1=-1", "Runtime1=600", "Active1=1",
        "On2=3600", "Off2=14400", "Blink2=-1", "Runtime2=86400", "Active2=0",
        "On3=330", "Off3=540", "Blink3=1", "Runtime3=86400", "Active3=1",
        "On4=300", "Off4=300", "Blink4=-1", "Runtime4=86400", "Active4=1",
        "On5=900", "Off5=900", "Blink5=-1", "Runtime5=172800", "Active5=1",
        "On6=3600", "Off6=3600", "Blink6=1", "Runtime6=172800", "Active6=0",
        "",
        "[Curve]",
        "Duration1=300", "Volt1=5000", "Ampe1=4000",
        "Duration2=360", "Volt2=4000", "Ampe2=10000",
        "Duration3=180", "Volt3=6000", "Ampe3=20000",
        "Duration4=3600", "Volt4=5500", "Ampe4=20000",
        "Duration5=7200", "Volt5=0", "Ampe5=0",
        "Duration6=10800", "Volt6=0", "Ampe6=0",
    });
    return bytes;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = tmp.path() + QStringLiteral("/Documents/Zarn Calvork Service/PSU 4400Q/");
        ctx.configFolder = tmp.path() + QStringLiteral("/config/Zarn Calvork Service/PSU 4400Q/");
        ctx.title = QStringLiteral("Bench");
        comm = std::make_unique<psu::Tpsucomf>(ctx, 0);
        startFrontPanel();
    }

    // The panel goes before the communication window it has a raw pointer to, and both go before
    // the lists their callbacks write to. The sink captures this fixture, so it must not outlive
    // it.
    void TearDown() override {
        w.reset();
        comm.reset();
        psu::setErrorReportSink(nullptr);
    }

    // A front panel as a program start creates it; the previous one goes first.
    void startFrontPanel() {
        // Assigning alone would build the new panel while the old one still exists.
        w.reset();
        w = std::make_unique<psu::TPsuFrontpF>(ctx);
        w->setCommWindow(comm.get());
        w->show();
        w->fileQuestions.openFileName = [this] {
            ++openAsked;
            return openAnswer;
        };
        w->fileQuestions.saveFileName = [this] {
            ++saveAsked;
            return saveAnswer;
        };
        w->fileQuestions.overwrite = [this] {
            ++overwriteAsked;
            return overwriteAnswer;
        };
        w->fileQuestions.logFileError = [this](const QString& text) { logErrors.push_back(text); };
    }

    // fn runs under the exchange lock and must not take it again: a std::mutex is not recursive.
    void device(const std::function<void(psu::DeviceValues&)>& fn) {
        std::lock_guard<std::mutex> lock(ctx.link->exchLock);
        fn(*ctx.dev);
    }

    // The comm log's entries that carry this text after their time stamp.
    int commLogCount(const QString& message) const {
        // The first 14 characters of a line are skipped and the rest must match in full, so an
        // entry that merely contains the text is not counted.
        int n = 0;
        for (const QString& line : comm->Memo1->toPlainText().split(QLatin1Char('\n')))
            if (line.mid(14) == message) ++n;
        return n;
    }

    // Members are destroyed in reverse order, so the directory and the context outlive both
    // windows.
    QTemporaryDir tmp;
    psu::AppContext ctx;
    std::unique_ptr<psu::Tpsucomf> comm;
    std::unique_ptr<psu::TPsuFrontpF> w;
    std::vector<QString> errors;
    std::vector<QString> logErrors;

    // Read when the question comes, so a test can change an answer between two questions; the
    // counters run on across startFrontPanel.
    QString openAnswer;
    QString saveAnswer;
    bool overwriteAnswer = false;
    int openAsked = 0;
    int saveAsked = 0;
    int overwriteAsked = 0;
};

}  // namespace filestest
