// The program's start after a run that did not end cleanly (the recovery
// journal offered back, kept aside, replayed), what the program makes being
// the account's alone, and one program per home folder.

#include "recovery_fixture.h"

using namespace recovery;

namespace {

// Scripted answers, and what the person does while a choice is open (a drive
// plugged in again).
class ActingDialogs : public ScriptedDialogs {
public:
    QList<std::function<void()>> meanwhile; // one per choice, run before it is answered
    int choice(const QString &title, const QString &text, const QStringList &buttons) override
    {
        if (!meanwhile.isEmpty()) {
            if (const std::function<void()> act = meanwhile.takeFirst())
                act();
        }
        return ScriptedDialogs::choice(title, text, buttons);
    }
};

// A folder tree as treeState gives it, without the instance lock every start
// takes and removes again, and so without the folders' times.
QStringList treeWithoutLock(const QString &folder)
{
    QStringList state;
    for (const QString &line : treeState(folder)) {
        if (line.contains(store::kLockFileName))
            continue;
        QStringList parts = line.split(u' ');
        if (parts.size() >= 4 && parts[parts.size() - 3] == QLatin1String("-1"))
            parts[parts.size() - 2].clear();
        state << parts.join(u' ');
    }
    return state;
}

} // namespace

class RecoveryStartTest : public RecoveryFixture {
    Q_OBJECT

private slots:
    // ---- A run that did not end cleanly ----

