#pragma once
// A small INI reader and writer that edits a file the way a user left it:
// sections and keys are matched without regard to letter case, a write
// replaces a present value in place, a missing key goes after the last key of
// its section and a missing section to the end of the file; every other line
// (comments, hand-added keys and sections, blank lines) survives. Lines are
// written with CR LF. Texts are single-byte and kept as raw bytes.
//
// Errors: a file that exists but cannot be read, and a folder or file that
// cannot be created or written, throw FileError, whose message names the path.
// The window shows that message in its general error report.

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace psu {

class FileError : public std::runtime_error {
public:
    FileError(const QString& path, const QString& message);
    const QString& path() const { return path_; }
    // The message as the window shows it (what() holds the same text in UTF-8).
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString path_;
};

class IniFile {
public:
    // Files larger than this are refused as unreadable: a sequence is a few KB,
    // and anything this big is not one of ours.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

    IniFile() = default;  // empty, without a path (save() then fails)
    // Reads the file at path; an absent file is an empty one.
    // Throws FileError when the file exists but cannot be read.
    explicit IniFile(const QString& path);

    // Parses text as the content of a file (any bytes; never fails).
    static IniFile fromText(std::string_view text);

    const QString& path() const { return path_; }

    // The value after the first "=", blanks around it removed; nullopt when
    // the section or the key is missing.
    std::optional<std::string> readString(std::string_view section, std::string_view key) const;
    // Whether the file has a section of that name (any case), keys or not.
    bool hasSection(std::string_view section) const { return findSection(section) != nullptr; }
    // A plain decimal integer that fits 32 bits; anything else gives def.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t def) const;
    // True exactly when the value begins with "1"; def when missing or empty.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    // CR and LF in value would split the line; they are written as blanks.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int32_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);
    // Removes every line of the key from the section that reads see; the other
    // lines stay as they are. Nothing happens when the key is not there.
    void removeKey(std::string_view section, std::string_view key);

    // The whole content as it would be stored.
    std::string toText() const;

    // Stores the content at path(), creating missing folders. The file is
    // replaced only once the new content is completely on disk, so a failed
    // save leaves the old file whole. Throws FileError.
    void save() const;

private:
    struct Section {
        std::string header;              // the header line as read; empty for lines before the first header
        std::vector<std::string> lines;  // the lines after the header
        std::unordered_map<std::string, size_t> keys;  // lower-cased key -> first line holding it
        std::optional<size_t> lastKey;                 // the last key line; new keys go after it
    };

    void parse(std::string_view text);
    void indexLine(Section& s, size_t index);
    const Section* findSection(std::string_view section) const;
    Section& sectionForWrite(std::string_view section);
    static const std::string* findValueLine(const Section& s, std::string_view key);

    QString path_;
    // sections_[0] holds the lines before the first header (it has no header).
    std::vector<Section> sections_{Section{}};
    std::unordered_map<std::string, size_t> sectionIndex_;  // lower-cased name -> first section
};

}  // namespace psu
