// The front panel's file commands: save, save as, load, the configuration at
// start-up and "Save Current config!", and "Open folder with data".

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include "app/startup.h"
#include "sequence/channel_table.h"
#include "sequence/curve_table.h"
#include "front_panel_files_fixture.h"
#include "util/duration.h"

namespace filestest {
namespace {

using psu::gridCellText;
using psu::setGridCellText;

// The column comes before the row, and rows count from 1, so step or channel n is found in row n.
QString cellOf(const QTableWidget* grid, int col, int row) { return gridCellText(grid, col, row); }

// A run start no clock gives by itself. Tests plant it before a command: a value still equal to it
// means the command left the run alone, a greater one means the run was started anew.
const QDateTime longAgo(QDate(2020, 1, 2), QTime(3, 4, 5));

// Channel 1 and nine curve steps, of which step 8 is the last with a positive
// duration; step 7 (0s) stays inside.
QByteArray burnInFile() {
    // The file names channel 1 alone, so a load also has to settle what the other channels get.
    QByteArray file = crlf({"[timing]", "On1=420", "Off1=60", "Blink1=1", "Runtime1=3600", "Active1=0", "[CURVE]"});
    // Times are in seconds, voltage and current in thousandths. Step 3, for example, becomes
    // Duration3=180, Volt3=3100 and Ampe3=1500, which a load has to turn into 180 s, 3.1 and 1.5.
    for (int s = 1; s <= 9; ++s) {
        const int duration = s == 7 || s == 9 ? 0 : 60 * s;
        // %1 stands in the text three times and a single arg() fills all three. Each call takes
        // the lowest marker left, so the order must stay step, duration, voltage, current.
        file += QStringLiteral("Duration%1=%2\r\nVolt%1=%3\r\nAmpe%1=%4\r\n")
                    .arg(s)
                    .arg(duration)
                    .arg(1000 * s + 100)
                    .arg(500 * s)
                    .toLatin1();
    }
    return file;
}

// Every cell of both grids and the sequence's label, as the panel shows them.
QStringList sequenceShown(psu::FrontPanelWindow* w) {
    // The result is one flat list, so two panels can be compared with a single == and a mismatch
    // can be printed by joining it.
    QStringList shown{frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(),
                      frontptest::control<QLabel>(w, QStringLiteral("vacurla"))->text()};
    for (const QTableWidget* grid : {frontptest::channelGrid(w), frontptest::curveGrid(w)}) {
        // The row count goes in ahead of the cells, so grids of different length differ even where
        // the cells they share are equal.
        shown << QString::number(grid->rowCount());
        // Rows run from 1 and columns from 0, both up to and including the count, to match the way
        // cellOf addresses cells.
        for (int row = 1; row <= grid->rowCount(); ++row)
            for (int col = 0; col <= grid->columnCount(); ++col) shown << cellOf(grid, col, row);
    }
    return shown;
}

TEST_F(FilesTest, SavingTheInitialTablesGivesTheExampleFileInBothPlaces) {
    // Kept for comparison: neither of the two saves below may restart the run.
    const QDateTime start = ctx.session->runState().runStartTime;
    // The shown window has made the folder for its dialogs; nothing is in it yet.
    ASSERT_TRUE(QDir(ctx.dataFolder).isEmpty());

    // trigger() returns when the command is done, since the fixture's lambdas answer in place of
    // the dialogs. The results can be checked at once, without running the event loop.
    frontptest::action(w, "savetimesmn")->trigger();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ctx.session->sequenceFileName(), ctx.dataFolder + "Default.time");
    EXPECT_EQ(readBytes(ctx.dataFolder + "Default.time"), exampleFile());
    EXPECT_EQ(w->statusText(), " Saved profile: Default.time");
    // A plain save reports the file in the status bar only. The label keeps its text, whereas Save
    // as puts the file name there.
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Selected sequence");
    EXPECT_EQ(ctx.session->runState().runStartTime, start);

    // The configuration has the same layout and says nothing.
    frontptest::action(w, "savecfginimn")->trigger();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readBytes(ctx.configFolder + "ZarnPSU.ini"), exampleFile());
    EXPECT_EQ(w->statusText(), " Saved profile: Default.time");
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Selected sequence");
    // The configuration is written beside the sequence, not instead of it: the file in use is
    // still Default.time.
    EXPECT_EQ(ctx.session->sequenceFileName(), ctx.dataFolder + "Default.time");
    EXPECT_EQ(ctx.session->runState().runStartTime, start);
}

