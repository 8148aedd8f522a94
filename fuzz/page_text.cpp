// A downloaded version page, as any server may send it: the first line is its Content-Type, the
// rest its body. The reader must take any page without a crash, undefined behaviour or a wait,
// and must load nothing the page names (a style sheet of /dev/zero would end the run).

#include "check.h"
#include "platform/net/pagetext.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The HTML reader wants fonts, so a GUI application, on no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? QByteArray() : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? input : input.mid(lineEnd + 1);
    const QString text = pagetext::of(body, contentType);
    FUZZ_CHECK(text == text.trimmed());
    return 0;
}