    // The real program types and is killed with SIGKILL; the next start asks,
    // and yes brings back every change it reported, shown at once.
    void killedRunIsOfferedBackAtTheNextStart_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("yes");
        QTest::newRow("first change, yes") << 1 << true;
        QTest::newRow("every change, yes") << 3 << true;
        QTest::newRow("every change, no") << 3 << false;
    }
    void killedRunIsOfferedBackAtTheNextStart()
    {
        QFETCH(int, steps);
        QFETCH(bool, yes);
        writeStore(baseDiary());
        const QByteArray storeBefore = files::read(storePath());
        Typed last;
        {
            std::unique_ptr<Child> child = typingChild(steps, &last);
            QVERIFY(child);
            QCOMPARE(last.content, kTypedSteps[steps - 1].content);
            QCOMPARE(last.title, kTypedSteps[steps - 1].title);
            ::kill(child->pid, SIGKILL);
            const int status = child->finish();
            QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        QCOMPARE(files::read(storePath()), storeBefore);
        const QByteArray journalBytes = files::read(journalFile());
        QVERIFY(!journalBytes.isEmpty());

        m_dialogs.answers = { yes };
        主界面 *v = start();
        QVERIFY(v);
        const auto questions = m_dialogs.questions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("提醒"));
        QVERIFY(questions[0].text.contains(QStringLiteral("上次运行没有正常结束")));
        QVERIFY(questions[0].text.contains(QStringLiteral("是否恢复上次运行中的修改？")));

        if (yes) {
            QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容), last.content);
            QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::标题), last.title);
            // The first display shows the recovered entry.
            QCOMPARE(v->日记内容->toPlainText(), last.content);
            if (!last.title.isEmpty()) // an empty title shows a placeholder
                QCOMPARE(v->日记标题V(), last.title);
            QVERIFY(journalsAside(defaultFolder()).isEmpty());
            // The changes reach the store at the close, and the journal goes.
            QVERIFY(m_program->关闭_mainwindow());
            QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), last.content);
            QVERIFY(!QFileInfo::exists(journalFile()));
        } else {
            QCOMPARE(store::writeDiary(m_diary.日记_dict()), storeBefore);
            QVERIFY(!v->日记内容->toPlainText().contains(QStringLiteral("今天下雨")));
            QVERIFY(!QFileInfo::exists(journalFile()));
            const QStringList aside = journalsAside(defaultFolder());
            QCOMPARE(aside.size(), 1);
            QVERIFY(aside[0].startsWith(store::kJournalFileName + QStringLiteral(".declined-")));
            QCOMPARE(files::read(QDir(defaultFolder()).filePath(aside[0])), journalBytes);
            QVERIFY(m_program->关闭_mainwindow());
            QCOMPARE(files::read(storePath()), storeBefore);
            QCOMPARE(journalsAside(defaultFolder()), aside); // kept
        }
    }

    // A second crash after the recovery still brings everything back.
    void recoveredRunThatCrashesAgainLosesNothing()
    {
        writeStore(baseDiary());
        {
            std::unique_ptr<Child> child = typingChild(1);
            QVERIFY(child);
        } // killed
        Typed last;
        {
            std::unique_ptr<Child> child = typingChild(-1, &last, { QStringLiteral("yes") });
            QVERIFY(child);
        } // killed again: it brought back step 1 and typed the three steps again
        QVERIFY(last.content.count(QStringLiteral("今天下雨")) == 2);
        m_dialogs.answers = { true };
        QVERIFY(start());
        QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容), last.content);
        QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::标题), last.title);
    }

    // Journals with nothing to bring back are kept aside without a question.
    void journalWithNothingToBringBackIsKeptAsideSilently_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<bool>("storeWrittenSince");
        QTest::newRow("store written since") << QByteArray() << true;
        QTest::newRow("unreadable") << QByteArray("not a journal\n") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void journalWithNothingToBringBackIsKeptAsideSilently()
    {
        QFETCH(QByteArray, journal);
        QFETCH(bool, storeWrittenSince);
        writeStore(todayDiary(QStringLiteral("旧的\n")));
        if (storeWrittenSince) {
            m_diary.replaceWholeDiary(todayDiary(QStringLiteral("旧的\n")));
            {
                store::Journal j(m_diary, defaultFolder(), storePath());
                m_diary.setEditListener(&j);
                m_diary.setField(kOwner, kTodayKey, store::内容, QStringLiteral("新的\n"));
                m_diary.setEditListener(nullptr);
            }
            // The close wrote the store, and died before the journal went.
            QVERIFY(store::writeFileAtomically(storePath(), store::writeDiary(m_diary.日记_dict()) + " "));
            m_diary.replaceWholeDiary({});
        } else {
            QVERIFY(files::write(journalFile(), journal));
        }
        const QByteArray before = files::read(journalFile());
        QVERIFY(start());
        QVERIFY(m_dialogs.questions().isEmpty());
        QVERIFY(!QFileInfo::exists(journalFile()));
        const QStringList aside = journalsAside(defaultFolder());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(files::read(QDir(defaultFolder()).filePath(aside[0])), before);
    }

    // A journal written for another store file than the one the pointer file
    // names now (the data folder moved while the journal stayed with the old
    // store): the changes are offered with a question naming that store, and
    // brought into the diary loaded now, or kept aside on no.
    void journalOfAnotherStoreIsOffered_data()
    {
        QTest::addColumn<bool>("oldStoreGone");
        QTest::addColumn<bool>("yes");
        QTest::newRow("old store as the journal began, yes") << false << true;
        QTest::newRow("old store gone since, yes") << true << true;
        QTest::newRow("old store as the journal began, no") << false << false;
    }
    void journalOfAnotherStoreIsOffered()
    {
        QFETCH(bool, oldStoreGone);
        QFETCH(bool, yes);
        writeStore(baseDiary());
        const QString oldStore = storePath();
        store::loadAtStartup(m_diary, m_home);
        {
            store::Journal j(m_diary, defaultFolder(), oldStore);
            m_diary.setEditListener(&j);
            m_diary.ensureEntry(kOwner, kTodayKey);
            m_diary.setField(kOwner, kTodayKey, store::内容, QStringLiteral("今天下雨\n"));
            m_diary.setEditListener(nullptr);
        } // killed
        const QByteArray journalBytes = files::read(journalFile());
        const QString moved = m_tmp->filePath(QStringLiteral("新的数据文件夹"));
        QVERIFY(QDir().mkpath(moved));
        QVERIFY(store::writePointerFile(QDir(defaultFolder()).filePath(store::kPointerFileName), moved));
        if (oldStoreGone)
            QVERIFY(QFile::remove(oldStore));
        m_diary.reset();

        m_dialogs.answers = { yes };
        QVERIFY(start());
        QCOMPARE(m_diary.back_path(), moved);
        const auto questions = m_dialogs.questions();
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].text.contains(QStringLiteral("是否恢复上次运行中的修改？")));
        QVERIFY(questions[0].text.contains(QDir::toNativeSeparators(oldStore)));
        if (!yes) {
            QVERIFY(!field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容)
                         .contains(QStringLiteral("今天下雨")));
            const QStringList aside = journalsAside(defaultFolder());
            QCOMPARE(aside.size(), 1);
            QVERIFY(aside[0].startsWith(store::kJournalFileName + QStringLiteral(".declined-")));
            QCOMPARE(files::read(QDir(defaultFolder()).filePath(aside[0])), journalBytes);
            return;
        }
        QVERIFY(journalsAside(defaultFolder()).isEmpty());
        QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容), QStringLiteral("今天下雨\n"));
        QCOMPARE(field(m_diary.日记_dict(), kOwner, QStringLiteral("2024-11-17"), store::内容),
            oldStoreGone ? QStringLiteral("<no entry>") : QStringLiteral("旧的内容\n"));
        // They reach the new folder's store at the close.
        QVERIFY(m_program->关闭_mainwindow());
        QCOMPARE(field(loadStoreFile(store::storeFilePathIn(moved)), kOwner, kTodayKey, store::内容),
            QStringLiteral("今天下雨\n"));
    }

    // A journal of an older run can hold entries under the empty owner name:
    // brought back, they are written aside and the person is told where.
    void replayedUnnamedEntriesAreKeptAside()
    {
        writeStore(baseDiary());
        m_diary.replaceWholeDiary(baseDiary());
        {
            store::Journal j(m_diary, defaultFolder(), storePath());
            m_diary.setEditListener(&j);
            m_diary.ensureEntry(QString(), QStringLiteral("2024-01-01"));
            m_diary.setField(
                QString(), QStringLiteral("2024-01-01"), store::内容, QStringLiteral("无名\r\n"));
            m_diary.setField(
                kOwner, QStringLiteral("2024-11-17"), store::内容, QStringLiteral("改过\n"));
            m_diary.setEditListener(nullptr);
        }
        m_diary.replaceWholeDiary({});
        m_dialogs.answers = { true };
        QVERIFY(start());
        const QString kept
            = QDir(defaultFolder()).filePath(QStringLiteral("未命名主人的日记-20241118-100000.txt"));
        const auto infos = m_dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QVERIFY(
            infos[0].text.startsWith(QStringLiteral("有1篇日记没有主人姓名，已经另存到：\n%1\n").arg(kept)));
        QVERIFY(m_diary.日记_dict().find(QString()) == m_diary.日记_dict().end());
        QCOMPARE(field(m_diary.日记_dict(), kOwner, QStringLiteral("2024-11-17"), store::内容),
            QStringLiteral("改过\n"));
        QCOMPARE(field(loadStoreFile(kept), QString(), QStringLiteral("2024-01-01"), store::内容),
            QStringLiteral("无名\r\n"));
    }

    // ---- The account's alone ----

    // Under the usual umask (022) every folder the program creates is 0700
    // and every file it writes, copies or keeps aside is 0600: through a first
    // start, typing, a backup (and an append under way), a picture copy, a
    // data-folder move, the close, and runs that crash and are brought back or
    // declined. The person's own folders and files keep their modes.
    void everythingTheProgramMakesIsPrivate()
    {
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        const QString root = m_tmp->path();
        QVERIFY(::chmod(QFile::encodeName(m_home).constData(), 0755) == 0);
        const QString camera = m_tmp->filePath(QStringLiteral("相机"));
        QVERIFY(QDir().mkpath(camera));
        QImage photo(8, 8, QImage::Format_RGB32);
        photo.fill(Qt::green);
        QVERIFY(photo.save(camera + QStringLiteral("/湖.jpg")));
        QVERIFY(photo.save(camera + QStringLiteral("/海.png")));
        const QStringList theirs { m_home, camera, camera + QStringLiteral("/湖.jpg"),
            camera + QStringLiteral("/海.png") };
        const auto theirModesAreKept = [&] {
            QCOMPARE(modeOf(m_home), 0755);
            QCOMPARE(modeOf(camera), 0755);
            QCOMPARE(modeOf(camera + QStringLiteral("/湖.jpg")), 0644);
        };
        theirModesAreKept();

        // A first start on an empty home; coming into the content area asks
        // for the owner.
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(QFileInfo::exists(QDir(defaultFolder()).filePath(store::kLockFileName)));
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        m_dialogs.promptAnswers = { kOwner };
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QVERIFY(QFileInfo::exists(journalFile()));
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // A backup, and an append to the history under way.
        v->备份数据();
        QVERIFY(QFileInfo::exists(backup::historyFilePath(m_diary)));
        {
            const qint64 size = QFileInfo(backup::historyFilePath(m_diary)).size();
            const std::unique_ptr<backup::PendingAppend> pending
                = backup::PendingAppend::begin(backup::historyFilePath(m_diary), size);
            QVERIFY(pending);
            QVERIFY(
                QFileInfo::exists(backup::rollbackRecordPath(backup::historyFilePath(m_diary))));
            QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        } // left unfinished, as by a crash: the next snapshot puts it right

        // Pictures copied in: the owner's and the day's folders and the copies.
        m_dialogs.files = { camera + QStringLiteral("/湖.jpg") };
        m_dialogs.answers = { true };
        v->add_pic();
        QCOMPARE(v->pic_list.size(), 2);
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // The data folder moves to a folder that does not exist yet, two levels deep.
        const QString moved = m_tmp->filePath(QStringLiteral("新的/数据文件夹"));
        QMainWindow *settingsWindow = 设置窗口(QSize(screenwidth, screenheight), m_program->mainWindow());
        auto *settingsView
            = new 设置窗口界面(settingsWindow, m_diary, m_dialogs, m_program->settingsWindowReports());
        m_dialogs.answers = { true };
        m_dialogs.folders = { moved };
        QVERIFY(settingsView->path_select_button());
        QCOMPARE(m_diary.back_path(), moved);
        QVERIFY(QFileInfo::exists(journalFile())); // it stays in the default folder
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // The close: a snapshot, the store in the new folder; the program ends.
        QVERIFY(m_program->关闭_mainwindow());
        endSession();
        QVERIFY(QFileInfo::exists(QDir(moved).filePath(store::kStoreFileName)));
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // A run that crashes, brought back at the next start and closed.
        {
            std::unique_ptr<Child> child = typingChild(1);
            QVERIFY(child);
            QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        } // killed
        QVERIFY(QFileInfo::exists(journalFile()));
        m_dialogs.answers = { true };
        QVERIFY(start());
        QVERIFY(m_program->关闭_mainwindow());
        endSession();
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // One that crashes and is declined: its journal is kept aside.
        {
            std::unique_ptr<Child> child = typingChild(1);
            QVERIFY(child);
        }
        m_dialogs.answers = { false };
        QVERIFY(start());
        QCOMPARE(journalsAside(defaultFolder()).size(), 1);
        QVERIFY(m_program->关闭_mainwindow());
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        theirModesAreKept();
    }

    // Files an older version left readable by everyone become the
    // account's alone when the program replaces them or keeps them aside; a
    // mode the owner made stricter stays.
    void filesLeftOpenBeforeAreClosedAndStricterModesStay()
    {
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        writeStore(baseDiary());
        QVERIFY(::chmod(QFile::encodeName(storePath()).constData(), 0644) == 0);
        const QString pointer = QDir(defaultFolder()).filePath(store::kPointerFileName);
        QVERIFY(store::writePointerFile(pointer, defaultFolder()));
        QVERIFY(::chmod(QFile::encodeName(pointer).constData(), 0400) == 0);
        QVERIFY(files::write(journalFile(), "not a journal\n"));
        QVERIFY(::chmod(QFile::encodeName(journalFile()).constData(), 0644) == 0);
        // A history in the writing form, which the close's snapshot extends in place.
        store::loadAtStartup(m_diary, m_home);
        QVERIFY(backup::备份数据(m_diary).ok);
        QVERIFY(
            ::chmod(QFile::encodeName(backup::historyFilePath(m_diary)).constData(), 0644) == 0);
        m_clock.set(store::Moment { kToday, 10, 30, 0, 0 });
        const auto restoreClock = qScopeGuard([this] { m_clock.set(store::Moment { kToday, 10, 0, 0, 0 }); });

        QVERIFY(start());
        const QStringList aside = journalsAside(defaultFolder());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(modeOf(QDir(defaultFolder()).filePath(aside[0])), 0600);
        QVERIFY(m_program->关闭_mainwindow());
        QCOMPARE(backup::listSnapshots(m_diary).keys.size(), 2);
        QCOMPARE(modeOf(backup::historyFilePath(m_diary)), 0600);
        QCOMPARE(modeOf(storePath()), 0600);
        QCOMPARE(modeOf(pointer), 0400);
        // A replaced file keeps the stricter mode its owner gave it.
        QVERIFY(store::writePointerFile(pointer, defaultFolder()));
        QCOMPARE(modeOf(pointer), 0400);
        QVERIFY(::chmod(QFile::encodeName(storePath()).constData(), 0640) == 0);
        QVERIFY(store::writeFileAtomically(storePath(), files::read(storePath())));
        QCOMPARE(modeOf(storePath()), 0600);
    }

    // ---- A data folder that is gone ----

    // The data folder of the last run is not there at the next start (a drive
    // not mounted, a share that is down): the person is asked, with its path,
    // before anything is made or written, and the program never starts on an
    // empty diary there.
    void missingDataFolderIsAskedAbout_data()
    {
        QTest::addColumn<QList<int>>("choices"); // 0 重试, 1 重新选择文件夹…, 2 退出
        QTest::addColumn<QStringList>("folders"); // answers of the folder dialog ("" = cancelled)
        QTest::addColumn<QString>("loadedFrom"); // "drive", "other", or "" for no start
        QTest::newRow("retry, then retry once the drive is back")
            << QList<int> { 0, 0 } << QStringList() << QStringLiteral("drive");
        QTest::newRow("choose another folder, cancelled once")
            << QList<int> { 1, 1 } << QStringList { QString(), QStringLiteral("<other>") }
            << QStringLiteral("other");
        QTest::newRow("quit") << QList<int> { 2 } << QStringList() << QString();
    }
    void missingDataFolderIsAskedAbout()
    {
        QFETCH(QList<int>, choices);
        QFETCH(QStringList, folders);
        QFETCH(QString, loadedFrom);
        const QString drive = m_tmp->filePath(QStringLiteral("移动硬盘"));
        const QString unplugged = m_tmp->filePath(QStringLiteral("拔下的硬盘"));
        const QString dataFolder = drive + QStringLiteral("/日记");
        const QString other = m_tmp->filePath(QStringLiteral("别的文件夹"));
        const QString pointer = QDir(defaultFolder()).filePath(store::kPointerFileName);
        QVERIFY(QDir().mkpath(defaultFolder()));
        QVERIFY(store::writePointerFile(pointer, dataFolder));
        QVERIFY(files::write(
            store::storeFilePathIn(dataFolder), store::writeDiary(todayDiary(QStringLiteral("硬盘上的\n")))));
        QVERIFY(files::write(
            store::storeFilePathIn(other), store::writeDiary(todayDiary(QStringLiteral("别处的\n")))));
        // Unplugged between two starts.
        QVERIFY(QDir().rename(drive, unplugged));
        const QStringList homeBefore = treeWithoutLock(m_home);
        const QStringList driveBefore = treeState(unplugged);

        ActingDialogs dialogs;
        view::setDialogs(&dialogs);
        const auto backToFixture = qScopeGuard([this] { view::setDialogs(&m_dialogs); });
        dialogs.choices = choices;
        dialogs.folders = folders.replaceInStrings(QStringLiteral("<other>"), other);
        // Plugged in again while the second question is open.
        if (loadedFrom == QLatin1String("drive"))
            dialogs.meanwhile = { {}, [&] { QDir().rename(unplugged, drive); } };

        主界面 *v = start();
        const auto asked = dialogs.of(Kind::Choice);
        QCOMPARE(asked.size(), choices.size());
        for (qsizetype i = 0; i < asked.size(); ++i) {
            QCOMPARE(asked[i].title, QStringLiteral("提醒"));
            QVERIFY2(asked[i].text.contains(QDir::toNativeSeparators(dataFolder)), qPrintable(asked[i].text));
            QCOMPARE(dialogs.choiceButtons[i],
                (QStringList {
                    QStringLiteral("重试"), QStringLiteral("重新选择文件夹…"), QStringLiteral("退出") }));
        }
        QCOMPARE(dialogs.of(Kind::ChooseFolder).size(), folders.size());
        QVERIFY(dialogs.choices.isEmpty());
        QVERIFY(dialogs.folders.isEmpty());

        if (loadedFrom.isEmpty()) {
            // Nothing made, nothing written: no folder in place of the drive's,
            // no store, no journal, the pointer as it was.
            QVERIFY(!v);
            QVERIFY(!m_program->mainWindow());
            QVERIFY(!QFileInfo::exists(drive));
            QCOMPARE(treeWithoutLock(m_home), homeBefore);
            QCOMPARE(treeState(unplugged), driveBefore);
            QCOMPARE(files::read(pointer), dataFolder.toUtf8());
            return;
        }
        QVERIFY(v);
        const QString folder = loadedFrom == QLatin1String("drive") ? dataFolder : other;
        QCOMPARE(m_diary.back_path(), folder);
        QCOMPARE(files::read(pointer), folder.toUtf8());
        QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容),
            loadedFrom == QLatin1String("drive") ? QStringLiteral("硬盘上的\n") : QStringLiteral("别处的\n"));
        if (loadedFrom == QLatin1String("other"))
            QVERIFY(!QFileInfo::exists(drive));
        QVERIFY(m_program->关闭_mainwindow());
        QVERIFY(loadStoreFile(store::storeFilePathIn(folder)) == m_diary.日记_dict());
    }

    // ---- One program per home folder ----

    // Both ways main() may start: the lock and the load on the main thread,
    // or begun before the window system (store/startup_load.h).
    void secondStartIsRefusedAndTouchesNothing_data()
    {
        QTest::addColumn<bool>("early");
        QTest::newRow("lock and load after the application") << false;
        QTest::newRow("lock and load begun before it") << true;
    }

    void secondStartIsRefusedAndTouchesNothing()
    {
        QFETCH(bool, early);
        // A data folder elsewhere, a pending journal: none of it may move.
        const QString dataFolder = m_tmp->filePath(QStringLiteral("别处的数据"));
        QVERIFY(QDir().mkpath(dataFolder));
        QVERIFY(QDir().mkpath(defaultFolder()));
        QVERIFY(store::writePointerFile(QDir(defaultFolder()).filePath(store::kPointerFileName), dataFolder));
        m_diary.replaceWholeDiary(todayDiary(QStringLiteral("旧的\n")));
        QVERIFY(store::writeFileAtomically(
            QDir(dataFolder).filePath(store::kStoreFileName), store::writeDiary(m_diary.日记_dict())));
        {
            store::Journal j(m_diary, dataFolder, QDir(dataFolder).filePath(store::kStoreFileName));
            m_diary.setEditListener(&j);
            m_diary.setField(kOwner, kTodayKey, store::内容, QStringLiteral("新的\n"));
            m_diary.setEditListener(nullptr);
        }
        m_diary.replaceWholeDiary({});

        auto other = spawn({ QStringLiteral("--lock-child"), m_home });
        QVERIFY(other);
        QVERIFY(other->waitFor("locked"));
        const QStringList homeBefore = treeState(m_home);
        const QStringList dataBefore = treeState(dataFolder);

        QVERIFY(!start(early));
        QVERIFY(!m_program->mainWindow());
        QVERIFY(m_dialogs.questions().isEmpty());
        const auto infos = m_dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QVERIFY(infos[0].text.contains(QStringLiteral("日记程序已经在运行")));
        QVERIFY(infos[0].text.contains(QStringLiteral("进程号 %1").arg(other->pid)));
        QVERIFY(infos[0].text.contains(QDir::toNativeSeparators(dataFolder)));
        QCOMPARE(treeState(m_home), homeBefore);
        QCOMPARE(treeState(dataFolder), dataBefore);
        QVERIFY(m_diary.日记_dict().empty());

        // Once the other program ended, however it ended, this one starts.
        ::kill(other->pid, SIGKILL);
        other->finish();
        m_dialogs.answers = { true };
        QVERIFY(start(early));
        QVERIFY(m_program->mainWindow());
        QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容), QStringLiteral("新的\n"));
    }

    // An empty pointer file names no folder: the message names the default
    // one, which is the data folder then.
    void secondStartWithAnEmptyPointerFileNamesTheDefaultFolder()
    {
        QVERIFY(QDir().mkpath(defaultFolder()));
        QVERIFY(store::writeFileAtomically(
            QDir(defaultFolder()).filePath(store::kPointerFileName), QByteArray()));
        auto other = spawn({ QStringLiteral("--lock-child"), m_home });
        QVERIFY(other);
        QVERIFY(other->waitFor("locked"));

        QVERIFY(!start(false));
        const auto infos = m_dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QVERIFY2(infos[0].text.contains(
                     QStringLiteral("文件夹：\n%1\n").arg(QDir::toNativeSeparators(defaultFolder()))),
            qPrintable(infos[0].text));
        ::kill(other->pid, SIGKILL);
        other->finish();
    }
};

RECOVERY_TEST_MAIN(RecoveryStartTest)
#include "tst_recovery_start.moc"
