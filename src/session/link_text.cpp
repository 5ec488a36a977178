/*
 * Decodes the link's bytes as UTF-8 and, after any error, decodes the whole text again as Latin-1,
 * never mixing the two.
 */
#include "session/link_text.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace psu {

QString linkText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace psu
