#pragma once
// The access key of a caption, as Qt reads it.

#include <QChar>
#include <QString>

namespace psutest {

// "Cl&ear" -> 'e' (lower case), "&&" is a plain "&"; a null QChar for none.
inline QChar mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

}  // namespace psutest
