#include "files.h"
#include "settings/folder_move.h"
#include "store/atomic_file.h"
#include "store/diary.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "store/three_way_merge.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace store;
using settings::更改数据路径;
using settings::移动文件;

namespace {

// Every entry below root with what it holds: file content, "<dir>", or the
// target of a link. Comparing two snapshots shows any change.
using Snapshot = QMap<QString, QByteArray>;
Snapshot snapshot(const QString &root)
{
    Snapshot out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(it.filePath());
        if (info.isSymLink())
            out.insert(rel, "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            out.insert(rel, "<dir>");
        else
            out.insert(rel, files::read(it.filePath()));
    }
    return out;
}

bool sameDevice(const QString &a, const QString &b)
{
    struct stat sa {
    }, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0
        && ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

} // namespace

class TestFolderMove : public QObject {
    Q_OBJECT

public:
    // Before the application and its threads: read-only file systems are
    // mounted in this process's own mount namespace.
    static void initMain() { s_privateMounts = files::enterPrivateMounts(); }

private:
    store::DiaryHandle m_diary;
    static inline bool s_privateMounts = false;
    QTemporaryDir *m_home = nullptr;
    QString m_old;
    QString m_mounted;

    QString home(const QString &rel = {}) const
    {
        return rel.isEmpty() ? m_home->path() : m_home->filePath(rel);
    }

    // A home folder with the default data folder (pointer file, history), and
    // the current data folder "old" holding the store file, two owners'
    // picture folders and things that are not owners' folders.
    void setUpData(const QString &oldRel = u"old"_qs)
    {
        m_old = home(oldRel);
        m_diary.setFolders(home(u"Orvo_fold/日记_Voranel_data"_qs), m_old);
        QVERIFY(files::write(m_diary.back_file_path(), m_old.toUtf8()));
        QVERIFY(files::write(m_diary.back_path_default() + u'/' + kHistoryFileName, "{\"k\": {}}"));
        QVERIFY(files::write(m_diary.data_path(), "{\"张三\": {}}"));
        QVERIFY(files::write(m_old + u"/张三/2024年1月5日/lake.jpg"_qs, "lake"));
        QVERIFY(files::write(m_old + u"/张三/2024年1月5日/sea.png"_qs, "sea"));
        QVERIFY(files::write(m_old + u"/张三/2024年2月1日/hill.jpg"_qs, "hill"));
        QVERIFY(files::write(m_old + u"/李四/2024年3月9日/cat.jpg"_qs, "cat"));
        QVERIFY(files::write(m_old + u"/陌生人/2024年1月1日/x.jpg"_qs, "stranger"));
        QVERIFY(files::write(m_old + u"/notes.txt"_qs, "notes"));
        QVERIFY(files::write(m_old + u"/王五"_qs, "a file named like an owner"));
        QVERIFY(files::write(m_old + u"/a／b/2024年1月1日/slash.jpg"_qs, "slash"));
        m_diary.replaceWholeDiary({});
        for (const QString &owner : { u"张三"_qs, u"李四"_qs, u"王五"_qs, u"a/b"_qs, u"赵六"_qs })
            m_diary.ensureOwner(owner);
    }

    // m_diary.back_path(), m_diary.data_path() and the pointer file still name the old folder.
    void verifyUnchangedPaths()
    {
        QCOMPARE(m_diary.back_path(), m_old);
        QCOMPARE(m_diary.data_path(), m_old + u'/' + kStoreFileName);
        QCOMPARE(files::read(m_diary.back_file_path()), m_old.toUtf8());
    }

private slots:
    void init()
    {
        m_home = new QTemporaryDir;
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        if (!m_mounted.isEmpty())
            files::unmount(m_mounted);
        m_mounted.clear();
        delete m_home;
        m_home = nullptr;
        m_diary.reset();
    }

