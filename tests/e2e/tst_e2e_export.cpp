// The built program in a real X server (Xvfb): "导出" clicked in the menu
// bar, the export window's "导出…" taken with Return, the path typed into
// Qt's save dialog, the closing question answered "否" with Escape; the PDF
// is then on disk and reads back with poppler's pdftotext. "打印" opens the
// preview, whose print tool prints through Qt's print dialog into a PDF file.
// "--export" onto the store is refused.
// Keys and clicks go through the server's XTEST extension.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "x_session.h"

using namespace e2e::keys;

namespace {

// The centre of the n-th command (from 0) of the menu bar, found in a capture
// of the window: the menu bar is the first band of dark text from the top,
// and its commands are the runs of text columns with wide gaps between them.
std::optional<QPoint> menuCommand(const QImage &shot, int n)
{
    const auto dark = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return c.red() < 110 && c.green() < 110 && c.blue() < 110;
    };
    const int right = shot.width() * 9 / 10;
    int top = -1, bottom = -1;
    for (int y = 0; y < qMin(shot.height(), 80); ++y) {
        bool any = false;
        for (int x = 0; x < right && !any; ++x)
            any = dark(x, y);
        if (any && top < 0)
            top = y;
        if (!any && top >= 0) {
            bottom = y;
            break;
        }
    }
    if (top < 0 || bottom < 0)
        return std::nullopt;
    QList<std::pair<int, int>> runs; // first and last column of each command
    int gap = 1000;
    for (int x = 0; x < right; ++x) {
        bool any = false;
        for (int y = top; y < bottom && !any; ++y)
            any = dark(x, y);
        if (!any) {
            ++gap;
            continue;
        }
        if (gap > 8 || runs.isEmpty())
            runs.append({ x, x });
        runs.last().second = x;
        gap = 0;
    }
    if (n >= runs.size())
        return std::nullopt;
    return QPoint((runs[n].first + runs[n].second) / 2, (top + bottom) / 2);
}

// The n-th command of the window's menu bar, once the window shows it (a
// busy machine draws a new window piece by piece).
std::optional<QPoint> waitForMenuCommand(XDriver &x, xcb_window_t window, int n)
{
    QDeadlineTimer deadline(60000);
    for (;;) {
        if (const std::optional<QPoint> command = menuCommand(x.capture(window), n))
            return command;
        if (deadline.hasExpired())
            return std::nullopt;
        x.waitForQuiet(100);
    }
}

} // namespace

class ExportEndToEndTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir m_out;

    QString dataFolder() const { return e2e::dataFolderIn(m_home.path()); }

    // Starts the program and opens the window of the n-th command of its menu
    // bar (titled `title`); Return there takes its "导出…" or "打印…".
    void openFromMenu(
        ChildProcess &program, int n, const QString &title, xcb_window_t *main, xcb_window_t *opened)
    {
        *main = *opened = XCB_WINDOW_NONE;
        const xcb_window_t window = startAndShow(program, m_x.environment(m_home.path()));
        QVERIFY2(window != XCB_WINDOW_NONE, "the main window did not appear or was not drawn");
        m_x.waitForQuiet(200);
        const std::optional<QPoint> command = waitForMenuCommand(m_x, window, n);
        QVERIFY2(command, "the menu bar was not found in the window");
        m_x.click(window, command->x(), command->y());
        const xcb_window_t w = m_x.waitForWindow(title, 30000);
        QVERIFY2(w != XCB_WINDOW_NONE, qPrintable(title + QStringLiteral(" did not appear")));
        m_x.focus(w);
        QVERIFY(m_x.key(kReturn));
        *main = window;
        *opened = w;
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        QVERIFY(m_home.isValid());
        QVERIFY(m_out.isValid());

        // One owner with two days, stored out of order.
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile store(dataFolder() + QStringLiteral("/日记数据_dict.txt"));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(R"({"Tester": {"2024-03-10": {"\u6807\u9898": "\u6625\u96e8", "\u5185\u5bb9": )"
                    R"("\u4e09\u6708\u5341\u65e5\uff0c\u4e0b\u96e8\u4e86\u3002\n"}, )"
                    R"("2024-01-05": {"\u6807\u9898": "", "\u5185\u5bb9": "first day\n"}}})");
    }

