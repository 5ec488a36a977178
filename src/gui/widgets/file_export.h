#pragma once
// Writing an exported file in one piece, and asking where to put it; asking
// which measurement log to open.

#include <QByteArray>
#include <QSize>
#include <QString>

class QFileDialog;
class QWidget;

namespace psu {

// Writes bytes to path so that the old file stays until the new one is
// complete. Returns an error text naming the path, empty on success.
QString saveBytesAtomically(const QString& path, const QByteArray& bytes);

// The most pixels a PNG export makes: 64 megapixels already take 256 MB while
// the picture is drawn, and a bigger one stalls the window for seconds.
constexpr qint64 pngPixelLimit = 64'000'000;

// Empty when a picture of this size may be made into a PNG, else a message that
// says why not.
QString pngSizeProblem(QSize size);

// The save dialog for an export, opening in folder with baseName + suffix; the
// suffix is added when the user types a name without one. Empty: cancelled.
QString askExportPath(QWidget* parent, const QString& folder, const QString& baseName, const QString& filter,
                      const QString& suffix);

// The dialog of "Open measurement log...", opening in folder: it lists the logs
// by the names the program gives them, so the events files beside them
// (stamp + ".events.txt") are not offered; "All files" shows everything. A
// child of parent.
QFileDialog* newOpenLogDialog(QWidget* parent, const QString& folder);

}  // namespace psu
