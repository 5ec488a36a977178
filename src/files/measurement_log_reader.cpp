#include "files/measurement_log_reader.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <array>

namespace psu {

namespace {

const std::array<QString, 5> headerKeys = {
    QStringLiteral(";File: "),       QStringLiteral(";Title: "),   QStringLiteral(";IP Address: "),
    QStringLiteral(";PSU IDN: "), QStringLiteral(";PSU PUD: "),
};
const QString columnsLine = QStringLiteral(";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag");

// A two-digit year from a short date format means this century: a log row is
// never older than the program.
QDate fixCentury(QDate date) {
    if (date.isValid() && date.year() < 1970) return date.addYears(100);
    return date;
}

std::optional<double> number(const QString& field) {
    bool ok = false;
    const double v = QLocale::c().toDouble(field, &ok);
    if (!ok) return std::nullopt;
    return v;
}

LogReadResult failure(int line, const QString& text) {
    LogReadResult r;
    r.error = {line, text};
    return r;
}

}  // namespace

std::optional<QDateTime> parseLogDateTime(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const QLocale& locale : {QLocale::system(), QLocale::c()}) {
        const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
        const QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        // The time may carry a zone name: try with the whole time format, then without the zone.
        QString plainTime = timeFormat;
        plainTime.remove(QStringLiteral(" t")).remove(QStringLiteral("t"));
        for (const QString& tf : {timeFormat, plainTime.trimmed()}) {
            const QDateTime dt = locale.toDateTime(trimmed, dateFormat + QLatin1Char(' ') + tf);
            if (dt.isValid()) return QDateTime(fixCentury(dt.date()), dt.time());
        }
        const QDate d = fixCentury(locale.toDate(trimmed, dateFormat));
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
    }
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODate);
    if (iso.isValid()) return iso;
    return std::nullopt;
}

LogReadResult parseMeasurementLog(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();  // the last line's own end
    LogFileContents contents;
    std::array<QString*, 5> headerFields = {&contents.sequenceFileName, &contents.title, &contents.address,
                                            &contents.identity, &contents.userData};
    int lineNumber = 0;
    std::size_t headerSeen = 0;
    bool columnsSeen = false;
    for (QString line : lines) {
        ++lineNumber;
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        if (!columnsSeen) {
            if (headerSeen < headerKeys.size()) {
                const QString& key = headerKeys[headerSeen];
                if (!line.startsWith(key + QLatin1Char('\t')))
                    return failure(lineNumber, QStringLiteral("Line %1 is not a measurement log header line "
                                                              "(expected \"%2\").")
                                                   .arg(lineNumber)
                                                   .arg(key.trimmed()));
                *headerFields[headerSeen] = line.mid(key.size() + 1);
                ++headerSeen;
                continue;
            }
            if (line != columnsLine)
                return failure(lineNumber, QStringLiteral("Line %1 is not the column line of a measurement log.")
                                               .arg(lineNumber));
            columnsSeen = true;
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 8)
            return failure(lineNumber, QStringLiteral("Line %1 has %2 fields instead of 8.")
                                           .arg(lineNumber)
                                           .arg(fields.size()));
        LogFileRow row;
        const std::optional<QDateTime> time = parseLogDateTime(fields[0]);
        if (!time)
            return failure(lineNumber,
                           QStringLiteral("Line %1: \"%2\" is not a date and time.").arg(lineNumber).arg(fields[0]));
        row.time = *time;
        double* values[6] = {&row.maxVolt, &row.meanVolt, &row.minVolt, &row.maxCurr, &row.meanCurr, &row.minCurr};
        for (int i = 0; i < 6; ++i) {
            const std::optional<double> v = number(fields[i + 1]);
            if (!v)
                return failure(lineNumber, QStringLiteral("Line %1: \"%2\" is not a number.")
                                               .arg(lineNumber)
                                               .arg(fields[i + 1]));
            *values[i] = *v;
        }
        bool ok = false;
        row.flags = fields[7].toUInt(&ok, 16);
        if (!ok)
            return failure(lineNumber,
                           QStringLiteral("Line %1: \"%2\" is not a flag word.").arg(lineNumber).arg(fields[7]));
        contents.rows.push_back(row);
    }
    if (!columnsSeen)
        return failure(lineNumber + 1,
                       QStringLiteral("The file ends after line %1, before the header of a measurement log is complete.")
                           .arg(lineNumber));
    LogReadResult r;
    r.contents = std::move(contents);
    return r;
}

LogReadResult readMeasurementLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(0, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > logReadSizeLimit)
        return failure(0, QStringLiteral("%1 is larger than %2 MB: not a measurement log.")
                              .arg(path)
                              .arg(logReadSizeLimit / (1024 * 1024)));
    const QByteArray bytes = file.read(logReadSizeLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return failure(0, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return parseMeasurementLog(bytes);
}

}  // namespace psu
