// The built program in a real X server with twenty years of diary: three
// owners with an entry every day, 1–3 KB of Chinese text each, a backup
// history of 51 snapshots of it and a day with 200 photos (see
// scale_scenario.h). Searching, moving between entries, browsing the photos,
// typing and the close box must all work at that size and leave the right
// files; the times are printed for the log (bench_e2e_scale measures them).

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "scale_scenario.h"

#include <algorithm>

namespace {

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

class ScaleEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void twentyYearsThroughTheProgram()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        XDriver x;
        QString error;
        QVERIFY2(x.start(xvfb, &error), qPrintable(error));

        ScaleScenario scenario(home.path(), 7300, QSize(1600, 1200));
        QVERIFY2(scenario.prepare(QStringLiteral(DIARY_SOURCE "/tests/support/gen_diary.py"), &error),
            qPrintable(error));
        QVERIFY2(scenario.reset(false, &error), qPrintable(error));
        ScaleFigures f;
        QVERIFY2(scenario.run(x, QStringLiteral(DIARY_PROGRAM), QStringLiteral(DIARY_ASSETS), f, &error),
            qPrintable(error));

        qInfo(
            "store %.1f MB, history %.0f MB; start %.0f ms, search %.0f ms, 后一篇 %.1f ms, 后一张 %.1f ms, "
            "key %.1f ms (medians), close %.0f ms; peak %.1f MB before the close, %.1f MB in all",
            f.storeBytes / 1e6, f.historyBytes / 1e6, f.startupMs, f.searchMs, median(f.nextEntryMs),
            median(f.nextPictureMs), median(f.typingMs), f.closeMs, f.peakBeforeCloseKb / 1024.0,
            f.peakKb / 1024.0);
    }
};

QTEST_GUILESS_MAIN(ScaleEndToEndTest)
#include "tst_e2e_scale.moc"
