// The program's ends and the recovery journal: the close box, "退出", a
// rebuild, the end of the desktop session, termination signals (also with a
// box open), and the journal following a moved data folder.

#include "recovery_fixture.h"

using namespace recovery;

class RecoveryEndsTest : public RecoveryFixture {
    Q_OBJECT

private slots:
    // ---- Clean and unclean ends ----

    void endsAndTheJournal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("journalStays");
        QTest::newRow("close box") << QStringLiteral("close") << false;
        QTest::newRow("退出") << QStringLiteral("quit") << false;
        QTest::newRow("store cannot be written, left without saving") << QStringLiteral("failed") << true;
    }
    void endsAndTheJournal()
    {
        QFETCH(QString, how);
        QFETCH(bool, journalStays);
        writeStore(baseDiary());
        const QByteArray storeBefore = files::read(storePath());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("x"));
        QVERIFY(QFileInfo::exists(journalFile()));
        QPointer<QMainWindow> w = m_program->mainWindow();
        if (how == u"close") {
            QVERIFY(m_program->关闭_mainwindow());
            QCOMPARE(
                field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), QStringLiteral("x\n"));
        } else if (how == u"quit") {
            m_program->退出();
            QCOMPARE(files::read(storePath()), storeBefore);
        } else {
            // No file may grow past a few bytes: the snapshot and the store
            // write fail.
            struct rlimit old { };
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit tiny = old;
            tiny.rlim_cur = 16;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
            m_dialogs.answers = { true, true };
            const bool closed = m_program->关闭_mainwindow();
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
            QVERIFY(closed);
            QCOMPARE(m_dialogs.questions().size(), 2);
            QCOMPARE(files::read(storePath()), storeBefore);
        }
        QVERIFY(!m_program->mainWindow());
        QTRY_VERIFY(w.isNull());
        QCOMPARE(QFileInfo::exists(journalFile()), journalStays);
        if (journalStays) {
            store::Diary replayed = baseDiary();
            store::Journal(m_diary, defaultFolder(), storePath()).replay(replayed);
            QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("x\n"));
        }
    }

    // The restore window's rebuild of the main window keeps the journal.
    void rebuildKeepsTheJournalGoing()
    {
        writeStore(baseDiary());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        主界面 *fresh = m_program->rebuildMainWindow();
        QVERIFY(fresh);
        fresh->master->activateWindow();
        QVERIFY(giveFocus(fresh->日记标题_Entry));
        QTest::keyClicks(fresh->日记标题_Entry, QStringLiteral("b"));
        store::Diary replayed = baseDiary();
        store::Journal(m_diary, defaultFolder(), storePath()).replay(replayed);
        QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("a\n"));
        QCOMPARE(field(replayed, kOwner, kTodayKey, store::标题), QStringLiteral("b"));
    }

    // ---- Two programs on one data folder ----

    // Two programs of two home folders whose pointer files name one data
    // folder each add an entry, then both save at the same moment, round
    // after round: each save merges what the other wrote, and no rename of
    // one program lands between the other's merge and its own rename, so the
    // store ends with every entry of every round.
    void twoProgramsSavingAtTheSameMomentLoseNothing()
    {
        const QString shared = m_tmp->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        const QStringList homes { m_tmp->filePath(QStringLiteral("home-a")),
            m_tmp->filePath(QStringLiteral("home-b")) };
        for (const QString &home : homes) {
            const QString folder = store::创建默认文件夹(home);
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(store::writePointerFile(QDir(folder).filePath(store::kPointerFileName), shared));
        }
        constexpr int kRounds = 60;
        QStringList failed;
        for (int round = 0; round < kRounds; ++round) {
            std::unique_ptr<Child> children[2];
            for (int i = 0; i < 2; ++i) {
                children[i] = spawn({ QStringLiteral("--save-child"), homes[i], QStringLiteral("share"),
                    kOwner, QStringLiteral("%1-%2").arg(round, 3, 10, QLatin1Char('0')).arg(i) });
                QVERIFY(children[i]);
                QVERIFY(children[i]->waitFor("ready"));
            }
            // The barrier: both are loaded and waiting; one byte each sets them off.
            children[0]->send('g');
            children[1]->send('g');
            for (int i = 0; i < 2; ++i) {
                QByteArray line;
                QVERIFY(children[i]->readLine(line));
                if (line != "saved")
                    failed << QStringLiteral("round %1, program %2: %3")
                                  .arg(round)
                                  .arg(i)
                                  .arg(QString::fromUtf8(line));
                const int status = children[i]->finish();
                QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(u'\n')));
        const store::Diary stored = loadStoreFile(store::storeFilePathIn(shared));
        QStringList missing;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < 2; ++i) {
                const QString key = QStringLiteral("%1-%2").arg(round, 3, 10, QLatin1Char('0')).arg(i);
                if (field(stored, kOwner, key, store::内容) != key)
                    missing << key;
            }
        }
        QVERIFY2(missing.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 entries lost: %3")
                           .arg(missing.size())
                           .arg(2 * kRounds)
                           .arg(missing.join(u' '))));
    }

    // ---- The end of the desktop session and termination signals ----

    void terminationSignalSavesLikeTheCloseBoxOnce_data()
    {
        QTest::addColumn<QList<int>>("endSignals");
        QTest::newRow("SIGTERM") << QList<int> { SIGTERM };
        QTest::newRow("SIGHUP") << QList<int> { SIGHUP };
        QTest::newRow("SIGINT") << QList<int> { SIGINT };
        QTest::newRow("all three at once") << QList<int> { SIGTERM, SIGHUP, SIGINT };
    }
    void terminationSignalSavesLikeTheCloseBoxOnce()
    {
        QFETCH(QList<int>, endSignals);
        writeStore(baseDiary());
        std::unique_ptr<Child> child = typingChild(-1);
        QVERIFY(child);
        for (int sig : endSignals)
            ::kill(child->pid, sig);
        QVERIFY(child->waitFor("ended"));
        const int status = child->finish();
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        const store::Diary stored = loadStoreFile(storePath());
        QCOMPARE(field(stored, kOwner, kTodayKey, store::内容), kTypedSteps.last().content);
        QCOMPARE(field(stored, kOwner, kTodayKey, store::标题), kTypedSteps.last().title);
        store::loadAtStartup(m_diary, m_home);
        QCOMPARE(backup::listSnapshots(m_diary).keys.size(), 1);
        QVERIFY(!QFileInfo::exists(journalFile()));
        QVERIFY(journalsAside(defaultFolder()).isEmpty());
    }

    // A termination signal while a modal box waits in its own event loop: at
    // the start, before the diary is ready (the recovery question), nothing
    // is written and the journal stays to be offered again; once the diary is
    // loaded it is saved as the close box saves it. Either way the program
    // ends with code 0 and frees its lock.
    void signalWithABoxOpenEndsCleanly_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("boxText");
        QTest::newRow("a command's message box")
            << QStringLiteral("backup") << QStringLiteral("完成数据备份");
        QTest::newRow("the kept-aside message at start")
            << QStringLiteral("unusable store") << QStringLiteral("已原样移到");
        QTest::newRow("the recovery question at start")
            << QStringLiteral("journal") << QStringLiteral("是否恢复上次运行中的修改？");
    }
    void signalWithABoxOpenEndsCleanly()
    {
        QFETCH(QString, situation);
        QFETCH(QString, boxText);
        const QByteArray unusable("{\"张三\": not json");
        if (situation == QStringLiteral("unusable store")) {
            QVERIFY(QDir().mkpath(defaultFolder()));
            QVERIFY(files::write(storePath(), unusable));
        } else {
            writeStore(baseDiary());
        }
        if (situation == QStringLiteral("journal")) {
            std::unique_ptr<Child> killed = typingChild(1);
            QVERIFY(killed);
        } // killed: its journal is pending
        const QByteArray storeBefore = files::read(storePath());
        const QByteArray journalBefore = files::read(journalFile());

        auto child = spawn({ QStringLiteral("--box-child"), m_home,
            situation == QStringLiteral("backup") ? QStringLiteral("backup") : QStringLiteral("-") });
        QVERIFY(child);
        QList<QByteArray> seen;
        QByteArray line;
        bool boxOpen = false;
        while (!boxOpen && child->readLine(line)) {
            seen << line;
            boxOpen = line.startsWith("box ") && QString::fromUtf8(line).contains(boxText);
        }
        QVERIFY2(boxOpen, seen.join('\n').constData());
        ::kill(child->pid, SIGTERM);
        QVERIFY(child->waitFor("ended"));
        const int status = child->finish();
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        store::InstanceLock lock;
        QCOMPARE(lock.tryAcquire(defaultFolder()).result, store::InstanceLock::Result::Acquired);
        if (situation == QStringLiteral("backup")) {
            const store::Diary stored = loadStoreFile(storePath());
            QCOMPARE(field(stored, kOwner, kTodayKey, store::内容), QStringLiteral("今天下雨\n"));
            QVERIFY(!QFileInfo::exists(journalFile()));
            store::loadAtStartup(m_diary, m_home);
            QCOMPARE(backup::listSnapshots(m_diary).keys.size(),
                1); // the backup's and the save's share the clock's key
        } else if (situation == QStringLiteral("unusable store")) {
            // The unusable file is kept aside as it was; the save of the empty
            // diary (the first display named the empty owner) holds no entry.
            if (QFileInfo::exists(storePath())) {
                for (const auto &[owner, entries] : loadStoreFile(storePath()))
                    QVERIFY2(entries.empty(), qPrintable(owner));
            }
            const QStringList kept
                = QDir(defaultFolder())
                      .entryList({ store::kStoreFileName + QStringLiteral(".unreadable-*") }, QDir::Files);
            QCOMPARE(kept.size(), 1);
            QCOMPARE(files::read(QDir(defaultFolder()).filePath(kept[0])), unusable);
        } else {
            QCOMPARE(files::read(storePath()), storeBefore);
            QCOMPARE(files::read(journalFile()), journalBefore);
            QVERIFY(journalsAside(defaultFolder()).isEmpty());
            QVERIFY(!QFileInfo::exists(backup::historyFilePath(m_diary)));
        }
    }

    // The session's end saves; the close that follows it saves nothing more,
    // unless something changed in between.
    void sessionEndSavesOnce()
    {
        writeStore(baseDiary());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QVERIFY(session().saveAtSessionEnd(false));
        QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), QStringLiteral("a\n"));
        QCOMPARE(backup::listSnapshots(m_diary).keys.size(), 1);
        QVERIFY(!QFileInfo::exists(journalFile()));
        QVERIFY(session().saveAtSessionEnd(false)); // asked twice: still one snapshot
        QCOMPARE(backup::listSnapshots(m_diary).keys.size(), 1);

        // The logout was cancelled and the person typed on: the close saves.
        m_clock.set(store::Moment { kToday, 10, 5, 0, 0 });
        QTest::keyClicks(v->日记内容, QStringLiteral("b"));
        QVERIFY(QFileInfo::exists(journalFile()));
        QVERIFY(session().saveAtSessionEnd(false));
        QCOMPARE(backup::listSnapshots(m_diary).keys.size(), 2);
        // The session then closes the window: nothing is saved again.
        QPointer<QMainWindow> w = m_program->mainWindow();
        QVERIFY(w->close() || !m_program->mainWindow());
        QVERIFY(!m_program->mainWindow());
        QCOMPARE(backup::listSnapshots(m_diary).keys.size(), 2);
        QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), QStringLiteral("ab\n"));
        QVERIFY(m_dialogs.questions().isEmpty());
    }

    // ---- The data folder moves ----

    // The journal stays in this account's own default folder (never in a
    // data folder a sync program may share) and follows the store: after a
    // move it names the store in the new folder.
    void journalFollowsTheStoreWhenTheDataFolderMoves()
    {
        writeStore(baseDiary());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QVERIFY(QFileInfo::exists(journalFile()));

        // Through the settings window, as the person moves it.
        const QString moved = m_tmp->filePath(QStringLiteral("新的数据文件夹"));
        QMainWindow *settingsWindow = 设置窗口(QSize(screenwidth, screenheight), m_program->mainWindow());
        auto *settingsView
            = new 设置窗口界面(settingsWindow, m_diary, m_dialogs, m_program->settingsWindowReports());
        m_dialogs.answers = { true };
        m_dialogs.folders = { moved };
        QVERIFY(settingsView->path_select_button());
        QCOMPARE(m_diary.back_path(), moved);
        QVERIFY(journalsAside(defaultFolder()).isEmpty());
        QVERIFY(!QFileInfo::exists(store::journalPath(moved)));
        QTest::keyClicks(v->日记内容, QStringLiteral("b"));

        // A crash now: the next start finds the journal of the new folder's store.
        store::Journal there(m_diary, defaultFolder(), QDir(moved).filePath(store::kStoreFileName));
        QCOMPARE(there.path(), journalFile());
        QCOMPARE(there.inspect().state, State::Pending);
        store::Diary replayed;
        there.replay(replayed);
        QCOMPARE(store::writeDiary(replayed), store::writeDiary(m_diary.日记_dict()));
        QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("ab\n"));
    }
};

RECOVERY_TEST_MAIN(RecoveryEndsTest)
#include "tst_recovery_ends.moc"
