// Floors for the window thread, as a bare window that does on a 100 ms timer
// only what the front panel shows, with none of the program's other work:
//   (no option)  the tick and a clock label rewritten when the second moves on,
//                as the front panel does when it is not connected;
//   --caret      the same with a focused line edit whose caret blinks, as the
//                front panel's focused entry field does;
//   --display    the same with the front panel's own four readouts and chart,
//                each given a new reading per tick in the program's format,
//                all in the one wake-up.
// bench_gui_cost starts the first two beside the program that is not connected
// and the third beside the connected one.

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <cmath>
#include <cstring>

#include "gui/front_panel/measurement_chart.h"
#include "gui/widgets/panel_widgets.h"
#include "gui/front_panel/readouts_page.h"
#include "util/number_text.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool display = argc > 1 && std::strcmp(argv[1], "--display") == 0;
    const bool caret = display || (argc > 1 && std::strcmp(argv[1], "--caret") == 0);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* clock = new QLabel(&window);
    // A fixed size, as the front panel's clock has: a new text lays nothing out.
    clock->setFixedSize(200, 20);
    layout->addWidget(clock);
    QLineEdit* edit = nullptr;
    if (caret) {
        edit = new QLineEdit(QStringLiteral("12.000"), &window);
        layout->addWidget(edit);
    }
    std::array<psu::ClickLabel*, 4> readouts{};
    psu::MeasurementChart* chart = nullptr;
    if (display) {
        const char* const backgrounds[] = {"black", "black", "silver", "silver"};
        for (int k = 0; k < 4; ++k) {
            readouts[k] = psu::makeReadout(&window, "readout", QString(), backgrounds[k]);
            layout->addWidget(readouts[k]);
        }
        chart = new psu::MeasurementChart(&window);
        chart->setFixedSize(460, 208);
        layout->addWidget(chart);
    }
    QTimer tick;
    tick.setInterval(100);
    qint64 shownSecond = -1;
    int i = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (chart) {
            // A slow wave with a little noise, as a supply's readings.
            ++i;
            const double v = 12.0 + 0.5 * std::sin(i / 40.0) + 0.001 * ((i * 7919) % 13 - 6);
            const double a = 1.2 + 0.1 * std::sin(i / 25.0) + 0.0001 * ((i * 104729) % 11 - 5);
            const std::array<double, 4> values{v, a, v * a, v / a};
            const QChar units[] = {QLatin1Char('V'), QLatin1Char('A'), QLatin1Char('W'), QChar(0x03A9)};
            for (int k = 0; k < 4; ++k)
                readouts[k]->setTextFitted(QString::fromStdString(psu::formatReading(values[k])) + units[k]);
            chart->appendMeasurement(values[0], values[1], values[2], values[3]);
        }
        const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
        if (second == shownSecond) return;
        shownSecond = second;
        clock->setText(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss  dd. MM.")));
    });
    tick.start();
    window.resize(491, display ? 640 : 120);
    window.show();
    if (edit) edit->setFocus();
    return app.exec();
}
