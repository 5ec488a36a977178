// Saving from the front panel during a long run: the configured lifetimes go
// into the file and the run goes on unchanged, and steps the user deleted stay
// deleted at the next load.

#include <QAction>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

#include "app/startup.h"
#include "files/ini_file.h"
#include "front_panel_files_fixture.h"

namespace filestest {
namespace {

using psu::gridCellText;
using psu::setGridCellText;

class LongRunFilesTest : public FilesTest {
protected:
    // The poll messages of a running sequence up to run second `to`.
    void runUntil(int32_t to) {
        for (int32_t run = lastRun + 1; run <= to; ++run) {
            ctx.link->setSequenceRunning(true);
            device([&](psu::ThreadValues& t) { t.runSeconds = run; });
            w->showPass(false, 100);
        }
        lastRun = to;
    }
    int32_t lastRun = 0;
};

struct SaveCommand {
    const char* name;
    std::function<QString()> save;  // runs the command, returns the file written
};

TEST_F(LongRunFilesTest, SavingDuringARunKeepsTheConfiguredLifetimes) {
    const SaveCommand commands[] = {
        {"Save actual sequence!",
         [this] {
             frontptest::action(w, "savetimesmn")->trigger();
             return ctx.session->sequenceFileName();
         }},
        {"Save actual sequence as...",
         [this] {
             saveAnswer = tmp.path() + "/run";
             frontptest::action(w, "saveasmn")->trigger();
             return ctx.session->sequenceFileName();
         }},
        {"Save Current config!",
         [this] {
             frontptest::action(w, "savecfginimn")->trigger();
             return (ctx.configFolder + QStringLiteral("ZarnPSU.ini"));
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        ctx.link->setSequenceRunning(false);
        device([](psu::ThreadValues& t) { t.runSeconds = 0; });
        startFrontPanel();
        lastRun = 0;
        // Channel 1: always ON for 100 s; channel 3 (default "24h") stays in its cycle too.
        setGridCellText(frontptest::channelGrid(w), 2, 1, "1h");
        setGridCellText(frontptest::channelGrid(w), 3, 1, "0s");
        setGridCellText(frontptest::channelGrid(w), 6, 1, "1m 40s");
        frontptest::control<psu::SequencePage>(w, QStringLiteral("tabprogram"))->storeTable();

        runUntil(11);
        ASSERT_EQ(gridCellText(frontptest::channelGrid(w), 6, 1), "1m 29s");
        ASSERT_EQ(gridCellText(frontptest::channelGrid(w), 6, 3), "23h 59m");

        const QString path = c.save();
        EXPECT_TRUE(errors.empty());
        const psu::IniFile ini(path);
        EXPECT_EQ(ini.readInteger("Timing", "Runtime1", 0), 100);
        EXPECT_EQ(ini.readInteger("Timing", "Runtime3", 0), 86400);
        EXPECT_EQ(ctx.session->records().channelTimings[0].total, 100);

        // The run goes on where it was.
        runUntil(12);
        EXPECT_EQ(gridCellText(frontptest::channelGrid(w), 6, 1), "1m 28s");
        EXPECT_EQ(ctx.session->records().channelTimings[0].state, 1);
    }
}

TEST_F(LongRunFilesTest, DeletedCurveStepsStayDeleted) {
    // Ten steps, a key and a section added by hand.
    QByteArray tenSteps = exampleFile();
    for (int n = 7; n <= 10; ++n) {
        const QByteArray num = QByteArray::number(n);
        tenSteps += "Duration" + num + "=60\r\nVolt" + num + "=" + num + "000\r\nAmpe" + num + "=1000\r\n";
    }
    tenSteps += "Note=kept\r\n\r\n[Mine]\r\nDuration7=1\r\n";

    const struct {
        const char* name;
        std::function<QString()> load;  // loads the ten-step file, returns its path
        std::function<void()> save;
    } cases[] = {
        {"sequence file",
         [&] {
             openAnswer = tmp.path() + "/ten.time";
             frontptest::action(w, "readtimingmn")->trigger();
             return openAnswer;
         },
         [&] { frontptest::action(w, "savetimesmn")->trigger(); }},
        {"configuration",
         [&] {
             w->files().loadConfiguration();
             return (ctx.configFolder + QStringLiteral("ZarnPSU.ini"));
         },
         [&] { frontptest::action(w, "savecfginimn")->trigger(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startFrontPanel();
        ASSERT_TRUE(writeBytes(tmp.path() + "/ten.time", tenSteps));
        ASSERT_TRUE(writeBytes((ctx.configFolder + QStringLiteral("ZarnPSU.ini")), tenSteps));
        const QString path = c.load();
        ASSERT_EQ(frontptest::curveStepCount(w), 10);
        // The user deletes steps 4 to 10.
        while (frontptest::curveStepCount(w) > 3) {
            frontptest::curveGrid(w)->setCurrentCell(3, 1);
            frontptest::control<QPushButton>(w, QStringLiteral("deleteva"))->click();
        }
        c.save();
        EXPECT_TRUE(errors.empty());

        startFrontPanel();
        c.load();
        EXPECT_EQ(frontptest::curveStepCount(w), 3);
        const QByteArray saved = readBytes(path);
        EXPECT_TRUE(saved.contains("\r\nNote=kept\r\n"));
        EXPECT_TRUE(saved.endsWith("\r\n[Mine]\r\nDuration7=1\r\n"));
        EXPECT_FALSE(saved.contains("Volt4=")) << saved.constData();
    }
}

}  // namespace
}  // namespace filestest
