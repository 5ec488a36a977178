// Both windows in this process against supplies that answer slowly or not at all:
// START and STOP reach a slow supply, and a reconnect to a supply that does not
// identify itself leaves the link shown as lost.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "e2e/program_child.h"
#include "gui/comm/comm_window.h"
#include "comm_controls.h"
#include "gui/widgets/error_report.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/widgets/panel_widgets.h"
#include "link/scpi_text.h"
#include "panel_controls.h"
#include "support/sim_process.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using frontptest::control;
using psutest::RecordLine;
using psutest::SimProcess;

namespace {

bool isPoll(const RecordLine& l) { return l.text.rfind(std::string(psu::scpi::pollQueries), 0) == 0; }
bool isSetpoint(const RecordLine& l) { return l.text.rfind("sour:volt ", 0) == 0; }
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

const QColor lampOn(0, 255, 0);

class CommSupplyTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (frontPanel && frontPanel->connectTag() == psu::FrontPanelWindow::connectedTag)
            frontPanel->toggleConnection();
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        comm.reset();
        frontPanel.reset();
        psu::setErrorReportSink(nullptr);
    }

    void startWindows(std::vector<std::string> simArgs) {
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = dataHome.path() + QStringLiteral("/zarn-data/");
        sim = std::make_unique<SimProcess>(std::move(simArgs));
        port = sim->portText();
        frontPanel = std::make_unique<psu::FrontPanelWindow>(ctx);
        frontPanel->show();
        comm = std::make_unique<psu::CommWindow>(ctx, 0);
        frontPanel->setCommWindow(comm.get());
        commtest::hostEdit(comm)->setText(QStringLiteral("127.0.0.1"));
        commtest::portEdit(comm)->setText(QString::fromStdString(port));
    }
    void connectAndWaitForLimits() {
        frontPanel->toggleConnection();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->maximum() == 700; }, 30000))
            << log().toStdString();
    }
    QString log() const { return commtest::logView(comm)->toPlainText(); }
    // Waits that keep the window thread going: the client thread hands its status lines to it.
    bool recordHas(const std::function<bool(const std::vector<RecordLine>&)>& pred, int ms = 30000) {
        return QTest::qWaitFor([&] { return pred(sim->record()); }, ms);
    }
    QString eventsText() const {
        const QDir data(ctx.dataFolder + QStringLiteral("Data"));
        QString all;
        for (const QString& name : data.entryList({QStringLiteral("*.events.txt")}, QDir::Files)) {
            QFile file(data.filePath(name));
            if (file.open(QIODevice::ReadOnly)) all += QString::fromLatin1(file.readAll());
        }
        return all;
    }

    QTemporaryDir dataHome;
    psu::AppContext ctx;
    std::unique_ptr<SimProcess> sim;
    std::string port;
    std::unique_ptr<psu::FrontPanelWindow> frontPanel;
    std::unique_ptr<psu::CommWindow> comm;
    std::vector<QString> errors;
};

}  // namespace

// Every answer 700 ms late: a pass takes that long, and the protection read queued
// 200 ms after START's (and STOP's) set-points must not push them out.
TEST_F(CommSupplyTest, StartAndStopReachASupplyAnswering700MsLate) {
    startWindows({"--delay", "700"});
    connectAndWaitForLimits();
    ASSERT_TRUE(recordHas([](const auto& rec) { return std::any_of(rec.begin(), rec.end(), isPoll); }));

    frontptest::action(frontPanel, "statstopmenu")->trigger();
    const auto outputOn = [](const RecordLine& l) { return isSetpoint(l) && endsWith(l.text, ";output 1"); };
    ASSERT_TRUE(recordHas([&](const auto& rec) { return std::any_of(rec.begin(), rec.end(), outputOn); }))
        << log().toStdString();
    frontptest::action(frontPanel, "statstopmenu")->trigger();
    const auto offAfterOn = [&](const std::vector<RecordLine>& rec) {
        const auto on = std::find_if(rec.begin(), rec.end(), outputOn);
        return std::any_of(on, rec.end(),
                           [](const RecordLine& l) { return isSetpoint(l) && endsWith(l.text, ";output 0"); });
    };
    ASSERT_TRUE(recordHas(offAfterOn)) << log().toStdString();
    // The protection reads asked for after them came too.
    const std::string protQuery(psu::scpi::protQuery);
    ASSERT_TRUE(recordHas([&](const auto& rec) {
        const auto on = std::find_if(rec.begin(), rec.end(), outputOn);
        return std::any_of(on, rec.end(), [&](const RecordLine& l) { return l.text == protQuery; });
    }));
    EXPECT_TRUE(errors.empty());
}

