// The data-folder pointer file: any bytes in; what it yields is the text with
// every CR and CRLF read as LF and nothing else changed.
#include "fuzz_support.h"
#include "store/store_file.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::freshFolder("pointer");
    const QString path = folder + QStringLiteral("/back_path.txt");
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::writeFile(path, bytes);
    QString pointed;
    if (!store::readPointerFile(path, pointed))
        return 0;
    if (pointed.contains(QLatin1Char('\r')))
        std::abort();
    QString expected = QString::fromUtf8(bytes);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (pointed != expected)
        std::abort();
    return 0;
}
