// Two computers, one diary: the three-way merge of a store file that another
// computer or program wrote while this program ran, conflict copies of sync
// programs, journals of another computer, two programs of two home folders on
// one data folder (real child processes), and the merge when the person comes
// back to the window: while typing, after the shown entry was removed
// elsewhere, and while a save or print dialog waits.

#include "files.h"
#include "input.h"
#include "scripted_dialogs.h"

#include "backup/history.h"
#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/conflict_copies.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/journal.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "store/three_way_merge.h"
#include "view/app.h"
#include "view/export_window.h"
#include "window_kit/looks.h"
#include "view/main_view.h"
#include "view/session.h"
#include "window_kit/widgets.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace store;

namespace {

const QDate kToday(2024, 11, 18);
const QString kTodayKey = QStringLiteral("2024-11-18");

Diary diaryOf(const char *json)
{
    DiaryReadResult r = readDiary(QByteArray(json));
    if (r.status != ReadStatus::Ok)
        qFatal("bad fixture: %s", json);
    return r.diary;
}

const QString kMark = kOtherComputerMark;

// One journal record line as the journal frames it: kind, length, CRC-32 of
// "<kind> <length> <payload>", payload.
QByteArray journalRecord(char kind, const QByteArray &payload)
{
    const QByteArray covered = QByteArray(1, kind) + ' ' + QByteArray::number(payload.size()) + ' ' + payload;
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : covered) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    return QByteArray(1, kind) + ' ' + QByteArray::number(payload.size()) + ' '
        + QByteArray::number(crc, 16).rightJustified(8, '0') + ' ' + payload + '\n';
}

// An entry object in the writing form.
QByteArray entryPayload(const Entry &entry)
{
    const QByteArray whole
        = writeDiary(Diary { { QStringLiteral("o"), OwnerEntries { { QStringLiteral("k"), entry } } } });
    const QByteArray prefix = R"({"o": {"k": )";
    return whole.mid(prefix.size(), whole.size() - prefix.size() - 2);
}

bool waitForLine(QProcess &p, const QByteArray &want)
{
    for (;;) {
        while (p.canReadLine()) {
            if (p.readLine().trimmed() == want)
                return true;
        }
        if (!p.waitForReadyRead(30000))
            return false;
    }
}

// The diaries of the file-level cases: base in the file at load, ours made
// here, theirs written to the file by "another computer".
const char *const kBase
    = R"({"张三": {"2024-01-01": {"标题": "元旦", "内容": "第一行\n第二行\n第三行\n"},)"
      R"( "2024-01-02": {"标题": "", "内容": "雨\n"}}, "李四": {"2024-02-02": {"标题": "", "内容": "x\n"}}})";

// Qt's own save and print dialogs, waiting in their own event loops as the
// person sees them; every other box is scripted.
class RealSaveAndPrintDialogs : public ScriptedDialogs {
public:
    QString saveFile(const QString &caption, const QString &path, const QString &filters) override
    {
        boxes.append({ Kind::SaveFile, caption, path });
        return m_qt.saveFile(caption, path, filters);
    }
    bool print(const QString &title, const std::function<void(QPrinter &printer)> &paint) override
    {
        boxes.append({ Kind::Print, title, QString() });
        return m_qt.print(title, paint);
    }

private:
    view::QtDialogs m_qt;
};

} // namespace

class SyncMergeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    ScriptedDialogs m_dialogs;
    RealSaveAndPrintDialogs m_realDialogs;
    FixedClock m_clock { Moment { kToday, 10, 0, 0, 0 } };
    const ClockScope m_usingClock { m_clock }; // for the whole run
    QString m_startFolder;
    DiaryHandle m_diary;
    std::unique_ptr<view::Session> m_session;
    std::unique_ptr<view::Program> m_program;

    // The run's session, made at its first use on the scripted dialogs.
    view::Session &session()
    {
        if (!m_session)
            m_session = std::make_unique<view::Session>(m_diary, m_dialogs);
        return *m_session;
    }
    // The end of the run: journalling stops, the locks go.
    void endSession() { m_session.reset(); }
    // The program's whole start on the home folder, its boxes going to `dialogs`.
    bool startProgram(view::Dialogs &dialogs)
    {
        m_program.reset();
        m_session = std::make_unique<view::Session>(m_diary, dialogs);
        m_program = std::make_unique<view::Program>(m_diary, *m_session, dialogs);
        return m_program->start(*qobject_cast<QApplication *>(QCoreApplication::instance()), m_home->path());
    }

    QString dataFolder() const { return 创建默认文件夹(m_home->path()); }
    static QString dataFolder(const QString &home) { return 创建默认文件夹(home); }
    QString storePath() const { return QDir(dataFolder()).filePath(kStoreFileName); }

    void writeStore(const char *json)
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(writeFileAtomically(storePath(), writeDiary(diaryOf(json))));
    }

