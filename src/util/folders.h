#pragma once
// The program's two per-user folders. main() computes them once and hands them
// down; both texts end with "/".

#include <QString>

namespace psu {

// base + "/Zarn Calvork Service/PSU 4400Q/". An empty base gives the folder
// at the root, as when the system names no such folder.
QString programFolderUnder(const QString& base);

// Under the documents folder: sequence files, "Default.time", the log folder.
QString dataFolder();
// Under the per-user configuration folder: "ZarnPSU.ini".
QString configFolder();

struct Folders {
    QString data;
    QString config;

    // Asks the system (QStandardPaths; tests switch it to its test mode).
    static Folders fromSystem();
};

}  // namespace psu
