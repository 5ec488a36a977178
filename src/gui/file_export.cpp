/*
 * Asks for an export's path and writes its bytes so that a failed write leaves an existing file
 * untouched.
 */
#include "gui/file_export.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

namespace psu {

QString saveBytesAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    // Only commit() replaces the target; returning before it discards the temporary file.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

QString askExportPath(QWidget* parent, const QString& folder, const QString& baseName, const QString& filter,
                      const QString& suffix) {
    QDir().mkpath(folder);
    QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), QDir(folder).filePath(baseName + suffix),
                                                filter);
    // With suffix ".csv", "run" becomes "run.csv", while "run.txt" stays as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += suffix;
    return path;
}

}  // namespace psu
