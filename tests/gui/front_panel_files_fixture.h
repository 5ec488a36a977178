#pragma once
// A front panel with a real communication window, both on folders inside a
// temporary directory, with the file questions answered by the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "gui/app_context.h"
#include "support/file_bytes.h"
#include "support/link_report.h"
#include "gui/comm/comm_window.h"
#include "comm_controls.h"
#include "gui/widgets/error_report.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/front_panel/front_panel_window.h"
#include "panel_controls.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace filestest {

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;
inline const QByteArray& exampleFile() { return psutest::exampleSequenceFile(); }

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = tmp.path() + QStringLiteral("/Documents/Zarn Calvork Service/PSU 4400Q/");
        ctx.configFolder = tmp.path() + QStringLiteral("/config/Zarn Calvork Service/PSU 4400Q/");
        ctx.title = QStringLiteral("Bench");
        startFrontPanel();
    }

    void TearDown() override {
        w.reset();
        comm.reset();
        psu::setErrorReportSink(nullptr);
    }

    // Both windows as a program start creates them, views of a session of their
    // own; the previous ones go first.
    void startFrontPanel() {
        w.reset();
        comm.reset();
        ctx.session = std::make_shared<psu::SupplySession>(ctx.dev, ctx.link);
        w = std::make_unique<psu::FrontPanelWindow>(ctx);
        comm = std::make_unique<psu::CommWindow>(ctx, 0);
        w->setCommWindow(comm.get());
        w->show();
        w->files().questions.openFileName = [this] {
            ++openAsked;
            return openAnswer;
        };
        w->files().questions.saveFileName = [this] {
            ++saveAsked;
            return saveAnswer;
        };
        w->files().questions.overwrite = [this] {
            ++overwriteAsked;
            return overwriteAnswer;
        };
        w->files().questions.logFileError = [this](const QString& text) { logErrors.push_back(text); };
    }

    // The device link's side of the values, handed over as the exchange does.
    void device(const std::function<void(psu::ThreadValues&)>& fn) { psutest::reportFromLink(*ctx.link, fn); }

    // The comm log's entries that carry this text after their time stamp.
    int commLogCount(const QString& message) const {
        int n = 0;
        for (const QString& line : commtest::logView(comm)->toPlainText().split(QLatin1Char('\n')))
            if (line.mid(14) == message) ++n;
        return n;
    }

    QTemporaryDir tmp;
    psu::AppContext ctx;
    std::unique_ptr<psu::CommWindow> comm;
    std::unique_ptr<psu::FrontPanelWindow> w;
    std::vector<QString> errors;
    std::vector<QString> logErrors;

    QString openAnswer;
    QString saveAnswer;
    bool overwriteAnswer = false;
    int openAsked = 0;
    int saveAsked = 0;
    int overwriteAsked = 0;
};

}  // namespace filestest
