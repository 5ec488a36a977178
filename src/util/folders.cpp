/*
 * Derives the program's per-user folder paths from the system's standard locations, without
 * creating them on disk.
 */
#include "util/folders.h"

#include <QStandardPaths>

namespace psu {

QString programFolderUnder(const QString& base) {
    // Trailing slashes go first, so "/home/u/" and "/home/u" give the same path.
    QString root = base;
    while (root.endsWith(QLatin1Char('/'))) root.chop(1);
    return root + QLatin1String("/Zarn Calvork Service/PSU 4400Q/");
}

QString dataFolder() { return programFolderUnder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)); }

QString configFolder() {
    return programFolderUnder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

Folders Folders::fromSystem() {
    Folders f;
    f.data = dataFolder();
    f.config = configFolder();
    return f;
}

}  // namespace psu