private slots:
    void exportAPdfThroughTheWindow()
    {
        // "导出" is the second command of the menu bar, after "导入数据";
        // "导出…" makes a PDF by default.
        ChildProcess program;
        xcb_window_t window = XCB_WINDOW_NONE, exportWindow = XCB_WINDOW_NONE;
        openFromMenu(program, 1, QStringLiteral("导出"), &window, &exportWindow);
        if (exportWindow == XCB_WINDOW_NONE)
            return;

        const xcb_window_t save = m_x.waitForWindow(QStringLiteral("导出到"), 30000);
        QVERIFY2(save != XCB_WINDOW_NONE, "the save dialog did not appear");
        m_x.focus(save);
        const QString target = m_out.filePath(QStringLiteral("book.pdf"));
        QVERIFY(m_x.key('a', true));
        QVERIFY(m_x.type(target));
        QVERIFY(m_x.key(kReturn));

        // Done: the question whether to open it, answered "否".
        const xcb_window_t asked = m_x.waitForWindow(QStringLiteral("导出"), 60000);
        QVERIFY2(asked != XCB_WINDOW_NONE, "the export did not end with its question");
        m_x.focus(asked);
        QVERIFY(m_x.key(kEscape));
        QVERIFY(m_x.waitForUnmap(asked, 30000));

        QVERIFY(QFileInfo(target).isFile());
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), { target, QStringLiteral("-") });
        QVERIFY(pdftotext.waitForFinished(60000));
        QCOMPARE(pdftotext.exitCode(), 0);
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        const qsizetype first = text.indexOf(QStringLiteral("2024年1月5日 星期五"));
        const qsizetype second
            = text.indexOf(QStringLiteral("2024年3月10日 星期日\n春雨\n三月十日，下雨了。"));
        QVERIFY2(first > 0 && second > first, qPrintable(text));

        m_x.focus(window);
        QVERIFY2(closeAndWaitForEnd(program, window), "the program did not end after the close box, or not cleanly");
    }

    // "打印": the window's "打印…" taken with Return opens the print preview,
    // which shows the book's pages and prints them through Qt's print dialog.
    void printThroughThePreview()
    {
        // "打印" is the third command of the menu bar.
        ChildProcess program;
        xcb_window_t window = XCB_WINDOW_NONE, printWindow = XCB_WINDOW_NONE;
        openFromMenu(program, 2, QStringLiteral("打印"), &window, &printWindow);
        if (printWindow == XCB_WINDOW_NONE)
            return;

        const xcb_window_t preview = m_x.waitForWindow(QStringLiteral("打印"), 60000);
        QVERIFY2(preview != XCB_WINDOW_NONE, "the print preview did not appear");
        QVERIFY(m_x.watchDrawing(preview));
        QVERIFY(m_x.waitForDrawing(preview));
        m_x.waitForQuiet(500);
        // The pages are drawn: the first one, white, in the middle of the grey.
        QVERIFY(m_x.waitUntilShows(preview, QRectF(0.4, 0.3, 0.2, 0.3), Qt::white));

        // The preview's last tool, at the right, prints: Qt's print dialog,
        // whose printer here is a PDF file; Return prints into it.
        m_x.forgetMappedWindows();
        m_x.click(preview, m_x.size(preview).width() - 20, 18);
        const xcb_window_t dialog = m_x.waitForAnyNewWindow(30000);
        QVERIFY2(dialog != XCB_WINDOW_NONE, "the print dialog did not appear");
        QVERIFY(m_x.watchDrawing(dialog));
        QVERIFY(m_x.waitForDrawing(dialog));
        m_x.focus(dialog);
        QVERIFY(m_x.key(kReturn));
        QVERIFY(m_x.waitForUnmap(dialog, 30000));
        QVERIFY(m_x.waitForUnmap(preview, 60000)); // printed: the preview goes

        // The file holds the book as the export writes it.
        QString printed;
        for (const QString &folder : { m_home.path(), m_out.path(), QDir::currentPath() }) {
            if (QFileInfo(QDir(folder).filePath(QStringLiteral("print.pdf"))).isFile())
                printed = QDir(folder).filePath(QStringLiteral("print.pdf"));
        }
        QVERIFY2(!printed.isEmpty(), "nothing was printed into print.pdf");
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), { printed, QStringLiteral("-") });
        QVERIFY(pdftotext.waitForFinished(60000));
        QCOMPARE(pdftotext.exitCode(), 0);
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("Tester的日记"))
                && text.contains(QStringLiteral("2024年3月10日 星期日\n春雨\n三月十日，下雨了。")),
            qPrintable(text));
        QFile::remove(printed);

        // The print window stays for another print until its close box.
        m_x.closeBox(printWindow);
        QVERIFY(m_x.waitForUnmap(printWindow, 30000));

        m_x.focus(window);
        QVERIFY(m_x.closeBoxAndWaitForEnd(window, program));
        QVERIFY(program.exitedNormally());
    }

    // The command line's export, which opens no window, onto the store
    // itself: refused with its exit code, the store as it was.
    void exportOntoTheStoreIsRefused()
    {
        const QString store = dataFolder() + QStringLiteral("/日记数据_dict.txt");
        const QByteArray before = files::read(store);
        const QStringList tree = files::treeOf(dataFolder());
        QVERIFY(before.startsWith("{"));
        ChildProcess program;
        QVERIFY(e2e::startProgram(
            program, m_x.environment(m_home.path()), { QStringLiteral("--export"), store }));
        QVERIFY2(program.waitForEnd(60000), "the export did not end");
        QVERIFY(WIFEXITED(program.exitStatus()));
        QCOMPARE(WEXITSTATUS(program.exitStatus()), 4);
        QCOMPARE(files::read(store), before);
        QCOMPARE(files::treeOf(dataFolder()), tree);
    }
};

QTEST_GUILESS_MAIN(ExportEndToEndTest)
#include "tst_e2e_export.moc"