    void onlyOwnerFoldersMove()
    {
        setUpData();
        const Snapshot before = snapshot(m_old);
        const QString target = home(u"新的/数据"_qs);

        const auto change = 更改数据路径(m_diary, target + u'/');
        QVERIFY2(change.ok(), qPrintable(change.error));
        QVERIFY(change.changed);
        QCOMPARE(m_diary.back_path(), target);
        QCOMPARE(m_diary.data_path(), target + u"/日记数据_dict.txt"_qs);
        // The pointer file holds the new path, UTF-8, no line feed.
        QCOMPARE(files::read(m_diary.back_file_path()), target.toUtf8());

        Snapshot expectedNew;
        Snapshot expectedOld = before;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            for (const QString &owner : { u"张三"_qs, u"李四"_qs, u"a／b"_qs }) {
                if (it.key() == owner || it.key().startsWith(owner + u'/')) {
                    expectedNew.insert(it.key(), it.value());
                    expectedOld.remove(it.key());
                }
            }
        }
        QCOMPARE(snapshot(target), expectedNew);
        QCOMPARE(snapshot(m_old), expectedOld);
        QCOMPARE(files::read(m_old + u"/日记数据_dict.txt"_qs), QByteArray("{\"张三\": {}}"));
        QVERIFY(!QFileInfo::exists(target + u"/日记数据_dict.txt"_qs));
        QCOMPARE(files::read(m_diary.back_path_default() + u'/' + kHistoryFileName), QByteArray("{\"k\": {}}"));
    }

    // The default data folder moves its owners' folders only: an old history
    // a killed run had not freed yet (a hidden second name of it) stays where
    // it is, even for an owner of that very name.
    void freeingHistoryStays()
    {
        setUpData(u"Orvo_fold/日记_Voranel_data"_qs);
        const QString freeing = u"."_qs + kHistoryFileName + u".freeing-4242-1"_qs;
        QVERIFY(files::write(m_old + u'/' + freeing, "{\"old\": {}}"));
        m_diary.ensureOwner(freeing);
        const QString target = home(u"新的"_qs);

        const auto change = 更改数据路径(m_diary, target);
        QVERIFY2(change.ok(), qPrintable(change.error));
        QCOMPARE(files::read(m_old + u'/' + freeing), QByteArray("{\"old\": {}}"));
        QVERIFY(!QFileInfo::exists(target + u'/' + freeing));
        QVERIFY(QFileInfo::exists(target + u"/张三/2024年1月5日/lake.jpg"_qs));
    }

    void mergeWithExistingOwnerFolder()
    {
        setUpData();
        const QString target = home(u"shared"_qs);
        QVERIFY(files::write(target + u"/张三/2024年1月5日/lake.jpg"_qs, "their lake"));
        QVERIFY(files::write(target + u"/张三/2024年1月5日/sea.png"_qs, "sea"));
        QVERIFY(files::write(target + u"/张三/2024年1月5日/lake (2).jpg"_qs, "their second lake"));
        QVERIFY(files::write(target + u"/张三/2024年6月1日/sun.jpg"_qs, "sun"));
        QVERIFY(files::write(target + u"/日记数据_dict.txt"_qs, "{}"));

        const auto change = 更改数据路径(m_diary, target);
        QVERIFY2(change.ok(), qPrintable(change.error));
        QVERIFY(change.changed);

        Snapshot owner = snapshot(target + u"/张三"_qs);
        const Snapshot expected {
            { u"2024年1月5日"_qs, "<dir>" },
            { u"2024年1月5日/lake.jpg"_qs, "their lake" },
            { u"2024年1月5日/lake (2).jpg"_qs, "their second lake" },
            { u"2024年1月5日/lake (3).jpg"_qs, "lake" },
            // The same picture on both sides is kept once.
            { u"2024年1月5日/sea.png"_qs, "sea" },
            { u"2024年2月1日"_qs, "<dir>" },
            { u"2024年2月1日/hill.jpg"_qs, "hill" },
            { u"2024年6月1日"_qs, "<dir>" },
            { u"2024年6月1日/sun.jpg"_qs, "sun" },
        };
        QCOMPARE(owner, expected);
        QVERIFY(!QFileInfo::exists(m_old + u"/张三"_qs));
        QCOMPARE(files::read(target + u"/李四/2024年3月9日/cat.jpg"_qs), QByteArray("cat"));
        QCOMPARE(files::read(target + u"/日记数据_dict.txt"_qs), QByteArray("{}"));
    }