TEST_F(FilesTest, SaveAsAppliesTheExtensionRule) {
    struct Case {
        const char* chosen;
        const char* written;
    };
    // Only the ending counts, in upper or lower case. run.TIME is kept as typed, while
    // run.time.bak ends in .bak and so gets .time added, just as run.txt does.
    const Case cases[] = {
        {"run", "run.time"},
        {"run.TIME", "run.TIME"},
        {"run.time.bak", "run.time.bak.time"},
        {"run.txt", "run.txt.time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const QString folder = tmp.path() + "/sequences/";
        // Planted again in every round, otherwise the fresh start left by the round before would
        // satisfy the check below.
        ctx.session->runState().runStartTime = longAgo;
        // The folder does not exist in the first round, so the save has to create it.
        saveAnswer = folder + c.chosen;

        frontptest::action(w, "saveasmn")->trigger();
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(ctx.session->sequenceFileName(), folder + c.written);
        EXPECT_EQ(readBytes(folder + c.written), exampleFile());
        // Where the extension was added, no file may be left under the bare name. Where both names
        // are equal, that file is the one just written, and the check would fail.
        if (QString(c.chosen) != c.written) {
            EXPECT_FALSE(QFileInfo::exists(folder + c.chosen));
        }
        EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), c.written);
        EXPECT_EQ(w->statusText(), QString(" Saved profile: ") + c.written);
        EXPECT_GT(ctx.session->runState().runStartTime, longAgo);
        // The counter runs on through all the cases. It stays 0 because no target exists before
        // its own round.
        EXPECT_EQ(overwriteAsked, 0);
    }
}

TEST_F(FilesTest, SaveAsCancelledChangesNothingButTheStatus) {
    const QString before = ctx.session->sequenceFileName();
    ctx.session->runState().runStartTime = longAgo;
    // An empty name is how the question reports a cancelled dialog.
    saveAnswer.clear();

    frontptest::action(w, "saveasmn")->trigger();
    EXPECT_EQ(saveAsked, 1);
    EXPECT_EQ(w->statusText(), " Aborted ");
    EXPECT_EQ(ctx.session->sequenceFileName(), before);
    EXPECT_EQ(ctx.session->runState().runStartTime, longAgo);
    EXPECT_TRUE(QDir(ctx.dataFolder).isEmpty());
}

