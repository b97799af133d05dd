// Where the program's own files (window icon, default picture, help document)
// come from: the working folder first, then the folder they are installed in,
// share/voranel-diary beside the program's bin folder. This test program is
// built into a bin folder of its own, so that folder is its own too.

#include "fixture.h"

#include <QAction>
#include <QMenuBar>
#include <QTextDocument>

using Kind = ScriptedDialogs::Kind;
using namespace fixture;

namespace {

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class InstalledFilesTest : public FixtureTest {
    Q_OBJECT

private:
    QString m_installed;

    QString work(const QString &name) const { return fx.work->filePath(name); }
    QString installed(const QString &name) const { return QDir(m_installed).filePath(name); }

    // The files as the package installs them.
    void install(const QStringList &names)
    {
        QVERIFY(QDir().mkpath(m_installed));
        for (const QString &name : names) {
            QFile::remove(installed(name));
            QVERIFY(QFile::copy(QStringLiteral(DIARY_ASSETS "/") + name, installed(name)));
        }
    }

private slots:
    // The fixture's own set-up, then this test's.
    void initTestCase()
    {
        fx.initTestCase();
        m_installed = view::installedDataFolder();
        QCOMPARE(m_installed,
            QDir::cleanPath(
                QCoreApplication::applicationDirPath() + QStringLiteral("/../share/voranel-diary")));
        QVERIFY(!QFileInfo::exists(m_installed)); // left over by an earlier run that crashed?
    }

    void cleanup()
    {
        fx.cleanup();
        QDir(m_installed).removeRecursively();
    }

    void workingFolderFirstThenInstalled_data()
    {
        QTest::addColumn<QString>("inWorkingFolder"); // "", "file" or "folder"
        QTest::addColumn<bool>("isInstalled");
        QTest::addColumn<bool>("fromWorkingFolder");

        QTest::newRow("working folder only") << "file" << false << true;
        QTest::newRow("installed only") << "" << true << false;
        QTest::newRow("both: the working folder's") << "file" << true << true;
        QTest::newRow("a folder of that name in the working folder") << "folder" << true << false;
        QTest::newRow("neither: the working folder's name") << "" << false << true;
    }

    void workingFolderFirstThenInstalled()
    {
        QFETCH(QString, inWorkingFolder);
        QFETCH(bool, isInstalled);
        QFETCH(bool, fromWorkingFolder);

        const QString name = QStringLiteral("help.txt");
        if (inWorkingFolder == QLatin1String("file"))
            QVERIFY(files::write(work(name), "mine"));
        else if (inWorkingFolder == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(work(name)));
        if (isInstalled)
            install({ name });

        const QString found = view::workFile(name);
        if (fromWorkingFolder) {
            QCOMPARE(QFileInfo(found).absolutePath(), QFileInfo(work(name)).absolutePath());
            QCOMPARE(QFileInfo(found).fileName(), name);
        } else {
            QCOMPARE(canonical(found), canonical(installed(name)));
        }
    }

    // The installed program started in a folder without its files (a terminal
    // in /, the desktop's menu) shows its icon and default picture and opens
    // its help document.
    void startedElsewhereTheInstalledFilesServe()
    {
        主界面 *v = fx.build();
        QVERIFY(v);
        QVERIFY(shownPicture(v).isNull());
        QVERIFY(fx.mainWindow()->windowIcon().availableSizes().isEmpty());
        delete fx.mainWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        install({ QStringLiteral("tb.ico"), QStringLiteral("Solvena.png"), QStringLiteral("help.txt") });
        v = fx.build();
        QVERIFY(v);
        QVERIFY(!fx.mainWindow()->windowIcon().availableSizes().isEmpty());
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        QTRY_VERIFY(!shownPicture(v).isNull());

        QAction *help = v->mainmenubar->findChild<QAction *>(QStringLiteral("帮助"));
        QVERIFY(help);
        help->trigger();
        QCOMPARE(fx.dialogs.boxes.size(), 1);
        QCOMPARE(fx.dialogs.boxes[0].kind, Kind::OpenDocument);
        QCOMPARE(canonical(fx.dialogs.boxes[0].text), canonical(installed(QStringLiteral("help.txt"))));
    }
};

QTEST_MAIN(InstalledFilesTest)
#include "tst_installed_files.moc"
