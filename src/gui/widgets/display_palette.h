#pragma once
// The windows' colours: "[Display] Palette=" in ZarnPSU.ini. "dark" gives the
// Fusion style with a dark palette, "light" Fusion with its own light one, and
// "system" (or no key) leaves the desktop's style and palette as Qt finds them.
// Read once at start, before the first window.

#include <QColor>
#include <QPalette>
#include <QString>

namespace psu {

enum class PaletteChoice { system, light, dark };

struct PaletteSetting {
    PaletteChoice choice = PaletteChoice::system;
    QString problem;  // a value that is not understood; the choice stays "system"
};

// The [Display] section of the file at path. A file that cannot be read gives
// "system": the configuration's own load reports it.
PaletteSetting readPaletteSetting(const QString& path);

// Sets the application's style and palette for the choice ("system" changes nothing).
void applyPalette(PaletteChoice choice);

QPalette darkPalette();

// WCAG's contrast ratio of two colours, 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// Black or white, whichever stands out more on background.
QColor textColourOn(const QColor& background);
// wanted, made lighter or darker in its own hue until it has at least the
// ratio to background: a designed colour that stays itself where it can.
QColor readableOn(const QColor& wanted, const QColor& background, double ratio = 4.5);

}  // namespace psu