TEST_F(FilesTest, DeclinedOverwriteKeepsTheFileAndTheNewNameForTheNextSave) {
    // An older save of this sequence with a different first ON time and a hand-added section.
    QByteArray old = exampleFile();
    old.replace("On1=300", "On1=60");
    old.append("\r\n[Notes]\r\nby=hand\r\n");
    const QString path = ctx.dataFolder + "bench.time";
    ASSERT_TRUE(writeBytes(path, old));
    ctx.session->runState().runStartTime = longAgo;
    // Chosen without an extension, though the file on disk is bench.time. The overwrite question
    // is asked only if the existence check uses the completed name.
    saveAnswer = ctx.dataFolder + "bench";
    overwriteAnswer = false;

    frontptest::action(w, "saveasmn")->trigger();
    EXPECT_EQ(overwriteAsked, 1);
    EXPECT_EQ(w->statusText(), " Aborted ");
    EXPECT_EQ(readBytes(path), old);
    // The name is taken before the overwrite question and is not put back on a No, so the next
    // plain save goes to this path.
    EXPECT_EQ(ctx.session->sequenceFileName(), path);
    EXPECT_EQ(ctx.session->runState().runStartTime, longAgo);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Selected sequence");

    // "Save actual sequence!" writes there without asking, in place.
    frontptest::action(w, "savetimesmn")->trigger();
    EXPECT_EQ(overwriteAsked, 1);
    // On1 is back at the table's 300 instead of 60, and the hand-added section survives, because a
    // save updates its own keys and leaves the rest of the file alone.
    QByteArray expected = exampleFile();
    expected.append("\r\n[Notes]\r\nby=hand\r\n");
    EXPECT_EQ(readBytes(path), expected);
    EXPECT_EQ(w->statusText(), " Saved profile: bench.time");

    // Answering Yes writes as well.
    ASSERT_TRUE(writeBytes(path, old));
    overwriteAnswer = true;
    frontptest::action(w, "saveasmn")->trigger();
    // saveAnswer still names the same file, so the question comes a second time. The counter shows
    // that the No given earlier is not remembered.
    EXPECT_EQ(overwriteAsked, 2);
    EXPECT_EQ(readBytes(path), expected);
    // Unlike the declined attempt, a completed Save as names the file on the label and restarts
    // the run.
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "bench.time");
    EXPECT_GT(ctx.session->runState().runStartTime, longAgo);
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilesTest, LoadShowsTheFileInBothTables) {
    const QString path = tmp.path() + "/elsewhere/burn-in.time";
    ASSERT_TRUE(writeBytes(path, burnInFile()));
    ctx.session->runState().runStartTime = longAgo;
    openAnswer = path;

    frontptest::action(w, "readtimingmn")->trigger();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ctx.session->sequenceFileName(), path);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "burn-in.time");
    EXPECT_EQ(w->statusText(), " Loaded profile: burn-in.time");
    EXPECT_GT(ctx.session->runState().runStartTime, longAgo);
    EXPECT_TRUE(QFileInfo(ctx.dataFolder).isDir());

    // Records count from 0 and file keys from 1: channelTimings[0] is On1, Blink1 and Active1.
    const psu::ChannelTiming& c1 = ctx.session->records().channelTimings[0];
    EXPECT_EQ(c1.onTime, 420);
    EXPECT_EQ(c1.blink, 1);
    EXPECT_FALSE(c1.active);
    // Channels the file does not name take the defaults.
    EXPECT_EQ(ctx.session->records().channelTimings[1].onTime, -1);
    EXPECT_EQ(cellOf(frontptest::channelGrid(w), psu::channelcol::on, 1),
              QString::fromStdString(psu::formatDurationShort(420)));
    EXPECT_EQ(cellOf(frontptest::channelGrid(w), psu::channelcol::blink, 1), "Blink");
    EXPECT_EQ(cellOf(frontptest::channelGrid(w), psu::channelcol::active, 1), "off");

    // Nine steps are in the file. Step 9 has no duration and nothing positive follows it, so it is
    // dropped; step 7 has none either but stays, as step 8 still runs after it.
    ASSERT_EQ(frontptest::curveStepCount(w), 8);
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(cellOf(frontptest::curveGrid(w), psu::curvecol::step, s), QString(" %1").arg(s));
        const int duration = s == 7 ? 0 : 60 * s;
        EXPECT_EQ(cellOf(frontptest::curveGrid(w), psu::curvecol::duration, s),
                  QString::fromStdString(psu::formatDurationShort(duration)));
    }
    // Index 2 is step 3, whose Volt3=3100 is 3.1.
    EXPECT_DOUBLE_EQ(ctx.session->records().curveSteps[2].voltage, 3.1);
    EXPECT_EQ(cellOf(frontptest::curveGrid(w), psu::curvecol::voltage, 3).trimmed(), "3.10");
    // Step 8 has Ampe8=4000. Cells are trimmed before comparing, so padding around the number does
    // not matter.
    EXPECT_EQ(cellOf(frontptest::curveGrid(w), psu::curvecol::current, 8).trimmed(), "4.00");

    // Saved back, the file names the same values.
    frontptest::action(w, "savetimesmn")->trigger();
    // The plain save goes to the loaded path, since the load made it the file in use.
    EXPECT_TRUE(readBytes(path).contains("On1=420\r\nOff1=60\r\nBlink1=1\r\n"));
    EXPECT_TRUE(readBytes(path).contains("Duration2=120\r\nVolt2=2100\r\nAmpe2=1000\r\n"));
}

