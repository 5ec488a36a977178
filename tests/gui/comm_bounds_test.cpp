// What the communication window refuses to dial, and how it shows what a supply
// says at length.

#include <QLabel>

#include "comm_fixture.h"
#include "comm_controls.h"

using namespace psutest;

TEST_F(CommWindowTest, APortOutsideOneTo65535IsReportedAndNotDialled) {
    for (const QString& port :
         {QStringLiteral("70000"), QStringLiteral("65536"), QStringLiteral("0"), QStringLiteral("eighty")}) {
        SCOPED_TRACE(port.toStdString());
        commtest::portEdit(w)->setText(port);
        QTest::mouseClick(commtest::connectButton(w), Qt::LeftButton);
        EXPECT_EQ(messages().back(), QStringLiteral("Invalid port: ") + port);
        EXPECT_FALSE(ctx.session->connected());
        EXPECT_EQ(ctx.link->liveThreads(), 0);
        EXPECT_TRUE(commtest::connectButton(w)->isEnabled());
        EXPECT_FALSE(commtest::sendButton(w)->isEnabled());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(connectionReports().empty());  // the front panel never heard of a connection
}

TEST_F(CommWindowTest, HugeIdentityTextsShowAsOneShortLine) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const int logTop = commtest::logView(w)->geometry().top();
    ctx.dev->setIdentity("DELTA,PSU," + std::string(16 << 20, 'x'));
    ctx.dev->setUserData("first line\r\nsecond line");
    ctx.session->linkReports()->identityRead(psu::IdentityField::identity);
    ctx.session->linkReports()->identityRead(psu::IdentityField::userData);
    EXPECT_EQ(commtest::identityLabel(w)->text(),
              QStringLiteral("DELTA,PSU,") + QString(70, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(commtest::userDataLabel(w)->text(), QStringLiteral("first line..."));
    // One line high: the label stays clear of the command box and the log.
    EXPECT_LT(commtest::identityLabel(w)->sizeHint().height(), 2 * commtest::identityLabel(w)->fontMetrics().height());
    EXPECT_LT(commtest::identityLabel(w)->geometry().bottom(), commtest::commandBox(w)->geometry().top());
    EXPECT_EQ(commtest::logView(w)->geometry().top(), logTop);
}
