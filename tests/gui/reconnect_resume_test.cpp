// A reconnect during a run resumes it only on the run's supply, without a reset:
// both windows against a simulated supply that resets each connection after a
// while and may be swapped for another between two connections.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>

#include "e2e/program_child.h"
#include "reconnect_fixture.h"

using psutest::RecordLine;
using reconnecttest::isPoll;
using reconnecttest::ReconnectTest;

namespace {

const std::string runSupply = "DELTA SIM,PS 70-24,SIM000001,psusim 1.0";
const std::string otherSupply = "DELTA OTHER,PS 30-5,OTHER999,2.0";
const std::string stepOn = "sour:volt 5.00;sour:curr 1.00;output 1";
// Each connection is reset this long after it opened: the link is lost under the run.
const std::string resetEvery = "4000";

bool isText(const RecordLine& l, std::string_view text) { return l.text == text; }

// The record from the first resume's greeting on: every connection after the first.
std::vector<RecordLine> afterTheDrop(const std::vector<RecordLine>& rec) {
    const auto greeting =
        std::find_if(rec.begin(), rec.end(), [](auto& l) { return isText(l, psu::scpi::resumeClear); });
    return {greeting, rec.end()};
}

class ResumeTest : public ReconnectTest {
protected:
    // Channel 1 always on, one step of 5 V / 1 A for an hour; started on the first supply.
    void startRun() {
        const QString sequence = dataHome.filePath(QStringLiteral("resume.time"));
        QStringList lines = e2e::timingSection(3600, 0, 7200);
        lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=3600")
              << QStringLiteral("Volt1=5000") << QStringLiteral("Ampe1=1000");
        e2e::writeLines(sequence, lines);
        ctx.session->readSequence(sequence);
        comm->setReconnect(true);
        connectAndWaitForLimits();
        frontptest::action(frontPanel, "statstopmenu")->trigger();
        ASSERT_TRUE(recordHas([](const auto& rec) {
            return std::any_of(rec.begin(), rec.end(), [](auto& l) { return isText(l, stepOn); });
        }));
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
    bool historyHas(const QString& text) const {
        const auto& events = ctx.session->history().events();
        return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.text == text; });
    }
    // No try after a refusal: a wait past the time the next one would have come.
    void expectNoFurtherTry(std::size_t recordSize) {
        EXPECT_EQ(ctx.session->reconnectPolicy().state(), psu::ReconnectPolicy::State::stopped);
        EXPECT_EQ(ctx.session->reconnectPolicy().nextAttemptAt(), std::nullopt);
        QTest::qWait(3000);
        EXPECT_EQ(sim->record().size(), recordSize);
        EXPECT_EQ(log().count(QStringLiteral("Reconnect attempt 2 to ")), 0) << log().toStdString();
    }
};

}  // namespace