// A sequence loaded through the session, from its own thread as a script's
// command would come, shows on the panel as the menu's load shows it: the label,
// both grids, the step count; the file is the one in use and the run starts anew.
TEST_F(FilesTest, ASequenceLoadedByTheSessionShowsAsTheMenusLoadDoes) {
    const QString path = tmp.path() + "/elsewhere/burn-in.time";
    ASSERT_TRUE(writeBytes(path, burnInFile()));
    openAnswer = path;
    frontptest::action(w, "readtimingmn")->trigger();
    ASSERT_TRUE(errors.empty());
    // The reference is what the menu's load shows, taken before the panel is replaced below.
    const QStringList byMenu = sequenceShown(w.get());

    // A new session and new windows start from the layout's tables again, so nothing of the menu's
    // load can pass for the result of the second one.
    startFrontPanel();
    const QStringList before = sequenceShown(w.get());
    // Were the new panel to show the sequence already, the wait below would succeed without any
    // load.
    ASSERT_NE(before, byMenu);
    ctx.session->runState().runStartTime = longAgo;
    psu::SupplySession& session = *ctx.session;
    session.startThread();
    // The call runs on the session's thread and returns when the load is done. A blocking queued
    // call to the caller's own thread would deadlock, so startThread() has to come first.
    QMetaObject::invokeMethod(
        &session, [&session, path] { session.loadSequence(path); }, Qt::BlockingQueuedConnection);
    // The views hear of it through the window thread's queue.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sequenceShown(w.get()) == byMenu; }, 10000))
        << sequenceShown(w.get()).join(QLatin1Char('|')).toStdString() << "\n"
        << byMenu.join(QLatin1Char('|')).toStdString();
    // The thread is stopped before the session's values are read below, so that the test no longer
    // shares them with it.
    session.stopThread();
    EXPECT_EQ(ctx.session->sequenceFileName(), path);
    EXPECT_GT(ctx.session->runState().runStartTime, longAgo);
    EXPECT_EQ(frontptest::curveStepCount(w), 8);
    EXPECT_EQ(session.stepCount(), 8);
    // The one question is from the menu's load: the fixture's counters live on through
    // startFrontPanel().
    EXPECT_EQ(openAsked, 1) << "the session asks no question";
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilesTest, LoadCancelledOrUnreadable) {
    const QString before = ctx.session->sequenceFileName();
    const QString firstOn = cellOf(frontptest::channelGrid(w), psu::channelcol::on, 1);
    const QString status = w->statusText();
    ctx.session->runState().runStartTime = longAgo;

    openAnswer.clear();
    frontptest::action(w, "readtimingmn")->trigger();
    EXPECT_EQ(openAsked, 1);
    EXPECT_EQ(ctx.session->sequenceFileName(), before);
    EXPECT_EQ(ctx.session->runState().runStartTime, longAgo);
    // A cancelled load leaves the status bar as it was, while a cancelled Save as writes " Aborted
    // " there.
    EXPECT_EQ(w->statusText(), status);

    // A folder where the file should be cannot be read: reported with its path;
    // the name, the label and the run start have changed, the tables have not.
    const QString path = tmp.path() + "/odd.time";
    // A directory under the file's name exists but cannot be read as a file, whatever rights the
    // user running the test has.
    ASSERT_TRUE(QDir().mkpath(path));
    openAnswer = path;
    frontptest::action(w, "readtimingmn")->trigger();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(path)) << errors[0].toStdString();
    EXPECT_EQ(ctx.session->sequenceFileName(), path);
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "odd.time");
    EXPECT_GT(ctx.session->runState().runStartTime, longAgo);
    EXPECT_EQ(w->statusText(), status);
    EXPECT_EQ(cellOf(frontptest::channelGrid(w), psu::channelcol::on, 1), firstOn);
    // The name has already moved on to odd.time, but the curve still has the layout's number of
    // steps.
    EXPECT_EQ(frontptest::curveStepCount(w), psu::defaultCurveStepCount);
}

TEST_F(FilesTest, ACurveCellThatIsNoNumberStopsEverySave) {
    // A decimal comma does not make a number here, so reading the curve table fails. One bad cell
    // is enough to stop a save of either kind of file.
    setGridCellText(frontptest::curveGrid(w), psu::curvecol::voltage, 2, "4,5");
    const QString status = w->statusText();
    saveAnswer = ctx.dataFolder + "new";
    struct Case {
        QAction* action;
        QString file;
        QString status;  // what the status bar shows afterwards
    };
    // Save as has to be last. It changes the name in use, after which a plain save would aim at
    // new.time and the check on Default.time would prove nothing.
    const Case cases[] = {
        {frontptest::action(w, "savetimesmn"), ctx.dataFolder + "Default.time", status},
        {frontptest::action(w, "savecfginimn"), ctx.configFolder + "ZarnPSU.ini", status},
        {frontptest::action(w, "saveasmn"), ctx.dataFolder + "new.time", " Aborted "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        // Emptied for each case, so that the count below is the reports of this command alone.
        errors.clear();
        c.action->trigger();
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(c.file));
        EXPECT_EQ(w->statusText(), c.status);
    }
    // Save as has taken the new name before the tables were read.
    EXPECT_EQ(ctx.session->sequenceFileName(), ctx.dataFolder + "new.time");
}