private slots:
    void initTestCase()
    {
        view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        设置背景色();
        view::setDialogs(&m_dialogs);
        m_startFolder = QDir::currentPath();
    }
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_dialogs = ScriptedDialogs();
        view::setDialogs(&m_dialogs);
    }
    void cleanup()
    {
        m_program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        endSession();
        m_diary.reset();
        QDir::setCurrent(m_startFolder);
    }
    void cleanupTestCase()
    {
        view::setDialogs(nullptr);
    }

    // ---- The text merge ----

    void mergeText_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ours");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<bool>("clean");
        QTest::newRow("separate lines") << "a\nb\nc\n"
                                        << "A\nb\nc\n"
                                        << "a\nb\nC\n"
                                        << "A\nb\nC\n"
                                        << true;
        QTest::newRow("lines added at both ends") << "1\n2\n3\n"
                                                  << "0\n1\n2\n3\n"
                                                  << "1\n2\n3\n4\n"
                                                  << "0\n1\n2\n3\n4\n"
                                                  << true;
        QTest::newRow("one side only") << "a\n"
                                       << "a\n"
                                       << "a\nb\n"
                                       << "a\nb\n"
                                       << true;
        QTest::newRow("the same change on both") << "a\n"
                                                 << "b\n"
                                                 << "b\n"
                                                 << "b\n"
                                                 << true;
        QTest::newRow("carriage returns kept") << "a\r\nb\r\n"
                                               << "A\r\nb\r\n"
                                               << "a\r\nB\r\n"
                                               << "A\r\nB\r\n"
                                               << true;
        QTest::newRow("the same line")
            << "今天下雨\n出门\n"
            << "今天下大雨\n出门\n"
            << "今天晴\n出门\n"
            << QStringLiteral("今天下大雨\n出门\n%1\n今天晴\n出门\n").arg(kMark) << false;
        QTest::newRow("both added at the end") << "a\n"
                                               << "a\nx\n"
                                               << "a\ny\n"
                                               << QStringLiteral("a\nx\n%1\na\ny\n").arg(kMark) << false;
        QTest::newRow("one long line, no line feed")
            << "abc"
            << "abcd"
            << "zabc" << QStringLiteral("abcd\n%1\nzabc").arg(kMark) << false;
    }
    void mergeText()
    {
        QFETCH(QString, base);
        QFETCH(QString, ours);
        QFETCH(QString, theirs);
        QFETCH(QString, merged);
        QFETCH(bool, clean);
        bool wasClean = !clean;
        QCOMPARE(store::mergeText(base, ours, theirs, &wasClean), merged);
        QCOMPARE(wasClean, clean);
    }

    // ---- The diary merge ----

    void mergeDiaries_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("ours");
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QByteArray>("merged");
        QTest::addColumn<QStringList>("bothKept"); // "owner key"

        const QByteArray one = R"({"张三": {"d1": {"标题": "t", "内容": "a\nb\n"}}})";
        QTest::newRow("entries added on each side")
            << one
            << QByteArray(
                   R"({"张三": {"d1": {"标题": "t", "内容": "a\nb\n"}, "d2": {"标题": "", "内容": "ours\n"}}})")
            << QByteArray(
                   R"({"张三": {"d1": {"标题": "t", "内容": "a\nb\n"}, "d3": {"标题": "", "内容": "theirs\n"}}})")
            << QByteArray(
                   R"({"张三": {"d1": {"标题": "t", "内容": "a\nb\n"}, "d2": {"标题": "", "内容": "ours\n"},)"
                   R"( "d3": {"标题": "", "内容": "theirs\n"}}})")
            << QStringList {};
        QTest::newRow("an entry edited there")
            << one << one << QByteArray(R"({"张三": {"d1": {"标题": "T", "内容": "a\nB\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"标题": "T", "内容": "a\nB\n"}}})") << QStringList {};
        QTest::newRow("one entry, separate lines on both sides")
            << one << QByteArray(R"({"张三": {"d1": {"标题": "t", "内容": "A\nb\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"标题": "t", "内容": "a\nB\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"标题": "t", "内容": "A\nB\n"}}})") << QStringList {};
        QTest::newRow("one entry, the same line on both sides")
            << one << QByteArray(R"({"张三": {"d1": {"标题": "t", "内容": "x\nb\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"标题": "t", "内容": "y\nb\n"}}})")
            << writeDiary(Diary { { QStringLiteral("张三"),
                   OwnerEntries { { QStringLiteral("d1"),
                       Entry { { 标题, QStringLiteral("t") },
                           { 内容, QStringLiteral("x\nb\n%1\ny\nb\n").arg(kMark) } } } } } })
            << QStringList { QStringLiteral("张三 d1") };
        QTest::newRow("the title on both sides")
            << one << QByteArray(R"({"张三": {"d1": {"标题": "雨", "内容": "a\nb\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"标题": "晴", "内容": "a\nb\n"}}})")
            << writeDiary(Diary { { QStringLiteral("张三"),
                   OwnerEntries { { QStringLiteral("d1"),
                       Entry { { 标题, QStringLiteral("雨（另一台电脑上：晴）") },
                           { 内容, QStringLiteral("a\nb\n") } } } } } })
            << QStringList { QStringLiteral("张三 d1") };
        const QByteArray two
            = R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b\n"}}, "李四": {"d9": {"内容": "z\n"}}})";
        QTest::newRow("an entry removed there, unchanged here")
            << two << two
            << QByteArray(R"({"张三": {"d1": {"内容": "a\n"}}, "李四": {"d9": {"内容": "z\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"内容": "a\n"}}, "李四": {"d9": {"内容": "z\n"}}})")
            << QStringList {};
        QTest::newRow("an entry removed there, changed here")
            << two
            << QByteArray(
                   R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b!\n"}}, "李四": {"d9": {"内容": "z\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"内容": "a\n"}}, "李四": {"d9": {"内容": "z\n"}}})")
            << QByteArray(
                   R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b!\n"}}, "李四": {"d9": {"内容": "z\n"}}})")
            << QStringList {};
        QTest::newRow("an owner removed here, unchanged there")
            << two << QByteArray(R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b\n"}}})") << two
            << QByteArray(R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b\n"}}})") << QStringList {};
        QTest::newRow("an owner removed there, changed here")
            << two
            << QByteArray(
                   R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b\n"}}, "李四": {"d9": {"内容": "zz\n"}}})")
            << QByteArray(R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b\n"}}})")
            << QByteArray(
                   R"({"张三": {"d1": {"内容": "a\n"}, "d2": {"内容": "b\n"}}, "李四": {"d9": {"内容": "zz\n"}}})")
            << QStringList {};
        QTest::newRow("owners added on each side, theirs after ours")
            << one << QByteArray(R"({"张三": {"d1": {"标题": "t", "内容": "a\nb\n"}}, "王五": {}})")
            << QByteArray(
                   R"({"赵六": {"d5": {"内容": "5\n"}}, "张三": {"d1": {"标题": "t", "内容": "a\nb\n"}}})")
            << QByteArray(
                   R"({"张三": {"d1": {"标题": "t", "内容": "a\nb\n"}}, "王五": {}, "赵六": {"d5": {"内容": "5\n"}}})")
            << QStringList {};
    }
    void mergeDiaries()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, ours);
        QFETCH(QByteArray, theirs);
        QFETCH(QByteArray, merged);
        QFETCH(QStringList, bothKept);
        const MergeOutcome out
            = mergeThreeWay(readDiary(base).diary, readDiary(ours).diary, readDiary(theirs).diary);
        QCOMPARE(writeDiary(out.merged), writeDiary(readDiary(merged).diary));
        QStringList listed;
        for (const MergedEntry &e : out.bothKept)
            listed << e.owner + u' ' + e.key;
        QCOMPARE(listed, bothKept);
        QCOMPARE(out.changesOurs, writeDiary(out.merged) != writeDiary(readDiary(ours).diary));
    }

    // Without a common ancestor nothing is removed or overwritten.
    void mergeWithoutBaseOnlyAdds()
    {
        const Diary ours
            = diaryOf(R"({"张三": {"d1": {"内容": "今天\n多写了一句\n"}, "d2": {"内容": "b\n"}}})");
        const Diary other = diaryOf(
            R"({"张三": {"d1": {"内容": "今天\n"}, "d3": {"内容": "c\n"}, "d2": {"内容": "另\n"}}, "李四": {}})");
        const MergeOutcome out = mergeWithoutBase(ours, other);
        const Diary expected = diaryOf(
            R"({"张三": {"d1": {"内容": "今天\n多写了一句\n"}, "d2": {"内容": "b\n——— 另一台电脑上的版本 ———\n另\n"},)"
            R"( "d3": {"内容": "c\n"}}, "李四": {}})");
        QCOMPARE(writeDiary(out.merged), writeDiary(expected));
        QCOMPARE(out.bothKept, (QList<MergedEntry> { { QStringLiteral("张三"), QStringLiteral("d2") } }));
        // Merging the same again adds nothing.
        QCOMPARE(writeDiary(mergeWithoutBase(out.merged, other).merged), writeDiary(expected));
    }

    // A version merged once is not added again by a second merge of the same
    // version: neither the title nor the text grows another copy of it.
    void mergingTheSameVersionAgainChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("base"); // empty: merged without a base
        QTest::addColumn<QByteArray>("ours");
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QString>("title");

        const QByteArray base = R"({"张三": {"d1": {"标题": "旧题", "内容": "a\nb\n"}}})";
        const QByteArray ours = R"({"张三": {"d1": {"标题": "新", "内容": "x\nb\n"}}})";
        const QByteArray theirs = R"({"张三": {"d1": {"标题": "旧", "内容": "y\nb\n"}}})";
        QTest::newRow("three ways") << base << ours << theirs << QStringLiteral("新（另一台电脑上：旧）");
        QTest::newRow("without a base")
            << QByteArray() << ours << theirs << QStringLiteral("新（另一台电脑上：旧）");
        // The other computer merged ours already: its title holds both.
        QTest::newRow("their title carries ours")
            << base << ours
            << QByteArray(R"({"张三": {"d1": {"标题": "旧（另一台电脑上：新）", "内容": "y\nb\n"}}})")
            << QStringLiteral("旧（另一台电脑上：新）");
    }
    void mergingTheSameVersionAgainChangesNothing()
    {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, ours);
        QFETCH(QByteArray, theirs);
        QFETCH(QString, title);
        const auto merge = [&](const Diary &mine) {
            return base.isEmpty() ? mergeWithoutBase(mine, diaryOf(theirs))
                                  : mergeThreeWay(diaryOf(base), mine, diaryOf(theirs));
        };
        const MergeOutcome once = merge(diaryOf(ours));
        const Entry &entry = once.merged.at(QStringLiteral("张三")).at(QStringLiteral("d1"));
        QCOMPARE(fieldText(entry, 标题), title);
        const MergeOutcome twice = merge(once.merged);
        QCOMPARE(writeDiary(twice.merged), writeDiary(once.merged));
        QVERIFY(!twice.changesOurs);
        QVERIFY(twice.bothKept.isEmpty());
    }

    // ---- The store file changed on disk ----

    void storeChangedOnDiskIsMergedAtTheWrite_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("replaced by rename") << QStringLiteral("rename");
        QTest::newRow("rewritten in place") << QStringLiteral("in place");
    }
    void storeChangedOnDiskIsMergedAtTheWrite()
    {
        QFETCH(QString, how);
        writeStore(kBase);
        loadAtStartup(m_diary, m_home->path());
        QVERIFY(!storeChangedOnDisk(m_diary));
        // Here: a new entry and an edit of 2024-01-01's first line.
        m_diary.ensureEntry(QStringLiteral("张三"), QStringLiteral("2024-03-03"));
        m_diary.setField(
            QStringLiteral("张三"), QStringLiteral("2024-03-03"), 内容, QStringLiteral("here\n"));
        m_diary.setField(QStringLiteral("张三"), QStringLiteral("2024-01-01"), 内容,
            QStringLiteral("第一行！\n第二行\n第三行\n"));
        // There: another entry, an edit of an entry this side never touched,
        // and an edit of 2024-01-01's last line.
        Diary theirs = diaryOf(kBase);
        theirs[QStringLiteral("张三")][QStringLiteral("2024-01-02")][内容] = QStringLiteral("雨停了\n");
        theirs[QStringLiteral("张三")][QStringLiteral("2024-01-01")][内容]
            = QStringLiteral("第一行\n第二行\n第三行。\n");
        theirs[QStringLiteral("李四")][QStringLiteral("2024-02-03")]
            = Entry { { 标题, QString() }, { 内容, QStringLiteral("there\n") } };
        const QByteArray theirBytes = writeDiary(theirs);
        if (how == QStringLiteral("rename"))
            QVERIFY(writeFileAtomically(storePath(), theirBytes));
        else
            QVERIFY(files::writeInPlace(storePath(), theirBytes));
        QVERIFY(storeChangedOnDisk(m_diary));

        QString error;
        QVERIFY2(writeStoreFile(m_diary, &error), qPrintable(error));
        const Diary stored = readDiary(files::read(storePath())).diary;
        const auto text = [&](const char *owner, const char *key) {
            return fieldText(stored.at(QString::fromUtf8(owner)).at(QString::fromUtf8(key)), 内容);
        };
        QCOMPARE(text("张三", "2024-01-01"), QStringLiteral("第一行！\n第二行\n第三行。\n"));
        QCOMPARE(text("张三", "2024-01-02"), QStringLiteral("雨停了\n"));
        QCOMPARE(text("张三", "2024-03-03"), QStringLiteral("here\n"));
        QCOMPARE(text("李四", "2024-02-03"), QStringLiteral("there\n"));
        QCOMPARE(writeDiary(m_diary.日记_dict()), files::read(storePath()));
        QVERIFY(!storeChangedOnDisk(m_diary));

        // The next change there is merged against what was written here,
        // so nothing written here is taken back.
        Diary later = readDiary(files::read(storePath())).diary;
        later[QStringLiteral("李四")][QStringLiteral("2024-02-02")][内容] = QStringLiteral("x2\n");
        QVERIFY(writeFileAtomically(storePath(), writeDiary(later)));
        QVERIFY(writeStoreFile(m_diary));
        QCOMPARE(files::read(storePath()), writeDiary(later));
    }

    // A file rewritten with the same bytes merges to the diary as it is.
    void rewrittenWithTheSameBytesChangesNothing()
    {
        writeStore(kBase);
        loadAtStartup(m_diary, m_home->path());
        m_diary.setField(
            QStringLiteral("李四"), QStringLiteral("2024-02-02"), 内容, QStringLiteral("y\n"));
        const QByteArray ours = writeDiary(m_diary.日记_dict());
        QVERIFY(files::writeInPlace(storePath(), files::read(storePath())));
        const DiskMerge merge = mergeStoreChangedOnDisk(m_diary);
        QVERIFY(!merge.diaryChanged);
        QVERIFY(merge.bothKept.isEmpty());
        QVERIFY(writeStoreFile(m_diary));
        QCOMPARE(files::read(storePath()), ours);
    }

    void unusableOrRemovedFileThereKeepsOurDiary_data()
    {
        QTest::addColumn<QByteArray>("theirs"); // empty: removed
        QTest::newRow("unusable") << QByteArray("{\"张三\": broken");
        QTest::newRow("removed") << QByteArray();
    }
    void unusableOrRemovedFileThereKeepsOurDiary()
    {
        QFETCH(QByteArray, theirs);
        writeStore(kBase);
        loadAtStartup(m_diary, m_home->path());
        m_diary.setField(
            QStringLiteral("李四"), QStringLiteral("2024-02-02"), 内容, QStringLiteral("mine\n"));
        if (theirs.isEmpty())
            QVERIFY(QFile::remove(storePath()));
        else
            QVERIFY(writeFileAtomically(storePath(), theirs));
        const DiskMerge merge = mergeStoreChangedOnDisk(m_diary);
        QVERIFY(merge.changedOnDisk);
        QVERIFY(!merge.diaryChanged);
        QVERIFY(merge.problem.isEmpty());
        if (!theirs.isEmpty()) {
            QVERIFY(merge.unreadableKeptAt.startsWith(storePath() + QStringLiteral(".unreadable-")));
            QCOMPARE(files::read(merge.unreadableKeptAt), theirs);
        }
        QVERIFY(writeStoreFile(m_diary));
        QCOMPARE(files::read(storePath()), writeDiary(m_diary.日记_dict()));
        QCOMPARE(fieldText(m_diary.日记_dict().at(QStringLiteral("李四")).at(QStringLiteral("2024-02-02")), 内容),
            QStringLiteral("mine\n"));
    }

    // Once the file was gone or unusable there is no version to merge against:
    // a store written there later is merged as a conflict copy is, never
    // against an empty diary, which would make the lines the other computer
    // added to an entry look like a conflict.
    void noBaseOnceTheStoreWasGoneOrUnusable_data()
    {
        QTest::addColumn<QByteArray>("meanwhile"); // empty: removed
        QTest::newRow("removed") << QByteArray();
        QTest::newRow("unusable") << QByteArray("{\"张三\": broken");
    }
    void noBaseOnceTheStoreWasGoneOrUnusable()
    {
        QFETCH(QByteArray, meanwhile);
        writeStore(kBase);
        loadAtStartup(m_diary, m_home->path());
        if (meanwhile.isEmpty())
            QVERIFY(QFile::remove(storePath()));
        else
            QVERIFY(writeFileAtomically(storePath(), meanwhile));
        QVERIFY(mergeStoreChangedOnDisk(m_diary).changedOnDisk);
        // The other computer writes the store again, with a line added to an
        // entry this side never changed.
        Diary theirs = diaryOf(kBase);
        theirs[QStringLiteral("张三")][QStringLiteral("2024-01-01")][内容]
            = QStringLiteral("第一行\n第二行\n第三行\n第四行\n");
        QVERIFY(writeFileAtomically(storePath(), writeDiary(theirs)));
        const StoreSave saved = saveStore(m_diary);
        QVERIFY2(saved.stored, qPrintable(saved.error));
        QVERIFY(saved.merge.bothKept.isEmpty());
        QCOMPARE(files::read(storePath()), writeDiary(theirs));
    }

    // The close's save merges once before its snapshot (taken while the store
    // is written); a file that changes after that merge is not written over:
    // it is merged in a second round, the snapshot is taken again, and the entries that kept both versions in
    // either round are all reported.
    void saveGoesRoundWhenTheFileChangesAfterItsMerge()
    {
        writeStore(kBase);
        loadAtStartup(m_diary, m_home->path());
        m_diary.setField(
            QStringLiteral("张三"), QStringLiteral("2024-01-02"), 内容, QStringLiteral("晴\n"));
        m_diary.setField(
            QStringLiteral("李四"), QStringLiteral("2024-02-02"), 内容, QStringLiteral("mine\n"));
        // Before the save: the other computer changed 2024-01-02 as well.
        Diary first = diaryOf(kBase);
        first[QStringLiteral("张三")][QStringLiteral("2024-01-02")][内容] = QStringLiteral("阴\n");
        QVERIFY(writeFileAtomically(storePath(), writeDiary(first)));
        // Between the merge and the write: it changes 2024-02-02 too.
        Diary second = first;
        second[QStringLiteral("李四")][QStringLiteral("2024-02-02")][内容] = QStringLiteral("theirs\n");

        QList<int> snapshotRounds;
        QByteArray lastSnapshot;
        bool otherWrote = true;
        const StoreSave saved = saveStore(
            m_diary,
            [&](const DiskMerge &, int round) {
                if (round == 0)
                    otherWrote = writeFileAtomically(storePath(), writeDiary(second));
            },
            // As the close takes its snapshot: beside the store's write.
            [&](const DiskMerge &, int round) {
                snapshotRounds << round;
                lastSnapshot = writeDiary(m_diary.日记_dict());
            });
        QVERIFY(otherWrote);
        QVERIFY2(saved.stored, qPrintable(saved.error));
        QCOMPARE(snapshotRounds, (QList<int> { 0, 1 }));
        QCOMPARE(lastSnapshot, files::read(storePath()));
        QCOMPARE(saved.merge.bothKept,
            (QList<MergedEntry> { { QStringLiteral("张三"), QStringLiteral("2024-01-02") },
                { QStringLiteral("李四"), QStringLiteral("2024-02-02") } }));
        const Diary stored = readDiary(files::read(storePath())).diary;
        QCOMPARE(fieldText(stored.at(QStringLiteral("李四")).at(QStringLiteral("2024-02-02")), 内容),
            bothVersions(QStringLiteral("mine\n"), QStringLiteral("theirs\n")));
    }

    // A data folder chosen while the program runs may hold a store already
    // (another computer's): it is merged without removing anything.
    void storeFoundInANewDataFolderIsMergedNotOverwritten()
    {
        writeStore(kBase);
        loadAtStartup(m_diary, m_home->path());
        const QString other = m_home->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(writeFileAtomically(QDir(other).filePath(kStoreFileName),
            writeDiary(diaryOf(R"({"王五": {"2024-05-05": {"内容": "w\n"}}})"))));
        m_diary.setDataFolder(other);
        QVERIFY(writeStoreFile(m_diary));
        const Diary stored = readDiary(files::read(m_diary.data_path())).diary;
        QCOMPARE(stored.size(), size_t(3));
        QVERIFY(stored.find(QStringLiteral("王五")) != stored.end());
        QCOMPARE(stored.at(QStringLiteral("张三")).size(), size_t(2));
    }

    // ---- Conflict copies ----

    void conflictCopiesAreMergedAndMovedAway_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Syncthing") << QStringLiteral(
            "日记数据_dict.sync-conflict-20261215-093000-ABCDEF1.txt");
        QTest::newRow("Nextcloud") << QStringLiteral("日记数据_dict (conflicted copy 2026-12-15 093000).txt");
        QTest::newRow("Dropbox") << QStringLiteral("日记数据_dict (小明's conflicted copy 2026-12-15).txt");
    }
    void conflictCopiesAreMergedAndMovedAway()
    {
        QFETCH(QString, name);
        writeStore(kBase);
        // An older version of the other computer: it lacks 2024-01-02 and has
        // an entry of its own.
        const QByteArray copy = writeDiary(diaryOf(
            R"({"张三": {"2024-01-01": {"标题": "元旦", "内容": "第一行\n第二行\n第三行\n"}, "2024-04-04": {"内容": "copy\n"}}})"));
        QVERIFY(writeFileAtomically(QDir(dataFolder()).filePath(name), copy));
        QVERIFY(writeFileAtomically(
            QDir(dataFolder()).filePath(QStringLiteral("notes (conflicted).txt")), "other"));
        loadAtStartup(m_diary, m_home->path());
        QCOMPARE(findConflictCopies(dataFolder()), QStringList { QDir(dataFolder()).filePath(name) });

        const ConflictCopiesMerge merged = mergeConflictCopies(m_diary, dataFolder());
        QCOMPARE(merged.merged, QStringList { name });
        QVERIFY(merged.diaryChanged);
        QVERIFY(merged.bothKept.isEmpty());
        const OwnerEntries &entries = m_diary.日记_dict().at(QStringLiteral("张三"));
        QCOMPARE(entries.size(), size_t(3)); // nothing removed, one added
        QCOMPARE(fieldText(entries.at(QStringLiteral("2024-04-04")), 内容), QStringLiteral("copy\n"));
        QVERIFY(!QFileInfo::exists(QDir(dataFolder()).filePath(name)));
        QCOMPARE(files::read(QDir(merged.keptIn).filePath(name)), copy);
        QVERIFY(QFileInfo::exists(QDir(dataFolder()).filePath(QStringLiteral("notes (conflicted).txt"))));
        // Merged once.
        QVERIFY(!mergeConflictCopies(m_diary, dataFolder()).diaryChanged);
    }

    // ---- Journals of another computer ----

    // A data folder shared by a sync program holds the journal another
    // computer left beside the store: it is never offered, moved or changed
    // here, and this program's own journal lives in its default folder.
    void journalOfAnotherComputerIsNeverOffered()
    {
        const QString shared = m_home->filePath(QStringLiteral("Sync/日记"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(writePointerFile(QDir(dataFolder()).filePath(kPointerFileName), shared));
        QVERIFY(writeFileAtomically(storeFilePathIn(shared), writeDiary(diaryOf(kBase))));
        loadAtStartup(m_diary, m_home->path());
        QCOMPARE(m_diary.back_path(), shared);

        const QByteArray foreign = journalRecord('H',
                                       entryPayload(Entry { { QStringLiteral("format"), QStringLiteral("1") },
                                           { QStringLiteral("store"), m_diary.data_path() },
                                           { QStringLiteral("storeState"), QStringLiteral("absent") },
                                           { QStringLiteral("computer"), QStringLiteral("0badc0de:1000") } }))
            + journalRecord(
                'E', writeDiary(diaryOf(R"({"张三": {"2024-09-09": {"标题": "", "内容": "elsewhere\n"}}})")));
        const QString foreignPath = journalPath(shared);
        QVERIFY(writeFileAtomically(foreignPath, foreign));
        QCOMPARE(
            Journal(m_diary, shared, m_diary.data_path()).inspect().state, JournalSummary::State::OtherComputer);

        session().startRecovery(); // a question would fail the test (none is scripted)
        QVERIFY(m_dialogs.questions().isEmpty());
        QVERIFY(m_diary.日记_dict().at(QStringLiteral("张三")).find(QStringLiteral("2024-09-09"))
            == m_diary.日记_dict().at(QStringLiteral("张三")).end());
        m_diary.setField(
            QStringLiteral("李四"), QStringLiteral("2024-02-02"), 内容, QStringLiteral("here\n"));
        QVERIFY(session().journal());
        QCOMPARE(session().journal()->path(), journalPath(dataFolder()));
        QCOMPARE(files::read(foreignPath), foreign);
    }

    // ---- A run that crashed while another computer wrote the store ----

    // This computer changes a line of one entry, removes another and cuts a
    // third, then crashes; another computer only adds an entry for another
    // owner meanwhile. Brought back, this computer's changes are its own (no
    // conflict, nothing removed comes back) and the other's entry is there.
    // The changes are journalled one by one, rewritten at every change (as
    // a journal that grew large is), or as one whole diary (a restore).
    void crashedRunOverAStoreWrittenElsewhere_data()
    {
        QTest::addColumn<bool>("compacted");
        QTest::addColumn<bool>("wholeDiary");
        QTest::newRow("one by one") << false << false;
        QTest::newRow("rewritten at every change") << true << false;
        QTest::newRow("as a whole diary") << false << true;
    }
    void crashedRunOverAStoreWrittenElsewhere()
    {
        QFETCH(bool, compacted);
        QFETCH(bool, wholeDiary);
        const QString 张三 = QStringLiteral("张三");
        const QString a = QStringLiteral("2024-01-01");
        const QString b = QStringLiteral("2024-01-02");
        const QString c = QStringLiteral("2024-01-03");
        const QString shared = m_home->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(writeFileAtomically(storeFilePathIn(shared),
            writeDiary(
                diaryOf(R"({"张三": {"2024-01-01": {"标题": "元旦", "内容": "第一行\n第二行\n第三行\n"},)"
                        R"( "2024-01-02": {"标题": "", "内容": "雨\n"},)"
                        R"( "2024-01-03": {"标题": "长", "内容": "一\n二\n三\n四\n"}}})"))));
        QStringList homes;
        for (const char *name : { "a", "b" }) {
            const QString home = m_home->filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(创建默认文件夹(home)));
            QVERIFY(writePointerFile(QDir(创建默认文件夹(home)).filePath(kPointerFileName), shared));
            homes << home;
        }

        // Run 1 on the first computer ends without its close: its journal stays.
        loadAtStartup(m_diary, homes[0]);
        session().startRecovery();
        if (compacted)
            session().journal()->setCompactionFloor(1);
        if (wholeDiary) {
            Diary changed = m_diary.日记_dict();
            changed[张三][a][内容] = QStringLiteral("第一行\n第二行改了\n第三行\n");
            changed[张三].erase(b);
            changed[张三][c][内容] = QStringLiteral("一\n");
            m_diary.replaceDiary(std::move(changed));
        } else {
            m_diary.setField(张三, a, 内容, QStringLiteral("第一行\n第二行改了\n第三行\n"));
            QVERIFY(m_diary.removeEntry(张三, b));
            m_diary.setField(张三, c, 内容, QStringLiteral("一\n"));
        }
        endSession();
        QVERIFY(QFileInfo::exists(journalPath(dataFolder(homes[0]))));
        m_diary.reset();

        // The other computer adds an entry for another owner and closes.
        loadAtStartup(m_diary, homes[1]);
        m_diary.ensureEntry(QStringLiteral("王五"), QStringLiteral("2024-03-03"));
        m_diary.setField(
            QStringLiteral("王五"), QStringLiteral("2024-03-03"), 内容, QStringLiteral("别处\n"));
        QVERIFY(writeStoreFile(m_diary));
        m_diary.reset();

        // The next start of the first computer, answered yes.
        loadAtStartup(m_diary, homes[0]);
        QCOMPARE(Journal(m_diary, dataFolder(homes[0]), m_diary.data_path()).inspect().state,
            JournalSummary::State::StoreWrittenSince);
        m_dialogs.answers = { true };
        session().startRecovery();
        QCOMPARE(m_dialogs.questions().size(), 1);
        QVERIFY(m_dialogs.questions()[0].text.contains(QStringLiteral("是否恢复上次运行中的修改？")));
        const OwnerEntries &mine = m_diary.日记_dict().at(张三);
        QCOMPARE(fieldText(mine.at(a), 内容), QStringLiteral("第一行\n第二行改了\n第三行\n"));
        QVERIFY(mine.find(b) == mine.end());
        QCOMPARE(fieldText(mine.at(c), 内容), QStringLiteral("一\n"));
        QCOMPARE(fieldText(mine.at(c), 标题), QStringLiteral("长"));
        QCOMPARE(fieldText(m_diary.日记_dict().at(QStringLiteral("王五")).at(QStringLiteral("2024-03-03")), 内容),
            QStringLiteral("别处\n"));
        for (const auto &[owner, entries] : m_diary.日记_dict()) {
            for (const auto &[key, entry] : entries)
                QVERIFY2(!fieldText(entry, 内容).contains(kMark), qPrintable(owner + u' ' + key));
        }
    }

    // ---- Two programs on one data folder ----

    // Two home folders whose pointer files name one data folder (two accounts
    // of one computer, or two computers through a sync program): each program
    // adds an entry and edits another line of one shared entry, and they
    // close in either order. The store holds both sides' writing, and each
    // close's snapshot is of the diary it wrote.
    void twoProgramsOnOneDataFolderMergeAtTheirCloses_data()
    {
        QTest::addColumn<bool>("firstClosesFirst");
        QTest::newRow("the first to start closes first") << true;
        QTest::newRow("the second to start closes first") << false;
    }
    void twoProgramsOnOneDataFolderMergeAtTheirCloses()
    {
        QFETCH(bool, firstClosesFirst);
        const QString shared = m_home->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(writeFileAtomically(storeFilePathIn(shared), writeDiary(diaryOf(kBase))));
        QStringList homes;
        for (const char *name : { "a", "b" }) {
            const QString home = m_home->filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(创建默认文件夹(home)));
            QVERIFY(writePointerFile(QDir(创建默认文件夹(home)).filePath(kPointerFileName), shared));
            homes << home;
        }
        QProcess a;
        QProcess b;
        const auto start = [&](QProcess &p, const QString &home, const char *key, const char *line) {
            p.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--close-child"), home, QString::fromLatin1(key),
                    QString::fromLatin1(line) });
            return p.waitForStarted() && waitForLine(p, "ready");
        };
        QVERIFY(start(a, homes[0], "2024-06-01", "0"));
        QVERIFY(start(b, homes[1], "2024-06-02", "2"));
        for (QProcess *p : firstClosesFirst ? QList<QProcess *> { &a, &b } : QList<QProcess *> { &b, &a }) {
            p->write("c");
            QVERIFY(waitForLine(*p, "closed"));
            QVERIFY(p->waitForFinished());
            QCOMPARE(p->exitCode(), 0);
        }
        const QByteArray storeBytes = files::read(storeFilePathIn(shared));
        const Diary stored = readDiary(storeBytes).diary;
        const OwnerEntries &entries = stored.at(QStringLiteral("张三"));
        QCOMPARE(fieldText(entries.at(QStringLiteral("2024-06-01")), 内容), QStringLiteral("from a\n"));
        QCOMPARE(fieldText(entries.at(QStringLiteral("2024-06-02")), 内容), QStringLiteral("from b\n"));
        QCOMPARE(fieldText(entries.at(QStringLiteral("2024-01-01")), 内容),
            QStringLiteral("第一行a\n第二行\n第三行b\n"));
        // The last close's snapshot is the merged diary it wrote.
        loadAtStartup(m_diary, firstClosesFirst ? homes[1] : homes[0]);
        const backup::HistoryListing listing = backup::listSnapshots(m_diary);
        QCOMPARE(listing.keys.size(), 1);
        QCOMPARE(backup::数据还原(m_diary, listing.keys.first()), backup::RestoreOutcome::Restored);
        QCOMPARE(writeDiary(m_diary.日记_dict()), storeBytes);
    }

    // ---- The person comes back to the window ----

    // The store changed elsewhere while the person writes today's entry: at
    // the window's activation the other side's entries are there at once,
    // and the text being typed, with its caret, stays.
    void comingBackMergesWhileTyping()
    {
        writeStore(
            R"({"张三": {"2024-11-18": {"标题": "今天", "内容": "早上\n"}, "2024-01-02": {"标题": "", "内容": "雨\n"}}})");
        QDir::setCurrent(m_home->path());
        QVERIFY(startProgram(m_dialogs));
        主界面 *v = m_program->mainView();
        QVERIFY(v);
        QVERIFY(input::focus(v->日记内容));
        input::key(Qt::Key_End, Qt::ControlModifier);
        input::keys(QStringLiteral("abc"));
        const QString typed = v->日记内容->toPlainText();
        const int caret = v->日记内容->textCursor().position();

        Diary theirs = diaryOf(
            R"({"张三": {"2024-11-18": {"标题": "今天", "内容": "早上\n"}, "2024-01-02": {"标题": "", "内容": "雨停了\n"}},)"
            R"( "李四": {"2024-11-17": {"标题": "", "内容": "昨天\n"}}})");
        QVERIFY(writeFileAtomically(storePath(), writeDiary(theirs)));
        emit qApp->applicationStateChanged(Qt::ApplicationActive);

        QTRY_VERIFY(m_diary.日记_dict().find(QStringLiteral("李四")) != m_diary.日记_dict().end());
        QCOMPARE(fieldText(m_diary.日记_dict().at(QStringLiteral("张三")).at(QStringLiteral("2024-01-02")), 内容),
            QStringLiteral("雨停了\n"));
        QCOMPARE(v->日记内容->toPlainText(), typed);
        QCOMPARE(v->日记内容->textCursor().position(), caret);
        QVERIFY(input::hasFocus(v->日记内容));
        input::keys(QStringLiteral("d"));
        QCOMPARE(fieldText(m_diary.日记_dict().at(QStringLiteral("张三")).at(kTodayKey), 内容), v->contentText());
        QVERIFY(v->contentText().contains(QStringLiteral("abcd")));
        QVERIFY(m_dialogs.informations().isEmpty());

        // The close writes the merged diary over the file it now knows.
        QVERIFY(m_program->关闭_mainwindow());
        const Diary stored = readDiary(files::read(storePath())).diary;
        QVERIFY(stored.find(QStringLiteral("李四")) != stored.end());
        QVERIFY(fieldText(stored.at(QStringLiteral("张三")).at(kTodayKey), 内容)
                    .contains(QStringLiteral("abcd")));
    }

    // The store changes elsewhere while the export's save dialog or the print
    // preview waits: coming back to the program then merges nothing under
    // the dialog (the window it belongs to is modal, its command is
    // running); the merge comes once it closed.
    void noMergeWhileASaveOrPrintDialogWaits_data()
    {
        QTest::addColumn<bool>("printing");
        QTest::newRow("export's save dialog") << false;
        QTest::newRow("print preview") << true;
    }
    void noMergeWhileASaveOrPrintDialogWaits()
    {
        QFETCH(bool, printing);
        writeStore(R"({"张三": {"2024-01-02": {"标题": "", "内容": "雨\n"}}})");
        QDir::setCurrent(m_home->path());
        view::setDialogs(&m_realDialogs);
        QVERIFY(startProgram(m_realDialogs));
        主界面 *v = m_program->mainView();
        QVERIFY(v);
        QAction *command = v->mainmenubar->findChild<QAction *>(
            printing ? QStringLiteral("打印") : QStringLiteral("导出"));
        QVERIFY(command);
        command->trigger();
        const auto windows = v->master->findChildren<view::ExportWindow *>();
        QCOMPARE(windows.size(), 1);

        const auto newEntryIn = [this] {
            const auto owner = m_diary.日记_dict().find(QStringLiteral("张三"));
            return owner != m_diary.日记_dict().end() && owner->second.contains(QStringLiteral("2024-01-03"));
        };
        bool dialogWaited = false;
        bool mergedUnderIt = false;
        // Runs in the dialog's own event loop, once it shows.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            const bool expected = printing ? qobject_cast<QPrintPreviewDialog *>(dialog) != nullptr
                                           : qobject_cast<QFileDialog *>(dialog) != nullptr;
            if (!expected)
                return;
            poll.stop();
            dialogWaited = true;
            QVERIFY(writeFileAtomically(storePath(),
                writeDiary(diaryOf(R"({"张三": {"2024-01-02": {"标题": "", "内容": "雨\n"},)"
                                   R"( "2024-01-03": {"标题": "", "内容": "晴\n"}}})"))));
            emit qApp->applicationStateChanged(Qt::ApplicationActive);
            QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
            mergedUnderIt = newEntryIn();
            static_cast<QDialog *>(dialog)->reject();
        });
        poll.start(10);
        windows.first()->确定->click();
        QVERIFY(dialogWaited);
        QVERIFY(!mergedUnderIt);
        QTRY_VERIFY(newEntryIn());
        QCOMPARE(m_realDialogs.of(printing ? ScriptedDialogs::Kind::Print : ScriptedDialogs::Kind::SaveFile)
                     .size(),
            1);
        view::setDialogs(&m_dialogs);
    }

    // Another computer removed today's entry, unchanged here, while the person
    // has it open in the content area: at the window's activation the entry
    // stays in the diary as shown, and what is typed afterwards reaches the
    // diary, the journal and, at the close, the store.
    void comingBackAfterTheShownEntryWasRemovedElsewhere()
    {
        writeStore(
            R"({"张三": {"2024-11-18": {"标题": "今天", "内容": "早上\n"}, "2024-01-02": {"标题": "", "内容": "雨\n"}}})");
        QDir::setCurrent(m_home->path());
        QVERIFY(startProgram(m_dialogs));
        主界面 *v = m_program->mainView();
        QVERIFY(v);
        QVERIFY(input::focus(v->日记内容));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("早上\n"));

        QVERIFY(writeFileAtomically(storePath(),
            writeDiary(diaryOf(R"({"张三": {"2024-01-02": {"标题": "", "内容": "雨停了\n"}}})"))));
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(fieldText(m_diary.日记_dict().at(QStringLiteral("张三")).at(QStringLiteral("2024-01-02")), 内容),
            QStringLiteral("雨停了\n"));

        // What the screen shows is what the diary holds.
        const OwnerEntries &entries = m_diary.日记_dict().at(QStringLiteral("张三"));
        QVERIFY(entries.contains(kTodayKey));
        QCOMPARE(fieldText(entries.at(kTodayKey), 标题), v->日记标题V());
        QCOMPARE(fieldText(entries.at(kTodayKey), 内容), QStringLiteral("早上\n"));
        QCOMPARE(v->日记标题V(), QStringLiteral("今天"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("早上\n"));
        QCOMPARE(v->总日记数->text(), QStringLiteral("2"));

        QVERIFY(input::hasFocus(v->日记内容));
        input::key(Qt::Key_End, Qt::ControlModifier);
        input::keys(QStringLiteral("abc"));
        QCOMPARE(fieldText(m_diary.日记_dict().at(QStringLiteral("张三")).at(kTodayKey), 内容),
            QStringLiteral("早上\nabc\n"));
        QVERIFY(files::read(journalPath(m_diary.back_path_default())).contains("abc"));
        QVERIFY(m_dialogs.informations().isEmpty());

        QVERIFY(m_program->关闭_mainwindow());
        const Diary stored = readDiary(files::read(storePath())).diary;
        QCOMPARE(fieldText(stored.at(QStringLiteral("张三")).at(kTodayKey), 标题), QStringLiteral("今天"));
        QCOMPARE(
            fieldText(stored.at(QStringLiteral("张三")).at(kTodayKey), 内容), QStringLiteral("早上\nabc\n"));
        QCOMPARE(fieldText(stored.at(QStringLiteral("张三")).at(QStringLiteral("2024-01-02")), 内容),
            QStringLiteral("雨停了\n"));
    }
};

