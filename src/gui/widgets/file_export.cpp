#include "gui/widgets/file_export.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>

namespace psu {

QString saveBytesAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

QString pngSizeProblem(QSize size) {
    const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
    if (pixels <= pngPixelLimit) return {};
    return QStringLiteral(
               "A PNG of %1 x %2 pixels (%3 megapixels) is too large: at most %4 megapixels, "
               "such as 8000 x 8000 or 10000 x 6400.")
        .arg(size.width())
        .arg(size.height())
        .arg(QString::number(static_cast<double>(pixels) / 1e6, 'g', 4))
        .arg(pngPixelLimit / 1'000'000);
}

QString askExportPath(QWidget* parent, const QString& folder, const QString& baseName, const QString& filter,
                      const QString& suffix) {
    QDir().mkpath(folder);
    QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export"),
                                                QDir(folder).filePath(baseName + suffix), filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += suffix;
    return path;
}

QFileDialog* newOpenLogDialog(QWidget* parent, const QString& folder) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Open measurement log"), folder);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // A log is named yyyy-MM-dd_hh-mm-dd.txt: a "?" for each digit keeps the length,
    // which leaves out the events file of the same stamp that "*.txt" would offer.
    const QString logs = QStringLiteral("0000-00-00_00-00-00.txt").replace(QLatin1Char('0'), QLatin1Char('?'));
    dialog->setNameFilters({QStringLiteral("Measurement logs (%1)").arg(logs), QStringLiteral("All files (*)")});
    // "????-??-??_??-??-??.txt" says less to a reader than the filter's name.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // Within the screen's available area, also on a small or scaled screen.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        dialog->resize(dialog->sizeHint().boundedTo(screen->availableGeometry().size() - QSize(16, 48)));
    return dialog;
}

}  // namespace psu
