// The traffic log says only what goes to the supply: a set-point command that a
// newer one replaced before it went out leaves the log again, and no set-point
// reads "-0.00".

#include "comm_fixture.h"
#include "comm_controls.h"

using namespace psutest;

namespace {

QStringList setpointEntries(const QStringList& messages) {
    return messages.filter(QRegularExpression("^SEND> sour:volt "));
}

}  // namespace

TEST_F(CommWindowTest, ASetpointCommandReplacedBeforeItWentOutLeavesTheLog) {
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    auto& dev = *ctx.dev;
    const auto queueSetpoints = [&](double volt, double curr) {
        dev.voltageSetpoint = volt;
        dev.currentSetpoint = curr;
        ctx.session->sendSetpoints();
    };
    drainQueue();
    const QStringList before = messages();

    // The two bars of one curve step: the first line, with the old current, never goes out.
    queueSetpoints(12, 5);
    w->logLine("between");  // an entry in between stays where it is
    queueSetpoints(12, 2);
    EXPECT_EQ(queued(), (std::vector<std::pair<int, std::string>>{{1, "sour:volt 12.00;sour:curr 2.00;output 0"}}));
    EXPECT_EQ(messages(), (before + QStringList{"between", "SEND> sour:volt 12.00;sour:curr 2.00;output 0"}));

    // Taken by the link: it went out and stays; the next one is a new entry.
    drainQueue();
    queueSetpoints(3, 1);
    EXPECT_EQ(messages(), (before + QStringList{"between", "SEND> sour:volt 12.00;sour:curr 2.00;output 0",
                                                "SEND> sour:volt 3.00;sour:curr 1.00;output 0"}));

    // Other commands in the queue in front of it change nothing.
    ctx.link->setOutputMask(5);
    ctx.session->sendUout();
    queueSetpoints(4, 1);
    EXPECT_EQ(messages(), (before + QStringList{"between", "SEND> sour:volt 12.00;sour:curr 2.00;output 0",
                                                "SEND> UOUT 5", "SEND> sour:volt 4.00;sour:curr 1.00;output 0"}));
    EXPECT_EQ(queued(),
              (std::vector<std::pair<int, std::string>>{{1, "UOUT 5"}, {1, "sour:volt 4.00;sour:curr 1.00;output 0"}}));

    // A cleared log has nothing to take back, and the log's limit trims as before.
    commtest::logView(w)->clear();
    queueSetpoints(4, 2);
    EXPECT_EQ(messages(), (QStringList{"SEND> sour:volt 4.00;sour:curr 2.00;output 0"}));
    for (int i = 0; i < 80; ++i) w->logLine(QString("line %1").arg(i));
    queueSetpoints(4, 3);  // the waiting entry was trimmed off the top already
    EXPECT_EQ(messages().size(), 71);
    EXPECT_EQ(messages().back(), "SEND> sour:volt 4.00;sour:curr 3.00;output 0");
    EXPECT_EQ(messages().front(), "line 10");
    // The newest of two in a row is the one that stays, also as the last line.
    queueSetpoints(4, 4);
    EXPECT_EQ(messages().back(), "SEND> sour:volt 4.00;sour:curr 4.00;output 0");
    EXPECT_EQ(messages()[messages().size() - 2], "line 79");

    // A set-point that rounds to nothing reads 0.00, in the queue and in the log.
    queueSetpoints(-0.001, -0.0);
    EXPECT_EQ(messages().back(), "SEND> sour:volt 0.00;sour:curr 0.00;output 0");
    EXPECT_EQ(setpointEntries(messages()).size(), 1);
}
