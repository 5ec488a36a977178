// Damaged configuration files through the start-up's loadConfiguration, and
// saves that fail halfway: the old file stays whole and the error is reported.

#include <QFile>
#include <QTableWidget>
#include <csignal>
#include <random>
#include <sys/resource.h>

#include "gui/front_panel_files_fixture.h"
#include "support/file_size_limit.h"
#include "app/startup.h"

using namespace filestest;

namespace {

using psutest::FileSizeLimit;

}  // namespace

class ConfigurationRobustness : public FilesTest {
protected:
    // Loads `bytes` as the stored configuration; the window must come through
    // with one of the two status texts, or untouched when the bytes hold no
    // sequence section, and a sane curve table.
    void loadAndCheck(const QByteArray& bytes) {
        ASSERT_TRUE(writeBytes(ctx.configFolder + QStringLiteral("ZarnPSU.ini"), bytes));
        const QString before = w->statusText();
        const QString caption = frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text();
        w->files().loadConfiguration();
        QCoreApplication::processEvents();  // a report of a failed load runs here
        const QString status = w->statusText();
        const bool untouched =
            status == before && frontptest::control<QLabel>(w, QStringLiteral("selprgl"))->text() == caption;
        EXPECT_TRUE(status == " Loaded configuration: ZarnPSU.ini" ||
                    status == " Configuration not loaded: ZarnPSU.ini" || untouched)
            << status.toStdString();
        // Nothing of a sequence in it: nothing said, nothing loaded.
        if (!bytes.toLower().contains("[timing]") && !bytes.toLower().contains("[curve]")) {
            EXPECT_TRUE(untouched) << status.toStdString();
        }
        EXPECT_GE(frontptest::curveStepCount(w), 0);
        EXPECT_LE(frontptest::curveStepCount(w), frontptest::curveGrid(w)->rowCount());
    }
};

TEST_F(ConfigurationRobustness, RandomAndTruncatedConfigurationsNeverCrashTheStart) {
    std::mt19937 rng(20240611);
    const QByteArray valid = exampleFile();
    // Every truncation of a valid file.
    for (int n = 0; n <= valid.size(); ++n) {
        SCOPED_TRACE("truncated at " + std::to_string(n));
        loadAndCheck(valid.left(n));
        if (HasFatalFailure()) return;
    }
    // Random bytes, and a valid file with random bytes changed, dropped or doubled.
    std::uniform_int_distribution<int> byte(0, 255);
    const char alphabet[] = "0123456789=[]-+.eE\r\n ;,";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(alphabet)) - 2);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QByteArray bytes;
        if (round % 2 == 0) {
            const int size = std::uniform_int_distribution<int>(0, 4096)(rng);
            for (int i = 0; i < size; ++i) bytes.append(static_cast<char>(byte(rng)));
        } else {
            bytes = valid;
            const int edits = std::uniform_int_distribution<int>(1, 40)(rng);
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const int at = std::uniform_int_distribution<int>(0, static_cast<int>(bytes.size()) - 1)(rng);
                switch (e % 3) {
                case 0:
                    bytes[at] = alphabet[pick(rng)];
                    break;
                case 1:
                    bytes.remove(at, 1);
                    break;
                default:
                    bytes.insert(at, bytes.mid(at, 8));
                    break;
                }
            }
        }
        loadAndCheck(bytes);
        if (HasFatalFailure()) return;
    }
}

TEST_F(ConfigurationRobustness, ASaveThatFailsHalfwayReportsAndKeepsTheOldFile) {
    struct SaveCase {
        const char* name;
        const char* action;  // the menu item's design name
        bool configuration;
    };
    const std::vector<SaveCase> cases = {
        {"configuration", "savecfginimn", true},
        {"sequence", "savetimesmn", false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        startFrontPanel();
        QAction* save = frontptest::action(w, c.action);
        const QString file =
            c.configuration ? ctx.configFolder + QStringLiteral("ZarnPSU.ini") : ctx.session->sequenceFileName();
        errors.clear();
        save->trigger();
        ASSERT_TRUE(errors.empty());
        const QByteArray old = readBytes(file);
        ASSERT_GT(old.size(), 64) << file.toStdString();

        // Another table, saved onto a disk that is full after 32 bytes.
        frontptest::curveGrid(w)->setRowCount(2);
        {
            FileSizeLimit limit(32);
            save->trigger();
        }
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(readBytes(file), old) << "the old file was not kept whole";
    }
}