// The same supply after the drop: "*CLS" and no "*rst", its settings read back and
// recorded, then the run's step with the output on. Once the run is stopped, the
// next reconnect starts afresh.
TEST_F(ResumeTest, AReconnectDuringARunResumesOnTheSameSupplyWithoutAReset) {
    useSim({"--reset-every-ms", resetEvery});
    startRun();
    ASSERT_TRUE(recordHas(
        [](const auto& rec) {
            const auto after = afterTheDrop(rec);
            const auto on = std::find_if(after.begin(), after.end(), [](auto& l) { return isText(l, stepOn); });
            return std::count_if(on, after.end(), isPoll) >= 2;
        },
        30000))
        << log().toStdString();

    const auto after = afterTheDrop(sim->record());
    EXPECT_EQ(after.at(1).text, std::string(psu::scpi::identify));
    EXPECT_EQ(after.at(2).text, std::string(psu::scpi::readBack));
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](auto& l) { return isText(l, psu::scpi::reset); }));
    const auto setpoint = std::find_if(after.begin(), after.end(), [](auto& l) { return isText(l, stepOn); });
    const auto poll = std::find_if(after.begin(), after.end(), isPoll);
    EXPECT_LT(setpoint - after.begin(), poll - after.begin());

    // The supply kept the run's step while the link was down: that is what it held.
    const QString readBack = QStringLiteral("Before resuming, the supply held 5.00 V, 1.00 A, output on");
    ASSERT_TRUE(QTest::qWaitFor([&] { return eventsText().contains(readBack); }, 20000)) << eventsText().toStdString();
    ASSERT_TRUE(logHas(QStringLiteral("Link restored after ")));
    EXPECT_TRUE(ctx.link->snapshot().sequenceRunning);

    // Outside a run a reconnect resets the supply as a connect does.
    frontptest::action(frontPanel, "statstopmenu")->trigger();
    const std::size_t stoppedAt = sim->record().size();
    ASSERT_TRUE(recordHas(
        [&](const auto& rec) {
            return rec.size() > stoppedAt &&
                   std::any_of(rec.begin() + static_cast<std::ptrdiff_t>(stoppedAt), rec.end(),
                               [](auto& l) { return isText(l, psu::scpi::reset); });
        },
        30000))
        << log().toStdString();
    EXPECT_TRUE(errors.empty());
}

// Another supply at the address after the drop: it gets "*CLS" and "*IDN?" and
// nothing else (no output, no remote control); the run stops, no try follows, and
// the log, the panel's status line, the events file and the event marks name both supplies.
TEST_F(ResumeTest, ASwappedSupplyGetsNothingAndStopsTheRun) {
    useSim({"--reset-every-ms", resetEvery, "--idn-from-connection", "2=" + otherSupply});
    startRun();
    const QString expected =
        QStringLiteral("A different supply answered at 127.0.0.1:%1: %2 (the run's supply: %3)")
            .arg(QString::fromStdString(port), QString::fromStdString(otherSupply), QString::fromStdString(runSupply));
    ASSERT_TRUE(logHas(expected)) << log().toStdString();

    const auto after = afterTheDrop(sim->record());
    ASSERT_FALSE(after.empty());
    std::vector<std::string> texts;
    for (const auto& l : after) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"*CLS", "*IDN?"}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return eventsText().contains(expected); }, 20000)) << eventsText().toStdString();
    EXPECT_TRUE(historyHas(expected));  // the same call publishes the telemetry's event
    EXPECT_EQ(frontPanel->statusText(), expected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ctx.link->snapshot().sequenceRunning; }, 5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frontPanel->connectTag() == psu::FrontPanelWindow::disconnectedTag; }, 5000));
    // Stopped as a STOP stops it: a later connect by hand gets no output on.
    EXPECT_FALSE(ctx.dev->outputOn);
    EXPECT_EQ(ctx.dev->identity(), runSupply);
    expectNoFurtherTry(sim->record().size());
    EXPECT_TRUE(errors.empty());
}

// A supply that is no "DELTA" after the drop: the failed try is recorded in the
// events file and the tries stop.
TEST_F(ResumeTest, ARefusedSupplyOnAReconnectStopsTheTries) {
    useSim({"--reset-every-ms", resetEvery, "--idn-from-connection", "2=OTHER MAKER,X1,S1,1"});
    startRun();
    const QString expected = QStringLiteral(
        "Reconnect attempt 1 failed: the supply that answered is not accepted (no \"DELTA\" in its identity: "
        "OTHER MAKER,X1,S1,1); no further tries");
    ASSERT_TRUE(logHas(expected)) << log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return eventsText().contains(expected); }, 20000)) << eventsText().toStdString();
    std::vector<std::string> texts;
    for (const auto& l : afterTheDrop(sim->record())) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"*CLS", "*IDN?"}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frontPanel->connectTag() == psu::FrontPanelWindow::disconnectedTag; }, 5000));
    expectNoFurtherTry(sim->record().size());
    EXPECT_TRUE(errors.empty());
}
