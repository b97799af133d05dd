// One program per data folder: the instance lock refuses a second holder in
// this process and a running program's, takes over a killed program's and an
// empty old lock file, and fails (never waits) on a folder in its way.

#include "child_process.h"
#include "files.h"

#include "store/instance_lock.h"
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
