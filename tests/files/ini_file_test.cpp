/*
 * Checks how IniFile keeps an INI text intact while single keys are read and changed. Most tests
 * build an object in memory, from nothing or through fromText(), call the read and write methods,
 * and compare the whole toText() result, so a moved blank line or a lost comment fails as surely
 * as a wrong value. The later tests go through real files in a temporary folder: the constructor
 * takes the path and loads what is there, writes change memory, and save() puts the text on disk.
 * Failures there must arrive as FileError and leave existing files unchanged.
 */
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "files/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <string>

#include <sys/resource.h>

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

using psu::FileError;
using psu::IniFile;

using psutest::FileSizeLimit;

TEST(IniFile, NewFileSetsOffEachAppendedSectionByOneEmptyLine) {
    IniFile ini;
    ini.writeInteger("Timing", "On1", 300);
    ini.writeBool("Timing", "Active1", true);
    ini.writeInteger("Curve", "Duration1", 300);
    ini.writeString("Third", "x", "y");
    EXPECT_EQ(ini.toText(),
              "[Timing]\r\nOn1=300\r\nActive1=1\r\n\r\n[Curve]\r\nDuration1=300\r\n\r\n[Third]\r\nx=y\r\n");
}

TEST(IniFile, MissingKeyGoesAfterTheLastKeyOfItsSectionNotAfterBlankLines) {
    IniFile ini = IniFile::fromText("[Timing]\r\nOn1=5\r\n; note\r\n\r\n\r\n[Curve]\r\nDuration1=1\r\n\r\n");
    ini.writeInteger("Timing", "Off1", 7);     // after On1, above the comment and the blank lines
    ini.writeInteger("Timing", "Blink1", -1);  // after Off1
    ini.writeInteger("Curve", "Volt1", 2);     // after Duration1, above the trailing blank line
    ini.writeInteger("Empty", "a", 1);         // the file already ends blank: no second blank line
    EXPECT_EQ(ini.toText(),
              "[Timing]\r\nOn1=5\r\nOff1=7\r\nBlink1=-1\r\n; note\r\n\r\n\r\n"
              "[Curve]\r\nDuration1=1\r\nVolt1=2\r\n\r\n[Empty]\r\na=1\r\n");
}

TEST(IniFile, SectionWithoutKeysTakesTheKeyAboveItsTrailingBlankLines) {
    IniFile ini = IniFile::fromText("[A]\n; only a comment\n\n[B]\nk=1\n");
    // "a" finds [A]. With no key to follow, the new one goes after the last line that isn't blank,
    // here the comment, so the empty line still separates it from [B].
    ini.writeString("a", "new", "v");
    EXPECT_EQ(ini.toText(), "[A]\r\n; only a comment\r\nnew=v\r\n\r\n[B]\r\nk=1\r\n");
}

TEST(IniFile, NamesMatchWithoutRegardToCaseAndAWriteKeepsTheFilesSpelling) {
    IniFile ini = IniFile::fromText("[timing]\r\non1 = 5\r\n");
    EXPECT_EQ(ini.readInteger("TIMING", "On1", -1), 5);
    ini.writeInteger("Timing", "ON1", 300);
    // Everything up to the "=" stays, including the blank before it; what follows is replaced
    // whole, so "on1 = 5" loses the blank after its "=".
    EXPECT_EQ(ini.toText(), "[timing]\r\non1 =300\r\n");
}

TEST(IniFile, TheFirstOfDuplicateSectionsAndKeysIsReadAndWritten) {
    IniFile ini = IniFile::fromText("[S]\nk=1\nk=2\n[s]\nk=3\n");
    EXPECT_EQ(ini.readInteger("S", "k", 0), 1);
    ini.writeInteger("S", "K", 9);
    // The second [s] is neither merged nor renamed, and k=2 stays although no read reaches it. A
    // write to "K" changes the first k alone.
    EXPECT_EQ(ini.toText(), "[S]\r\nk=9\r\nk=2\r\n[s]\r\nk=3\r\n");
}

TEST(IniFile, EveryLineSurvivesAndLineEndsBecomeCrLf) {
    // Preamble, comments, lines without "=", odd headers, a last line without
    // a line end, a stray CR inside a line.
    const std::string text =
        "preamble line\n; comment=not a key?\n[Timing]\nOn1=5\ngarbage line\n[Broken\n"
        "  [ Spaced ]  \nx = 1 \nmid\rline\nlast=1";
    const IniFile ini = IniFile::fromText(text);
    EXPECT_EQ(ini.toText(),
              "preamble line\r\n; comment=not a key?\r\n[Timing]\r\nOn1=5\r\ngarbage line\r\n[Broken\r\n"
              "  [ Spaced ]  \r\nx = 1 \r\nmid\rline\r\nlast=1\r\n");
    EXPECT_EQ(ini.readInteger("Spaced", "x", 0), 1);
    EXPECT_EQ(ini.readString("Spaced", "last"), "1");
    // Without a "=" the line is kept as text but is no key, so the result tests false instead of
    // holding an empty string.
    EXPECT_FALSE(ini.readString("Timing", "garbage line"));
}

