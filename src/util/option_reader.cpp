/*
 * Searches the parameter list afresh on each call; nothing is parsed ahead or cached. Both value()
 * and present() rely on find(), which returns the position and form of the match, and value() uses
 * that form to decide where the option's text lies.
 */
#include "util/option_reader.h"

#include <utility>

namespace psu {

OptionReader::OptionReader(QStringList params, QChar optionChar)
    : params_(std::move(params)), optionChar_(optionChar) {}

std::optional<OptionReader::Match> OptionReader::find(const QString& option) const {
    for (qsizetype i = params_.size() - 1; i >= 0; --i) {
        const QString& p = params_[i];
        // A lone option character is a plain value, not an option.
        if (p.size() < 2 || p[0] != optionChar_) continue;
        QString name = p.mid(1);
        const bool longForm = name[0] == optionChar_;
        if (longForm) {
            name.remove(0, 1);
            const qsizetype eq = name.indexOf(QLatin1Char('='));
            if (eq >= 0) name.truncate(eq);
        }
        if (name == option) return Match{i, longForm};
    }
    return std::nullopt;
}

QString OptionReader::value(QChar letter, const QString& name) const {
    std::optional<Match> m = find(QString(letter));
    if (!m) m = find(name);
    if (!m) return {};
    const QString& p = params_[m->index];
    if (m->longForm) {
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        // Later "=" signs belong to the value: "//title=a=b" gives "a=b".
        return eq < 0 ? QString() : p.mid(eq + 1);
    }
    if (m->index + 1 >= params_.size()) return {};
    const QString& next = params_[m->index + 1];
    // Only a leading "-" is refused, so "/a -5" reads as empty, while "/a /c" gives "/c".
    return next.startsWith(QLatin1Char('-')) ? QString() : next;
}

QString OptionReader::value(const OptionSpec& option) const {
    return value(QLatin1Char(option.letter), QString::fromLatin1(option.name));
}

bool OptionReader::present(QChar letter, const QString& name) const { return find(QString(letter)) || find(name); }

bool OptionReader::present(const OptionSpec& option) const {
    return present(QLatin1Char(option.letter), QString::fromLatin1(option.name));
}

bool isHelpRequest(const QStringList& params) { return !params.isEmpty() && params.first().contains(QLatin1Char('?')); }

QString helpText() {
    QString text = QStringLiteral("Commmand line commands: \n");
    for (const OptionSpec& o : programOptions) {
        // The LF leads each entry: after the title's own LF, the first one makes the empty line.
        text +=
            QStringLiteral("\n /") + QLatin1Char(o.letter) + QStringLiteral(" - ") + QString::fromLatin1(o.description);
    }
    return text;
}

}  // namespace psu
