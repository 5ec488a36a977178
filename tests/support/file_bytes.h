#pragma once
// Whole files as bytes, and the sequence file that the window's first tables give.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <initializer_list>

namespace psutest {

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Creates the folders on the way.
[[nodiscard]] inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Lines joined with CR LF, the last one ended too.
inline QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* l : lines) out.append(l).append("\r\n");
    return out;
}

// What saving the tables as the window first shows them gives, byte for byte.
inline const QByteArray& exampleSequenceFile() {
    static const QByteArray bytes = crlf({
        "[Timing]",        "On1=300",         "Off1=180",       "Blink1=-1",
        "Runtime1=600",    "Active1=1",       "On2=3600",       "Off2=14400",
        "Blink2=-1",       "Runtime2=86400",  "Active2=0",      "On3=330",
        "Off3=540",        "Blink3=1",        "Runtime3=86400", "Active3=1",
        "On4=300",         "Off4=300",        "Blink4=-1",      "Runtime4=86400",
        "Active4=1",       "On5=900",         "Off5=900",       "Blink5=-1",
        "Runtime5=172800", "Active5=1",       "On6=3600",       "Off6=3600",
        "Blink6=1",        "Runtime6=172800", "Active6=0",      "",
        "[Curve]",         "Duration1=300",   "Volt1=5000",     "Ampe1=4000",
        "Duration2=360",   "Volt2=4000",      "Ampe2=10000",    "Duration3=180",
        "Volt3=6000",      "Ampe3=20000",     "Duration4=3600", "Volt4=5500",
        "Ampe4=20000",     "Duration5=7200",  "Volt5=0",        "Ampe5=0",
        "Duration6=10800", "Volt6=0",         "Ampe6=0",
    });
    return bytes;
}

}  // namespace psutest