TEST(IniFile, ReadIntegerTakesOnlyPlainDecimal) {
    const struct {
        const char* value;
        int32_t expected;
    } cases[] = {
        {"300", 300},
        {"-3", -3},
        {"+7", 7},
        {" 42\t", 42},
        {"0042", 42},
        {"abc", -1},
        {"", -1},
        {"12x", -1},
        {"1.5", -1},
        {"0x10", -1},
        {"$10", -1},
        {"+-1", -1},
        {"--1", -1},
        {"- 1", -1},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"-2147483648", INT32_MIN},
        {"-2147483649", -1},
        {"99999999999999999999", -1},
    };
    // The default of -1 marks a refused value, so no accepted case may itself be -1. Both ends of
    // the int32 range are read, and one step beyond each gives the default instead of wrapping or
    // clamping.
    for (const auto& c : cases) {
        const IniFile ini = IniFile::fromText(std::string("[S]\nk=") + c.value + "\n");
        EXPECT_EQ(ini.readInteger("S", "k", -1), c.expected) << "value \"" << c.value << "\"";
    }
    EXPECT_EQ(IniFile::fromText("[S]\n").readInteger("S", "k", 77), 77);
    EXPECT_EQ(IniFile::fromText("").readInteger("S", "k", 77), 77);
}

// Blanks before the value are skipped, so "k= 1" is true. The default counts when the key is
// missing or its value is empty; "true" is a value that doesn't begin with 1, so it reads as false
// even with a default of true.
TEST(IniFile, ReadBoolIsTrueExactlyWhenTheValueBeginsWithOne) {
    const struct {
        const char* line;
        bool def;
        bool expected;
    } cases[] = {
        {"k=1", false, true}, {"k=1x", false, true},   {"k=10", false, true},     {"k=true", true, false},
        {"k=0", true, false}, {"k=-1", true, false},   {"k= 1", false, true},     {"k=", true, true},
        {"k=", false, false}, {"other=1", true, true}, {"other=1", false, false},
    };
    for (const auto& c : cases) {
        const IniFile ini = IniFile::fromText(std::string("[S]\n") + c.line + "\n");
        EXPECT_EQ(ini.readBool("S", "k", c.def), c.expected) << c.line << " default " << c.def;
    }
}

TEST(IniFile, WrittenValuesCannotSplitALine) {
    IniFile ini;
    ini.writeString("S", "k", "a\r\nb");
    // CR and LF each become one space, hence two between a and b. Left as they were, they would
    // make "b" a line of its own on the next load.
    EXPECT_EQ(ini.toText(), "[S]\r\nk=a  b\r\n");
}

TEST(IniFile, SaveCreatesMissingFoldersAndLoadReadsItBack) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.path() + "/a/b/c/test.ini";
    IniFile ini(path);  // absent: empty
    EXPECT_EQ(ini.toText(), "");
    ini.writeInteger("S", "k", 12);
    ini.save();
    EXPECT_EQ(readBytes(path), QByteArray("[S]\r\nk=12\r\n"));
    // A second object reads the value, so it comes from the disk and not from the memory of the
    // first.
    EXPECT_EQ(IniFile(path).readInteger("S", "k", 0), 12);
}

TEST(IniFile, FolderThatCannotBeCreatedIsReportedWithThePath) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(writeBytes(tmp.path() + "/plain", "not a folder"));
    const QString path = tmp.path() + "/plain/sub/test.ini";
    // Loading must not throw here: a path below a regular file counts as absent, and the error is
    // due at save().
    IniFile ini(path);
    ini.writeInteger("S", "k", 1);
    try {
        ini.save();
        FAIL() << "save into a folder below a regular file succeeded";
    } catch (const FileError& e) {
        EXPECT_EQ(e.path(), path);
        // path() gives the INI file that was to be saved, while the message must name the folder
        // that could not be made.
        EXPECT_TRUE(e.message().contains(tmp.path() + "/plain/sub")) << e.what();
    }
    EXPECT_EQ(readBytes(tmp.path() + "/plain"), QByteArray("not a folder"));
}

TEST(IniFile, FailedSaveLeavesTheOldFileWhole) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.path() + "/keep.ini";
    const QByteArray old = "[S]\r\nk=1\r\n; the rest of a file the user cares about\r\n";
    ASSERT_TRUE(writeBytes(path, old));

    IniFile ini(path);
    // The old file is far below the 200 bytes allowed further down and the new text far above, so
    // the save fails for its size.
    ini.writeString("S", "k", std::string(4000, 'x'));
    {
        const FileSizeLimit limit(200);
        EXPECT_THROW(ini.save(), FileError);
    }
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"keep.ini"}) << "temporary file left behind";
}

TEST(IniFile, UnreadableFilesAreReportedNotParsed) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Unlike an absent file, which loads as empty, a path that exists but can't be read as a file
    // throws from the constructor.
    EXPECT_THROW(IniFile{tmp.path()}, FileError);  // a folder

    const QString big = tmp.path() + "/big.ini";
    // One byte over the limit, and nothing but line ends, so the size is the sole reason to refuse
    // it.
    ASSERT_TRUE(writeBytes(big, QByteArray(IniFile::maxFileSize + 1, '\n')));
    try {
        IniFile ini(big);
        FAIL() << "an oversized file was read";
    } catch (const FileError& e) {
        EXPECT_EQ(e.path(), big);
        EXPECT_TRUE(e.message().contains(big));
    }
}

}  // namespace