TEST_F(FilesTest, AFolderThatCannotBeCreatedIsReportedWithThePath) {
    // A plain file where the data folder's parent should be (the shown window
    // made the folder for its dialogs: it goes first).
    ASSERT_TRUE(QDir(tmp.path() + "/Documents").removeRecursively());
    // No folder can be made below a regular file, so creating the data folder fails on its parent.
    ASSERT_TRUE(writeBytes(tmp.path() + "/Documents", "not a folder"));
    const QString status = w->statusText();
    frontptest::action(w, "savetimesmn")->trigger();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(ctx.dataFolder + "Default.time")) << errors[0].toStdString();
    EXPECT_EQ(w->statusText(), status);
}

TEST_F(FilesTest, FirstStartCreatesTheConfigurationFolderAndSaysNothing) {
    // Showing the window creates the data folder but not this one, so the folder found below is
    // the work of loadConfiguration().
    ASSERT_FALSE(QFileInfo::exists(ctx.configFolder));
    const QString status = w->statusText();
    // Called by hand, as startFrontPanel() only builds and shows the windows and leaves the
    // configuration unread.
    w->files().loadConfiguration();
    EXPECT_TRUE(QFileInfo(ctx.configFolder).isDir());
    EXPECT_TRUE(QDir(ctx.configFolder).isEmpty());
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Selected sequence");
    EXPECT_EQ(w->statusText(), status);
    EXPECT_EQ(frontptest::curveStepCount(w), psu::defaultCurveStepCount);
    // Configuration errors are reported through the event loop, so the check for none means
    // something only after the loop has run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilesTest, ASavedConfigurationComesBackAtTheNextStart) {
    // Three edits that the layout's tables do not have: 7m is 420 s, the voltage is 4.1, and the
    // curve is cut to two steps. Each must come from the file after the restart.
    setGridCellText(frontptest::channelGrid(w), psu::channelcol::on, 1, "7m");
    setGridCellText(frontptest::curveGrid(w), psu::curvecol::voltage, 1, "4.1");
    frontptest::curveGrid(w)->setRowCount(2);
    frontptest::action(w, "savecfginimn")->trigger();
    ASSERT_TRUE(errors.empty());

    startFrontPanel();
    // Taken after the restart, because the new session has a run start of its own. Loading the
    // configuration must not move it, unlike loading a sequence.
    const QDateTime start = ctx.session->runState().runStartTime;
    w->files().loadConfiguration();
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Default sequence loaded...");
    EXPECT_EQ(w->statusText(), " Loaded configuration: ZarnPSU.ini");
    EXPECT_EQ(ctx.session->records().channelTimings[0].onTime, 420);
    // The record holds 4.099, a thousandth below the 4.1 typed in. The cell shows two decimals and
    // so reads 4.10 again.
    EXPECT_DOUBLE_EQ(ctx.session->records().curveSteps[0].voltage, 4.099);
    EXPECT_EQ(frontptest::curveStepCount(w), 2);
    EXPECT_EQ(cellOf(frontptest::channelGrid(w), psu::channelcol::on, 1),
              QString::fromStdString(psu::formatDurationShort(420)));
    EXPECT_EQ(cellOf(frontptest::curveGrid(w), psu::curvecol::voltage, 1).trimmed(), "4.10");
    EXPECT_EQ(ctx.session->runState().runStartTime, start);
    // The configuration fills the tables without becoming the file in use: a plain save still goes
    // to Default.time.
    EXPECT_EQ(ctx.session->sequenceFileName(), ctx.dataFolder + "Default.time");
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.empty());
}

