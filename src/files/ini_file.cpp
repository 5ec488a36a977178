/*
 * Splits INI text into sections of raw lines, indexes section and key names in lower case, and
 * edits single lines so that the rest goes back out as it came, apart from line ends. The path
 * constructor and fromText both feed parse; lookups go through the index, and the integer and flag
 * readers build on the string reader. Edits stay in memory until save writes the result of toText.
 * The key indexes hold line positions, so whatever inserts or removes lines has to keep them in
 * step.
 */
#include "files/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>

namespace psu {

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

// The result is a view into s, so it must not outlive the text behind it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

bool isBlankLine(std::string_view s) { return trimmed(s).empty(); }

// Names are plain ASCII; other bytes are compared as they are.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "[name]" with optional blanks around it and inside the brackets.
std::optional<std::string_view> headerName(std::string_view line) {
    std::string_view t = trimmed(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    // What follows the first ']' is ignored, so "[a] ; note" is a header named "a". A line that
    // opens a bracket and does not close it counts as an ordinary line.
    const size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trimmed(t.substr(1, close - 1));
}

// The first '=' ends the name, so "a=b=c" has the key "a". Comment lines get no special treatment:
// "; Port=5" yields the name "; Port", which a lookup of "Port" does not match, though the line
// still counts as a key line for lastKey.
std::optional<std::string_view> keyName(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = trimmed(line.substr(0, eq));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

FileError::FileError(const QString& path, const QString& message)
    : std::runtime_error(message.toStdString()), path_(path) {}

IniFile::IniFile(const QString& path) : path_(path) {
    const QFileInfo info(path);
    if (!info.exists()) return;  // an absent file reads as an empty one
    if (!info.isFile()) throw FileError(path, QStringLiteral("Cannot read file \"%1\": not a regular file").arg(path));
    if (info.size() > maxFileSize)
        throw FileError(path, QStringLiteral("Cannot read file \"%1\": the file is too large").arg(path));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    // Read one byte more than allowed: the file may have grown since the size check.
    const QByteArray data = file.read(maxFileSize + 1);
    // read returns whatever bytes it got, so the error has to be asked for; otherwise a partly
    // read file would pass as whole, and a later save would cut it short for good.
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    if (data.size() > maxFileSize)
        throw FileError(path, QStringLiteral("Cannot read file \"%1\": the file is too large").arg(path));
    parse(std::string_view(data.constData(), static_cast<size_t>(data.size())));
}

IniFile IniFile::fromText(std::string_view text) {
    IniFile ini;
    ini.parse(text);
    return ini;
}

void IniFile::parse(std::string_view text) {
    // Section 0 exists even for empty text, so lines before the first header have a place and
    // sectionForWrite can call back() on the list.
    sections_.assign(1, Section{});
    sectionIndex_.clear();
    size_t current = 0;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without LF must use up all the remaining text: lf + 1 would wrap round to 0
        // there and the loop would not end.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (auto name = headerName(line)) {
            // A repeated header still gets its own entry, so toText writes it back, but the index
            // does not lead to it.
            sections_.push_back(Section{std::string(line), {}, {}, std::nullopt});
            current = sections_.size() - 1;
            sectionIndex_.try_emplace(lowered(*name), current);  // the first of equal names counts
            continue;
        }
        Section& s = sections_[current];
        s.lines.emplace_back(line);
        indexLine(s, s.lines.size() - 1);
    }
}

// Lines must be indexed in ascending order: the first copy of a key wins the map entry, while
// lastKey moves on with each key line, repeats included.
void IniFile::indexLine(Section& s, size_t index) {
    if (auto name = keyName(s.lines[index])) {
        s.keys.try_emplace(lowered(*name), index);  // the first of equal keys counts
        s.lastKey = index;
    }
}

const IniFile::Section* IniFile::findSection(std::string_view section) const {
    const auto it = sectionIndex_.find(lowered(trimmed(section)));
    // The pointer leads into sections_ and becomes invalid when a section is added.
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const std::string* IniFile::findValueLine(const Section& s, std::string_view key) {
    const auto it = s.keys.find(lowered(trimmed(key)));
    return it == s.keys.end() ? nullptr : &s.lines[it->second];
}

std::optional<std::string> IniFile::readString(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (!s) return std::nullopt;
    const std::string* line = findValueLine(*s, key);
    if (!line) return std::nullopt;
    const std::string_view l(*line);
    // An indexed line is known to hold a '=', since keyName accepted it, so find cannot fail here.
    return std::string(trimmed(l.substr(l.find('=') + 1)));
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t def) const {
    const std::optional<std::string> value = readString(section, key);
    if (!value || value->empty()) return def;
    std::string_view digits(*value);
    // from_chars takes "-" but not "+"; both are a plain sign here.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        // from_chars would take the rest of "+-5" as -5, so this pair is refused by hand. A lone
        // "+" leaves an empty range, which from_chars reports as an error.
        if (!digits.empty() && digits.front() == '-') return def;
    }
    int32_t result = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result, 10);
    // The parse must also reach the last character: "12abc" stops after 12 and gives def, and
    // 2147483648 sets ec because it does not fit.
    if (ec != std::errc() || end != digits.data() + digits.size()) return def;
    return result;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    const std::optional<std::string> value = readString(section, key);
    if (!value || value->empty()) return def;
    // The first character decides: "10" reads as true, "true" and "yes" as false.
    return value->front() == '1';
}

