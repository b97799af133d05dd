// One program per data folder: the instance lock refuses a second holder in
// this process and a running program's, takes over a killed program's and an
// empty old lock file, and fails (never waits) on a folder in its way.

#include "child_process.h"
#include "files.h"

#include "store/diary_handle.h"
#include "store/instance_lock.h"
#include "store/startup_load.h"
#include "store/store_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <unistd.h>

using namespace store;

namespace {

// Child: holds the instance lock of a folder until its input closes.
int runLockChild(const QString &folder)
{
    InstanceLock lock;
    const auto got = lock.tryAcquire(folder);
    std::printf("%s\n", got.result == InstanceLock::Result::Acquired ? "locked" : "refused");
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) { }
    return 0;
}

} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_folder;

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_folder = m_home->filePath(u"数据"_qs);
        QVERIFY(QDir().mkpath(m_folder));
    }

    void secondInstanceInThisProcessIsRefused()
    {
        InstanceLock first;
        QCOMPARE(first.tryAcquire(m_folder).result, InstanceLock::Result::Acquired);
        QVERIFY(first.isHeld());
        QCOMPARE(first.path(), QDir(m_folder).filePath(u"日记_Voranel.lock"_qs));
        QCOMPARE(first.tryAcquire(m_folder).result, InstanceLock::Result::Acquired);

        InstanceLock second;
        const auto refused = second.tryAcquire(m_folder);
        QCOMPARE(refused.result, InstanceLock::Result::HeldByOther);
        QCOMPARE(refused.pid, QCoreApplication::applicationPid());
        QVERIFY(!second.isHeld());

        first.release();
        QCOMPARE(second.tryAcquire(m_folder).result, InstanceLock::Result::Acquired);
    }

    void lockOfARunningProgramIsRefusedAndOfAKilledOneTakenOver()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { u"--lock-child"_qs, m_folder });
        QVERIFY(child.waitForStarted());
        QByteArray answer;
        QVERIFY(child::readUntil(child, [&](const QByteArray &line) {
            answer = line;
            return true;
        }));
        QCOMPARE(answer, QByteArray("locked"));

        InstanceLock lock;
        const auto refused = lock.tryAcquire(m_folder);
        QCOMPARE(refused.result, InstanceLock::Result::HeldByOther);
        QCOMPARE(refused.pid, child.processId());
        // However old its lock file is, a running program keeps it.
        QFile file(QDir(m_folder).filePath(kLockFileName));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(lock.tryAcquire(m_folder).result, InstanceLock::Result::HeldByOther);

        child.kill();
        QVERIFY(child.waitForFinished());
        QVERIFY(QFileInfo::exists(file.fileName())); // left behind by the killed program
        QCOMPARE(lock.tryAcquire(m_folder).result, InstanceLock::Result::Acquired);
    }

    void folderInTheWayOfTheLockIsAFailureNotAnotherProgram()
    {
        QVERIFY(QDir().mkpath(QDir(m_folder).filePath(kLockFileName)));
        InstanceLock lock;
        const auto got = lock.tryAcquire(m_folder);
        QCOMPARE(got.result, InstanceLock::Result::Failed);
        QVERIFY(!got.error.isEmpty());
    }

    // A power cut right after the lock file was made can leave it empty.
    void emptyOldLockFileIsTakenOver()
    {
        const QString path = QDir(m_folder).filePath(kLockFileName);
        QVERIFY(files::write(path, QByteArray()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        InstanceLock lock;
        QCOMPARE(lock.tryAcquire(m_folder).result, InstanceLock::Result::Acquired);
    }

    // The start-up's load begun before the window system: only the program
    // that gets the lock reads the store (another one running may be writing
    // it), and what it reads is what the load on the main thread reads.
    void startupLoadReadsTheStoreOnlyWithTheLock_data()
    {
        QTest::addColumn<bool>("otherProgramRuns");
        QTest::newRow("the lock is free") << false;
        QTest::newRow("another program holds it") << true;
    }

    void startupLoadReadsTheStoreOnlyWithTheLock()
    {
        QFETCH(bool, otherProgramRuns);
        const QString home = m_home->filePath(u"家"_qs);
        const QString folder = 创建默认文件夹(home);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(files::write(storeFilePathIn(folder),
            u"{\"张三\": {\"2024-02-10\": {\"标题\": \"春节\", \"内容\": \"一家人吃饺子。\"}}}"_qs.toUtf8()));
        InstanceLock other;
        if (otherProgramRuns)
            QCOMPARE(other.tryAcquire(folder).result, InstanceLock::Result::Acquired);

        DiaryHandle early;
        StartupLoad load(early, home);
        const LoadReport report = load.finish();
        QVERIFY(report.storeProblem.isEmpty());
        QVERIFY(report.unreadableStoreKeptAt.isEmpty());
        const std::unique_ptr<InstanceLock> kept = load.takeLock();
        if (otherProgramRuns) {
            QCOMPARE(load.lockOutcome().result, InstanceLock::Result::HeldByOther);
            QCOMPARE(load.lockOutcome().pid, QCoreApplication::applicationPid());
            QVERIFY(!kept);
            QVERIFY(early.日记_dict().empty());
            QVERIFY(early.data_path().isEmpty());
            return;
        }
        QCOMPARE(load.lockOutcome().result, InstanceLock::Result::Acquired);
        QVERIFY(kept && kept->isHeld());
        QCOMPARE(other.tryAcquire(folder).result, InstanceLock::Result::HeldByOther);

        DiaryHandle direct;
        loadAtStartup(direct, home);
        QCOMPARE(early.data_path(), direct.data_path());
        QCOMPARE(early.back_path(), direct.back_path());
        QVERIFY(early.日记_dict() == direct.日记_dict());
        QCOMPARE(early.日记_dict().at(u"张三"_qs).at(u"2024-02-10"_qs).at(u"内容"_qs), u"一家人吃饺子。"_qs);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--lock-child") == 0)
        return runLockChild(QString::fromLocal8Bit(argv[2]));
    TestInstanceLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instance_lock.moc"