// Reconnecting on, the supply comes back on its port but answers its identity only
// after the receive time-out: the try fails, nothing but the greeting of a resume
// ("*CLS") and "*IDN?" reaches it, and the link is still shown as lost: no "Link
// restored", no "Sequence resumed", no green lamp.
TEST_F(CommSupplyTest, AReconnectToASupplyThatDoesNotIdentifyLeavesTheLinkLost) {
    startWindows({});
    const QString sequence = dataHome.filePath(QStringLiteral("on.time"));
    QStringList lines = e2e::timingSection(3600, 0, 7200);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3600") << QStringLiteral("Volt1=5000")
          << QStringLiteral("Ampe1=1000");
    e2e::writeLines(sequence, lines);
    ctx.session->readSequence(sequence);
    comm->setReconnect(true);
    connectAndWaitForLimits();
    frontptest::action(frontPanel, "statstopmenu")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontptest::outputIndicator(frontPanel)->colour() == lampOn; }, 20000));

    sim->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("Link lost: ")); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontptest::linkShownLost(frontPanel); }, 5000));
    // Back on the same port, its identity 3.5 s late: well after the time-out.
    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--listen", "127.0.0.1:" + port, "--delay", "3500"});
    // Two tries that fail so: the second after the first's late identity has come.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log().count(QStringLiteral("failed: no answer to *IDN? within 2000 ms")) >= 2; }, 60000))
        << log().toStdString();

    EXPECT_FALSE(log().contains(QStringLiteral("Link restored"))) << log().toStdString();
    EXPECT_TRUE(eventsText().contains(QStringLiteral("Link lost: "))) << eventsText().toStdString();
    EXPECT_FALSE(eventsText().contains(QStringLiteral("Sequence resumed"))) << eventsText().toStdString();
    EXPECT_TRUE(frontptest::linkShownLost(frontPanel));
    EXPECT_EQ(frontptest::outputIndicator(frontPanel)->caption(), QStringLiteral("Output ?"));
    EXPECT_NE(frontptest::outputIndicator(frontPanel)->colour(), lampOn);
    for (const RecordLine& l : sim->record()) EXPECT_TRUE(l.text == "*CLS" || l.text == "*IDN?") << l.text;
    EXPECT_TRUE(errors.empty());
}

// The log says only what goes to the supply. A configuration without a curve
// (only a [Connection] section) loads a step of -1 mV and -1 mA: its two bars
// move one after the other, and the first bar's line, with the old current,
// is replaced before it goes out. Every "SEND> sour:volt" entry of the log is a
// set-point line the supply got, in the same order, and none reads "-0.00".
TEST_F(CommSupplyTest, TheLogShowsTheSetpointLinesThatWentOut) {
    startWindows({});
    const QString config = dataHome.filePath(QStringLiteral("ZarnPSU.ini"));
    e2e::writeLines(config, {QStringLiteral("[Connection]"), QStringLiteral("Address=127.0.0.1"),
                             QStringLiteral("Port=") + QString::fromStdString(port)});
    ctx.session->readSequence(config);
    const auto setpointEntries = [&] {
        QStringList out;
        for (QString line : log().split(QLatin1Char('\n')))
            if (line.remove(QRegularExpression(QStringLiteral("^\\d{6}-\\d{6} ")))
                    .startsWith(QStringLiteral("SEND> sour:volt ")))
                out << line.mid(6);
        return out;
    };
    EXPECT_EQ(setpointEntries(), QStringList{QStringLiteral("sour:volt 0.00;sour:curr 0.00;output 0")})
        << log().toStdString();

    connectAndWaitForLimits();
    frontptest::action(frontPanel, "statstopmenu")->trigger();  // output on: one more line
    ASSERT_TRUE(recordHas([](const auto& rec) {
        return std::any_of(rec.begin(), rec.end(),
                           [](const RecordLine& l) { return isSetpoint(l) && endsWith(l.text, ";output 1"); });
    })) << log().toStdString();
    // Polls after it: nothing of the start is still on its way.
    ASSERT_TRUE(recordHas([](const auto& rec) {
        const auto on = std::find_if(
            rec.begin(), rec.end(), [](const RecordLine& l) { return isSetpoint(l) && endsWith(l.text, ";output 1"); });
        return std::count_if(on, rec.end(), isPoll) >= 3;
    }));
    QStringList sent;
    for (const RecordLine& l : sim->record())
        if (isSetpoint(l)) sent << QString::fromStdString(l.text);
    EXPECT_EQ(setpointEntries(), sent) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("-0.00"))) << log().toStdString();
    EXPECT_TRUE(errors.empty());
}
