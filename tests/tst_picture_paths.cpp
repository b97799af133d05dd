/*
 * Checks how owner names and dates become picture folders, and how pictures in those folders are
 * listed, renamed, copied and removed, all without a view. Tests that touch the disk work in a
 * temporary folder of their own, which goes away when the slot ends, so they do not depend on one
 * another's files. "Today" comes from a fixed clock shared by the whole class. Functions that
 * change files report through a return value and through strings passed by pointer, and the tests
 * compare these reports with what is really on the disk afterwards.
 */
#include "files.h"
#include "store/clock.h"
#include "store/diary_handle.h"
#include "store/file_ops.h"
#include "store/picture_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace store;

namespace {

} // namespace

class TestPicturePaths : public QObject {
    Q_OBJECT

private:
    // Used only by folders(), which gives it a data folder and empties that again at the end.
    store::DiaryHandle m_diary;
    // Stops time at 2024-11-18 10:30, so dates that cannot be read lead to the folder 2024年11月18日
    // on whatever day the tests run.
    FixedClock m_clock { Moment { QDate(2024, 11, 18), 10, 30, 0, 0 } };
    // Declared after m_clock on purpose. Members are built in declaration order and destroyed in
    // reverse, so the clock exists before this scope takes it and outlives it.
    const ClockScope m_usingClock { m_clock }; // for the whole run

private slots:

