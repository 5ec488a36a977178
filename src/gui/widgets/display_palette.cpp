/*
 * Picks the application's colours from a configuration value and works out text colours that stay
 * readable. readPaletteSetting turns the file's value into a choice, and applyPalette turns that
 * choice into a style and palette. The contrast functions stand apart from this: textColourOn and
 * readableOn both decide by contrastRatio, which compares relative luminances.
 */
#include "gui/widgets/display_palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

#include "files/ini_file.h"

namespace psu {

PaletteSetting readPaletteSetting(const QString& path) {
    PaletteSetting setting;
    std::string value;
    try {
        value = IniFile(path).readString("Display", "Palette").value_or(std::string());
    } catch (const FileError&) {
        return setting;
    }
    // Normalised for the comparisons only; the problem text quotes the value as it was written.
    const QString v = QString::fromUtf8(value).trimmed().toLower();
    if (v == QLatin1String("dark"))
        setting.choice = PaletteChoice::dark;
    else if (v == QLatin1String("light"))
        setting.choice = PaletteChoice::light;
    else if (!v.isEmpty() && v != QLatin1String("system"))
        setting.problem = QStringLiteral("[Display] Palette must be dark, light or system, not \"%1\": ignored")
                              .arg(QString::fromUtf8(value));
    return setting;
}

QPalette darkPalette() {
    const QColor window(45, 47, 51);
    const QColor base(30, 31, 34);
    const QColor text(230, 230, 230);
    const QColor disabledText(128, 128, 128);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 63, 68));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(58, 61, 66));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(75, 78, 84));
    p.setColor(QPalette::Midlight, QColor(62, 65, 70));
    p.setColor(QPalette::Mid, QColor(38, 40, 43));
    p.setColor(QPalette::Dark, QColor(24, 25, 27));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(53, 132, 228));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(120, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(180, 140, 255));
    // This has to follow the calls above: setColor without a group sets the role for every group,
    // and would overwrite the disabled grey.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    return p;
}

void applyPalette(PaletteChoice choice) {
    if (choice == PaletteChoice::system) return;
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // Leaves before either call, so the palette is not changed without the style it goes with.
    if (!fusion) return;
    QApplication::setStyle(fusion);  // the application takes it over
    QApplication::setPalette(choice == PaletteChoice::dark ? darkPalette() : fusion->standardPalette());
}

namespace {

// Undoes the sRGB curve for each channel, then weights the results; the weights sum to 1, so black
// gives 0 and white 1.
double relativeLuminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

}  // namespace

// The lighter colour goes on top, so the order of the arguments does not matter. The 0.05 keeps
// the divisor above zero: white and black give 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Equal contrast goes to black. On pure yellow, luminance about 0.93, black reaches about 19.6 and
// white only 1.07.
QColor textColourOn(const QColor& background) {
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

// Black and white contrast equally with a background of luminance about 0.179, so below 0.18 there
// is more contrast to gain by lightening. A colour that already meets the ratio comes back
// unchanged; an adjusted one comes back opaque, as its alpha is not carried over.
QColor readableOn(const QColor& wanted, const QColor& background, double ratio) {
    if (contrastRatio(wanted, background) >= ratio) return wanted;
    // Away from the background's lightness, in small steps of the same hue.
    const bool lighten = relativeLuminance(background) < 0.18;
    QColor c = wanted.toHsl();
    const float hue = c.hslHueF();
    const float saturation = c.hslSaturationF();
    for (float lightness = c.lightnessF(); lightness >= 0.0f && lightness <= 1.0f;
         lightness += lighten ? 0.02f : -0.02f) {
        c = QColor::fromHslF(hue, saturation, lightness);
        if (contrastRatio(c, background) >= ratio) return c.toRgb();
    }
    // No lightness of this hue reached the ratio. Black or white gives at least about 4.58 on an
    // opaque background, enough for the default 4.5, but a higher ratio may stay unmet.
    return textColourOn(background);
}

}  // namespace psu
