/*
 * Checks that programFolderUnder appends one fixed subfolder with a trailing slash to a base path,
 * and that Folders::fromSystem builds the data and configuration folders from the matching
 * QStandardPaths locations.
 */
#include "util/folders.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

namespace {

using namespace psu;

TEST(Folders, ProgramFolderUnderABase) {
    EXPECT_EQ(programFolderUnder("/home/u/Documents"), "/home/u/Documents/Zarn Calvork Service/PSU 4400Q/");
    EXPECT_EQ(programFolderUnder("/home/u/Documents//"), "/home/u/Documents/Zarn Calvork Service/PSU 4400Q/");
    // The system names no folder: the root, as the program has always done.
    EXPECT_EQ(programFolderUnder(""), "/Zarn Calvork Service/PSU 4400Q/");
}

TEST(Folders, DataUnderDocumentsAndConfigurationUnderTheConfigFolder) {
    // QStandardPaths answers differently in test mode, so the folders under test and the expected
    // locations are both read while it is on.
    QStandardPaths::setTestModeEnabled(true);
    const Folders f = Folders::fromSystem();
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStandardPaths::setTestModeEnabled(false);

    ASSERT_FALSE(config.isEmpty());
    EXPECT_EQ(f.data, programFolderUnder(docs));
    EXPECT_EQ(f.config, config + "/Zarn Calvork Service/PSU 4400Q/");
    EXPECT_NE(f.data, f.config);
}

}  // namespace
