#pragma once
// The command line: options introduced by "/", read by letter or by name.
//   /a 10.0.0.5   /address 10.0.0.5   //address=10.0.0.5
// The last occurrence counts; an absent option reads as empty.
// A flag ("c", "r") takes no value: it is asked with present(),
// since its "value" may be whatever parameter follows it.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace psu {

struct OptionSpec {
    char letter;
    const char* name;
    const char* description;  // help line text after " /x - "
};

// In the order the help text lists them.
inline constexpr std::array<OptionSpec, 6> programOptions{{
    {'t', "title", "application \"title\""},
    {'a', "address", "ip \"address\" of device"},
    {'p', "port", "TCP \"port\" of device"},
    {'c', "connect", "\"connect\" at start"},
    {'s', "sequence", "load \"sequence\" file at start"},
    {'r', "run", "\"run\" the sequence after the first poll"},
}};

inline constexpr const OptionSpec& titleOption = programOptions[0];
inline constexpr const OptionSpec& addressOption = programOptions[1];
inline constexpr const OptionSpec& portOption = programOptions[2];
inline constexpr const OptionSpec& connectOption = programOptions[3];
inline constexpr const OptionSpec& sequenceOption = programOptions[4];
inline constexpr const OptionSpec& runOption = programOptions[5];

class OptionReader {
public:
    // params: the parameters after the program name.
    explicit OptionReader(QStringList params, QChar optionChar = QLatin1Char('/'));

    // Looks for the letter from the last parameter towards the first, then,
    // when the letter is nowhere, for the name. Short form: the next
    // parameter is the value unless there is none or it begins with "-".
    // Long form: the text after the first "=". Case-sensitive.
    QString value(QChar letter, const QString& name) const;
    QString value(const OptionSpec& option) const;

    // Whether the option occurs at all, found by the same search as value():
    // "/c", "/connect", "//connect" and "//connect=anything" all count, and so
    // does a "/c" that stands where another option takes its value.
    bool present(QChar letter, const QString& name) const;
    bool present(const OptionSpec& option) const;

private:
    struct Match {
        qsizetype index;
        bool longForm;
    };
    std::optional<Match> find(const QString& option) const;

    QStringList params_;
    QChar optionChar_;
};

// Help is asked for when the first parameter holds a "?" anywhere.
bool isHelpRequest(const QStringList& params);

// The text of the help box: a title line, an empty line and one line per
// option, joined by LF, without a final LF.
QString helpText();

}  // namespace psu
