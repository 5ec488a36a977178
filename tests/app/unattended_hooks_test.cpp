// The environment hooks as the program reads them: a value that is not
// understood is reported once, by name, and ignored.

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <optional>

#include "app/unattended.h"

TEST(UnattendedHooks, TheWindowStallTakesAWholeNumberOfMsAndReportsAnythingElse) {
    const struct {
        std::optional<QString> value;  // unset when empty
        std::optional<int> stallMs;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("10000"), 10000},
        {QStringLiteral("0"), 0},
        {QStringLiteral("soon"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt},
        {QStringLiteral("2.5"), std::nullopt},
        {QString(), std::nullopt},  // set, but empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value->toStdString() : "unset");
        QProcessEnvironment env;
        if (c.value) env.insert(QStringLiteral("ZARNPSU_STALL_WINDOW_MS"), *c.value);
        const psu::UnattendedHooks hooks = psu::UnattendedHooks::fromEnvironment(env);
        EXPECT_EQ(hooks.stallWindowMs, c.stallMs);
        const bool problem = c.value && !c.stallMs;
        ASSERT_EQ(hooks.problems.size(), problem ? 1 : 0) << hooks.problems.join(QLatin1Char('\n')).toStdString();
        if (problem) {
            EXPECT_TRUE(hooks.problems.front().startsWith(QStringLiteral("ZARNPSU_STALL_WINDOW_MS must be")))
                << hooks.problems.front().toStdString();
        }
    }
}
