#pragma once

// What the fuzz targets share: a scratch folder that each input starts from
// empty, and a Qt application object for the parts that use the event loop.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

// An empty folder for one input, at a fixed place per target so that seeds
// can name it (on /dev/shm when there is one: the targets write files at
// every input).
inline QString freshFolder(const char *target)
{
    const QString base
        = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QDir dir(base + QStringLiteral("/diary-fuzz-") + QLatin1String(target));
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

inline void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.constData(), bytes.size()) != bytes.size())
        std::abort();
}

// Splits an input into up to `n` parts at each "\n--\n".
inline QList<QByteArray> splitInput(const uint8_t *data, size_t size, int n)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() < n - 1) {
        const qsizetype at = all.indexOf("\n--\n", from);
        if (at < 0)
            break;
        parts.append(all.mid(from, at - from));
        from = at + 4;
    }
    parts.append(all.mid(from));
    while (parts.size() < n)
        parts.append(QByteArray());
    return parts;
}

} // namespace fuzz
