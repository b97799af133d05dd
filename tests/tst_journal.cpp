#include "entries.h"

#include "child_process.h"
#include "files.h"
#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary_handle.h"
#include "store/journal.h"
#include "store/journal_record.h"
#include "store/json_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

using namespace store;

namespace {

// A store as loaded at start: two owners with a few entries.
Diary baseDiary()
{
    Diary d;
    d[u"张三"_qs][u"2024-11-17"_qs] = entry(u"周日"_qs, u"下雨。\n"_qs);
    d[u"张三"_qs][u"2024-11-18"_qs] = entry(u"周一"_qs, u"上班\n"_qs);
    d[u"李四"_qs][u"2023-01-01"_qs] = entry(QString(), u"新年\n"_qs);
    return d;
}

// A diary of `days` entries for one owner, as after years of writing.
Diary yearsDiary(int days)
{
    Diary d;
    OwnerEntries &entries = d[u"张三"_qs];
    const QDate first(2005, 1, 1);
    for (int i = 0; i < days; ++i)
        entries[first.addDays(i).toString(Qt::ISODate)]
            = entry(u"第%1天"_qs.arg(i), QString(u"今天天气很好，写了一些字。"_qs).repeated(40) + u'\n');
    return d;
}

QByteArray form(const Diary &d)
{
    return writeDiary(d);
}

// Start of each line of a journal file.
QList<qsizetype> lineStarts(const QByteArray &bytes)
{
    QList<qsizetype> starts { 0 };
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\n')
            starts.append(i + 1);
    return starts;
}

// One step of a typing session: exactly one edit call, so that each step
// leaves at most one record.
void editStep(DiaryHandle &diary, int i)
{
    const QString owner = u"主人%1"_qs.arg(i / 25);
    const QString key = QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate);
    const QString previousKey = QDate(2024, 1, 1).addDays(i - 1).toString(Qt::ISODate);
    if (i == 130) {
        Diary other;
        other[u"王五"_qs][u"2020-02-02"_qs] = entry(u"导入"_qs, u"别人的日记\n"_qs);
        diary.mergeDiary(other);
        return;
    }
    if (i == 170) {
        Diary restored = diary.日记_dict();
        restored.erase(u"张三"_qs);
        diary.replaceDiary(restored);
        return;
    }
    switch (i % 25 == 0 ? -1 : i % 5) {
    case -1:
        diary.ensureOwner(owner);
        break;
    case 1:
        diary.ensureEntry(owner, key);
        break;
    case 2:
        diary.setField(owner, previousKey, 标题, u"标题 %1 \"引号\""_qs.arg(i));
        break;
    case 3:
        diary.setField(owner, QDate(2024, 1, 1).addDays(i - 2).toString(Qt::ISODate), 内容,
            u"第%1步：今天\t写字\\换行\n😀\n"_qs.arg(i));
        break;
    case 4:
        diary.removeEntry(u"张三"_qs, u"2024-11-17"_qs);
        break;
    default:
        diary.setField(u"李四"_qs, u"2023-01-01"_qs, 内容, u"改了 %1 次\n"_qs.arg(i));
        break;
    }
}
constexpr int kSteps = 250;

int runEditChild(const QString &folder, const QString &storePath)
{
    DiaryHandle diary;
    diary.replaceWholeDiary(baseDiary());
    Journal journal(diary, folder, storePath);
    diary.setEditListener(&journal);
    for (int i = 0; i < kSteps; ++i) {
        editStep(diary, i);
        std::printf("%d\n", i + 1);
        std::fflush(stdout);
    }
    std::printf("done\n");
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) { }
    return 0;
}

} // namespace

class TestJournal : public QObject {
    Q_OBJECT

private:
    store::DiaryHandle m_diary;
    FixedClock m_clock { Moment { QDate(2024, 11, 18), 20, 30, 5, 0 } };
    const ClockScope m_usingClock { m_clock }; // for the whole run
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_folder;
    QString m_store;

    // A session on `base`: the journal listens while `edits` runs; the
    // resulting diary is returned.
    template <class Edits> Diary session(const Diary &base, Edits edits)
    {
        m_diary.replaceWholeDiary(base);
        Journal journal(m_diary, m_folder, m_store);
        m_diary.setEditListener(&journal);
        edits();
        m_diary.setEditListener(nullptr);
        return m_diary.日记_dict();
    }

    JournalSummary replayOnto(Diary &diary)
    {
        Journal journal(m_diary, m_folder, m_store);
        return journal.replay(diary);
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_folder = m_home->filePath(u"数据"_qs);
        QVERIFY(QDir().mkpath(m_folder));
        m_store = QDir(m_folder).filePath(kStoreFileName);
        m_diary.reset();
    }