namespace {

// Child: one program's run on `home` without windows: the start-up load and
// the journal, an entry of its own (`key`) and a change of one line (`line`)
// of 张三's 2024-01-01, then, when told, the close box's save.
int runCloseChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[2]);
    const QString key = QString::fromLatin1(argv[3]);
    const int line = QByteArray(argv[4]).toInt();
    const QString who = key.endsWith(u'1') ? QStringLiteral("a") : QStringLiteral("b");
    FixedClock clock { Moment { kToday, 10, line, 0, 0 } };
    const ClockScope usingClock(clock);
    DiaryHandle diary;
    loadAtStartup(diary, home);
    auto session = std::make_unique<view::Session>(diary, view::dialogs());
    session->startRecovery();
    diary.ensureEntry(QStringLiteral("张三"), key);
    diary.setField(QStringLiteral("张三"), key, 内容, QStringLiteral("from %1\n").arg(who));
    QStringList lines
        = fieldText(diary.日记_dict().at(QStringLiteral("张三")).at(QStringLiteral("2024-01-01")), 内容).split(u'\n');
    lines[line] += who;
    diary.setField(QStringLiteral("张三"), QStringLiteral("2024-01-01"), 内容, lines.join(u'\n'));
    std::puts("ready");
    std::fflush(stdout);
    char go = 0;
    if (std::fread(&go, 1, 1, stdin) != 1)
        return 2;
    const view::SaveOutcome saved = session->saveDiary();
    std::puts(saved.stored ? "closed" : "failed");
    std::fflush(stdout);
    session.reset();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 5 && qstrcmp(argv[1], "--close-child") == 0)
        return runCloseChild(argc, argv);
    QApplication app(argc, argv);
    SyncMergeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sync_merge.moc"