IniFile::Section& IniFile::sectionForWrite(std::string_view section) {
    const std::string name = lowered(trimmed(section));
    if (const auto it = sectionIndex_.find(name); it != sectionIndex_.end()) return sections_[it->second];

    // A new section is set off by one empty line, except at the very start.
    const Section& last = sections_.back();
    // Section 0 is present even in an empty file, so emptiness also means that it holds no lines.
    const bool fileEmpty = sections_.size() == 1 && last.lines.empty();
    if (!fileEmpty) {
        const std::string_view lastLine =
            last.lines.empty() ? std::string_view(last.header) : std::string_view(last.lines.back());
        if (!isBlankLine(lastLine)) sections_.back().lines.emplace_back();
    }
    // push_back may move the whole list, so references taken before it, last among them, must not
    // be used from here on.
    sections_.push_back(Section{"[" + std::string(trimmed(section)) + "]", {}, {}, std::nullopt});
    sectionIndex_.emplace(name, sections_.size() - 1);
    return sections_.back();
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    std::string clean(value);
    for (char& c : clean) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    Section& s = sectionForWrite(section);
    const std::string name = lowered(trimmed(key));
    if (const auto it = s.keys.find(name); it != s.keys.end()) {
        // Keep the key as the file spells it; only the value changes.
        std::string& line = s.lines[it->second];
        // Everything after the '=' goes, including blanks and a trailing remark: "Port = 5 ; old"
        // set to 7 becomes "Port =7". The line keeps its position, so the index stays right.
        line.replace(line.find('=') + 1, std::string::npos, clean);
        return;
    }

    // After the last key of the section, so blank lines that separate it from
    // the next section stay below the new key. Only non-key lines move down,
    // so the key index stays valid.
    size_t at = 0;
    if (s.lastKey) {
        at = *s.lastKey + 1;
    } else {
        // Without a key to follow, the new line goes below any comments but above the trailing
        // blank lines: for "; note" and two blank lines, at ends up as 1.
        at = s.lines.size();
        while (at > 0 && isBlankLine(s.lines[at - 1])) --at;
    }
    s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(trimmed(key)) + "=" + clean);
    s.keys.emplace(name, at);
    s.lastKey = at;
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::removeKey(std::string_view section, std::string_view key) {
    const auto it = sectionIndex_.find(lowered(trimmed(section)));
    if (it == sectionIndex_.end()) return;
    Section& s = sections_[it->second];
    const std::string name = lowered(trimmed(key));
    if (!s.keys.count(name)) return;
    // A repeated key goes too, or its next copy would be read instead.
    std::erase_if(s.lines, [&](const std::string& line) {
        const auto lineKey = keyName(line);
        return lineKey && lowered(*lineKey) == name;
    });
    // Erasing moved the later lines up, so the stored positions are stale and the index is built
    // anew from what is left.
    s.keys.clear();
    s.lastKey.reset();
    for (size_t i = 0; i < s.lines.size(); ++i) indexLine(s, i);
}

std::string IniFile::toText() const {
    std::string out;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        // Section 0 has no header; writing its empty one would add a blank line at the top with
        // each save.
        if (i > 0) out.append(s.header).append("\r\n");
        // The last line gets a line end too, even when the text that was read had none.
        for (const std::string& line : s.lines) out.append(line).append("\r\n");
    }
    return out;
}

void IniFile::save() const {
    // An IniFile made by fromText has no path either and ends up here.
    if (path_.isEmpty()) throw FileError(path_, QStringLiteral("Cannot write file: no file name given"));
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(path_, QStringLiteral("Cannot create folder \"%1\" for \"%2\"").arg(folder, path_));

    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(path_, QStringLiteral("Cannot write file \"%1\": %2").arg(path_, file.errorString()));
    const std::string text = toText();
    const auto size = static_cast<qint64>(text.size());
    // QSaveFile commits even after a failed buffered write, so check every step
    // and drop the new file rather than replace the old one with a torn copy.
    if (file.write(text.data(), size) != size || !file.flush()) {
        // The reason is read first because cancelWriting sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(path_, QStringLiteral("Cannot write file \"%1\": %2").arg(path_, reason));
    }
    if (!file.commit())
        throw FileError(path_, QStringLiteral("Cannot write file \"%1\": %2").arg(path_, file.errorString()));
}

}  // namespace psu
