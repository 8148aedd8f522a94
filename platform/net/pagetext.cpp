#include "platform/net/pagetext.h"

#include <QList>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace {

// QTextDocument's own loader would open what a page names as local files: any file the user can
// read, a FIFO that never answers, or /dev/zero until the memory runs out.
class InertDocument final : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

namespace pagetext {

QString of(const QByteArray& body, const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    const bool html = mediaType == "text/html" || mediaType == "application/xhtml+xml";
    QStringDecoder decoder;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            QByteArray name = parameter.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            decoder = QStringDecoder(name.constData());
        }
    }
    if (!decoder.isValid())
        decoder =
            html ? QStringDecoder::decoderForHtml(body) : QStringDecoder(QStringDecoder::Utf8);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (html) {
        InertDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    return text.trimmed();
}

} // namespace pagetext
