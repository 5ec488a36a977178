/*
 * Keeps the time span of an export and renders the heading either as one line for a picture or as
 * four comment lines for a CSV file. Both forms shorten title and identity through oneShortLine;
 * the CSV form then passes them through csvText. The picture line leaves out what is empty,
 * whereas the CSV form writes each key regardless.
 */
#include "history/export_heading.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

#include "history/csv_export.h"

namespace psu {

void ExportHeading::setSpan(int64_t from, int64_t to) {
    hasSpan = true;
    fromMs = std::min(from, to);
    toMs = std::max(from, to);
}

// The first instant makes a span of zero length. Without the hasSpan test the initial zeros would
// count as an end and stretch the span back to 1970.
void ExportHeading::include(int64_t t) {
    if (!hasSpan)
        setSpan(t, t);
    else
        setSpan(std::min(fromMs, t), std::max(toMs, t));
}

namespace {

// What the supply or a file said: one line, and not a page of it.
QString oneShortLine(const QString& text) {
    // simplified() also turns line breaks into single spaces; 77 characters and three dots make
    // the limit of 80.
    QString line = text.simplified();
    if (line.size() > 80) line = line.left(77) + QStringLiteral("...");
    return line;
}

}  // namespace

QString exportTitleLine(const ExportHeading& heading) {
    QStringList parts;
    if (!heading.title.trimmed().isEmpty()) parts << oneShortLine(heading.title);
    if (!heading.identity.trimmed().isEmpty()) parts << oneShortLine(heading.identity);
    if (parts.isEmpty() && !heading.name.trimmed().isEmpty()) parts << oneShortLine(heading.name);
    if (heading.hasSpan) {
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(heading.fromMs);
        const QDateTime to = QDateTime::fromMSecsSinceEpoch(heading.toMs);
        const QString time = QStringLiteral("HH:mm:ss");
        const QString dateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        parts << from.toString(dateTime) + QStringLiteral(" to ") +
                     to.toString(from.date() == to.date() ? time : dateTime);
    }
    return parts.join(QStringLiteral(" \u2014 "));
}

std::string csvText(const QString& text) {
    QString field = text;
    // One line: a line break would end the record, and a comment line with it.
    field.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Runs before the quoting, so the apostrophe ends up inside the quotes: =A,"B" becomes
    // "'=A,""B""".
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.front())) field.prepend(QLatin1Char('\''));
    const bool quoted = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                        (!field.isEmpty() && (field.front().isSpace() || field.back().isSpace()));
    if (quoted) field = QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return field.toStdString();
}

std::string csvHeadingLines(const ExportHeading& heading) {
    // With no span set the values stay empty, rather than showing the zero fields as dates in
    // 1970.
    const auto time = [&](int64_t ms) {
        return heading.hasSpan ? isoTimeText(QDateTime::fromMSecsSinceEpoch(ms)) : std::string();
    };
    return "# Title," + csvText(oneShortLine(heading.title)) + "\n" +      //
           "# Supply," + csvText(oneShortLine(heading.identity)) + "\n" +  //
           "# From," + time(heading.fromMs) + "\n" +                       //
           "# To," + time(heading.toMs) + "\n";
}

}  // namespace psu
