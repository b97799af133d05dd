// The command line's export, run as the built program with its own home
// folder: each format, the exit codes of what can go wrong, and its promise
// to leave the data folder exactly as it was, also while the program itself
// is open on it.

#include "export_fixture.h"

#include <QDirIterator>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace exportfixture;

namespace {

// Every file of a folder tree with its bytes (folders as empty entries).
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Files are keyed by their path relative to the folder, so two snapshots compare with ==
    // whatever the folder's own location. A QMap keeps its keys sorted, which makes keys() of two
    // snapshots comparable as well.
    QMap<QString, QByteArray> files;
    // Hidden and system entries are listed too, so that a stray dot file left by the command shows
    // up. Links to folders are listed but not entered, as FollowSymlinks is not given.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened gets "?" in place of its bytes, so it still counts as an
        // entry.
        files.insert(QDir(folder).relativeFilePath(path),
            it.fileInfo().isDir() ? QByteArray("<folder>")
                                  : (f.open(QIODevice::ReadOnly) ? f.readAll() : "?"));
    }
    return files;
}

} // namespace

// The tests share one home folder, filled once by initTestCase(). A test that changes the data
// folder has to put it back, because the later ones export the same diary. The output folder is
// emptied before each test and each data row.
class ExportCommandTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir m_out;

    QString dataFolder() const { return m_home.filePath(QStringLiteral("Orvo_fold/日记_Voranel_data")); }
    QString storePath() const { return dataFolder() + QStringLiteral("/日记数据_dict.txt"); }

    // The environment of the test run with its home moved into m_home, so that the program finds
    // the test's diary and not that of the user running the tests.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        // Arguments, paths and messages are Chinese, and run() decodes the output as UTF-8, so the
        // program has to run in a UTF-8 locale.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // The command must need no display of its own.
        env.remove(QStringLiteral("DISPLAY"));
        // A platform set for the test run, such as offscreen, would hide that the command asks for
        // a display. The test that opens the window sets it again for itself.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    struct Run {
        // Stays -1 when the program did not start, crashed or ran out of time. No test expects -1,
        // so such a run fails at the check of the exit code, with out and err empty.
        int code = -1;
        QString out;
        QString err;
    };

    // Runs the program to its end and collects its exit code and both output streams. An empty
    // folder leaves it in the test's own working directory; a given one is what relative export
    // names are resolved against.
    Run run(const QStringList &args, const QString &folder = QString()) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(folder);
        p.start(QStringLiteral(DIARY_PROGRAM), args);
        Run r;
        // Two minutes at most. The exit code means something only after a normal exit, so it is
        // not read after a crash.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString readOut(const QString &name) const { return files::readText(m_out.filePath(name)); }

