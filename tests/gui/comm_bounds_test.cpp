// What the communication window refuses to dial, and how it shows what a supply
// says at length.

#include <QLabel>

#include "comm_fixture.h"

using namespace psutest;

TEST_F(CommWindowTest, APortOutsideOneTo65535IsReportedAndNotDialled) {
    for (const QString& port : {QStringLiteral("70000"), QStringLiteral("65536"), QStringLiteral("0"),
                               QStringLiteral("eighty")}) {
        SCOPED_TRACE(port.toStdString());
        w->porte->setText(port);
        QTest::mouseClick(w->connectb, Qt::LeftButton);
        EXPECT_EQ(messages().back(), QStringLiteral("Invalid port: ") + port);
        EXPECT_EQ(ctx.link->clntThread, nullptr);
        EXPECT_EQ(ctx.link->liveThreads(), 0);
        EXPECT_TRUE(w->connectb->isEnabled());
        EXPECT_FALSE(w->sendb->isEnabled());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(connectionReports().empty());  // the front panel never heard of a connection
}

TEST_F(CommWindowTest, HugeIdentityTextsShowAsOneShortLine) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const int logTop = w->Memo1->geometry().top();
    ctx.dev->psuIdn = "DELTA,PSU," + std::string(16 << 20, 'x');
    ctx.dev->psuPud = "first line\r\nsecond line";
    ctx.port->send(psu::Wnd::Comm, psu::comm::showIdentity, psu::comm::identityIdn);
    ctx.port->send(psu::Wnd::Comm, psu::comm::showIdentity, psu::comm::identityPud);
    EXPECT_EQ(w->idn_lab->text(), QStringLiteral("DELTA,PSU,") + QString(70, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(w->pud_lab->text(), QStringLiteral("first line..."));
    // One line high: the label stays clear of the command box and the log.
    EXPECT_LT(w->idn_lab->sizeHint().height(), 2 * w->idn_lab->fontMetrics().height());
    EXPECT_LT(w->idn_lab->geometry().bottom(), w->ComboBox1->geometry().top());
    EXPECT_EQ(w->Memo1->geometry().top(), logTop);
}
