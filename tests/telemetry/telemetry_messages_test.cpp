/*
 * Turns samples, supply states and events into the JSON that telemetry sends and checks the
 * result. Samples are added to a MeasureAggregator, take() hands out their summary and starts
 * afresh, and measureJson() writes it; states and events go directly to their own functions.
 * Content is checked on the parsed object, while rounding is mostly checked on the raw bytes. A
 * take() without a sample before it gives nothing, so the tests add one before they dereference
 * it. The messages carry one fixed time, and neither a broker nor a window is needed.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <utility>

#include "telemetry/measure_aggregator.h"
#include "telemetry/reported_sample.h"
#include "telemetry/telemetry_messages.h"
#include "util/device_values.h"

using namespace psu;
using telemetrytest::reported;

namespace {

// Broken JSON is recorded as a failure and gives an empty object, so the caller goes on and its
// lookups fail as well. An assertion that returns early is not possible in a function with a
// return value.
QJsonObject parse(const QByteArray& json) {
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(json, &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << json.toStdString();
    return d.object();
}

// One hour ahead of UTC, so the instant is 04:06:07.089 UTC; the milliseconds show whether they
// survive the formatting.
const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89), QTimeZone(3600));

}  // namespace

TEST(MeasureAggregator, MeanMinMaxSinceLastTake) {
    MeasureAggregator a;
    EXPECT_FALSE(a.take());
    const double inf = std::numeric_limits<double>::infinity();
    a.add(reported(1.0, 0.0, 0.0, inf, 1, 2, 3, 4));
    a.add(reported(3.0, 2.0, 6.0, 1.5, 5, 6, 7, 8));
    a.add(reported(2.0, 1.0, 2.0, 2.0, 9, 10, 11, 12));
    auto m = a.take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->samples, 3);
    // (1 + 3 + 2) / 3 = 2.
    EXPECT_DOUBLE_EQ(m->voltage.mean(), 2.0);
    EXPECT_DOUBLE_EQ(m->voltage.min, 1.0);
    EXPECT_DOUBLE_EQ(m->voltage.max, 3.0);
    EXPECT_DOUBLE_EQ(m->current.min, 0.0);
    EXPECT_EQ(m->resistance.count, 2);  // the infinite one is left out
    // Each quantity has its own count: (1.5 + 2) / 2 = 1.75, although three samples were added.
    // Dividing by the number of samples would give a wrong mean.
    EXPECT_DOUBLE_EQ(m->resistance.mean(), 1.75);
    // The status words are not summed up; the last sample's 9, 10, 11 and 12 are kept.
    EXPECT_EQ(m->last.shutdownCondition, 10);
    EXPECT_EQ(m->last.sentUserOutputs, 12);
    // A fresh start: the next summary knows nothing of these.
    a.add(reported(-5.0, 0.5, -2.5, -10.0, 0, 0, 0, 0));
    m = a.take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->samples, 1);
    // A negative maximum shows that the extremes begin with the first sample: neither the old 3
    // nor a starting value of 0 may win.
    EXPECT_DOUBLE_EQ(m->voltage.max, -5.0);
    EXPECT_FALSE(a.take());
}

TEST(TelemetryMessages, TimeIsIso8601WithZone) {
    const QString t = isoTime(when);
    const QDateTime back = QDateTime::fromString(t, Qt::ISODateWithMs);
    ASSERT_TRUE(back.isValid()) << t.toStdString();
    // Compared as instants, since the text may name a different zone than the one the time was
    // made with.
    EXPECT_EQ(back.toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
    EXPECT_TRUE(t.endsWith(QLatin1Char('Z')) || t.contains(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$"))))
        << t.toStdString();
}

TEST(TelemetryMessages, StateCarriesTheDeviceTextsEscaped) {
    SupplyStateSnapshot s;
    s.connected = true;
    // Quotes, a backslash, a line break, a tab, a letter outside ASCII and a bare control
    // character: each must come back unchanged after parsing.
    s.identity = QStringLiteral("Maker \"Q\",4400\\x\n\ttab ü \u0001");
    s.address = QStringLiteral("127.0.0.1:8462");
    s.sequenceRunning = true;
    s.runSeconds = 42;
    s.voltageSetpoint = 12.5;
    s.currentSetpoint = 1.25;
    s.maxVoltage = 40;
    s.maxCurrent = 10;
    const QByteArray json = stateJson(s, when);
    EXPECT_FALSE(json.contains('\n'));  // one line, the control characters escaped
    const QJsonObject o = parse(json);
    EXPECT_EQ(o["online"], true);
    EXPECT_EQ(o["connected"], true);
    EXPECT_EQ(o["identity"].toString(), s.identity);
    EXPECT_EQ(o["address"], QStringLiteral("127.0.0.1:8462"));
    EXPECT_EQ(o["sequenceRunning"], true);
    EXPECT_EQ(o["runSeconds"].toInteger(), 42);
    EXPECT_EQ(o["manualMode"], false);
    EXPECT_EQ(o["setpoints"]["voltage"].toDouble(), 12.5);
    EXPECT_EQ(o["setpoints"]["current"].toDouble(), 1.25);
    EXPECT_EQ(o["maximums"]["voltage"].toDouble(), 40.0);
    EXPECT_EQ(o["time"].toString(), isoTime(when));

    const QJsonObject off = parse(offlineStateJson(QStringLiteral("gone")));
    EXPECT_EQ(off["online"], false);
    EXPECT_EQ(off["reason"], QStringLiteral("gone"));
}

TEST(TelemetryMessages, MeasureHasNullForMissingOrInfiniteValues) {
    MeasureAggregator a;
    // Four different values, so that two status words swapped on the way would be noticed.
    a.add(reported(5.0, 0.0, 0.0, std::numeric_limits<double>::infinity(), 0x10, 0x20, 0x40, 0x5));
    const QJsonObject o = parse(measureJson(*a.take(), when));
    EXPECT_EQ(o["samples"].toInteger(), 1);
    EXPECT_EQ(o["voltage"]["mean"].toDouble(), 5.0);
    // JSON has no infinity. A missing key would be undefined, not null, so this also demands that
    // the key is there.
    EXPECT_TRUE(o["resistance"]["mean"].isNull());
    EXPECT_TRUE(o["resistance"]["max"].isNull());
    EXPECT_EQ(o["condition"]["input"].toInt(), 0x10);
    EXPECT_EQ(o["condition"]["shutdown"].toInt(), 0x20);
    EXPECT_EQ(o["condition"]["protection"].toInt(), 0x40);
    EXPECT_EQ(o["userOutputs"].toInt(), 5);
}

// Passes as the link gives them: the values the readouts show, so the resistance
// at zero current is 0 as on the screen; a quantity without a value (a reserved
// answer, an answer that did not parse) is null, and so are P and R with it.
TEST(TelemetryMessages, MeasureCarriesTheReadoutsValues) {
    // For the load, 12 * 1.2 = 14.4 and 12 / 1.2 = 10. The small negative voltage becomes 0 on the
    // way through sampleOf(), not by rounding, which would keep -0.002; power and resistance then
    // follow as 0.
    const struct {
        const char* name;
        double volt, curr;
        const char* voltage;  // the column as JSON
        const char* current;
        const char* power;
        const char* resistance;
    } cases[] = {
        {"zero current", 5.0, 0.0, "5", "0", "0", "0"},
        {"a load", 12.0, 1.2, "12", "1.2", "14.4", "10"},
        {"a negative offset", -0.002, 0.5, "0", "0.5", "0", "0"},
        {"voltage out of range", 9.9e37, 0.5, "null", "0.5", "null", "null"},
        {"current not a number", 12.0, 9.91e37, "12", "null", "null", "null"},
        {"voltage did not parse", measDefault, 0.5, "null", "0.5", "null", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSnapshot values;
        values.measuredVoltage = c.volt;
        values.measuredCurrent = c.curr;
        MeasureAggregator a;
        a.add(sampleOf(values));
        const QByteArray measure = measureJson(*a.take(), when);
        for (const auto& [name, value] : {std::pair{"voltage", c.voltage}, std::pair{"current", c.current},
                                          std::pair{"power", c.power}, std::pair{"resistance", c.resistance}}) {
            // With a single sample the maximum, mean and minimum are equal. The keys stand in
            // alphabetical order because QJsonObject sorts them.
            const QByteArray column =
                QByteArray("\"") + name + "\":{\"max\":" + value + ",\"mean\":" + value + ",\"min\":" + value + "}";
            EXPECT_TRUE(measure.contains(column)) << name << " " << measure.toStdString();
        }
    }
}

TEST(TelemetryMessages, EventNamesItselfAndKeepsItsFields) {
    // The path holds quotes, which must be escaped; the caller's fields lie beside the event name
    // and the time, not in an object of their own.
    const QJsonObject o =
        parse(eventJson(QStringLiteral("logRowWritten"), {{"file", QStringLiteral("/data/a \"b\".csv")}}, when));
    EXPECT_EQ(o["event"], QStringLiteral("logRowWritten"));
    EXPECT_EQ(o["file"], QStringLiteral("/data/a \"b\".csv"));
    EXPECT_EQ(o["time"].toString(), isoTime(when));
}

// Numbers go out as the program shows them: measurements and limits at the
// readouts' resolution (4, 3, 2, 1 decimals by size), set-points with the two
// decimals the supply gets; never a binary tail or a negative zero.
TEST(TelemetryMessages, NumbersAreRoundedAsTheProgramShowsThem) {
    // 12.34567 has three decimals as a reading, 12.346, and two as a set-point, 12.35. -0.001
    // survives as a reading but is 0 as a set-point. 999.999 gets two decimals, which makes it
    // 1000, and the zeros after the point are dropped.
    const struct {
        double value;
        const char* reading;   // as a measurement
        const char* setpoint;  // as a set-point
    } cases[] = {
        {0.8999600000000001, "0.9", "0.9"},
        {12.0 * 1.2, "14.4", "14.4"},  // 14.399999999999999
        {0.1 + 0.2, "0.3", "0.3"},
        {3.14159, "3.1416", "3.14"},
        {12.34567, "12.346", "12.35"},
        {150.2549, "150.25", "150.25"},
        {999.999, "1000", "1000"},
        {1234.56, "1234.6", "1234.56"},
        {-12.5, "-12.5", "-12.5"},
        {-0.00001, "0", "0"},
        {-0.001, "-0.001", "0"},
        {-0.0, "0", "0"},
        {6.057, "6.057", "6.06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        MeasureAggregator a;
        a.add(reported(c.value, c.value, c.value, c.value, 0, 0, 0, 0));
        const QByteArray measure = measureJson(*a.take(), when);
        // Compared as text because a negative zero equals zero once parsed and would go unnoticed.
        const QByteArray column =
            QByteArray("{\"max\":") + c.reading + ",\"mean\":" + c.reading + ",\"min\":" + c.reading + "}";
        for (const char* name : {"voltage", "current", "power", "resistance"})
            EXPECT_TRUE(measure.contains(QByteArray("\"") + name + "\":" + column))
                << name << " " << measure.toStdString();

        // One message uses both roundings: 3.14159 goes out as 3.14 among the set-points and as
        // 3.1416 among the maximums. The maximum current is left alone and is expected as 0.
        SupplyStateSnapshot s;
        s.voltageSetpoint = c.value;
        s.currentSetpoint = c.value;
        s.maxVoltage = c.value;
        const QByteArray state = stateJson(s, when);
        EXPECT_TRUE(
            state.contains(QByteArray("\"setpoints\":{\"current\":") + c.setpoint + ",\"voltage\":" + c.setpoint + "}"))
            << state.toStdString();
        EXPECT_TRUE(state.contains(QByteArray("\"maximums\":{\"current\":0,\"voltage\":") + c.reading + "}"))
            << state.toStdString();
    }
    // A mean of readings is rounded like a reading.
    MeasureAggregator a;
    for (double v : {0.1, 0.2, 0.2}) a.add(reported(v, 0, 0, 0, 0, 0, 0, 0));
    const QJsonObject o = parse(measureJson(*a.take(), when));
    // 0.5 / 3 = 0.16666..., which is 0.1667 with four decimals.
    EXPECT_EQ(o["voltage"]["mean"].toDouble(), 0.1667);
    EXPECT_EQ(o["current"]["mean"].toDouble(), 0.0);
}