private slots:
    // Runs once, before all other tests. The store is written by the program's own writer from the
    // fixture's diary, and the pictures go beside it in the same data folder.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_out.isValid());
        QVERIFY(files::write(storePath(), store::writeDiary(diary())));
        QVERIFY(writePictures(dataFolder()));
    }

    // Called by Qt Test before every test function and every data row, so a check that the output
    // folder is empty speaks of the current run alone.
    void init()
    {
        // An HTML export is a folder and the other formats are single files, hence the two ways of
        // removing.
        for (const QString &name :
            QDir(m_out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            QVERIFY(QFileInfo(m_out.filePath(name)).isDir() ? QDir(m_out.filePath(name)).removeRecursively()
                                                            : QFile::remove(m_out.filePath(name)));
    }

    void formats_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("present"); // in the output, in this order
        QTest::addColumn<QStringList>("absent");
        // The text that must be absent belongs to the other owner, as the next row shows by
        // expecting it. Without --owner only the first owner's entries may be exported.
        QTest::newRow("txt by extension, first owner, all")
            << QStringList() << QStringLiteral("a.txt")
            << QStringList { "2023年12月31日", "2024年1月5日", "2024年3月10日", "2099年1月1日" }
            << QStringList { "不该出现" };
        // A bare year stands for its first day in --from and its last in --to. Were --to 2024 read
        // as 1 January, the entry of 5 January would be missing.
        QTest::newRow("md, a year, another owner")
            << QStringList { "--owner", "李四", "--from", "2024", "--to", "2024" } << QStringLiteral("b.md")
            << QStringList { "# 李四的日记", "## 2024年1月5日 星期五", "不该出现" } << QStringList { "张三" };
        // The target has no extension, so --format alone decides. The bounds are inclusive: 10
        // March is the --to date and is still expected. It comes first because the store holds it
        // before 5 January and 1 February.
        QTest::newRow("format named, from-to in any form, stored order")
            << QStringList { "--format", "txt", "--from", "2024年1月1日", "--to", "2024/3/10",
                   "--stored-order" }
            << QStringLiteral("c") << QStringList { "2024年3月10日", "2024年1月5日", "2024年2月1日" }
            << QStringList { "2023年12月31日 星期日", "2099" };
        // The diary holds a script tag as text, which has to arrive escaped and never as a real
        // tag. Year reviews appear only when asked for.
        QTest::newRow("html without pictures") << QStringList { "--no-pictures" } << QStringLiteral("d.html")
                                               << QStringList { "<html lang=\"zh-CN\">", "&lt;script&gt;" }
                                               << QStringList { "<img", "<script>", "年度回顾" };
        // Three entries fall in 2024: 5 January, 1 February and 10 March. Without --to the entry
        // of 2099 is in the range too, yet that year gets no review.
        QTest::newRow("html with year reviews")
            << QStringList { "--year-review", "--from", "2024" } << QStringLiteral("e.html")
            << QStringList { "2024年 年度回顾", "日记：3篇", "2024年1月5日 星期五" }
            << QStringList { "2023年 年度回顾", "2099年 年度回顾" };
        // The option is accepted and has no effect here; it is not an error.
        QTest::newRow("year reviews asked for plain text: none")
            << QStringList { "--year-review" } << QStringLiteral("f.txt") << QStringList { "2024年1月5日" }
            << QStringList { "年度回顾" };
    }

    void formats()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, target);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const Run r = run(QStringList { "--export", m_out.filePath(target) } + args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // On success the command reports the path it wrote to on standard output.
        QVERIFY(r.out.contains(m_out.filePath(target)));
        // For HTML the target names a folder, and the page is the index.html inside it.
        const QString text = target.endsWith(QStringLiteral(".html"))
            ? readOut(target + QStringLiteral("/index.html"))
            : readOut(target);
        // Each search starts where the previous text was found, which checks the order as well as
        // the presence. In the stored-order row, output sorted by date would have 10 March last,
        // and the search for 5 January after it would fail.
        qsizetype at = 0;
        for (const QString &p : present) {
            const qsizetype found = text.indexOf(p, at);
            QVERIFY2(found >= 0, qPrintable(p));
            at = found;
        }
        for (const QString &a : absent)
            QVERIFY2(!text.contains(a), qPrintable(a));
    }

    void pdfReadsBack()
    {
        if (!havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        // The form with an equals sign, while formats() passes the target as a separate argument.
        const Run r = run({ QStringLiteral("--export=") + m_out.filePath(QStringLiteral("书.pdf")) });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString text = QString::fromUtf8(poppler(
            QStringLiteral("pdftotext"), { m_out.filePath(QStringLiteral("书.pdf")), QStringLiteral("-") }));
        // Extracting the text checks that the characters can be searched and copied from the PDF,
        // which a page that only looks right would not prove.
        QVERIFY(text.contains(QStringLiteral("一月的雪已经化了，马和鸟在风里，长门见龙。")));
        // Empty parts are skipped because the final line break would otherwise count as a fifth
        // line.
        QCOMPARE(QString::fromUtf8(poppler(QStringLiteral("pdfimages"),
                                       { QStringLiteral("-list"), m_out.filePath(QStringLiteral("书.pdf")) }))
                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                     .size(),
            4); // a header of two lines and the two pictures
    }

    // The exit codes kept apart here: 1 for arguments that make no sense, 2 for an owner the diary
    // does not have, 4 for a target that cannot be written. Code 3, for the store, has tests of
    // its own. The target has to be the second argument of each row, as errors() rewrites it by
    // position.
    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown owner") << QStringList { "--export", "x.txt", "--owner", "王五" } << 2
                                       << QStringLiteral("没有名为“王五”的主人");
        QTest::newRow("unreadable date")
            << QStringList { "--export", "x.txt", "--from", "昨天" } << 1 << QStringLiteral("无法识别的日期");
        QTest::newRow("from after to") << QStringList { "--export", "x.txt", "--from", "2024-2-1", "--to",
            "2024-1-1" } << 1 << QStringLiteral("开始日期在结束日期之后");
        QTest::newRow("unknown format")
            << QStringList { "--export", "x.txt", "--format", "doc" } << 1 << QStringLiteral("未知的格式");
        // Neither an extension nor --format is given, so the message has to name the option that
        // helps.
        QTest::newRow("no format from the name")
            << QStringList { "--export", "x" } << 1 << QStringLiteral("--format");
        QTest::newRow("unknown option")
            << QStringList { "--export", "x.txt", "--colour" } << 1 << QStringLiteral("colour");
        QTest::newRow("unwritable target")
            << QStringList { "--export", "/nonexistent-folder/x.pdf" } << 4 << QStringLiteral("导出失败");
    }

    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QMap<QString, QByteArray> before = snapshot(m_home.path());
        QStringList absolute = args;
        // Relative targets are moved into the output folder, where a leftover would be noticed.
        // The absolute one is kept, since its missing parent folder is the point of that row.
        if (!args[1].startsWith(QLatin1Char('/')))
            absolute[1] = m_out.filePath(args[1]);
        const Run r = run(absolute);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // A failed export leaves nothing behind, not even an empty or partial file.
        QCOMPARE(snapshot(m_out.path()).size(), 0);
        QVERIFY(snapshot(m_home.path()) == before);
    }

    // A store that cannot be read stays where it is, untouched: the window's
    // start-up would move it aside, the command does not.
    void unreadableOrMissingStore()
    {
        // Kept to restore the store at the end, as the following tests need it.
        const QByteArray good = files::read(storePath());
        // JSON cut off in the middle, as after an interrupted write.
        QVERIFY(files::write(storePath(), "{\"张三\": {\"2024-01-05\": "));
        Run r = run({ QStringLiteral("--export"), m_out.filePath(QStringLiteral("x.txt")) });
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("日记数据文件无法读取")), qPrintable(r.err));
        QCOMPARE(files::read(storePath()), QByteArray("{\"张三\": {\"2024-01-05\": "));
        // The store is still the only file directly in the data folder: no copy, lock or renamed
        // store has appeared beside it.
        QCOMPARE(
            QDir(dataFolder()).entryList(QDir::Files), QStringList { QStringLiteral("日记数据_dict.txt") });

        QVERIFY(QFile::remove(storePath()));
        r = run({ QStringLiteral("--export"), m_out.filePath(QStringLiteral("x.txt")) });
        QCOMPARE(r.code, 3);
        QVERIFY(r.err.contains(QStringLiteral("找不到日记数据文件")));
        // A missing store is reported and not replaced by a new empty one.
        QVERIFY(!QFileInfo::exists(storePath()));
        QCOMPARE(snapshot(m_out.path()).size(), 0);
        QVERIFY(files::write(storePath(), good));
    }

    // The pointer file names a data folder that is gone (a drive not
    // mounted): the store counts as missing, and nothing is made there.
    void missingDataFolder()
    {
        const QString gone = m_home.filePath(QStringLiteral("移动硬盘/日记"));
        const QString pointer = dataFolder() + QStringLiteral("/back_path.txt");
        // Set up before the pointer is written, so it is removed even when a check below returns
        // early. Left in place, it would send every later run to the missing folder.
        const auto removePointer = qScopeGuard([&] { QFile::remove(pointer); });
        QVERIFY(files::write(pointer, gone.toUtf8()));
        // Taken after the pointer is written, so that the pointer itself does not count as a
        // change.
        const QMap<QString, QByteArray> before = snapshot(m_home.path());

        const Run r = run({ QStringLiteral("--export"), m_out.filePath(QStringLiteral("x.txt")) });
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("找不到日记数据文件夹")) && r.err.contains(gone),
            qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // Looks at the parent of the missing folder, so that a partly created path is noticed too.
        QVERIFY(!QFileInfo::exists(m_home.filePath(QStringLiteral("移动硬盘"))));
        QVERIFY(snapshot(m_home.path()) == before);
        QCOMPARE(snapshot(m_out.path()).size(), 0);
    }

    // Run in the data folder, a name of the diary's own files is refused
    // before anything is written: the folder stays as it was, byte for byte.
    void ontoTheDiarysOwnFiles_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("the store") << QStringList { "--export", "日记数据_dict.txt" };
        QTest::newRow("the backup history") << QStringList { "--export", "日记数据_dict(备份).txt" };
        // The extension names no format, so --format is given; the run then gets past that
        // question and is refused for its target.
        QTest::newRow("the journal") << QStringList { "--export", "日记数据_dict.journal", "--format", "md" };
        QTest::newRow("the pointer file") << QStringList { "--export=back_path.txt" };
        QTest::newRow("a picture") << QStringList { "--export", "张三/2024年2月1日/海.png", "--format",
            "pdf" };
        QTest::newRow("a new file in an owner's folder") << QStringList { "--export", "张三/书.md" };
        QTest::newRow("the data folder as a page") << QStringList { "--export", ".", "--format", "html" };
        QTest::newRow("a page in the data folder") << QStringList { "--export", "网页.html" };
        QTest::newRow("through ..") << QStringList { "--export", "张三/../日记数据_dict.txt" };
        // The placeholder is replaced by the output folder's path when the row runs. The link
        // there leads to the data folder, so the path looks harmless until it is resolved.
        QTest::newRow("from elsewhere, through a link")
            << QStringList { "--export", "<out>/数据的链接/日记数据_dict.txt" };
    }

    void ontoTheDiarysOwnFiles()
    {
        QFETCH(QStringList, args);
        const QString history = dataFolder() + QStringLiteral("/日记数据_dict(备份).txt");
        const QString journal = dataFolder() + QStringLiteral("/日记数据_dict.journal");
        const QString pointer = dataFolder() + QStringLiteral("/back_path.txt");
        const QString link = m_out.filePath(QStringLiteral("数据的链接"));
        // Each row on the same data folder, whatever an earlier one did to it.
        const QByteArray store = files::read(storePath());
        // The link has to be gone before init() runs again: isDir() follows links, so init() would
        // take it for a folder and empty the data folder behind it.
        const auto removeThem = qScopeGuard([&] {
            for (const QString &path : { history, journal, pointer, link })
                QFile::remove(path);
            if (files::read(storePath()) != store)
                files::write(storePath(), store);
        });
        // The files are made to exist first, so that an overwrite would show as changed bytes and
        // not only as a new name.
        QVERIFY(files::write(history, "{\"备份\": {}}"));
        QVERIFY(files::write(journal, "journal"));
        QVERIFY(files::write(pointer, dataFolder().toUtf8()));
        QVERIFY(QFile::link(dataFolder(), link));
        const QMap<QString, QByteArray> before = snapshot(m_home.path());

        // Started inside the data folder, where the relative names of the rows point at the
        // diary's files.
        const Run r = run(args.replaceInStrings(QStringLiteral("<out>"), m_out.path()), dataFolder());
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(QStringLiteral("日记自己的文件")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        const QMap<QString, QByteArray> after = snapshot(m_home.path());
        // The names are compared first because a failure then shows which file came or went; the
        // comparison of the contents only says that something differs.
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
        // The link is the only entry, as snapshot() lists it without going through it.
        QCOMPARE(snapshot(m_out.path()).keys(), QStringList { QStringLiteral("数据的链接") });
    }

    // Both options take precedence over --export: they print their text and exit with 0.
    void helpAndVersion()
    {
        Run r = run({ QStringLiteral("--export"), QStringLiteral("x.pdf"), QStringLiteral("--help") });
        QCOMPARE(r.code, 0);
        for (const char *option :
            { "--export", "--owner", "--from", "--to", "--format", "--no-pictures", "--stored-order" })
            QVERIFY2(r.out.contains(QLatin1String(option)), option);
        r = run({ QStringLiteral("--export"), QStringLiteral("x.pdf"), QStringLiteral("--version") });
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("2.0")));
        QCOMPARE(snapshot(m_out.path()).size(), 0);
    }

    // The data folder, byte for byte, while the program itself is open on it.
    void readOnlyBesideTheRunningProgram()
    {
        QProcess program;
        QProcessEnvironment env = environment();
        // Needed because environment() removes the platform, and this run opens the real window.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QStringLiteral(DIARY_ASSETS));
        program.start(QStringLiteral(DIARY_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // It holds its lock before it loads the diary, and the data folder's
        // lock once it has loaded it.
        const QString lock = m_home.filePath(QStringLiteral("Orvo_fold/日记_Voranel_data/日记_Voranel.lock"));
        const QString dataLock
            = m_home.filePath(QStringLiteral("Orvo_fold/日记_Voranel_data/日记数据_dict.lock"));
        // Waits up to 30 seconds for both locks to have content. A snapshot taken earlier would
        // miss files the starting program still writes, and they would be blamed on the command.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(lock).size() > 0 && QFileInfo(dataLock).size() > 0, 30000);
        const QMap<QString, QByteArray> before = snapshot(m_home.path());

        const Run r = run({ QStringLiteral("--export"), m_out.filePath(QStringLiteral("开着.html")) });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(QFileInfo::exists(m_out.filePath(QStringLiteral("开着.html/index.html"))));
        // Had the program ended in the meantime, the comparison below would no longer show the two
        // side by side.
        QCOMPARE(program.state(), QProcess::Running);
        const QMap<QString, QByteArray> after = snapshot(m_home.path());
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
        // Killed, the program gets no chance to save or tidy up, so its lock files can remain in
        // the home folder. This is the last test to use it.
        program.kill();
        program.waitForFinished();
    }
};

// The test itself needs no display either; it only starts other processes.
QTEST_GUILESS_MAIN(ExportCommandTest)
#include "tst_export_command.moc"
