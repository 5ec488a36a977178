#pragma once
// Writing an exported file in one piece, and asking where to put it.

#include <QByteArray>
#include <QString>

class QWidget;

namespace psu {

// Writes bytes to path so that the old file stays until the new one is
// complete. Returns an error text naming the path, empty on success.
QString saveBytesAtomically(const QString& path, const QByteArray& bytes);

// The save dialog for an export, opening in folder with baseName + suffix; the
// suffix is added when the user types a name without one. Empty: cancelled.
QString askExportPath(QWidget* parent, const QString& folder, const QString& baseName, const QString& filter,
                      const QString& suffix);

}  // namespace psu
