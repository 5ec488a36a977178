// A connection that fails says why on the front panel's status line, in words,
// while the communication log keeps its own text.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "front_panel_link_fixture.h"
#include "comm_controls.h"
#include "session/connection_texts.h"

namespace {

// Adds two helpers to the link fixture: the communication log as plain text, to compare with the
// panel's status line, and a port number that refuses connections.
class ConnectFailureTest : public FrontpLinkFixture {
protected:
    QString log() const { return commtest::logView(comm)->toPlainText(); }
    // A loopback port where nothing listens any more.
    static QString closedPort() {
        // A simulator is started only to be given a port. The number is read while it still runs,
        // and after the stop a connect to it is refused at once instead of timing out.
        psutest::SimProcess gone;
        const QString port = QString::fromStdString(gone.portText());
        gone.stop();
        return port;
    }
};

}  // namespace

TEST_F(ConnectFailureTest, AFailedConnectSaysWhyOnTheStatusLineUntilTheNextTry) {
    struct Case {
        const char* name;
        // Also decides who supplies the port: with arguments a simulator is started and its own
        // port is dialled, without them the port below is used as it stands.
        std::vector<std::string> simArgs;  // empty: no supply at all
        QString port;                      // empty: the supply's
        QString logged;                    // what the communication log keeps
        QString shownStart;                // what the status line says
    };
    // Taken once, ahead of the table, so that the port dialled and the port in the expected text
    // are the same number.
    const QString refusedPort = closedPort();
    const Case cases[] = {
        {"nothing listens",
         {},
         refusedPort,
         QStringLiteral("Connection error:111"),
         QStringLiteral("Connection refused by 127.0.0.1:") + refusedPort},
        {"invalid port",
         {},
         QStringLiteral("70000"),
         QStringLiteral("Invalid port: 70000"),
         QStringLiteral("Invalid port \"70000\": a port is a number from 1 to 65535")},
        {"wrong supply",
         {"--idn", "OTHER,PS 1,1,1"},
         {},
         QStringLiteral("No Delta PSU, exiting..."),
         QStringLiteral("Wrong supply at 127.0.0.1:")},
        {"not identified",
         {"--silent"},
         {},
         QStringLiteral("Supply not identified: "),
         QStringLiteral("Supply at 127.0.0.1:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that the simulator outlives every check of its pass and is
        // gone before the next one.
        std::unique_ptr<psutest::SimProcess> supply;
        QString port = c.port;
        if (!c.simArgs.empty()) {
            supply = std::make_unique<psutest::SimProcess>(c.simArgs);
            port = QString::fromStdString(supply->portText());
        }
        commtest::portEdit(comm)->setText(port);
        // Without this, a text logged by an earlier pass could satisfy the check below.
        commtest::logView(comm)->clear();
        // This is a toggle, so each pass has to begin disconnected; the wait for the disconnected
        // tag further down ensures that for the next one.
        frontPanel->toggleConnection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frontPanel->statusText().startsWith(c.shownStart); }, 20000))
            << frontPanel->statusText().toStdString() << "\n"
            << log().toStdString();
        // The log keeps its words.
        EXPECT_TRUE(log().contains(c.logged)) << log().toStdString();
        EXPECT_FALSE(frontPanel->statusText().contains(QStringLiteral("Connection error:")));
        // The connection is over: the panel offers Connect again, and the reason stays.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return frontPanel->connectTag() == psu::FrontPanelWindow::disconnectedTag; }, 20000));
        // Events are processed while the link's threads finish, so whatever they still post
        // reaches the windows. The tick after it gives the panel a chance to overwrite the reason,
        // which must still be there.
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        frontptest::tick(frontPanel);
        EXPECT_TRUE(frontPanel->statusText().startsWith(c.shownStart)) << frontPanel->statusText().toStdString();
    }

    // The next try: the old reason goes, and a working connection writes its status line.
    commtest::portEdit(comm)->setText(QString::fromStdString(sim.portText()));
    frontPanel->toggleConnection();
    EXPECT_FALSE(frontPanel->statusText().startsWith(QStringLiteral("Supply at")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontPanel->statusText().contains(QStringLiteral("IN: ")); }, 20000))
        << frontPanel->statusText().toStdString();
    // Covers the whole test: neither the four failures nor the good connection may have added an
    // entry here.
    EXPECT_TRUE(errors.empty());
}

// Feeds log entries straight to the translation, with no link involved. A failed reconnect gets
// the words of the plain failure plus its number: error 111 on attempt 3 becomes "Connection
// refused by bench.example:8462 (reconnect attempt 3)".
TEST(ConnectFailureWords, EachFailureOfTheLinkInWords) {
    const QString host = QStringLiteral("bench.example");
    const struct {
        const char* entry;
        const char* words;  // nullptr: not a failure
    } cases[] = {
        {"Connection error:111", "Connection refused by bench.example:8462"},
        {"Connection error:110", "No answer from bench.example:8462 within 5 s (connection timed out)"},
        {"Connection error:113", "No route to host bench.example"},
        {"Connection error:101", "No route to the network of bench.example (network unreachable)"},
        {"Connection error:-2 Name or service not known", "Unknown host bench.example: Name or service not known"},
        {"Connection error:13", "Could not connect to bench.example:8462: Permission denied (error 13)"},
        {"Invalid port: 0", "Invalid port \"0\": a port is a number from 1 to 65535; nothing was dialled"},
        {"No Delta PSU, exiting...", "Wrong supply at bench.example:8462: its identity has no \"DELTA\"; disconnected"},
        {"Supply not identified: no answer to *IDN? within 2000 ms",
         "Supply at bench.example:8462 not identified: no answer to *IDN? within 2000 ms"},
        {"Reconnect attempt 3 failed: connection error 111 Connection refused",
         "Connection refused by bench.example:8462 (reconnect attempt 3)"},
        {"Reconnect attempt 1 failed: no answer to *IDN? within 2000 ms",
         "Supply at bench.example:8462 not identified: no answer to *IDN? within 2000 ms (reconnect attempt 1)"},
        {"Reconnect attempt 2 failed: the supply closed the connection",
         "Reconnecting to bench.example:8462 failed: the supply closed the connection (reconnect attempt 2)"},
        {"Connected...", nullptr},
        {"Link lost: the supply closed the connection", nullptr},
        {"Connection error:x", nullptr},
        {"SEND> *IDN?", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto words = psu::connectFailureText(QString::fromLatin1(c.entry), host, 8462);
        // Entries that report no failure must give an empty optional, not an empty text.
        // "Connection error:x" belongs here too, as no number follows the colon.
        if (!c.words) {
            EXPECT_FALSE(words.has_value());
            continue;
        }
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(words->toStdString(), c.words);
    }
}