    void safeComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("chinese") << u"张三"_qs << u"张三"_qs;
        QTest::newRow("blanks and inner dots kept") << u" 李 四.v2 "_qs << u" 李 四.v2 "_qs;
        QTest::newRow("empty stays empty") << QString() << QString();
        // Only "." and ".." have a meaning in a path. Three dots are an ordinary name and stay as
        // they are.
        QTest::newRow("three dots are a plain name") << u"..."_qs << u"..."_qs;
        // A name made of just one or two dots gets full-width dots, U+FF0E, so that it no longer
        // means this folder or the one above.
        QTest::newRow("dot") << u"."_qs << u"．"_qs;
        QTest::newRow("dot dot") << u".."_qs << u"．．"_qs;
        // The slashes become U+FF0F, which makes the whole text one folder name. The dots can
        // stay: "..／..／etc" is no longer "..", so nothing climbs.
        QTest::newRow("climbing") << u"../../etc"_qs << u"..／..／etc"_qs;
        QTest::newRow("absolute") << u"/etc/passwd"_qs << u"／etc／passwd"_qs;
        QTest::newRow("backslash") << u"..\\x"_qs << u"..＼x"_qs;
        // The literal keeps its full length, so the NUL inside it does not end the text. Control
        // characters become U+FFFD instead of being dropped, which keeps the name's length.
        QTest::newRow("NUL and line feed") << QString(u"a\0b\nc"_qs) << u"a\uFFFDb\uFFFDc"_qs;
        QTest::newRow("DEL") << u"a\u007F"_qs << u"a\uFFFD"_qs;
        // The emoji is a valid surrogate pair and is kept. The 0xD800 after it has no second half
        // and cannot be encoded as UTF-8, so it is replaced.
        QTest::newRow("pair kept, lone half replaced")
            << u"\U0001F600"_qs + QChar(0xD800) << u"\U0001F600\uFFFD"_qs;
    }

    void safeComponent()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(safePathComponent(name), safe);
    }

    void folders()
    {
        const QString base = u"/data/日记"_qs;
        // The ISO date is turned into the Chinese form without padding; a date such as 2024-1-5
        // gives 2024年1月5日.
        QCOMPARE(pictureFolder(base, u"张三", u"2024-11-18"), u"/data/日记/张三/2024年11月18日"_qs);
        QCOMPARE(pictureFolder(base, u"张三", u"2024年1月5日"), u"/data/日记/张三/2024年1月5日"_qs);
        // The date text is parsed, so no text of it reaches the path.
        QCOMPARE(pictureFolder(base, u"张三", u"../../x"), u"/data/日记/张三/2024年11月18日"_qs);
        // The empty owner: day folders directly in the data folder.
        QCOMPARE(pictureFolder(base, u"", u"2024-1-5"), u"/data/日记/2024年1月5日"_qs);
        // A slash at the end of the data folder must not lead to a doubled one in the result.
        QCOMPARE(pictureFolder(u"/data/日记/"_qs, u"", u"2024-1-5"), u"/data/日记/2024年1月5日"_qs);
        QCOMPARE(pictureFolder(base, u"..", u"2024-1-5"), u"/data/日记/．．/2024年1月5日"_qs);
        // Unlike pictureFolder, this function takes the day as a folder name and does not parse
        // it. The text therefore does reach the path, but as a single component with its slashes
        // replaced.
        QCOMPARE(pictureFolderOfDay(base, u"张三", u"../../2024年1月5日"),
            u"/data/日记/张三/..／..／2024年1月5日"_qs);

        // This overload takes the data folder from the handle. The date with dots, 2024.3.9, is
        // parsed like the other forms.
        m_diary.setDataFolder(u"/elsewhere"_qs);
        QCOMPARE(pictureFolder(m_diary, u"王五", u"2024.3.9"), u"/elsewhere/王五/2024年3月9日"_qs);
        m_diary.setDataFolder(QString());
    }

    void deletionDayFolder_data()
    {
        QTest::addColumn<QString>("dateText");
        QTest::addColumn<QString>("dayFolder");
        QTest::newRow("iso") << u"2024-01-05"_qs << u"2024年1月5日"_qs;
        // Here the padding is kept, while pictureFolder would give 2024年1月5日 for the same day. The
        // two functions can thus name different folders for one date text.
        QTest::newRow("chinese padded kept as typed") << u"2024年01月05日"_qs << u"2024年01月05日"_qs;
        // The text names no full date and is still used as the folder name, not replaced by today.
        QTest::newRow("only 日") << u"5日"_qs << u"5日"_qs;
        QTest::newRow("empty is today") << QString() << u"2024年11月18日"_qs;
    }

    void deletionDayFolder()
    {
        QFETCH(QString, dateText);
        QFETCH(QString, dayFolder);
        QCOMPARE(dayFolderNameForDeletion(dateText), dayFolder);
    }

    // Hostile owner and day names stay inside the data folder: a picture copied
    // there lands inside, and deleting that day folder removes nothing outside.
    void hostileNamesStayInside_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("day");
        QTest::newRow("owner ..") << u".."_qs << u"2024年1月5日"_qs;
        QTest::newRow("owner climbs") << u"../../outside"_qs << u"2024年1月5日"_qs;
        QTest::newRow("owner absolute") << u"/outside"_qs << u"2024年1月5日"_qs;
        QTest::newRow("owner backslash") << u"..\\outside"_qs << u"2024年1月5日"_qs;
        QTest::newRow("day ..") << u"张三"_qs << u".."_qs;
        QTest::newRow("day climbs") << u"张三"_qs << u"../../outside年"_qs;
        QTest::newRow("day absolute") << u"张三"_qs << u"/outside/2024年"_qs;
        // Without an owner the day folder lies directly in the data folder, so a plain ".." would
        // lead right out of it.
        QTest::newRow("empty owner, day ..") << QString() << u".."_qs;
    }

    void hostileNamesStayInside()
    {
        QFETCH(QString, owner);
        QFETCH(QString, day);
        QTemporaryDir root;
        // The data folder lies two levels below the root. One step up reaches home/keep.jpg and
        // two steps reach the outside folder, so climbing by either amount would touch a file that
        // is checked at the end.
        const QString data = root.filePath(u"home/data"_qs);
        QVERIFY(files::write(root.filePath(u"outside/keep.jpg"_qs), "outside"));
        QVERIFY(files::write(root.filePath(u"home/keep.jpg"_qs), "home"));
        QVERIFY(files::write(data + u"/日记数据_dict.txt"_qs, "{}"));
        QVERIFY(files::write(root.filePath(u"src/lake.jpg"_qs), "lake"));
        const QStringList outsideBefore = files::treeOf(root.filePath(u"outside"_qs));

        // The owner's folder is the limit handed to removePictureFolder below: only folders
        // strictly under it may be removed.
        const QString owners = ownerPictureFolder(data, owner);
        const QString folder = pictureFolderOfDay(data, owner, day);
        // Before the folder exists, the data folder itself is accepted as well. Once it has been
        // made, the next check demands a place strictly inside.
        QVERIFY(isInsideFolder(folder, data) || folder == data);
        QVERIFY2(QDir().mkpath(folder), qPrintable(folder));
        QVERIFY(isInsideFolder(folder, data));
        QString failed, error;
        // The empty braces pass no progress callback. The result is the number of pictures copied.
        QCOMPARE(copyPictures({ root.filePath(u"src/lake.jpg"_qs) }, folder, {}, &failed, &error), 1);
        QVERIFY(QFileInfo::exists(folder + u"/lake.jpg"_qs));
        // Compares resolved paths, so that neither a link nor ".." can hide where the copy landed.
        // The added slash keeps a neighbour such as data2 from counting as data.
        QVERIFY(canonicalPath(folder + u"/lake.jpg"_qs).startsWith(canonicalPath(data) + u'/'));

        QVERIFY2(removePictureFolder(folder, owners, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(files::treeOf(root.filePath(u"outside"_qs)), outsideBefore);
        QCOMPARE(files::read(root.filePath(u"home/keep.jpg"_qs)), QByteArray("home"));
        QCOMPARE(files::read(data + u"/日记数据_dict.txt"_qs), QByteArray("{}"));
    }

    void insideFolder()
    {
        QTemporaryDir root;
        const QString base = root.filePath(u"data"_qs);
        QVERIFY(QDir().mkpath(base + u"/张三/2024年1月5日"_qs));
        QVERIFY(QDir().mkpath(root.filePath(u"data2/x"_qs)));
        // QFile::link takes the target first and the name of the link second: 张三/link in the data
        // folder points to data2 beside it.
        QVERIFY(QFile::link(root.filePath(u"data2"_qs), base + u"/张三/link"_qs));

        QVERIFY(isInsideFolder(base + u"/张三/2024年1月5日"_qs, base));
        QVERIFY(isInsideFolder(base + u"/张三/2024年1月5日/"_qs, base + u"/"_qs));
        // Neither "./" nor a doubled slash matters, and the folder need not exist yet.
        QVERIFY(isInsideFolder(base + u"/./张三//not-yet/"_qs, base));
        // Inside means strictly below. The folder itself does not count, which is what stops
        // removal from taking an owner's whole folder.
        QVERIFY(!isInsideFolder(base, base));
        QVERIFY(!isInsideFolder(base + u"/张三/.."_qs, base));
        // Resolves to data2/x: the first ".." leaves 张三 and the second leaves the data folder.
        QVERIFY(!isInsideFolder(base + u"/张三/../../data2/x"_qs, base));
        // Same beginning of the name is not inside.
        QVERIFY(!isInsideFolder(root.filePath(u"data2/x"_qs), base));
        // A link inside that leads outside is outside.
        QVERIFY(!isInsideFolder(base + u"/张三/link/x"_qs, base));
        QVERIFY(!isInsideFolder(base + u"/张三/link"_qs, base));
        QVERIFY(!isInsideFolder(base + u"/x"_qs, root.filePath(u"missing"_qs)));

        // Spellings of one folder give one canonical text.
        QVERIFY(QFile::link(base, root.filePath(u"data-link"_qs)));
        QCOMPARE(canonicalPath(root.filePath(u"data-link/"_qs)), canonicalPath(base));
        QCOMPARE(canonicalPath(base + u"/./张三/../"_qs), canonicalPath(base));
        // The folder new does not exist, yet "new/.." still cancels out, and the link before it is
        // resolved to the data folder.
        QCOMPARE(
            canonicalPath(root.filePath(u"data-link/new/../new2"_qs)), canonicalPath(base) + u"/new2"_qs);
    }

    void listing()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(u"张三/2024年1月5日"_qs);
        // The names cover the cases that decide the listing: numbers inside names, mixed case,
        // Chinese names, a hidden file, a name without extension and a file that is no picture.
        for (const QString &name : { u"img10.jpg"_qs, u"img2.jpg"_qs, u"b.png"_qs, u"a.JPG"_qs,
                 u".hidden.jpg"_qs, u"noext"_qs, u"湖.jpeg"_qs, u"Thumbs.db"_qs, u"海.jpg"_qs })
            QVERIFY(files::write(folder + u'/' + name, "x"));
        QVERIFY(QDir().mkpath(folder + u"/folder.jpg"_qs));

        const QStringList pictures = listPictures(folder);
        // Chinese names come first and the rest follow without regard to case. Numbers compare by
        // value, so img2 precedes img10. The hidden file, the name without extension and the
        // folder called folder.jpg are left out, while Thumbs.db stays, since the extension is not
        // checked against picture types.
        QCOMPARE(files::fileNames(pictures),
            QStringList({ u"海.jpg"_qs, u"湖.jpeg"_qs, u"a.JPG"_qs, u"b.png"_qs, u"img2.jpg"_qs,
                u"img10.jpg"_qs, u"Thumbs.db"_qs }));
        for (const QString &p : pictures)
            QVERIFY(QFileInfo(p).isAbsolute());
        QCOMPARE(pictures.first(), QDir(folder).absoluteFilePath(u"海.jpg"_qs));
        // A folder that does not exist gives an empty list, so callers need not test for it first.
        QVERIFY(listPictures(root.filePath(u"missing"_qs)).isEmpty());
        QVERIFY(listPictures(QString()).isEmpty());
    }

    void collecting()
    {
        QTemporaryDir root;
        for (const QString &name : { u"x.JPG"_qs, u"y.jpeg"_qs, u"z.png"_qs, u"w.gif"_qs, u"a.Png"_qs,
                 u"b.jpg"_qs, u".c.jpg"_qs, u"d.jpg.txt"_qs, u"e.JPEG"_qs })
            QVERIFY(files::write(root.filePath(name), "x"));
        QVERIFY(QDir().mkpath(root.filePath(u"sub.jpg"_qs)));
        // The result is grouped by extension, jpg, then jpeg, then png, and sorted by name within
        // each group, without regard to case: x.JPG therefore comes before e.JPEG. The gif, the
        // hidden file, d.jpg.txt and the folder sub.jpg are not collected. This is stricter than
        // listPictures.
        QCOMPARE(files::fileNames(collectFolderPictures(root.path())),
            QStringList({ u"b.jpg"_qs, u"x.JPG"_qs, u"e.JPEG"_qs, u"y.jpeg"_qs, u"a.Png"_qs, u"z.png"_qs }));
    }

    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        // The counter gives the number of pictures first and the position second: the second of
        // five is "(5-2)".
        QTest::newRow("counter") << u"/d/lake.jpg"_qs << 5 << 2 << u"lake(5-2)"_qs;
        // With a count of 0 no counter is added at all.
        QTest::newRow("default picture") << u"Solvena.png"_qs << 0 << 0 << u"Solvena"_qs;
        QTest::newRow("last dot only") << u"/d/a.b.c.jpg"_qs << 1 << 1 << u"a.b.c(1-1)"_qs;
        // A leading dot does not start an extension, so the whole name is kept and the title is
        // not empty.
        QTest::newRow("only a leading dot") << u"/d/.jpg"_qs << 0 << 0 << u".jpg"_qs;
        QTest::newRow("leading dot and extension") << u"/d/.x.jpg"_qs << 0 << 0 << u".x"_qs;
        QTest::newRow("no dot") << u"/d/photo"_qs << 0 << 0 << u"photo"_qs;
        // Brackets that belong to the file name are left alone, and the real counter is added
        // after them.
        QTest::newRow("chinese with counter text") << u"/d/湖(5-2).jpg"_qs << 2 << 1 << u"湖(5-2)(2-1)"_qs;
        QTest::newRow("folder with dot") << u"/d/x.y/z.png"_qs << 0 << 0 << u"z"_qs;
    }

    void title()
    {
        QFETCH(QString, path);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QString, title);
        QCOMPARE(pictureTitle(path, count, index), title);
    }

    void rename()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(u"张三/2024年1月5日"_qs);
        QVERIFY(files::write(folder + u"/lake.jpg"_qs, "lake"));
        QVERIFY(files::write(folder + u"/sea.png"_qs, "sea"));
        // A folder with the picture's base name lies one level up. It must still be a folder after
        // the rename, which concerns only the file in the day folder.
        QVERIFY(QDir().mkpath(root.filePath(u"张三/lake"_qs)));

        QString newPath, error;
        // The title is given without an extension; the old one, .jpg, is added to it. Text that
        // looks like a counter is kept as part of the name.
        QVERIFY2(renamePicture(folder + u"/lake.jpg"_qs, u"湖(5-2)"_qs, &newPath, &error), qPrintable(error));
        QCOMPARE(newPath, folder + u"/湖(5-2).jpg"_qs);
        QCOMPARE(files::read(newPath), QByteArray("lake"));
        QVERIFY(!QFileInfo::exists(folder + u"/lake.jpg"_qs));
        QVERIFY(QFileInfo(root.filePath(u"张三/lake"_qs)).isDir());

        // The same name again: nothing to do, and no failure.
        QVERIFY(renamePicture(newPath, u"湖(5-2)"_qs, &newPath, &error));
        QCOMPARE(newPath, folder + u"/湖(5-2).jpg"_qs);

        // An empty title leaves only the extension; the file stays on disk.
        QVERIFY(renamePicture(folder + u"/sea.png"_qs, QString(), &newPath, &error));
        QCOMPARE(newPath, folder + u"/.png"_qs);
        QCOMPARE(files::read(newPath), QByteArray("sea"));
        QCOMPARE(files::fileNames(listPictures(folder)), QStringList { u"湖(5-2).jpg"_qs });
    }

    // A name that came with characters the person could not type as a name
    // (a tab, a CR, a backslash) can still be renamed, keeping them; new ones
    // of those are refused.
    void renameKeepsWhatTheNameHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("tab kept") << u"a\tb"_qs << u"a\tb-2"_qs << true;
        QTest::newRow("CR LF kept") << u"a\r\nb"_qs << u"x\r\nb"_qs << true;
        QTest::newRow("backslash kept") << u"a\\b"_qs << u"a\\c"_qs << true;
        QTest::newRow("new tab refused") << u"a b"_qs << u"a\tb"_qs << false;
        // A character that is already in the name does not open the way for others: the tab may
        // stay, but the CR is new and the whole title is refused.
        QTest::newRow("tab kept, new CR refused") << u"a\tb"_qs << u"a\tb\r"_qs << false;
        // A slash separates folders and can never be part of an existing file name, so there is no
        // case in which it is kept.
        QTest::newRow("slash refused") << u"ab"_qs << u"a/b"_qs << false;
    }
    void renameKeepsWhatTheNameHolds()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(bool, renamed);
        QTemporaryDir root;
        const QString folder = root.filePath(u"day"_qs);
        QVERIFY(files::write(folder + u"/"_qs + name + u".jpg"_qs, "photo"));
        QString newPath, error;
        QCOMPARE(renamePicture(folder + u"/"_qs + name + u".jpg"_qs, title, &newPath, &error), renamed);
        // A refused title must leave the file under its old name. The listing below expects
        // exactly one file, so a copy made beside the original would be noticed too.
        const QString expected = (renamed ? title : name) + u".jpg"_qs;
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { expected });
        QCOMPARE(files::read(folder + u"/"_qs + expected), QByteArray("photo"));
    }

    void renameRefused_data()
    {
        QTest::addColumn<QString>("title");
        // The extension is added before the check, so the title "sea" meets sea.jpg, and "dir"
        // below meets the folder dir.jpg.
        QTest::newRow("existing name") << u"sea"_qs;
        QTest::newRow("slash") << u"../lake"_qs;
        QTest::newRow("absolute") << u"/tmp/lake"_qs;
        QTest::newRow("backslash") << u"a\\b"_qs;
        QTest::newRow("line feed") << u"a\nb"_qs;
        QTest::newRow("existing folder") << u"dir"_qs;
    }

    void renameRefused()
    {
        QFETCH(QString, title);
        QTemporaryDir root;
        const QString folder = root.filePath(u"day"_qs);
        QVERIFY(files::write(folder + u"/lake.jpg"_qs, "lake"));
        QVERIFY(files::write(folder + u"/sea.jpg"_qs, "sea"));
        QVERIFY(QDir().mkpath(folder + u"/dir.jpg"_qs));
        const QStringList before = files::treeOf(root.path());

        // Filled beforehand to show that a refusal leaves the caller's path untouched and reports
        // only through the error text.
        QString newPath = u"unchanged"_qs, error;
        QVERIFY(!renamePicture(folder + u"/lake.jpg"_qs, title, &newPath, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(newPath, u"unchanged"_qs);
        QCOMPARE(files::treeOf(root.path()), before);
        QCOMPARE(files::read(folder + u"/lake.jpg"_qs), QByteArray("lake"));
        QCOMPARE(files::read(folder + u"/sea.jpg"_qs), QByteArray("sea"));
    }

    void copying()
    {
        QTemporaryDir root;
        const QString source = root.filePath(u"相机"_qs);
        const QString target = root.filePath(u"data/张三/2024年1月5日"_qs);
        // The size is 3,145,745 bytes, 17 more than three whole mebibytes, so a copy made in
        // blocks of a power of two ends with a short one.
        const QByteArray big(3 * 1024 * 1024 + 17, 'p');
        QVERIFY(files::write(source + u"/a.jpg"_qs, big));
        QVERIFY(files::write(source + u"/b.png"_qs, "new b"));
        QVERIFY(files::write(target + u"/b.png"_qs, "old b"));

        QList<std::pair<qsizetype, qsizetype>> calls;
        // Records each call and returns true, which tells the copy to go on.
        const auto progress = [&](qsizetype done, qsizetype total) {
            calls.append({ done, total });
            return true;
        };
        // Both strings start with text in them, so the checks below prove that a successful copy
        // empties them.
        QString failed = u"x"_qs, error = u"x"_qs;
        const QStringList files = collectFolderPictures(source);
        QCOMPARE(copyPictures(files, target, progress, &failed, &error), 2);
        QVERIFY(failed.isEmpty());
        QVERIFY(error.isEmpty());
        QCOMPARE(files::read(target + u"/a.jpg"_qs), big);
        QCOMPARE(files::read(target + u"/b.png"_qs), QByteArray("new b"));
        // One call comes before the first picture, with 0 of 2, and one after each picture. A
        // total of n gives n + 1 calls.
        QCOMPARE(calls, (QList<std::pair<qsizetype, qsizetype>> { { 0, 2 }, { 1, 2 }, { 2, 2 } }));
        QCOMPARE(files::treeOf(target), QStringList({ u"a.jpg"_qs, u"b.png"_qs }));

        // Twice: still one copy of each.
        QCOMPARE(copyPictures(files, target), 2);
        QCOMPARE(files::treeOf(target), QStringList({ u"a.jpg"_qs, u"b.png"_qs }));

        // The target's own pictures are never copied onto themselves.
        QCOMPARE(copyPictures(collectFolderPictures(target), target), 0);
        QCOMPARE(files::read(target + u"/a.jpg"_qs), big);
        // Nor through another spelling of the folder.
        QCOMPARE(copyPictures({ target + u"/./a.jpg"_qs }, target + u'/'), 0);
        QCOMPARE(files::read(target + u"/a.jpg"_qs), big);
    }

    void copyStopsAtFirstFailure()
    {
        QTemporaryDir root;
        const QString source = root.filePath(u"src"_qs);
        const QString target = root.filePath(u"target"_qs);
        QVERIFY(files::write(source + u"/1.jpg"_qs, "one"));
        QVERIFY(files::write(source + u"/2.jpg"_qs, "two"));
        QVERIFY(files::write(source + u"/3.jpg"_qs, "three"));
        // Writing a file below it makes 2.jpg a folder in the target, so the picture of that name
        // cannot be put there.
        QVERIFY(files::write(target + u"/2.jpg/inside"_qs, "a folder is in the way"));

        QString failed, error;
        const QStringList files = collectFolderPictures(source);
        // The files are tried in the order 1, 2, 3. The first is copied, the second fails, and the
        // third is not tried although nothing stands in its way. What was copied before the
        // failure stays.
        QCOMPARE(copyPictures(files, target, {}, &failed, &error), 1);
        QCOMPARE(failed, source + u"/2.jpg"_qs);
        QVERIFY(!error.isEmpty());
        QCOMPARE(files::read(target + u"/1.jpg"_qs), QByteArray("one"));
        QVERIFY(!QFileInfo::exists(target + u"/3.jpg"_qs));
        // No temporary copy is left behind.
        QCOMPARE(files::treeOf(target), QStringList({ u"1.jpg"_qs, u"2.jpg"_qs, u"2.jpg/inside"_qs }));

        // A source that vanished after it was chosen.
        failed.clear();
        QCOMPARE(
            copyPictures({ source + u"/gone.jpg"_qs, source + u"/3.jpg"_qs }, target, {}, &failed, &error),
            0);
        QCOMPARE(failed, source + u"/gone.jpg"_qs);
        QVERIFY(!QFileInfo::exists(target + u"/3.jpg"_qs));

        // A target folder that cannot be made: a file sits where it must go.
        QVERIFY(files::write(root.filePath(u"blocked"_qs), "file"));
        // When the target folder cannot be made, the first picture is reported as the failed one
        // even though its copying never began.
        QCOMPARE(copyPictures(files, root.filePath(u"blocked/day"_qs), {}, &failed, &error), 0);
        QCOMPARE(failed, files.first());
        QVERIFY(!error.isEmpty());
    }

    void copyCanBeStopped()
    {
        QTemporaryDir root;
        QVERIFY(files::write(root.filePath(u"src/1.jpg"_qs), "one"));
        QVERIFY(files::write(root.filePath(u"src/2.jpg"_qs), "two"));
        QString failed, error;
        // The call with 0 done returns true and the copy starts; after the first picture 1 < 1 is
        // false and it stops. The result is 1 of 2.
        const auto stopAfterOne = [](qsizetype done, qsizetype) { return done < 1; };
        QCOMPARE(copyPictures(collectFolderPictures(root.filePath(u"src"_qs)), root.filePath(u"t"_qs),
                     stopAfterOne, &failed, &error),
            1);
        // Stopping is not a failure: the count tells how far it got, and no file or error is
        // reported.
        QVERIFY(failed.isEmpty());
        QVERIFY(error.isEmpty());
        QCOMPARE(files::treeOf(root.filePath(u"t"_qs)), QStringList { u"1.jpg"_qs });
    }

    // Replacing a picture that is a link replaces the link, not what it points to.
    void copyReplacesLinkItself()
    {
        QTemporaryDir root;
        QVERIFY(files::write(root.filePath(u"outside/passwd.jpg"_qs), "precious"));
        QVERIFY(files::write(root.filePath(u"src/passwd.jpg"_qs), "picture"));
        QVERIFY(QDir().mkpath(root.filePath(u"day"_qs)));
        QVERIFY(QFile::link(root.filePath(u"outside/passwd.jpg"_qs), root.filePath(u"day/passwd.jpg"_qs)));
        // Opening the existing name for writing would follow the link and overwrite the file
        // outside. The link has to be replaced as a directory entry instead.
        QCOMPARE(copyPictures({ root.filePath(u"src/passwd.jpg"_qs) }, root.filePath(u"day"_qs)), 1);
        QCOMPARE(files::read(root.filePath(u"outside/passwd.jpg"_qs)), QByteArray("precious"));
        QVERIFY(!QFileInfo(root.filePath(u"day/passwd.jpg"_qs)).isSymLink());
        QCOMPARE(files::read(root.filePath(u"day/passwd.jpg"_qs)), QByteArray("picture"));
    }

    void copyWithoutReplace()
    {
        QTemporaryDir root;
        QVERIFY(files::write(root.filePath(u"a.jpg"_qs), "new"));
        QVERIFY(files::write(root.filePath(u"d/a.jpg"_qs), "old"));
        QString error;
        // The false argument forbids replacing. The call must fail with an error and leave the old
        // bytes, with no temporary file beside them.
        QVERIFY(!copyFileSafely(root.filePath(u"a.jpg"_qs), root.filePath(u"d/a.jpg"_qs), false, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(files::read(root.filePath(u"d/a.jpg"_qs)), QByteArray("old"));
        QCOMPARE(files::treeOf(root.filePath(u"d"_qs)), QStringList { u"a.jpg"_qs });
        QVERIFY(copyFileSafely(root.filePath(u"a.jpg"_qs), root.filePath(u"d/b.jpg"_qs), false, &error));
        QCOMPARE(files::read(root.filePath(u"d/b.jpg"_qs)), QByteArray("new"));
        // The copy takes over the modification time of the source and does not get the time of
        // copying.
        QCOMPARE(QFileInfo(root.filePath(u"d/b.jpg"_qs)).lastModified(),
            QFileInfo(root.filePath(u"a.jpg"_qs)).lastModified());
    }

    void renameNeverReplaces()
    {
        QTemporaryDir root;
        QVERIFY(files::write(root.filePath(u"a"_qs), "a"));
        QVERIFY(files::write(root.filePath(u"b"_qs), "b"));
        QCOMPARE(renameNoReplace(root.filePath(u"a"_qs), root.filePath(u"b"_qs)), RenameResult::TargetExists);
        QCOMPARE(files::read(root.filePath(u"b"_qs)), QByteArray("b"));
        // On POSIX systems a plain rename silently replaces an empty folder with another folder,
        // so this case needs its own check.
        QVERIFY(QDir().mkpath(root.filePath(u"empty"_qs)));
        QVERIFY(QDir().mkpath(root.filePath(u"dir"_qs)));
        // An empty folder is not replaced either.
        QCOMPARE(renameNoReplace(root.filePath(u"dir"_qs), root.filePath(u"empty"_qs)),
            RenameResult::TargetExists);
        // Works only because the refused attempt before it left dir in place.
        QCOMPARE(renameNoReplace(root.filePath(u"dir"_qs), root.filePath(u"new"_qs)), RenameResult::Done);
        // A missing source is reported apart from a name already taken, so callers can tell the
        // two cases from each other.
        QCOMPARE(renameNoReplace(root.filePath(u"missing"_qs), root.filePath(u"x"_qs)), RenameResult::Failed);
    }

    void removing()
    {
        QTemporaryDir root;
        const QString data = root.filePath(u"data"_qs);
        const QString owner = ownerPictureFolder(data, u"张三");
        const QString day = pictureFolder(data, u"张三", u"2024-1-5");
        QVERIFY(files::write(day + u"/lake.jpg"_qs, "lake"));
        QVERIFY(files::write(day + u"/sea.jpg"_qs, "sea"));
        QVERIFY(files::write(root.filePath(u"outside/keep.jpg"_qs), "keep"));
        QVERIFY(files::write(owner + u"/2024年1月6日/other.jpg"_qs, "other"));

        QString error;
        // The second argument is the limit: a picture is removed only if it lies below that
        // folder.
        QVERIFY2(removePicture(day + u"/lake.jpg"_qs, owner, &error), qPrintable(error));
        QCOMPARE(files::fileNames(listPictures(day)), QStringList { u"sea.jpg"_qs });
        // Outside the owner's folder: refused.
        QVERIFY(!removePicture(root.filePath(u"outside/keep.jpg"_qs), owner, &error));
        // The text begins with the owner's folder but climbs three levels, past the day, the owner
        // and the data folder, and ends in outside. Comparing only the beginning of the path would
        // let it through.
        QVERIFY(!removePicture(day + u"/../../../outside/keep.jpg"_qs, owner, &error));
        QVERIFY(QFileInfo::exists(root.filePath(u"outside/keep.jpg"_qs)));
        // A folder is not a picture.
        QVERIFY(!removePicture(day, owner, &error));
        QVERIFY(QFileInfo::exists(day + u"/sea.jpg"_qs));

        // Links inside a day folder are removed, not followed.
        QVERIFY(QFile::link(root.filePath(u"outside"_qs), day + u"/link"_qs));
        // The folder still holds sea.jpg and the link. Both go with it, while the folder the link
        // points to keeps its file.
        QVERIFY2(removePictureFolder(day, owner, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(day));
        QCOMPARE(files::read(root.filePath(u"outside/keep.jpg"_qs)), QByteArray("keep"));
        QCOMPARE(files::read(owner + u"/2024年1月6日/other.jpg"_qs), QByteArray("other"));
        // A missing folder is nothing to do.
        QVERIFY(removePictureFolder(day, owner, &error));

        // A day folder that is itself a link: only the link goes.
        QVERIFY(QFile::link(root.filePath(u"outside"_qs), day));
        QVERIFY2(removePictureFolder(day, owner, &error), qPrintable(error));
        // QFileInfo::exists follows a link to its target, so isSymLink is used to check the link
        // itself.
        QVERIFY(!QFileInfo(day).isSymLink());
        QCOMPARE(files::read(root.filePath(u"outside/keep.jpg"_qs)), QByteArray("keep"));

        // Never the owner's folder itself, nor a folder outside it.
        QVERIFY(!removePictureFolder(owner, owner, &error));
        QVERIFY(!removePictureFolder(root.filePath(u"outside"_qs), owner, &error));
        QVERIFY(!removePictureFolder(owner + u"/.."_qs, owner, &error));
        QVERIFY(QFileInfo::exists(owner + u"/2024年1月6日/other.jpg"_qs));
        QVERIFY(QFileInfo::exists(root.filePath(u"outside/keep.jpg"_qs)));
    }
};

// Nothing here uses widgets, so the variant that needs no display is enough.
QTEST_GUILESS_MAIN(TestPicturePaths)
#include "tst_picture_paths.moc"