    void sameFolderChangesNothing_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("same text") << u"old"_qs;
        QTest::newRow("trailing separator") << u"old/"_qs;
        QTest::newRow("dot segments") << u"old/./张三/.."_qs;
        QTest::newRow("symbolic link") << u"link-to-old"_qs;
        QTest::newRow("link and trailing separators") << u"link-to-old//"_qs;
    }

    void sameFolderChangesNothing()
    {
        QFETCH(QString, spelling);
        setUpData();
        QVERIFY(QFile::link(m_old, home(u"link-to-old"_qs)));
        const Snapshot before = snapshot(home());

        const auto change = 更改数据路径(m_diary, home(spelling));
        QVERIFY2(change.ok(), qPrintable(change.error));
        QVERIFY(!change.changed);
        verifyUnchangedPaths();
        QCOMPARE(snapshot(home()), before);
    }

    void nestingRefused_data()
    {
        QTest::addColumn<QString>("oldRel");
        QTest::addColumn<QString>("newRel");
        QTest::newRow("inside an owner folder") << u"old"_qs << u"old/张三/sub"_qs;
        QTest::newRow("the owner folder itself") << u"old"_qs << u"old/李四"_qs;
        QTest::newRow("inside an owner folder, through a link")
            << u"old"_qs << u"link-to-old/张三/2024年1月5日"_qs;
        // The owner folder at the new place would be the data folder itself.
        QTest::newRow("parent of a data folder named like an owner") << u"x/张三"_qs << u"x"_qs;
        QTest::newRow("grandparent of such a data folder") << u"x/张三/data"_qs << u"x"_qs;
    }

    void nestingRefused()
    {
        QFETCH(QString, oldRel);
        QFETCH(QString, newRel);
        setUpData(oldRel);
        QVERIFY(QFile::link(m_old, home(u"link-to-old"_qs)));
        const Snapshot before = snapshot(home());

        const auto change = 更改数据路径(m_diary, home(newRel));
        QVERIFY(!change.ok());
        QVERIFY(!change.changed);
        QVERIFY2(change.error.contains(home(newRel)), qPrintable(change.error));
        verifyUnchangedPaths();
        QCOMPARE(snapshot(home()), before);
    }

    void failedMoveKeepsEverything_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("newRel");
        // A file sits where a folder of the new path must go.
        QTest::newRow("file in the new path") << u"blocked"_qs << u"blocked/data"_qs;
        QTest::newRow("file is the new path") << u"blocked"_qs << u"blocked"_qs;
        // A file named like an owner in the new folder: nothing moves, not even
        // the owners before it.
        QTest::newRow("file where an owner folder goes") << u"new/李四"_qs << u"new"_qs;
        QTest::newRow("link where an owner folder goes") << u"new/张三"_qs << u"new"_qs;
    }

    void failedMoveKeepsEverything()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, newRel);
        setUpData();
        if (blocker.endsWith(u"张三"))
            QVERIFY(QDir().mkpath(home(u"new"_qs)) && QFile::link(home(u"elsewhere"_qs), home(blocker)));
        else
            QVERIFY(files::write(home(blocker), "in the way"));
        const Snapshot before = snapshot(home());

        const auto change = 更改数据路径(m_diary, home(newRel));
        QVERIFY(!change.ok());
        QVERIFY(!change.changed);
        QVERIFY2(change.error.contains(home(newRel)), qPrintable(change.error));
        verifyUnchangedPaths();
        QCOMPARE(snapshot(home()), before);
    }

    // A failure in the middle (a picture whose free name would be too long for
    // the file system) puts back what had already moved.
    void failurePartWayMovesBack()
    {
        setUpData();
        const QString longName = QString(250, u'm') + u".jpg"_qs;
        QVERIFY(files::write(m_old + u"/李四/2024年3月9日/"_qs + longName, "ours"));
        QVERIFY(files::write(m_old + u"/李四/2024年3月9日/zzz.jpg"_qs, "last"));
        QVERIFY(files::write(home(u"new/李四/2024年3月9日/"_qs) + longName, "theirs"));
        const Snapshot before = snapshot(home());

        const auto change = 更改数据路径(m_diary, home(u"new"_qs));
        QVERIFY(!change.ok());
        QVERIFY2(change.error.contains(m_old), qPrintable(change.error));
        verifyUnchangedPaths();
        QCOMPARE(snapshot(home()), before);
    }

    void pointerWriteFailureMovesBack()
    {
        setUpData();
        // A folder where the pointer file should be written.
        QVERIFY(QFile::remove(m_diary.back_file_path()));
        QVERIFY(QDir().mkpath(m_diary.back_file_path() + u"/x"_qs));
        const Snapshot before = snapshot(home());

        const auto change = 更改数据路径(m_diary, home(u"new"_qs));
        QVERIFY(!change.ok());
        QVERIFY2(change.error.contains(m_diary.back_file_path()), qPrintable(change.error));
        QCOMPARE(m_diary.back_path(), m_old);
        QCOMPARE(m_diary.data_path(), m_old + u'/' + kStoreFileName);
        // Only the (empty) new folder was made.
        Snapshot after = snapshot(home());
        QCOMPARE(after.take(u"new"_qs), QByteArray("<dir>"));
        QCOMPARE(after, before);
    }

    // A folder in which nothing can be written (a read-only file system: root
    // writes through permissions) is refused before anything moves, also when
    // there are no pictures to move, which would otherwise "succeed".
    void readOnlyFolderRefused_data()
    {
        QTest::addColumn<bool>("withPictures");
        QTest::newRow("no picture folders") << false;
        QTest::newRow("picture folders") << true;
    }

    void readOnlyFolderRefused()
    {
        QFETCH(bool, withPictures);
        if (!s_privateMounts)
            QSKIP("no private mount namespace here (needs root): cannot mount a read-only file system");
        setUpData();
        if (!withPictures) {
            m_diary.replaceWholeDiary({});
            m_diary.ensureOwner(u"赵六"_qs);
        }
        const QString target = home(u"只读"_qs);
        QVERIFY(files::mountReadOnly(target));
        m_mounted = target;
        const Snapshot before = snapshot(home());

        const auto change = 更改数据路径(m_diary, target);
        QVERIFY(!change.ok());
        QVERIFY(!change.changed);
        QVERIFY2(
            change.error.contains(u"无法写入"_qs) && change.error.contains(target), qPrintable(change.error));
        verifyUnchangedPaths();
        QCOMPARE(snapshot(home()), before);
    }

    // Moving back to a folder the diary left finds the store the move left
    // there. Unchanged, it is an outdated copy of this very diary: kept aside
    // and replaced, never merged as another computer's (which would double the
    // changed texts, bring back the deleted entry and regrow the shortened
    // one). Changed by another program since, it is merged as any other.
    void movingBackToAFormerFolder_data()
    {
        QTest::addColumn<bool>("changedElsewhere");
        QTest::newRow("left as it was") << false;
        QTest::newRow("changed by another program meanwhile") << true;
    }

    void movingBackToAFormerFolder()
    {
        QFETCH(bool, changedElsewhere);
        DiaryHandle &d = m_diary;
        const QString a = home(u"A"_qs);
        const QString b = home(u"B"_qs);
        const QString defaultFolder = home(u"Orvo_fold/日记_Voranel_data"_qs);
        QVERIFY(files::write(defaultFolder + u'/' + kPointerFileName, a.toUtf8()));
        const auto entry = [](const QString &title, const QString &text) {
            Entry e;
            e.insert({ 标题, title });
            e.insert({ 内容, text });
            return e;
        };
        Diary first;
        first[u"张三"_qs][u"2024-01-01"_qs] = entry(u"一"_qs, u"第一行\n第二行\n"_qs);
        first[u"张三"_qs][u"2024-01-02"_qs] = entry(u"二"_qs, u"要删掉的一篇\n"_qs);
        first[u"张三"_qs][u"2024-01-03"_qs] = entry(u"三"_qs, u"很长很长的一段话，后来删短了\n"_qs);
        const QByteArray leftInA = writeDiary(first);
        QVERIFY(files::write(a + u'/' + kStoreFileName, leftInA));
        QVERIFY(files::write(a + u"/张三/2024年1月1日/lake.jpg"_qs, "lake"));

        // One run moves A → B and closes; the next edits, moves back and closes.
        loadAtStartup(d, home());
        QCOMPARE(d.back_path(), a);
        QVERIFY(更改数据路径(d, b).changed);
        QVERIFY(writeStoreFile(d));
        d.reset();
        loadAtStartup(d, home());
        QCOMPARE(d.back_path(), b);
        QVERIFY(d.setField(u"张三"_qs, u"2024-01-01"_qs, 内容, u"第一行\n改过的第二行\n"_qs));
        QVERIFY(d.removeEntry(u"张三"_qs, u"2024-01-02"_qs));
        QVERIFY(d.setField(u"张三"_qs, u"2024-01-03"_qs, 内容, u"短了\n"_qs));
        const QByteArray ours = writeDiary(d.日记_dict());
        Diary theirs = first;
        theirs[u"李四"_qs][u"2024-02-02"_qs] = entry(u"别处"_qs, u"另一个程序写的\n"_qs);
        if (changedElsewhere)
            QVERIFY(writeFileAtomically(a + u'/' + kStoreFileName, writeDiary(theirs)));
        QVERIFY(更改数据路径(d, a).changed);
        QVERIFY(writeStoreFile(d));

        const QByteArray stored = files::read(a + u'/' + kStoreFileName);
        const QStringList keptAside
            = QDir(a).entryList({ kStoreFileName + u".left-behind-*"_qs }, QDir::Files, QDir::Name);
        if (!changedElsewhere) {
            QCOMPARE(stored, ours);
            QVERIFY(!QString::fromUtf8(stored).contains(kOtherComputerMark));
            QCOMPARE(keptAside.size(), 1);
            QCOMPARE(files::read(a + u'/' + keptAside[0]), leftInA);
        } else {
            // Merged: the other program's entry is in, nothing was put aside.
            const Diary merged = readDiary(stored).diary;
            QVERIFY(merged.contains(u"李四"_qs));
            QCOMPARE(fieldText(merged.at(u"李四"_qs).at(u"2024-02-02"_qs), 内容), u"另一个程序写的\n"_qs);
            QVERIFY(keptAside.isEmpty());
        }
        QCOMPARE(files::read(a + u"/张三/2024年1月1日/lake.jpg"_qs), QByteArray("lake"));
    }

    // A move cut off part-way (here: 李四 and one day of 张三 had moved, and
    // the new folder held its own lake.jpg before): the next start finishes
    // it. What had moved is merged with the rest, no picture replaces another.
    void interruptedMoveIsFinished()
    {
        setUpData();
        const QString target = home(u"new"_qs);
        QVERIFY(files::write(target + u"/张三/2024年1月5日/lake.jpg"_qs, "their lake"));
        QVERIFY(QDir().mkpath(target + u"/张三"_qs));
        QVERIFY(QDir().rename(m_old + u"/李四"_qs, target + u"/李四"_qs));
        QVERIFY(QDir().rename(m_old + u"/张三/2024年2月1日"_qs, target + u"/张三/2024年2月1日"_qs));
        const QJsonObject record { { u"from"_qs, m_old }, { u"to"_qs, target },
            { u"folders"_qs, QJsonArray { u"张三"_qs, u"李四"_qs, u"a／b"_qs } } };
        const QString recordPath = m_diary.back_path_default() + u'/' + settings::kFolderMoveRecordName;
        QVERIFY(files::write(recordPath, QJsonDocument(record).toJson()));

        const settings::InterruptedMove move = settings::finishInterruptedMove(m_diary);
        QVERIFY2(move.found && move.finished, qPrintable(move.error));
        QCOMPARE(move.from, m_old);
        QCOMPARE(move.to, target);
        QCOMPARE(m_diary.back_path(), target);
        QCOMPARE(m_diary.data_path(), target + u'/' + kStoreFileName);
        QCOMPARE(files::read(m_diary.back_file_path()), target.toUtf8());
        QVERIFY(!QFileInfo::exists(recordPath));
        const Snapshot expected {
            { u"张三"_qs, "<dir>" },
            { u"张三/2024年1月5日"_qs, "<dir>" },
            { u"张三/2024年1月5日/lake.jpg"_qs, "their lake" },
            { u"张三/2024年1月5日/lake (2).jpg"_qs, "lake" },
            { u"张三/2024年1月5日/sea.png"_qs, "sea" },
            { u"张三/2024年2月1日"_qs, "<dir>" },
            { u"张三/2024年2月1日/hill.jpg"_qs, "hill" },
            { u"李四"_qs, "<dir>" },
            { u"李四/2024年3月9日"_qs, "<dir>" },
            { u"李四/2024年3月9日/cat.jpg"_qs, "cat" },
            { u"a／b"_qs, "<dir>" },
            { u"a／b/2024年1月1日"_qs, "<dir>" },
            { u"a／b/2024年1月1日/slash.jpg"_qs, "slash" },
        };
        QCOMPARE(snapshot(target), expected);
        QVERIFY(!QFileInfo::exists(m_old + u"/张三"_qs));
        QCOMPARE(files::read(m_old + u"/notes.txt"_qs), QByteArray("notes"));

        // Once finished there is nothing left to finish.
        QVERIFY(!settings::finishInterruptedMove(m_diary).found);
    }

    void moveWithEmptyOldFolder()
    {
        QString error;
        QVERIFY(移动文件(QString(), home(u"a/b/c"_qs), { u"张三"_qs }, &error));
        QVERIFY(QFileInfo(home(u"a/b/c"_qs)).isDir());
    }

    // Onto another file system, pictures are copied, checked and then deleted
    // at the source; a merge works the same way there.
    void acrossFileSystems()
    {
        setUpData();
        QTemporaryDir other(u"/dev/shm/tst_folder_move-XXXXXX"_qs);
        if (!other.isValid() || sameDevice(other.path(), home()))
            QSKIP("no second file system for a temporary folder");
        const QString target = other.filePath(u"数据"_qs);
        QVERIFY(files::write(target + u"/张三/2024年1月5日/lake.jpg"_qs, "their lake"));
        QVERIFY(QFile::link(u"2024年1月5日/sea.png"_qs, m_old + u"/张三/sea-link"_qs));

        const auto change = 更改数据路径(m_diary, target);
        QVERIFY2(change.ok(), qPrintable(change.error));
        QCOMPARE(files::read(target + u"/张三/2024年1月5日/lake.jpg"_qs), QByteArray("their lake"));
        QCOMPARE(files::read(target + u"/张三/2024年1月5日/lake (2).jpg"_qs), QByteArray("lake"));
        QCOMPARE(files::read(target + u"/张三/2024年1月5日/sea.png"_qs), QByteArray("sea"));
        QCOMPARE(files::read(target + u"/张三/2024年2月1日/hill.jpg"_qs), QByteArray("hill"));
        QCOMPARE(files::read(target + u"/李四/2024年3月9日/cat.jpg"_qs), QByteArray("cat"));
        QCOMPARE(QFileInfo(target + u"/张三/sea-link"_qs).symLinkTarget(),
            target + u"/张三/2024年1月5日/sea.png"_qs);
        QVERIFY(!QFileInfo::exists(m_old + u"/张三"_qs));
        QVERIFY(!QFileInfo::exists(m_old + u"/李四"_qs));
        QCOMPARE(files::read(m_old + u"/notes.txt"_qs), QByteArray("notes"));
        QCOMPARE(files::read(m_old + u"/陌生人/2024年1月1日/x.jpg"_qs), QByteArray("stranger"));
    }

    void acrossFileSystemsFailureMovesBack()
    {
        setUpData();
        QTemporaryDir other(u"/dev/shm/tst_folder_move-XXXXXX"_qs);
        if (!other.isValid() || sameDevice(other.path(), home()))
            QSKIP("no second file system for a temporary folder");
        const QString target = other.filePath(u"数据"_qs);
        const QString longName = QString(250, u'm') + u".jpg"_qs;
        QVERIFY(files::write(m_old + u"/李四/2024年3月9日/"_qs + longName, "ours"));
        QVERIFY(files::write(target + u"/李四/2024年3月9日/"_qs + longName, "theirs"));
        const Snapshot oldBefore = snapshot(m_old);
        const Snapshot newBefore = snapshot(target);

        const auto change = 更改数据路径(m_diary, target);
        QVERIFY(!change.ok());
        verifyUnchangedPaths();
        QCOMPARE(snapshot(m_old), oldBefore);
        QCOMPARE(snapshot(target), newBefore);
    }
};

QTEST_GUILESS_MAIN(TestFolderMove)
#include "tst_folder_move.moc"