TEST_F(FilesTest, AnUnreadableConfigurationKeepsTheLayoutAndIsReportedOnceTheLoopRuns) {
    // As with an unreadable sequence, a folder in the file's place makes the read fail.
    ASSERT_TRUE(QDir().mkpath(ctx.configFolder + "ZarnPSU.ini"));
    const QString firstOn = cellOf(frontptest::channelGrid(w), psu::channelcol::on, 1);

    w->files().loadConfiguration();
    EXPECT_TRUE(errors.empty());  // not before the window is up
    // A failed configuration leaves the label alone, while a failed sequence load has already
    // changed it.
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Selected sequence");
    EXPECT_EQ(w->statusText(), " Configuration not loaded: ZarnPSU.ini");
    EXPECT_EQ(cellOf(frontptest::channelGrid(w), psu::channelcol::on, 1), firstOn);

    // Runs the event loop until the postponed report arrives, for at most 5 s.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !errors.empty(); }, 5000));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(ctx.configFolder + "ZarnPSU.ini")) << errors[0].toStdString();
}

TEST_F(FilesTest, TheFileDialogsOfferSequenceFilesAndAllFiles) {
    const QStringList expected{"timing (*.time)", "all files (*)"};
    EXPECT_EQ(frontptest::control<QFileDialog>(w, QStringLiteral("OpenDialog1"))->nameFilters(), expected);
    EXPECT_EQ(frontptest::control<QFileDialog>(w, QStringLiteral("SaveDialog1"))->nameFilters(), expected);
    // The panel asks about overwriting itself, once the extension is added. The dialog's own
    // question would be a second one, and about the name as typed: "bench" instead of bench.time.
    EXPECT_TRUE(frontptest::control<QFileDialog>(w, QStringLiteral("SaveDialog1"))
                    ->testOption(QFileDialog::DontConfirmOverwrite));
}

// Stands in for the desktop's file manager. QDesktopServices calls its handler by method name
// through the meta-object, which is why this needs Q_OBJECT, a slot and the moc include at the
// end.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // The name has to match the "open" given to setUrlHandler(), and the parameter has to be a
    // single QUrl.
    void open(const QUrl& url) { urls << url; }
};

TEST_F(FilesTest, OpenFolderWithDataOpensTheDataFolderItself) {
    UrlCatcher catcher;
    // While this is set, file URLs go to the catcher and no window opens on the machine running
    // the tests.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    frontptest::action(w, "opendatadirmn")->trigger();
    // Removed ahead of the ASSERT, which leaves the test at once when it fails.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(ctx.dataFolder));
    EXPECT_TRUE(errors.empty());
}

// The program writes its own settings into ZarnPSU.ini (the last connection, the
// reconnect, telemetry, the control endpoint). A file that holds nothing else
// holds no default sequence: the next start keeps the layout's tables as on a
// first start, and says nothing. One with a sequence section still loads.
TEST_F(FilesTest, AConfigurationOfSettingsOnlyKeepsTheLayoutsTables) {
    const QString path = ctx.configFolder + "ZarnPSU.ini";
    // The ON times the layout itself gives to rows 1 to 6, read before any configuration is
    // loaded.
    QStringList layout;
    for (int row = 1; row <= 6; ++row) layout << cellOf(frontptest::channelGrid(w), psu::channelcol::on, row);
    const QString status = w->statusText();
    ASSERT_TRUE(writeBytes(path, psutest::crlf({"[Connection]", "Address=127.0.0.1", "Port=8462", "Reconnect=1", "",
                                                "[Control]", "Enabled=1"})));
    w->files().loadConfiguration();
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Selected sequence");
    // No "Configuration not loaded" either: a file without a sequence section is not an error.
    EXPECT_EQ(w->statusText(), status);
    QStringList shown;
    for (int row = 1; row <= 6; ++row) shown << cellOf(frontptest::channelGrid(w), psu::channelcol::on, row);
    EXPECT_EQ(shown, layout);
    EXPECT_EQ(frontptest::curveStepCount(w), psu::defaultCurveStepCount);

    // A curve section beside the settings is a saved configuration, keys missing or not.
    ASSERT_TRUE(writeBytes(path, psutest::crlf({"[Connection]", "Address=127.0.0.1", "", "[curve]", "Duration1=60"})));
    // The section is spelled [curve] here and [CURVE] in burnInFile(), so case does not matter,
    // and the single key Duration1 is enough for the file to count as a saved configuration.
    w->files().loadConfiguration();
    EXPECT_EQ(frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text(), "Default sequence loaded...");
    EXPECT_EQ(w->statusText(), " Loaded configuration: ZarnPSU.ini");
    // Lets any postponed report from either of the two loads come in before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace filestest

#include "front_panel_files_test.moc"