    void cleanup()
    {
        m_diary.reset();
    }

    void replayBringsBackEveryKindOfChangeInOrder_data()
    {
        QTest::addColumn<bool>("fromEmptyStore");
        QTest::addColumn<int>("records");
        QTest::newRow("loaded store") << false << 12;
        QTest::newRow("no store yet") << true << 14; // 张三 and 2024-11-17 are new too
    }
    void replayBringsBackEveryKindOfChangeInOrder()
    {
        QFETCH(bool, fromEmptyStore);
        QFETCH(int, records);
        const Diary base = fromEmptyStore ? Diary() : baseDiary();
        const Diary after = session(base, [&] {
            m_diary.ensureOwner(u"王五"_qs);
            m_diary.ensureEntry(u"张三"_qs, u"2024-11-19"_qs);
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 内容,
                u"引号\" 反斜杠\\ \b\f\n\r\t \x01\x7f 😀 "_qs + QChar(0xd800) + u"汉字 /\n"_qs);
            m_diary.setField(
                u"张三"_qs, u"2024-11-19"_qs, u"心情"_qs, u"好"_qs); // a third field, at the end
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 标题, u"标题"_qs);
            m_diary.ensureEntry(u"张三"_qs, u"2024-11-17"_qs);
            m_diary.removeEntry(u"张三"_qs, u"2024-11-17"_qs);
            m_diary.ensureEntry(u"张三"_qs, u"2024-11-17"_qs); // back, now at the end
            m_diary.ensureEntry(u"王五"_qs, u"2024-11-18"_qs);
            m_diary.ensureOwner(QString());
            Diary other;
            other[u"赵六"_qs][u"1999-12-31"_qs] = entry(u"旧"_qs, u"世纪末\n"_qs);
            m_diary.mergeDiary(other);
            m_diary.setField(u"赵六"_qs, u"1999-12-31"_qs, 内容, u"改过\n"_qs);
            m_diary.ensureOwner(u"钱七"_qs);
        });

        Diary replayed = base;
        const JournalSummary summary = replayOnto(replayed);
        QCOMPARE(summary.state, JournalSummary::State::Pending);
        QCOMPARE(summary.records, records);
        QVERIFY(!summary.tailDamaged);
        QCOMPARE(summary.storePath, m_store);
        QCOMPARE(form(replayed), form(after));
        QCOMPARE(replayed.begin()->first, after.begin()->first);
        const Entry &typed = replayed[u"张三"_qs][u"2024-11-19"_qs];
        QStringList fields;
        for (const auto &[field, text] : typed)
            fields.append(field);
        QCOMPARE(fields, (QStringList { 标题, 内容, u"心情"_qs }));
    }

    void wholeDiaryRecordReplacesWhatCameBefore()
    {
        const Diary after = session(baseDiary(), [&] {
            m_diary.ensureEntry(u"张三"_qs, u"2024-11-20"_qs);
            m_diary.clearDiary();
            m_diary.ensureOwner(u"新人"_qs);
        });
        Diary replayed = baseDiary();
        QCOMPARE(replayOnto(replayed).records, 3);
        QCOMPARE(form(replayed), form(after));
        QCOMPARE(replayed.size(), size_t(1));
    }

    void journalIsFileOfItsOwnAndStartsAtFirstChange()
    {
        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        m_diary.setEditListener(&journal);
        QCOMPARE(journal.path(), QDir(m_folder).filePath(u"日记数据_dict.journal"_qs));
        QVERIFY(!journal.exists());
        QCOMPARE(journal.inspect().state, JournalSummary::State::None);
        m_diary.ensureEntry(u"张三"_qs, u"2024-11-18"_qs); // already there: no change
        QVERIFY(!journal.exists());
        m_diary.setField(u"张三"_qs, u"2024-11-18"_qs, 内容, u"上班\n"_qs); // same text: no change
        QVERIFY(!journal.exists());
        m_diary.setField(u"张三"_qs, u"2024-11-18"_qs, 内容, u"加班\n"_qs);
        QVERIFY(journal.exists());
        QVERIFY(!QFileInfo::exists(m_store));
        const QByteArray bytes = files::read(journal.path());
        QVERIFY(bytes.startsWith("H "));
        QCOMPARE(lineStarts(bytes).size(), 2);
        // Pure ASCII, readable as text.
        for (const char c : bytes)
            QVERIFY(uchar(c) < 0x80);
    }

    // A record costs what the changed entry costs, whatever the diary's size.
    void recordSizeFollowsTheEntryNotTheDiary()
    {
        qint64 grown[2] = {};
        const int days[2] = { 365, 20 * 365 };
        for (int n = 0; n < 2; ++n) {
            QTemporaryDir dir;
            m_diary.replaceWholeDiary(yearsDiary(days[n]));
            Journal journal(m_diary, dir.path(), QDir(dir.path()).filePath(kStoreFileName));
            m_diary.setEditListener(&journal);
            m_diary.setField(u"张三"_qs, u"2005-01-01"_qs, 标题, u"第一天"_qs); // creates the file
            const qint64 before = QFileInfo(journal.path()).size();
            m_diary.setField(u"张三"_qs, u"2005-01-01"_qs, 内容, u"改写\n"_qs);
            grown[n] = QFileInfo(journal.path()).size() - before;
            m_diary.setEditListener(nullptr);
        }
        QVERIFY(grown[0] > 0);
        QCOMPARE(grown[1], grown[0]);
    }

    // The crash cut the last record at any byte: everything before it comes back.
    void cutLastRecordAtEveryByte()
    {
        Diary beforeLast;
        session(baseDiary(), [&] {
            m_diary.ensureEntry(u"张三"_qs, u"2024-11-19"_qs);
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 内容, u"写了一半"_qs);
            beforeLast = m_diary.日记_dict();
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 内容, u"写了一半，又写了一句。\n"_qs);
        });
        const QString path = journalPath(m_folder);
        const QByteArray whole = files::read(path);
        const qsizetype lastStart = lineStarts(whole).last();
        for (qsizetype cut = lastStart; cut < whole.size(); ++cut) {
            QVERIFY(files::write(path, whole.left(cut)));
            for (const QString &kept : QDir(m_folder).entryList({ u"*.damaged-*"_qs }))
                QVERIFY(QFile::remove(QDir(m_folder).filePath(kept)));
            Diary replayed = baseDiary();
            const JournalSummary summary = replayOnto(replayed);
            QCOMPARE(summary.state, JournalSummary::State::Pending);
            QCOMPARE(summary.records, 2);
            QCOMPARE(summary.tailDamaged, cut > lastStart);
            QCOMPARE(form(replayed), form(beforeLast));
            if (cut > lastStart) {
                // The original is kept, the journal goes on from its good part.
                QCOMPARE(files::read(summary.damagedKeptAt), whole.left(cut));
                QCOMPARE(files::read(path), whole.left(lastStart));
            }
        }
    }

    void cutInsideTheHeaderIsUnreadable()
    {
        session(Diary(), [&] { m_diary.ensureOwner(u"张三"_qs); });
        const QString path = journalPath(m_folder);
        const QByteArray whole = files::read(path);
        const qsizetype headerEnd = lineStarts(whole)[1];
        for (qsizetype cut = 1; cut < headerEnd; ++cut) {
            QVERIFY(files::write(path, whole.left(cut)));
            Diary replayed;
            QCOMPARE(replayOnto(replayed).state, JournalSummary::State::Unreadable);
            QVERIFY(replayed.empty());
        }
        QVERIFY(files::write(path, whole.left(headerEnd)));
        QCOMPARE(Journal(m_diary, m_folder, m_store).inspect().state, JournalSummary::State::Empty);
        QVERIFY(files::write(path, QByteArray()));
        QCOMPARE(Journal(m_diary, m_folder, m_store).inspect().state, JournalSummary::State::Empty);
    }

    void damageInTheMiddleStopsThere_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("offset"); // from the line's start; negative: from its end
        QTest::addColumn<char>("replacement");
        QTest::newRow("payload byte") << 3 << 20 << 'x';
        QTest::newRow("crc digit") << 3 << -3 << 'y'; // offset resolved below
        QTest::newRow("length digit") << 3 << 2 << '9';
        QTest::newRow("kind letter") << 3 << 0 << 'Q';
        QTest::newRow("line feed") << 3 << -1 << ' ';
        QTest::newRow("zeros of a power cut") << 3 << 0 << '\0';
    }
    void damageInTheMiddleStopsThere()
    {
        QFETCH(int, line);
        QFETCH(int, offset);
        QFETCH(char, replacement);
        Diary beforeDamage;
        const Diary after = session(baseDiary(), [&] {
            m_diary.ensureEntry(u"张三"_qs, u"2024-11-19"_qs); // line 1
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 标题, u"一"_qs); // line 2
            beforeDamage = m_diary.日记_dict();
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 标题, u"二"_qs); // line 3, damaged
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 标题, u"三"_qs);
            m_diary.removeEntry(u"李四"_qs, u"2023-01-01"_qs);
        });
        const QString path = journalPath(m_folder);
        QByteArray bytes = files::read(path);
        const QList<qsizetype> starts = lineStarts(bytes);
        const qsizetype lineEnd = starts[line + 1] - 1; // its line feed
        qsizetype at = offset >= 0 ? starts[line] + offset : lineEnd + 1 + offset;
        if (QByteArray(QTest::currentDataTag()) == "crc digit")
            at = bytes.indexOf(' ', bytes.indexOf(' ', starts[line] + 2) + 1) - 3;
        if (QByteArray(QTest::currentDataTag()) == "zeros of a power cut") {
            bytes.replace(
                starts[line], lineEnd + 1 - starts[line], QByteArray(lineEnd + 1 - starts[line], '\0'));
        } else {
            QVERIFY(bytes[at] != replacement);
            bytes[at] = replacement;
        }
        QVERIFY(files::write(path, bytes));

        Diary replayed = baseDiary();
        const JournalSummary summary = replayOnto(replayed);
        QCOMPARE(summary.state, JournalSummary::State::Pending);
        QCOMPARE(summary.records, 2);
        QVERIFY(summary.tailDamaged);
        QCOMPARE(form(replayed), form(beforeDamage));
        QVERIFY(form(replayed) != form(after));
        QCOMPARE(files::read(summary.damagedKeptAt), bytes);
    }

    // After a replay the journal goes on, so a second crash before the close
    // still brings back both runs' changes.
    void replayedJournalGoesOn_data()
    {
        QTest::addColumn<bool>("damagedTail");
        QTest::newRow("whole") << false;
        QTest::newRow("damaged tail") << true;
    }
    void replayedJournalGoesOn()
    {
        QFETCH(bool, damagedTail);
        const Diary firstRun = session(baseDiary(), [&] {
            m_diary.ensureEntry(u"张三"_qs, u"2024-11-19"_qs);
            m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 内容, u"第一次运行\n"_qs);
        });
        if (damagedTail) {
            QFile f(journalPath(m_folder));
            QVERIFY(f.open(QIODevice::Append));
            f.write("E 99 0000");
        }

        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        Diary firstReplay = m_diary.日记_dict();
        QCOMPARE(journal.replay(firstReplay).tailDamaged, damagedTail);
        m_diary.replaceWholeDiary(std::move(firstReplay));
        QCOMPARE(form(m_diary.日记_dict()), form(firstRun));
        m_diary.setEditListener(&journal);
        m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 内容, u"第二次运行\n"_qs);
        m_diary.ensureOwner(u"王五"_qs);
        m_diary.setEditListener(nullptr);
        const Diary secondRun = m_diary.日记_dict();

        Diary replayed = baseDiary();
        const JournalSummary summary = replayOnto(replayed);
        QCOMPARE(summary.records, 4);
        QVERIFY(!summary.tailDamaged);
        QCOMPARE(form(replayed), form(secondRun));
        QCOMPARE(QDir(m_folder).entryList({ u"*.damaged-*"_qs }).size(), damagedTail ? 1 : 0);
    }

    // A journal nobody replayed (or declined) is never continued: this run's
    // changes would otherwise be replayed on top of another run's.
    void journalNotTakenOverIsKeptApart()
    {
        session(baseDiary(), [&] { m_diary.ensureOwner(u"上次"_qs); });
        const QByteArray earlier = files::read(journalPath(m_folder));
        session(baseDiary(), [&] { m_diary.ensureOwner(u"这次"_qs); });

        const QStringList kept
            = QDir(m_folder).entryList({ u"日记数据_dict.journal.kept-20241118-203005"_qs });
        QCOMPARE(kept.size(), 1);
        QCOMPARE(files::read(QDir(m_folder).filePath(kept.first())), earlier);
        Diary replayed = baseDiary();
        QCOMPARE(replayOnto(replayed).records, 1);
        QVERIFY(replayed.find(u"这次"_qs) != replayed.end());
        QVERIFY(replayed.find(u"上次"_qs) == replayed.end());
    }

    void moveAsideKeepsTheBytes()
    {
        session(baseDiary(), [&] { m_diary.ensureOwner(u"王五"_qs); });
        const QByteArray bytes = files::read(journalPath(m_folder));
        Journal journal(m_diary, m_folder, m_store);
        QString keptAt;
        QVERIFY(journal.moveAside(&keptAt));
        QCOMPARE(keptAt, journalPath(m_folder) + u".declined-20241118-203005"_qs);
        QCOMPARE(files::read(keptAt), bytes);
        QVERIFY(!journal.exists());
        QCOMPARE(journal.inspect().state, JournalSummary::State::None);

        // Another one at the same second does not replace the first.
        session(baseDiary(), [&] { m_diary.ensureOwner(u"赵六"_qs); });
        QString secondKeptAt;
        QVERIFY(Journal(m_diary, m_folder, m_store).moveAside(&secondKeptAt));
        QCOMPARE(secondKeptAt, keptAt + u"-2"_qs);
        QCOMPARE(files::read(keptAt), bytes);
        QVERIFY(Journal(m_diary, m_folder, m_store).moveAside(&keptAt)); // nothing left to move
        QVERIFY(keptAt.isEmpty());
    }

    void removeEndsTheJournalAndTheNextChangeStartsAnew()
    {
        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        m_diary.setEditListener(&journal);
        m_diary.ensureOwner(u"王五"_qs);
        QVERIFY(journal.exists());
        QVERIFY(journal.remove());
        QVERIFY(!journal.exists());
        QVERIFY(journal.remove()); // nothing to remove is fine

        // The program goes on (a close whose window stayed open): a new journal.
        m_diary.ensureOwner(u"赵六"_qs);
        Diary replayed = m_diary.日记_dict();
        replayed.erase(u"赵六"_qs);
        QCOMPARE(journal.inspect().records, 1);
        replayOnto(replayed);
        QCOMPARE(form(replayed), form(m_diary.日记_dict()));
        QVERIFY(QDir(m_folder).entryList({ u"*.kept-*"_qs }).isEmpty());
    }

    void journalOfAnotherStoreIsNotApplied()
    {
        const QString otherStore = m_home->filePath(u"别处/日记数据_dict.txt"_qs);
        m_diary.replaceWholeDiary(baseDiary());
        {
            Journal journal(m_diary, m_folder, otherStore);
            m_diary.setEditListener(&journal);
            m_diary.ensureOwner(u"王五"_qs);
            m_diary.setEditListener(nullptr);
        }
        Journal journal(m_diary, m_folder, m_store);
        const JournalSummary summary = journal.inspect();
        QCOMPARE(summary.state, JournalSummary::State::OtherStore);
        QCOMPARE(summary.storePath, otherStore);
        QCOMPARE(summary.records, 1);
        Diary replayed = baseDiary();
        QCOMPARE(journal.replay(replayed).state, JournalSummary::State::OtherStore);
        QCOMPARE(form(replayed), form(baseDiary()));
    }

    // The close wrote the store and then did not get to remove the journal:
    // the store holds the changes already.
    void storeWrittenAfterTheJournalBeganIsReported()
    {
        QVERIFY(writeFileAtomically(m_store, writeDiary(baseDiary())));
        session(baseDiary(), [&] { m_diary.ensureOwner(u"王五"_qs); });
        QCOMPARE(Journal(m_diary, m_folder, m_store).inspect().state, JournalSummary::State::Pending);
        QVERIFY(writeFileAtomically(m_store, writeDiary(m_diary.日记_dict())));
        Diary replayed = baseDiary();
        QCOMPARE(replayOnto(replayed).state, JournalSummary::State::StoreWrittenSince);
        QCOMPARE(form(replayed), form(baseDiary()));
    }

    // A journal of the first format (no priors of the entries it changed)
    // still reads: over a store written since, its changes are merged without
    // a base, nothing removed and both versions kept where they differ.
    void journalWithoutPriorsIsMergedWithoutABase()
    {
        QByteArray bytes;
        QByteArray payload;
        appendEntry(payload,
            Entry {
                { u"format"_qs, u"1"_qs }, { u"store"_qs, m_store }, { u"storeState"_qs, u"absent"_qs } });
        journal_record::appendRecordLine(bytes, 'H', payload);
        payload.clear();
        const Entry ours = entry(u"周日"_qs, u"晴。\n"_qs);
        journal_record::appendEntryPayload(payload, u"张三"_qs, u"2024-11-17"_qs, &ours);
        journal_record::appendRecordLine(bytes, 'E', payload);
        payload.clear();
        journal_record::appendEntryPayload(payload, u"李四"_qs, u"2023-01-01"_qs, nullptr);
        journal_record::appendRecordLine(bytes, 'R', payload);
        QVERIFY(writeFileAtomically(journalPath(m_folder), bytes));
        const Diary storeNow = baseDiary();
        QVERIFY(writeFileAtomically(m_store, writeDiary(storeNow)));

        MergeOutcome merged;
        const JournalSummary summary = Journal(m_diary, m_folder, m_store).recoverOnto(storeNow, merged);
        QCOMPARE(summary.state, JournalSummary::State::StoreWrittenSince);
        QCOMPARE(summary.records, 2);
        QVERIFY(merged.changesOurs);
        QCOMPARE(fieldText(merged.merged.at(u"张三"_qs).at(u"2024-11-17"_qs), 内容),
            bothVersions(u"下雨。\n"_qs, u"晴。\n"_qs));
        QCOMPARE(fieldText(merged.merged.at(u"李四"_qs).at(u"2023-01-01"_qs), 内容), u"新年\n"_qs);
    }

    void garbageIsUnreadableAndNotApplied()
    {
        QVERIFY(files::write(journalPath(m_folder), "{\"张三\": {}}\n"));
        Diary replayed = baseDiary();
        Journal journal(m_diary, m_folder, m_store);
        QCOMPARE(journal.replay(replayed).state, JournalSummary::State::Unreadable);
        QCOMPARE(form(replayed), form(baseDiary()));
        QVERIFY(journal.moveAside());
    }

    // An owner named like the journal has a picture folder of that name.
    void folderOfTheSameNameIsLeftAlone()
    {
        const QString pictures = journalPath(m_folder);
        QVERIFY(QDir().mkpath(pictures + u"/2024年11月18日"_qs));
        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        QVERIFY(!journal.exists());
        QCOMPARE(journal.inspect().state, JournalSummary::State::None);
        QVERIFY(journal.moveAside());
        QVERIFY(journal.remove());
        m_diary.setEditListener(&journal);
        m_diary.ensureOwner(u"王五"_qs);
        m_diary.setEditListener(nullptr);
        QVERIFY(!journal.healthy());
        QVERIFY(QFileInfo(pictures + u"/2024年11月18日"_qs).isDir());
    }

    // Moving the data folder: the journal follows with the whole diary, so a
    // crash before the close (the new folder has no store yet) loses nothing.
    void relocateStartsTheJournalInTheNewFolder()
    {
        const QString newFolder = m_home->filePath(u"新的数据"_qs);
        QVERIFY(QDir().mkpath(newFolder));
        const QString newStore = QDir(newFolder).filePath(kStoreFileName);
        QVERIFY(files::write(journalPath(newFolder), "left by someone"));

        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        m_diary.setEditListener(&journal);
        m_diary.ensureOwner(u"王五"_qs);
        QVERIFY(journal.relocate(newFolder, newStore, m_diary.日记_dict()));
        m_diary.setField(u"张三"_qs, u"2024-11-18"_qs, 内容, u"搬家以后\n"_qs);
        m_diary.setEditListener(nullptr);

        QVERIFY(!QFileInfo::exists(journalPath(m_folder)));
        QCOMPARE(journal.path(), journalPath(newFolder));
        QCOMPARE(QDir(newFolder).entryList({ u"*.kept-*"_qs }).size(), 1);
        Diary replayed; // the new folder's store does not exist yet
        const JournalSummary summary = Journal(m_diary, newFolder, newStore).replay(replayed);
        QCOMPARE(summary.state, JournalSummary::State::Pending);
        QCOMPARE(summary.records, 2);
        QCOMPARE(form(replayed), form(m_diary.日记_dict()));
    }

    // A long session on a long entry: the journal is rewritten from time to
    // time instead of growing without bound, with the typed entry as it is
    // now and nothing else of the diary.
    void longSessionIsCompacted()
    {
        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        journal.setCompactionFloor(4096);
        m_diary.setEditListener(&journal);
        QString text;
        qint64 largest = 0;
        for (int i = 0; i < 300; ++i) {
            text.append(u"一个字"_qs);
            m_diary.setField(u"张三"_qs, u"2024-11-18"_qs, 内容, text);
            largest = std::max(largest, QFileInfo(journal.path()).size());
        }
        m_diary.setEditListener(nullptr);
        // Without the rewrite the records alone would pass 800 kB; the diary
        // itself is about 6 kB at the end.
        QVERIFY2(largest < 40000, qPrintable(QString::number(largest)));
        const QByteArray bytes = files::read(journal.path());
        for (const qsizetype start : lineStarts(bytes).mid(1))
            QCOMPARE(bytes.mid(start, 2), QByteArray("E "));
        Diary replayed = baseDiary();
        const JournalSummary summary = replayOnto(replayed);
        QVERIFY(!summary.tailDamaged);
        QCOMPARE(form(replayed), form(m_diary.日记_dict()));
    }

    // The rewrite of a long session's journal holds what the session changed:
    // its size, and so the pause of the key that causes it, is the same in a
    // diary of twenty years as in one of a year.
    void rewriteCostsTheChangesNotTheDiary()
    {
        qint64 rewritten[2] = {};
        const int days[2] = { 365, 20 * 365 };
        for (int n = 0; n < 2; ++n) {
            QTemporaryDir dir;
            m_diary.replaceWholeDiary(yearsDiary(days[n]));
            Journal journal(m_diary, dir.path(), QDir(dir.path()).filePath(kStoreFileName));
            journal.setCompactionFloor(64 * 1024);
            m_diary.setEditListener(&journal);
            m_diary.ensureEntry(u"张三"_qs, u"2025-01-01"_qs); // a new day at the end
            QString text;
            qint64 previous = 0;
            for (int i = 0; i < 2000 && rewritten[n] == 0; ++i) {
                text.append(QChar(0x4e00 + i));
                m_diary.setField(u"张三"_qs, u"2025-01-01"_qs, 内容, text);
                m_diary.setField(
                    u"张三"_qs, u"2005-01-02"_qs, 标题, u"改 %1"_qs.arg(i)); // an older day too
                const qint64 size = QFileInfo(journal.path()).size();
                if (size < previous)
                    rewritten[n] = size;
                previous = size;
            }
            m_diary.setEditListener(nullptr);
            Diary replayed = yearsDiary(days[n]);
            QVERIFY(!Journal(m_diary, dir.path(), QDir(dir.path()).filePath(kStoreFileName))
                         .replay(replayed)
                         .tailDamaged);
            QCOMPARE(form(replayed), form(m_diary.日记_dict()));
        }
        QVERIFY(rewritten[0] > 0);
        QVERIFY2(rewritten[0] < 16 * 1024, qPrintable(QString::number(rewritten[0])));
        QCOMPARE(rewritten[1], rewritten[0]);
    }

    // Entries typed, added, removed and added again, owners added, with the
    // journal rewritten often: after every step the journal brings back the
    // diary exactly, order included, also when a run ended in the middle and
    // the next one replayed it and went on, or when an import put the whole
    // diary in the journal.
    void rewriteKeepsEveryChangeInItsPlace_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("restartAt"); // the step after which the run ends and the next replays
        QTest::addColumn<int>("mergeAt");
        QTest::newRow("one run") << quint64(1) << -1 << -1;
        QTest::newRow("another one") << quint64(7) << -1 << -1;
        QTest::newRow("replayed and continued") << quint64(3) << 120 << -1;
        QTest::newRow("import in the middle") << quint64(5) << -1 << 150;
    }
    void rewriteKeepsEveryChangeInItsPlace()
    {
        QFETCH(quint64, seed);
        QFETCH(int, restartAt);
        QFETCH(int, mergeAt);
        const QString owners[] = { u"张三"_qs, u"李四"_qs, u"王五"_qs };
        const QString keys[]
            = { u"2023-01-01"_qs, u"2024-11-17"_qs, u"2024-11-18"_qs, u"2024-11-19"_qs, u"2024-11-20"_qs };
        quint64 state = seed;
        const auto next = [&state](int bound) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return int((state >> 33) % quint64(bound));
        };
        m_diary.replaceWholeDiary(baseDiary());
        auto journal = std::make_unique<Journal>(m_diary, m_folder, m_store);
        journal->setCompactionFloor(700);
        m_diary.setEditListener(journal.get());
        int rewrites = 0;
        qint64 previous = 0;
        for (int i = 0; i < 300; ++i) {
            const QString &owner = owners[next(3)];
            const QString &key = keys[next(5)];
            switch (next(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                m_diary.ensureEntry(owner, key);
                m_diary.setField(owner, key, 内容, u"第%1步写的字。"_qs.arg(i).repeated(1 + next(4)));
                break;
            case 5:
                m_diary.setField(owner, key, 标题, u"标题%1"_qs.arg(i));
                break;
            case 6:
            case 7:
                m_diary.removeEntry(owner, key);
                break;
            case 8:
                m_diary.ensureOwner(next(2) ? owner : u"赵六"_qs);
                break;
            default:
                m_diary.ensureEntry(owner, key);
                break;
            }
            if (i == mergeAt) {
                Diary other;
                other[u"钱七"_qs][u"2020-02-02"_qs] = entry(u"导入"_qs, u"别人的日记\n"_qs);
                m_diary.mergeDiary(other);
            }
            if (i == restartAt) {
                m_diary.setEditListener(nullptr);
                journal = std::make_unique<Journal>(m_diary, m_folder, m_store);
                journal->setCompactionFloor(700);
                Diary replayed = baseDiary();
                QCOMPARE(journal->replay(replayed).state, JournalSummary::State::Pending);
                QCOMPARE(form(replayed), form(m_diary.日记_dict()));
                m_diary.setEditListener(journal.get());
            }
            const qint64 size = QFileInfo(journal->path()).size();
            rewrites += size < previous;
            previous = size;
            Diary replayed = baseDiary();
            const JournalSummary summary = Journal(m_diary, m_folder, m_store).inspect();
            QVERIFY(!summary.tailDamaged);
            Journal(m_diary, m_folder, m_store).replay(replayed);
            QVERIFY2(form(replayed) == form(m_diary.日记_dict()), qPrintable(u"step %1"_qs.arg(i)));
        }
        m_diary.setEditListener(nullptr);
        QVERIFY2(rewrites >= 5, qPrintable(QString::number(rewrites)));
        // Without the import the rewrites never wrote the whole diary.
        QCOMPARE(files::read(journal->path()).contains("\nD "), mergeAt >= 0);
    }

    // Records reach the disk within a second without anyone calling sync().
    void unsyncedRecordsAreSyncedWithinASecond()
    {
        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        m_diary.setEditListener(&journal);
        m_diary.ensureOwner(u"王五"_qs); // a new file is synced at once
        QVERIFY(!journal.hasUnsyncedRecords());
        m_diary.ensureOwner(u"赵六"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!journal.hasUnsyncedRecords(), 3000);
        m_diary.ensureOwner(u"钱七"_qs);
        QVERIFY(journal.sync());
        QVERIFY(!journal.hasUnsyncedRecords());
        QVERIFY(journal.healthy());
    }

    // A full disk: the failed record leaves no damage behind, the journal
    // says so, and once space is back it writes the whole diary.
    void fullDiskLeavesTheJournalReadable()
    {
        m_diary.replaceWholeDiary(baseDiary());
        Journal journal(m_diary, m_folder, m_store);
        m_diary.setEditListener(&journal);
        m_diary.ensureEntry(u"张三"_qs, u"2024-11-19"_qs);
        const Diary beforeFull = m_diary.日记_dict();
        const QByteArray beforeBytes = files::read(journal.path());

        struct rlimit old { };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = old;
        full.rlim_cur = rlim_t(beforeBytes.size() + 40); // part of the next record fits
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
        m_diary.setField(u"张三"_qs, u"2024-11-19"_qs, 内容, QString(u"很长的一段话。"_qs).repeated(50));
        const bool healthyWhenFull = journal.healthy();
        const QByteArray bytesWhenFull = files::read(journal.path());
        m_diary.ensureOwner(u"王五"_qs); // waits: not written while the disk is full
        const QByteArray bytesAfterWaiting = files::read(journal.path());
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!healthyWhenFull);
        QVERIFY(!journal.lastError().isEmpty());
        QCOMPARE(bytesWhenFull, beforeBytes);
        QCOMPARE(bytesAfterWaiting, beforeBytes);
        Diary replayed = baseDiary();
        const JournalSummary partial = Journal(m_diary, m_folder, m_store).inspect();
        QVERIFY(!partial.tailDamaged);
        replayOnto(replayed);
        QCOMPARE(form(replayed), form(beforeFull));

        QVERIFY(journal.sync()); // space is back
        QVERIFY(journal.healthy());
        m_diary.setEditListener(nullptr);
        replayed = baseDiary();
        replayOnto(replayed);
        QCOMPARE(form(replayed), form(m_diary.日记_dict()));
    }

    // A child types through the edit calls and is killed with SIGKILL: every
    // change it reported done is in the journal.
    void killedWhileTypingLosesNothing_data()
    {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("first change") << 1;
        QTest::newRow("a few") << 4;
        QTest::newRow("after the import") << 131;
        QTest::newRow("after the restore") << 200;
        QTest::newRow("all") << kSteps;
    }
    void killedWhileTypingLosesNothing()
    {
        QFETCH(int, killAfter);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { u"--edit-child"_qs, m_folder, m_store });
        QVERIFY(child.waitForStarted());
        bool finished = false;
        QVERIFY(child::readUntil(child, [&](const QByteArray &line) {
            finished = line == "done";
            return finished || line.toInt() >= killAfter;
        }));
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // The states after each step, computed here without a journal.
        m_diary.replaceWholeDiary(baseDiary());
        QList<QByteArray> states { form(m_diary.日记_dict()) };
        for (int i = 0; i < kSteps; ++i) {
            editStep(m_diary, i);
            states.append(form(m_diary.日记_dict()));
        }
        Diary replayed = baseDiary();
        const JournalSummary summary = replayOnto(replayed);
        QCOMPARE(summary.state, JournalSummary::State::Pending);
        // A record the child was still writing when it was killed may be cut
        // (a large write can stop part way on SIGKILL); one whose step it had
        // reported never is, and nothing is cut once it reported the end.
        if (finished)
            QVERIFY(!summary.tailDamaged);
        const qsizetype reached = states.lastIndexOf(form(replayed));
        QVERIFY2(reached >= killAfter, qPrintable(u"replayed up to step %1"_qs.arg(reached)));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--edit-child") == 0)
        return runEditChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journal.moc"
