/*
 * Starts a helper executable under a chosen environment and checks the key=value lines it prints.
 * run() collects those lines into a map, which is empty when the child cannot start, takes over 30
 * seconds or returns a nonzero code, so both tests check for emptiness before any value. One test
 * starts without GLIBC_TUNABLES, the other with a setting of its own.
 */
#include <QFile>
#include <QProcess>
#include <QTest>

// The program starts itself again with glibc's heap on huge pages: the
// diary's small allocations then land on 2 MB pages, the person's own
// tunables are left alone, and nothing the program starts inherits the
// variables it set.
class TestHugePageHeap : public QObject {
    Q_OBJECT

    static QMap<QString, QString> run(const QProcessEnvironment &env)
    {
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(DIARY_HEAP_CHILD), { QStringLiteral("第一个"), QStringLiteral("--two") });
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            return {};
        QMap<QString, QString> seen;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            // Cuts at the first '=' only, so "tunables=glibc.malloc.check=0" gives the value
            // "glibc.malloc.check=0". The empty piece after the last line feed has no '=' and is
            // dropped.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                seen.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        return seen;
    }

    static bool hugePagesOnRequest()
    {
        QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        // The kernel brackets the active mode, as in "always [madvise] never"; either mode but
        // never will do, and an unreadable file counts as no support.
        return f.open(QIODevice::ReadOnly) && !f.readAll().contains("[never]");
    }

private slots:
    void heapOnHugePagesAndNothingInherited()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer brings its own allocator; the program does not start again under one");
#endif
        if (!hugePagesOnRequest())
            QSKIP("the kernel gives no huge pages here");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the caller's shell would otherwise break the "(none)" expected
        // below.
        env.remove(QStringLiteral("GLIBC_TUNABLES"));
        const QMap<QString, QString> seen = run(env);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.value(QStringLiteral("pid_kept")), QStringLiteral("1"));
        QCOMPARE(seen.value(QStringLiteral("args")), QStringLiteral("第一个|--two"));
        QCOMPARE(seen.value(QStringLiteral("tunables")), QStringLiteral("(none)"));
        QCOMPARE(seen.value(QStringLiteral("marker")), QStringLiteral("(none)"));
        // 2048 kB is one 2 MB page; a missing key reads as 0 and fails.
        QVERIFY2(seen.value(QStringLiteral("huge_kb")).toLong() >= 2048,
            qPrintable(seen.value(QStringLiteral("huge_kb"))));
        QVERIFY2(seen.value(QStringLiteral("huge_kb_thread")).toLong() >= 2048,
            qPrintable(seen.value(QStringLiteral("huge_kb_thread"))));
    }

    void theirOwnTunablesAreKept()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.check=0"));
        const QMap<QString, QString> seen = run(env);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.value(QStringLiteral("tunables")), QStringLiteral("glibc.malloc.check=0"));
        QCOMPARE(seen.value(QStringLiteral("marker")), QStringLiteral("(none)"));
    }
};

QTEST_GUILESS_MAIN(TestHugePageHeap)
#include "tst_huge_page_heap.moc"
