#pragma once
// The "Statistic" page: maximum, mean and minimum of voltage and current, the
// number of measured points, the button that clears them and the vendor's link.

#include <QWidget>

#include "sequence/statistics.h"

class QPushButton;

namespace psu {

class ClickLabel;

class StatisticsPage : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* webAddress = "https://zarn-calvork.example.org/psu4400";

    explicit StatisticsPage(QWidget* parent = nullptr);

    // The texts as the statistics give them; a mean without a value keeps its text.
    void showTexts(const StatisticTexts& texts);

    void onVendorLinkClicked();

signals:
    // A statistic text was clicked (the window toggles the voltage curve).
    void statisticClicked();
    void clearRequested();

private:
    ClickLabel* maxVoltageLabel_ = nullptr;
    ClickLabel* meanVoltageLabel_ = nullptr;
    ClickLabel* minVoltageLabel_ = nullptr;
    ClickLabel* maxCurrentLabel_ = nullptr;
    ClickLabel* meanCurrentLabel_ = nullptr;
    ClickLabel* minCurrentLabel_ = nullptr;
    ClickLabel* pointCountLabel_ = nullptr;
    QPushButton* clearStatisticsButton_ = nullptr;
    ClickLabel* vendorLink_ = nullptr;
};

}  // namespace psu
