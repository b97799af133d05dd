#pragma once

// The diary the export tests write as a book: an owner whose entries are
// stored out of date order, with a day of two pictures (one turned by its
// EXIF orientation), an empty title, text that markup and PDF readers trip
// over (<, &, an emoji, U+2028, characters whose glyph a radical shares), a
// radical written on purpose, and a to-do in the future; a second owner who
// must not appear.

#include "files.h"

#include "store/diary.h"
#include "store/json_reader.h"
#include "store/json_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtEndian>

namespace exportfixture {

inline const QString kOwner = QStringLiteral("张三");
inline const QString kOther = QStringLiteral("李四");

// Day by day, in date order. Stored as kStoredOrder.
inline const QString kRainText
    = QStringLiteral("三月十日，下雨了。\n一月的雪已经化了，马和鸟在风里，长门见龙。\n\n日日是好日\n");
inline const QString kSpecialText
    = QStringLiteral("<script>alert(1)</script> & 朋友 \U0001F600\u2028第二行 a<b & c>d\n");
inline const QString kRadicalTitle = QStringLiteral("年末 \u2F49"); // ⽉ written on purpose
inline const QString kRadicalText = QStringLiteral("旧年的\u2F49和月\n");
inline const QString kFutureText = QStringLiteral("未来的事\n");

inline const QStringList kDateOrder = { QStringLiteral("2023-12-31"), QStringLiteral("2024-01-05"),
    QStringLiteral("2024-02-01"), QStringLiteral("2024-03-10"), QStringLiteral("2099-01-01") };
inline const QStringList kStoredOrder = { QStringLiteral("2024-03-10"), QStringLiteral("2024-01-05"),
    QStringLiteral("2099-01-01"), QStringLiteral("2024-02-01"), QStringLiteral("2023-12-31") };

inline store::Diary diary()
{
    store::Diary d;
    auto &owner = d[kOwner];
    const auto add = [&](const QString &key, const QString &title, const QString &text) {
        store::Entry e;
        e[store::标题] = title;
        e[store::内容] = text;
        owner[key] = e;
    };
    add(QStringLiteral("2024-03-10"), QStringLiteral("春雨"), kRainText);
    add(QStringLiteral("2024-01-05"), QString(), kSpecialText);
    add(QStringLiteral("2099-01-01"), QStringLiteral("待办"), kFutureText);
    add(QStringLiteral("2024-02-01"), QStringLiteral("有图"), QString());
    add(QStringLiteral("2023-12-31"), kRadicalTitle, kRadicalText);
    store::Entry other;
    other[store::标题] = QStringLiteral("别人的");
    other[store::内容] = QStringLiteral("不该出现\n");
    d[kOther][QStringLiteral("2024-01-05")] = other;
    return d;
}

// A JPEG whose pixels are stored wide (width × height) with the EXIF
// orientation 6: viewers turn it a quarter clockwise, so it shows tall.
inline QByteArray turnedJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // APP1: "Exif\0\0", a big-endian TIFF header, one IFD with Orientation = 6.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2); // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12); // 0x0112 SHORT 1 → 6
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    char length[2];
    qToBigEndian<quint16>(quint16(payload.size() + 2), length);
    app1 += QByteArray(length, 2) + payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The two pictures of 2024-02-01 in a data folder.
inline bool writePictures(const QString &dataFolder)
{
    const QString day = dataFolder + QStringLiteral("/") + kOwner + QStringLiteral("/2024年2月1日/");
    QImage wide(300, 150, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    return files::write(day + QStringLiteral("竖着的.jpg"), turnedJpeg(400, 200))
        && wide.save(day + QStringLiteral("海.png"));
}

// A tool of poppler-utils; its standard output (UTF-8 text, not normalised).
inline QByteArray poppler(const QString &tool, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(tool, args);
    const bool finished = p.waitForFinished(120000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

inline bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

} // namespace exportfixture
