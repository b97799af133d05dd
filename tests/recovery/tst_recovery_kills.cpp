// Nothing is lost when the disk is full or the close is killed at any
// moment: at every file-changing system call of the save, and at spread
// moments of a merging close, the store and the history are the old or the
// new ones and the journal brings back what the store lacks. A move of the
// data folder killed part-way is finished at the next start.

#include "recovery_fixture.h"

#include "settings/folder_move.h"

#include <QMap>

#include <algorithm>

using namespace recovery;

class RecoveryKillsTest : public RecoveryFixture {
    Q_OBJECT

private slots:
    // ---- A full disk ----

    void fullDiskKeepsEverythingAndTheWindowOpen()
    {
        if (!privateMounts)
            QSKIP("no private mount namespace here (needs root): cannot mount a small file system");
        // The whole home on a 4 MB file system of its own.
        QVERIFY(::mount("tmpfs", QFile::encodeName(m_home).constData(), "tmpfs", 0, "size=4m") == 0);
        m_mounted = m_home;

        // About 400 KB in the store and as much in the history.
        store::Diary diary;
        for (int i = 0; i < 300; ++i)
            diary[kOwner][QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate)]
                = entry(QString(), QStringLiteral("一二三四五六七八九十").repeated(22) + u'\n');
        writeStore(diary);
        store::loadAtStartup(m_diary, m_home);
        {
            const store::FixedClock earlier { store::Moment { kToday, 8, 0, 0, 0 } };
            const store::ClockScope usingEarlier(earlier);
            QVERIFY(backup::备份数据(m_diary).ok);
        }
        const QByteArray storeBefore = files::read(storePath());
        const QByteArray historyBefore = files::read(backup::historyFilePath(m_diary));
        const QStringList keysBefore = backup::listSnapshots(m_diary).keys;

        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("ab")); // journalled

        // The disk fills up.
        {
            QFile filler(m_home + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) { }
            QByteArray byte(1, 'x');
            while (filler.write(byte) == 1 && filler.flush()) { }
        }
        // A long paste the journal cannot take (a short one would still fit
        // in the last page of its file).
        const QString pasted = QStringLiteral("满").repeated(3000);
        commitText(v->日记内容, pasted);
        QVERIFY(!session().journal()->healthy());
        // Told once, after the key's handler returned, not at every key.
        QTRY_COMPARE(m_dialogs.informations().size(), 1);
        QCOMPARE(m_dialogs.informations()[0].title, QStringLiteral("提醒"));
        QVERIFY(m_dialogs.informations()[0].text.contains(QStringLiteral("无法写入日记的恢复记录")));
        QTest::keyClicks(v->日记内容, QStringLiteral("e"));
        QCoreApplication::processEvents();
        QCOMPARE(m_dialogs.informations().size(), 1);

        // The close fails, says so, and the person stays.
        m_dialogs.answers = { false };
        QVERIFY(!m_program->关闭_mainwindow());
        QVERIFY(m_program->mainWindow());
        QCOMPARE(m_dialogs.questions().size(), 1);
        QVERIFY(m_dialogs.questions()[0].text.contains(QStringLiteral("日记没有保存成功")));
        const QString typed = QStringLiteral("ab") + pasted + QStringLiteral("e\n");
        QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容), typed);
        QCOMPARE(v->日记内容->toPlainText() + u'\n', typed);
        QCOMPARE(files::read(storePath()), storeBefore);
        QCOMPARE(backup::listSnapshots(m_diary).keys, keysBefore);
        QCOMPARE(files::read(backup::historyFilePath(m_diary)), historyBefore);
        // The journal holds what it took before the disk filled.
        {
            store::Diary replayed = loadStoreFile(storePath());
            store::Journal(m_diary, defaultFolder(), storePath()).replay(replayed);
            QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("ab\n"));
        }

        // Space again: the close saves everything and ends cleanly.
        QVERIFY(QFile::remove(m_home + QStringLiteral("/filler")));
        QVERIFY(m_program->关闭_mainwindow());
        QVERIFY(!m_program->mainWindow());
        QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), typed);
        QCOMPARE(backup::listSnapshots(m_diary).keys.size(), keysBefore.size() + 1);
        QVERIFY(!QFileInfo::exists(journalFile()));
    }

    // ---- A move of the data folder killed part-way ----

    // The move of a data folder with 200 pictures of one day is killed at
    // spread moments, after some of them moved one by one (onto another file
    // system each is copied; into a folder that holds that day already each
    // is renamed). The next start finishes the move and says so: every
    // picture is in the new folder, none replaced, and the pointer file names
    // it.
    void folderMoveKilledPartWayIsFinishedAtTheNextStart_data()
    {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::newRow("onto another file system") << true;
        QTest::newRow("into the day's folder there") << false;
    }

    void folderMoveKilledPartWayIsFinishedAtTheNextStart()
    {
        QFETCH(bool, otherFileSystem);
        if (otherFileSystem && !privateMounts)
            QSKIP("no private mount namespace here (needs root): cannot mount a second file system");
        QString target = m_tmp->filePath(QStringLiteral("新的"));
        if (otherFileSystem) {
            QVERIFY(QDir().mkpath(target));
            QVERIFY(::mount("tmpfs", QFile::encodeName(target).constData(), "tmpfs", 0, "size=64m") == 0);
            m_mounted = target;
        }
        target += QStringLiteral("/数据");
        const QString oldFolder = m_home + QStringLiteral("/旧数据");
        const QString day = QStringLiteral("/张三/2024年11月1日/");
        const QString pointer = QDir(defaultFolder()).filePath(store::kPointerFileName);
        QVERIFY(QDir().mkpath(defaultFolder()));
        QVERIFY(store::writePointerFile(pointer, oldFolder));
        QVERIFY(
            files::write(QDir(oldFolder).filePath(store::kStoreFileName), store::writeDiary(baseDiary())));
        QMap<QString, QByteArray> expected;
        for (int i = 0; i < 200; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            expected[name] = "picture " + QByteArray::number(i);
            QVERIFY(files::write(oldFolder + day + name, expected[name]));
        }
        const QString templateHome = m_tmp->filePath(QStringLiteral("template"));
        QVERIFY(copyTree(m_home, templateHome));
        const auto freshTarget = [&] {
            QDir(target).removeRecursively();
            if (otherFileSystem)
                return;
            // The day is there already: the same p007, another p010.
            QVERIFY(files::write(
                target + day + QStringLiteral("p007.jpg"), expected[QStringLiteral("p007.jpg")]));
            QVERIFY(files::write(target + day + QStringLiteral("p010.jpg"), "their p010"));
        };
        if (!otherFileSystem) {
            expected[QStringLiteral("p010 (2).jpg")] = expected[QStringLiteral("p010.jpg")];
            expected[QStringLiteral("p010.jpg")] = "their p010";
        }
        const auto pictures = [](const QString &folder) {
            QStringList names = files::fileNamesIn(folder);
            names.removeIf([](const QString &n) { return n.startsWith(u'.'); }); // a copy cut off
            return names;
        };

        freshTrialHome(templateHome);
        freshTarget();
        bool moved = false;
        const int total = tracedMove(m_home, target, 0, &moved);
        if (total < 0)
            QSKIP("ptrace is not permitted here");
        QVERIFY(moved);
        QCOMPARE(pictures(target + day).size(), expected.size());

        for (int part = 1; part <= 3; ++part) {
            const int at = total * part / 4;
            const QString where = QStringLiteral("killed at syscall %1 of %2").arg(at).arg(total);
            freshTrialHome(templateHome);
            freshTarget();
            QCOMPARE(tracedMove(m_home, target, at), at);
            // The pictures lie in both folders, the pointer file names the old one.
            const qsizetype left = pictures(oldFolder + day).size();
            QVERIFY2(left > 0 && left < 200, qPrintable(where + QStringLiteral(": %1 left").arg(left)));
            QCOMPARE(files::read(pointer), oldFolder.toUtf8());

            m_dialogs = ScriptedDialogs();
            QVERIFY2(start(), qPrintable(where));
            const auto told = m_dialogs.informations();
            QStringList shown;
            for (const auto &b : m_dialogs.boxes)
                shown << b.text;
            QVERIFY2(told.size() == 1, qPrintable(where + u'\n' + shown.join(u'\n')));
            QVERIFY2(told[0].text.contains(oldFolder) && told[0].text.contains(target),
                qPrintable(where + u' ' + told[0].text));
            QCOMPARE(m_diary.back_path(), target);
            QCOMPARE(files::read(pointer), target.toUtf8());
            QCOMPARE(pictures(target + day), QStringList(expected.keys()));
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                QVERIFY2(
                    files::read(target + day + it.key()) == it.value(), qPrintable(where + u' ' + it.key()));
            QVERIFY2(!QFileInfo::exists(oldFolder + QStringLiteral("/张三")), qPrintable(where));
            QVERIFY(!QFileInfo::exists(QDir(defaultFolder()).filePath(settings::kFolderMoveRecordName)));

            // The diary, loaded from the old folder, is written to the new one.
            QVERIFY(m_program->关闭_mainwindow());
            QCOMPARE(
                files::read(QDir(target).filePath(store::kStoreFileName)), store::writeDiary(baseDiary()));
            endSession();
            m_diary.clearDiary();
        }
    }

    // The data folder is moved while the disk is nearly full: the pointer
    // file still fits, the journal's rewrite for the new store does not. The
    // program is killed after more typing; the next start offers every
    // change, and the diary is where the pointer file says.
    void movedOnANearlyFullDiskThenKilled()
    {
        if (!privateMounts)
            QSKIP("no private mount namespace here (needs root): cannot mount a small file system");
        QVERIFY(::mount("tmpfs", QFile::encodeName(m_home).constData(), "tmpfs", 0, "size=2m") == 0);
        m_mounted = m_home;
        // About 400 KB in the store: the whole diary cannot be written again.
        store::Diary diary = baseDiary();
        for (int i = 0; i < 300; ++i)
            diary[kOwner][QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate)]
                = entry(QString(), QStringLiteral("一二三四五六七八九十").repeated(22) + u'\n');
        writeStore(diary);
        // Outside the full file system.
        const QString moved = m_tmp->filePath(QStringLiteral("新的数据文件夹"));

        std::unique_ptr<Child> child = spawn(
            { QStringLiteral("--view-child"), m_home, QStringLiteral("move"), moved, QStringLiteral("yes") });
        QVERIFY(child);
        QVERIFY(child->waitFor("1"));
        // The disk fills up, but for a few pages.
        {
            const QString spare = m_home + QStringLiteral("/spare");
            QVERIFY(files::write(spare, QByteArray(16 * 1024, 's')));
            QFile filler(m_home + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) { }
            QByteArray byte(1, 'x');
            while (filler.write(byte) == 1 && filler.flush()) { }
            QVERIFY(QFile::remove(spare));
        }
        child->send('n');
        QList<QByteArray> seen;
        QVERIFY(child->waitFor("2", &seen));
        Typed last;
        for (const QByteArray &line : std::as_const(seen)) {
            if (line.startsWith("state ")) {
                const QList<QByteArray> parts = line.split(' ');
                last.content = QString::fromUtf8(QByteArray::fromHex(parts.value(1)));
            }
        }
        QVERIFY2(last.content.contains(QStringLiteral("搬了文件夹")), seen.join('\n').constData());
        ::kill(child->pid, SIGKILL);
        const int status = child->finish();
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // The next start (with space again): the changes are offered and come back.
        QVERIFY(QFile::remove(m_home + QStringLiteral("/filler")));
        m_dialogs.answers = { true };
        QVERIFY(start());
        QCOMPARE(m_dialogs.questions().size(), 1);
        QVERIFY(m_dialogs.questions()[0].text.contains(QStringLiteral("是否恢复上次运行中的修改？")));
        QVERIFY(journalsAside(defaultFolder()).isEmpty());
        QCOMPARE(field(m_diary.日记_dict(), kOwner, kTodayKey, store::内容), last.content);
        QCOMPARE(field(m_diary.日记_dict(), kOwner, QStringLiteral("2020-01-01"), store::内容),
            field(diary, kOwner, QStringLiteral("2020-01-01"), store::内容));
        // The move could not keep everything safe, so it did not happen, and the person was told.
        QCOMPARE(m_diary.back_path(), defaultFolder());
        QVERIFY2(seen.contains("not moved"), seen.join('\n').constData());
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const QByteArray &line) {
            return line.startsWith("information ") && line.contains("数据路径没有更改");
        }));
    }

    // ---- The close killed at any moment ----

    // Killed at the entry of each file-changing syscall of the close in turn.
    void closeKilledAtEverySyscall()
    {
        KillCase k;
        const QString templateHome = prepareKillTemplate(k);
        freshTrialHome(templateHome);
        bool saved = false;
        const int total = tracedSave(m_home, 0, &saved);
        if (total < 0)
            QSKIP("ptrace is not permitted here");
        QVERIFY(saved);
        k.newStore = files::read(storePath());
        k.newHistory = files::read(QDir(defaultFolder()).filePath(store::kHistoryFileName));
        QCOMPARE(store::writeDiary(loadStoreFile(storePath())), k.newDiaryForm);
        QCOMPARE(checkAfterKill(k, QStringLiteral("no kill")), Outcome::New);
        QVERIFY2(total >= 20, qPrintable(QString::number(total)));

        int olds = 0;
        for (int at = 1; at <= total; ++at) {
            freshTrialHome(templateHome);
            QCOMPARE(tracedSave(m_home, at), at);
            const Outcome o
                = checkAfterKill(k, QStringLiteral("killed at syscall %1 of %2").arg(at).arg(total));
            if (QTest::currentTestFailed())
                return;
            olds += o == Outcome::Old;
        }
        qInfo("killed at each of %d syscalls: %d left the old store, %d the new one", total, olds,
            total - olds);
        // The store is replaced by one rename near the end.
        QVERIFY(olds > 0 && olds < total);
    }

    // Killed after delays spread over one measured save: moments inside
    // single writes too. The delays are not assertions; every kill must leave
    // whole files whatever moment it hit.
    // Another computer wrote the store after this run loaded it; the close
    // merges, and is killed at moments spread over it. The store is then the
    // other computer's or the merged one, and with what the journal brings
    // back at the next start nothing either side wrote is lost.
    void mergingCloseKilledAtSpreadMoments()
    {
        KillCase k;
        const QString templateHome = prepareKillTemplate(k);
        store::Diary theirs = store::readDiary(k.oldStore).diary;
        theirs[QStringLiteral("王五")][QStringLiteral("2024-11-10")]
            = entry(QStringLiteral("别处"), QStringLiteral("另一台电脑\n"));
        theirs[kOwner][QStringLiteral("2012-01-02")][store::内容] = QStringLiteral("另一台电脑上改的\n");
        const QByteArray theirBytes = store::writeDiary(theirs);
        const store::Diary ours = store::readDiary(k.newDiaryForm).diary;
        const store::Diary merged
            = store::mergeThreeWay(store::readDiary(k.oldStore).diary, ours, theirs).merged;

        const auto runUntil = [&](qint64 delayNs, qint64 *tookNs) {
            freshTrialHome(templateHome);
            auto child = spawn({ QStringLiteral("--save-child"), m_home });
            QVERIFY(child && child->waitFor("ready"));
            QVERIFY(store::writeFileAtomically(storePath(), theirBytes));
            QElapsedTimer t;
            t.start();
            child->send('g');
            if (delayNs < 0) {
                QVERIFY(child->waitFor("saved"));
                *tookNs = t.nsecsElapsed();
                return;
            }
            timespec at {};
            ::clock_gettime(CLOCK_MONOTONIC, &at);
            at.tv_sec += time_t(delayNs / 1000000000);
            at.tv_nsec += long(delayNs % 1000000000);
            if (at.tv_nsec >= 1000000000) {
                at.tv_sec += 1;
                at.tv_nsec -= 1000000000;
            }
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) { }
            ::kill(child->pid, SIGKILL);
            child->finish();
        };
        qint64 saveNs = 0;
        runUntil(-1, &saveNs);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(files::read(storePath()), store::writeDiary(merged));

        constexpr int kTrials = 40;
        int theirsLeft = 0;
        for (int i = 0; i < kTrials; ++i) {
            const qint64 delay = saveNs * (i + 1) / (kTrials - 4);
            qint64 unused = 0;
            runUntil(delay, &unused);
            if (QTest::currentTestFailed())
                return;
            const QString where = QStringLiteral("killed after %1 µs").arg(delay / 1000);
            const QByteArray storeBytes = files::read(storePath());
            QVERIFY2(storeBytes == theirBytes || storeBytes == store::writeDiary(merged), qPrintable(where));
            theirsLeft += storeBytes == theirBytes;

            // The next start, the person saying yes to what the journal brings back.
            store::loadAtStartup(m_diary, m_home);
            m_dialogs.answers = { true };
            session().startRecovery();
            const store::Diary result = m_diary.日记_dict();
            endSession();
            m_dialogs.answers.clear();
            for (const auto &[owner, entries] : merged) {
                for (const auto &[key, e] : entries) {
                    const auto o = result.find(owner);
                    QVERIFY2(o != result.end(), qPrintable(where + u' ' + owner));
                    const auto r = o->second.find(key);
                    QVERIFY2(r != o->second.end(), qPrintable(where + u' ' + owner + u' ' + key));
                    QVERIFY2(
                        store::fieldText(r->second, store::内容).contains(store::fieldText(e, store::内容)),
                        qPrintable(where + u' ' + owner + u' ' + key));
                }
            }
        }
        qInfo("merging save took %lld ms; %d kills left the other computer's store, %d the merged one",
            saveNs / 1000000, theirsLeft, kTrials - theirsLeft);
    }

    void closeKilledAtSpreadMoments()
    {
        KillCase k;
        const QString templateHome = prepareKillTemplate(k);
        freshTrialHome(templateHome);
        qint64 saveNs = 0;
        {
            auto child = spawn({ QStringLiteral("--save-child"), m_home });
            QVERIFY(child && child->waitFor("ready"));
            QElapsedTimer t;
            t.start();
            child->send('g');
            QVERIFY(child->waitFor("saved"));
            saveNs = t.nsecsElapsed();
        }
        k.newStore = files::read(storePath());
        k.newHistory = files::read(QDir(defaultFolder()).filePath(store::kHistoryFileName));
        QCOMPARE(store::writeDiary(loadStoreFile(storePath())), k.newDiaryForm);

        constexpr int kTrials = 110;
        int olds = 0;
        for (int i = 0; i < kTrials; ++i) {
            freshTrialHome(templateHome);
            const qint64 delay = saveNs * (i + 1) / (kTrials - 10); // the last few after the end
            auto child = spawn({ QStringLiteral("--save-child"), m_home });
            QVERIFY(child && child->waitFor("ready"));
            timespec at {};
            ::clock_gettime(CLOCK_MONOTONIC, &at);
            child->send('g');
            at.tv_sec += time_t(delay / 1000000000);
            at.tv_nsec += long(delay % 1000000000);
            if (at.tv_nsec >= 1000000000) {
                at.tv_sec += 1;
                at.tv_nsec -= 1000000000;
            }
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) { }
            ::kill(child->pid, SIGKILL);
            child->finish();
            const Outcome o = checkAfterKill(k, QStringLiteral("killed after %1 µs").arg(delay / 1000));
            if (QTest::currentTestFailed())
                return;
            olds += o == Outcome::Old;
        }
        qInfo("save of %.1f MB took %lld ms; %d kills left the old store, %d the new one",
            double(k.newStore.size()) / 1e6, saveNs / 1000000, olds, kTrials - olds);
    }
};

RECOVERY_TEST_MAIN(RecoveryKillsTest)
#include "tst_recovery_kills.moc"
