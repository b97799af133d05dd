// "导出" and "打印" on the real main view (offscreen): the window's choices
// become the book, the export runs behind a progress dialog that can cancel
// it, the person is told where the file is, and printing paints the same book.

#include "fixture.h"

#include "export/pdf_book.h"
#include "export_fixture.h"
#include "store/dates.h"
#include "view/export_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using Kind = ScriptedDialogs::Kind;
using namespace fixture;

namespace {

view::ExportWindow *openWindow(主界面 *v, const QString &command)
{
    QAction *action = v->mainmenubar->findChild<QAction *>(command);
    if (!action)
        return nullptr;
    action->trigger();
    const auto windows = v->master->findChildren<view::ExportWindow *>();
    return windows.isEmpty() ? nullptr : windows.last();
}

// Types as a person does: a click gives the field the keyboard focus, keys go
// to the focus widget, Chinese comes through the input method.
void typeIntoField(QWidget *field, const QString &text)
{
    QTest::mouseClick(field, Qt::LeftButton);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus == field);
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(focus, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(focus, &commit);
        }
    }
}

} // namespace

// Scripted dialogs that look at the program's windows when a question comes.
class WatchingDialogs : public ScriptedDialogs {
public:
    std::function<void()> onQuestion;
    bool question(const QString &title, const QString &text) override
    {
        if (onQuestion)
            onQuestion();
        return ScriptedDialogs::question(title, text);
    }
};

class ExportWindowTest : public FixtureTest {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_outDir;
    QTemporaryDir &out() { return *m_outDir; }

    主界面 *build()
    {
        fx.diary.replaceDiary(exportfixture::diary());
        exportfixture::writePictures(fx.diary.back_path());
        主界面 *v = fx.build();
        v->set主人姓名V(exportfixture::kOwner);
        return v;
    }

private slots:
    // The fixture's own set-up, then this test's.
    void init()
    {
        QVERIFY(fx.init());
        m_outDir = std::make_unique<QTemporaryDir>();
    }

    void menuPlacesExportAndPrintAfterImport()
    {
        主界面 *v = build();
        QStringList labels;
        for (QAction *a : v->mainmenubar->actions())
            labels << a->text();
        QCOMPARE(labels.mid(0, 4), (QStringList { "导入数据", "导出", "打印", "备份数据" }));
    }

    // The choices as the person makes them: a year, the format, the name
    // without its extension.
    void exportAYearAsText()
    {
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("导出"));
        QCOMPARE(w->主人->currentText(), exportfixture::kOwner);
        QCOMPARE(w->主人->count(), 2);
        // The owner's years, newest first; the shown day's year (2024) chosen.
        QCOMPARE(w->年份->count(), 3);
        QCOMPARE(w->年份->itemText(0), QStringLiteral("2099"));
        QCOMPARE(w->年份->currentText(), QStringLiteral("2024"));
        w->年份_button->click();
        w->格式->setCurrentIndex(2); // plain text
        QCOMPARE(w->格式->currentText(), QStringLiteral("纯文本（UTF-8）"));

        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        fx.dialogs.saveFiles = { out().filePath(QStringLiteral("二〇二四")) };
        fx.dialogs.answers = { true }; // open it
        QTest::mouseClick(w->确定, Qt::LeftButton);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toBool(), true);

        const QString path = out().filePath(QStringLiteral("二〇二四.txt"));
        const QString text = files::readText(path);
        QVERIFY(text.startsWith(QStringLiteral("张三的日记\n2024年1月5日 至 2024年3月10日\n共 3 篇日记\n")));
        QVERIFY(!text.contains(QStringLiteral("2099")));
        QVERIFY(!text.contains(QStringLiteral("2023年")));

        const QList<ScriptedDialogs::Box> save = fx.dialogs.of(Kind::SaveFile);
        QCOMPARE(save.size(), 1);
        QCOMPARE(save[0].title, QStringLiteral("导出到"));
        QVERIFY(save[0].text.contains(QStringLiteral("张三的日记.txt\n文本文件 (*.txt)")));
        const QList<ScriptedDialogs::Box> asked = fx.dialogs.questions();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("导出"));
        QCOMPARE(asked[0].text, QStringLiteral("已导出到：\n%1\n\n是否现在打开？").arg(path));
        QCOMPARE(fx.dialogs.of(Kind::OpenDocument).value(0).text, path);
        QTRY_VERIFY(v->master->findChildren<view::ExportWindow *>().isEmpty());
    }

    // An HTML folder is opened at its page; "否" opens nothing.
    void exportHtmlFromTo()
    {
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        typeIntoField(w->从, QStringLiteral("2024年2月1日"));
        QVERIFY(w->日期范围->isChecked());
        w->格式->setCurrentIndex(1);
        w->图片->setChecked(true);
        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        fx.dialogs.saveFiles = { out().filePath(QStringLiteral("网页")) };
        fx.dialogs.answers = { false };
        w->确定->click();
        QTRY_COMPARE(ended.size(), 1);
        const QString page = files::readText(out().filePath(QStringLiteral("网页/index.html")));
        QVERIFY(page.contains(QStringLiteral("共 3 篇日记")));
        QVERIFY(page.contains(QStringLiteral("<img")));
        QCOMPARE(fx.dialogs.of(Kind::OpenDocument).size(), 0);
    }

    // 年度回顾 checked: the HTML page has a review before each year written
    // (none for the to-do of 2099); the box cannot be checked for plain text.
    void exportWithYearReviews()
    {
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        QVERIFY(!w->年度回顾->isChecked());
        w->格式->setCurrentIndex(2);
        QVERIFY(!w->年度回顾->isEnabled());
        w->格式->setCurrentIndex(1);
        QVERIFY(w->年度回顾->isEnabled());
        w->年度回顾->setChecked(true);
        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        fx.dialogs.saveFiles = { out().filePath(QStringLiteral("回顾")) };
        fx.dialogs.answers = { false };
        w->确定->click();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toBool(), true);
        const QString page = files::readText(out().filePath(QStringLiteral("回顾/index.html")));
        QCOMPARE(page.count(QStringLiteral("年度回顾")), 2);
        const qsizetype review2024 = page.indexOf(QStringLiteral("2024年 年度回顾"));
        QVERIFY(review2024 > page.indexOf(QStringLiteral("2023年 年度回顾")));
        QVERIFY(review2024 < page.indexOf(QStringLiteral("<article id=\"e2\"")));
        QVERIFY(review2024 > page.indexOf(QStringLiteral("<article id=\"e1\"")));
        // 2024: three entries written, on days apart (the longest run is one day).
        QVERIFY2(page.contains(QStringLiteral("<li>日记：3篇</li>")), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("<li>最长连续：1天</li>")));
        QVERIFY(!page.contains(QStringLiteral("2099年 年度回顾")));
    }

    void choicesThatExportNothing_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable day")
            << QStringLiteral("上周") << QString()
            << QStringLiteral("无法识别的日期：上周\n请写成 2024-01-05 或 2024年1月5日 这样的年、月、日。");
        QTest::newRow("from after to") << QStringLiteral("2024-3-1") << QStringLiteral("2024-2-1")
                                       << QStringLiteral("开始的日期在结束的日期之后。");
        QTest::newRow("no entry in range") << QStringLiteral("2020-1-1") << QStringLiteral("2020-12-31")
                                           << QStringLiteral("所选的范围里没有日记。");
    }

    void choicesThatExportNothing()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        typeIntoField(w->从, from);
        typeIntoField(w->到, to);
        w->确定->click();
        QCOMPARE(fx.dialogs.boxes.size(), 1);
        QCOMPARE(fx.dialogs.boxes[0].kind, Kind::Information);
        QCOMPARE(fx.dialogs.boxes[0].text, message);
        QVERIFY(w->isVisible());
        QCOMPARE(
            QDir(out().path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
    }

    // The name the save dialog gives is completed with the format's
    // extension before anything is checked or asked: onto the diary's own
    // files nothing is written, whatever the name was.
    void exportOntoTheDiarysOwnFilesIsRefused_data()
    {
        QTest::addColumn<int>("format"); // in the format box: 0 PDF, 1 HTML, 2 text, 3 Markdown
        QTest::addColumn<QString>("name"); // as the save dialog gives it; <data>, <default>: the folders
        QTest::newRow("the store") << 2 << QStringLiteral("<data>/日记数据_dict.txt");
        QTest::newRow("the store, its extension added") << 2 << QStringLiteral("<data>/日记数据_dict");
        QTest::newRow("the backup history, its extension added")
            << 2 << QStringLiteral("<default>/日记数据_dict(备份)");
        QTest::newRow("in a picture folder") << 0 << QStringLiteral("<data>/张三/2024年2月1日/海.png");
        QTest::newRow("the data folder as a page") << 1 << QStringLiteral("<data>");
    }

    void exportOntoTheDiarysOwnFilesIsRefused()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        主界面 *v = build();
        QVERIFY(files::write(fx.diary.data_path(), store::writeDiary(exportfixture::diary())));
        QVERIFY(files::write(
            fx.diary.back_path_default() + QStringLiteral("/日记数据_dict(备份).txt"), "{\"备份\": {}}"));
        const QStringList trees { files::treeOf(fx.diary.back_path()).join(QLatin1Char('\n')),
            files::treeOf(fx.diary.back_path_default()).join(QLatin1Char('\n')) };
        const QByteArray storeBytes = files::read(fx.diary.data_path());
        const QByteArray historyBytes
            = files::read(fx.diary.back_path_default() + QStringLiteral("/日记数据_dict(备份).txt"));

        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        w->格式->setCurrentIndex(format);
        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        fx.dialogs.saveFiles = { QString(name)
                                     .replace(QStringLiteral("<data>"), fx.diary.back_path())
                                     .replace(QStringLiteral("<default>"), fx.diary.back_path_default()) };
        w->确定->click();
        QVERIFY(!w->busy());
        QCOMPARE(fx.dialogs.questions().size(), 0);
        const auto told = fx.dialogs.informations();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].title, QStringLiteral("导出"));
        QVERIFY2(told[0].text.contains(QStringLiteral("日记自己的文件")), qPrintable(told[0].text));
        QVERIFY(w->isVisible());
        QCOMPARE(ended.size(), 0);
        QCOMPARE(files::read(fx.diary.data_path()), storeBytes);
        QCOMPARE(
            files::read(fx.diary.back_path_default() + QStringLiteral("/日记数据_dict(备份).txt")), historyBytes);
        QCOMPARE(files::treeOf(fx.diary.back_path()).join(QLatin1Char('\n')), trees[0]);
        QCOMPARE(files::treeOf(fx.diary.back_path_default()).join(QLatin1Char('\n')), trees[1]);
    }

    // One question about replacing a file, and it names the file written:
    // the name with its extension.
    void replacingAFileIsAskedForTheFileWritten()
    {
        主界面 *v = build();
        const QString path = out().filePath(QStringLiteral("书.txt"));
        QVERIFY(files::write(path, "earlier"));
        const QString asked = QStringLiteral("“%1”已经存在。要替换它吗？").arg(path);

        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        w->格式->setCurrentIndex(2);
        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        fx.dialogs.saveFiles = { out().filePath(QStringLiteral("书")) };
        fx.dialogs.answers = { false };
        w->确定->click();
        QCOMPARE(fx.dialogs.questions().size(), 1);
        QCOMPARE(fx.dialogs.questions()[0].title, QStringLiteral("导出"));
        QCOMPARE(fx.dialogs.questions()[0].text, asked);
        QVERIFY(fx.dialogs.questions()[0].defaultNo); // Return keeps the file
        QVERIFY(!w->busy());
        QCOMPARE(ended.size(), 0);
        QCOMPARE(files::read(path), QByteArray("earlier"));

        fx.dialogs.saveFiles = { out().filePath(QStringLiteral("书")) };
        fx.dialogs.answers = { true, false }; // replace it; do not open it
        w->确定->click();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toBool(), true);
        QCOMPARE(fx.dialogs.questions().size(), 3);
        QCOMPARE(fx.dialogs.questions()[1].text, asked);
        QVERIFY(!fx.dialogs.questions()[2].defaultNo); // "open it now?" deletes nothing
        QVERIFY(files::readText(path).startsWith(QStringLiteral("张三的日记\n")));
        QCOMPARE(files::namesIn(out().path()), QStringList { QStringLiteral("书.txt") });
    }

    // Escape leaves as the close box and "取消" do: the window goes, nothing
    // is asked, nothing is written.
    void escapeLeavesAsTheCloseBoxDoes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("escape");
        QTest::newRow("导出, Escape") << QStringLiteral("导出") << true;
        QTest::newRow("导出, close box") << QStringLiteral("导出") << false;
        QTest::newRow("打印, Escape") << QStringLiteral("打印") << true;
        QTest::newRow("打印, close box") << QStringLiteral("打印") << false;
    }

    void escapeLeavesAsTheCloseBoxDoes()
    {
        QFETCH(QString, command);
        QFETCH(bool, escape);
        主界面 *v = build();
        QPointer<view::ExportWindow> w = openWindow(v, command);
        QVERIFY(w);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == w);
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QVERIFY(w->close());
        QTRY_VERIFY(w.isNull());
        QVERIFY(fx.dialogs.boxes.isEmpty());
        QVERIFY(files::namesIn(out().path()).isEmpty());
        QVERIFY(fx.mainWindow() && fx.mainWindow()->isVisible());
    }

    // The window opens over the main window, wherever that stands, and never
    // partly off the screen.
    void windowOpensOverTheMainWindowInsideTheScreen_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("mainAt");
        for (const QString &command : { QStringLiteral("导出"), QStringLiteral("打印") }) {
            for (const QString &at :
                { QStringLiteral("centre"), QStringLiteral("bottom right"), QStringLiteral("top left") })
                QTest::newRow(qPrintable(command + QStringLiteral(", ") + at)) << command << at;
        }
    }

    void windowOpensOverTheMainWindowInsideTheScreen()
    {
        QFETCH(QString, command);
        QFETCH(QString, mainAt);
        主界面 *v = build();
        const QRect area = v->master->screen()->availableGeometry();
        if (mainAt == QStringLiteral("bottom right"))
            v->master->move(area.right() - 60, area.bottom() - 40);
        else if (mainAt == QStringLiteral("top left"))
            v->master->move(area.left() - v->master->width() + 60, area.top());
        view::ExportWindow *w = openWindow(v, command);
        QVERIFY(w);
        QVERIFY(area.contains(w->frameGeometry()));
        // Centred over the main window, unless the screen's edge stopped it.
        const QRect mine = w->frameGeometry();
        const QPoint off = mine.center() - v->master->frameGeometry().center();
        QVERIFY2(qAbs(off.x()) <= 2 || mine.left() == area.left() || mine.right() == area.right(),
            qPrintable(QString::number(off.x())));
        QVERIFY2(qAbs(off.y()) <= 2 || mine.top() == area.top() || mine.bottom() == area.bottom(),
            qPrintable(QString::number(off.y())));
        if (mainAt == QStringLiteral("centre") && area.contains(v->master->frameGeometry()))
            QVERIFY(off.manhattanLength() <= 4);
        QVERIFY(w->width() >= w->minimumSizeHint().width());
        QVERIFY(w->height() >= w->minimumSizeHint().height());
    }

    // The progress dialog is gone before the question that follows the
    // export: one only hidden would show itself again over the question once
    // its delay ran out.
    void progressIsGoneBeforeTheQuestionAfterTheExport()
    {
        WatchingDialogs watching;
        fx.program = std::make_unique<view::Program>(fx.diary, *fx.session, watching);
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        w->setProgressDelay(0);
        w->格式->setCurrentIndex(2);
        QPointer<QProgressDialog> shown;
        bool progressLeft = true;
        watching.onQuestion = [&] { progressLeft = !w->findChildren<QProgressDialog *>().isEmpty(); };
        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        watching.saveFiles = { out().filePath(QStringLiteral("书")) };
        watching.answers = { false };
        w->确定->click();
        shown = w->progress();
        QVERIFY(shown);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(watching.questions().size(), 1);
        QVERIFY(!progressLeft);
        QVERIFY(shown.isNull());
        fx.program.reset(); // its windows asked `watching`, which goes now
    }

    // Qt's print preview by the keyboard: Tab reaches its print and page
    // setup buttons and its page buttons, and Ctrl+P prints (the print
    // dialog opens).
    void printPreviewIsReachedByTheKeyboard()
    {
        QPrinter printer;
        QPrintPreviewDialog preview(&printer);
        view::reachPreviewByKeyboard(preview);
        // As wide as it opens on a desktop: a narrow one keeps its last
        // buttons behind the tool bar's overflow button.
        preview.resize(1000, 700);
        preview.show();
        QVERIFY(QTest::qWaitForWindowActive(&preview));

        QList<QToolButton *> buttons;
        for (QToolBar *bar : preview.findChildren<QToolBar *>())
            buttons << bar->findChildren<QToolButton *>();
        QVERIFY(buttons.size() >= 8);
        QSet<QWidget *> reached;
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(
                QApplication::focusWidget() ? QApplication::focusWidget() : &preview, Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        int visibleButtons = 0;
        for (QToolButton *b : buttons) {
            if (!b->isVisible() || !b->isEnabled() || !b->defaultAction())
                continue;
            ++visibleButtons;
            QVERIFY2(reached.contains(b), qPrintable(b->defaultAction()->text()));
        }
        QVERIFY(visibleButtons >= 4);
        // The print and page setup buttons among them.
        QStringList reachedTexts;
        for (QWidget *w : reached) {
            if (auto *b = qobject_cast<QToolButton *>(w); b && b->defaultAction())
                reachedTexts << b->defaultAction()->text();
        }
        QVERIFY2(reachedTexts.contains(QCoreApplication::translate("QPrintPreviewDialog", "Print")),
            qPrintable(reachedTexts.join(u'|')));
        QVERIFY(reachedTexts.contains(QCoreApplication::translate("QPrintPreviewDialog", "Page setup")));

        // Printing asks first: the print dialog, or without a printer where
        // the PDF goes.
        bool printAsked = false;
        QTimer::singleShot(0, &preview, [&] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (d && d != &preview) {
                printAsked = true;
                d->reject();
            }
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(printAsked);
    }

    void cancelledSaveDialogDoesNothing()
    {
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        fx.dialogs.saveFiles = { QString() };
        w->确定->click();
        QCOMPARE(fx.dialogs.boxes.size(), 1);
        QVERIFY(!w->busy());
        QVERIFY(w->isVisible());
    }

    void failedExportIsTold()
    {
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        fx.dialogs.saveFiles = { out().filePath(QStringLiteral("没有的文件夹/书.pdf")) };
        w->确定->click();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toBool(), false);
        QCOMPARE(ended[0][1].toBool(), false);
        const auto told = fx.dialogs.informations();
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].text.startsWith(QStringLiteral("导出失败：\n")));
        QVERIFY(w->isVisible());
        QVERIFY(w->确定->isEnabled());
    }

    // The progress dialog's "取消" stops the export; nothing is left behind
    // and nothing is said. The diary is long enough that the export is still
    // on its first entries when the button is pressed.
    void progressCancelLeavesNothing()
    {
        store::Diary d;
        for (int i = 0; i < 600; ++i) {
            store::Entry e;
            e[store::标题] = QStringLiteral("第%1篇").arg(i);
            e[store::内容] = QString(400, QChar(0x6708));
            d[QStringLiteral("王五")][store::isoDate(QDate(2020, 1, 1).addDays(i))] = e;
        }
        fx.diary.replaceDiary(d);
        主界面 *v = fx.build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("导出"));
        QVERIFY(w);
        w->setProgressDelay(0);
        QSignalSpy ended(w, &view::ExportWindow::exportEnded);
        fx.dialogs.saveFiles = { out().filePath(QStringLiteral("长.pdf")) };
        w->确定->click();
        QVERIFY(w->busy());
        QVERIFY(w->progress());
        QCOMPARE(w->progress()->labelText(), QStringLiteral("正在导出王五的日记……"));
        QPushButton *cancel = w->progress()->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        cancel->click();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended[0][1].toBool(), true);
        QVERIFY(!w->busy());
        QCOMPARE(fx.dialogs.informations().size(), 0);
        QCOMPARE(
            QDir(out().path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
    }

    // Printing paints the same book; printed to a PDF file its text reads back exactly.
    void printThePreviewedBook()
    {
        if (!exportfixture::havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        主界面 *v = build();
        view::ExportWindow *w = openWindow(v, QStringLiteral("打印"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("打印"));
        QCOMPARE(w->确定->text(), QStringLiteral("打印…"));
        QVERIFY(!w->格式->isVisible());
        const QString pdf = out().filePath(QStringLiteral("打印.pdf"));
        fx.dialogs.printFiles = { pdf };
        w->确定->click();
        QCOMPARE(fx.dialogs.of(Kind::Print).size(), 1);
        QCOMPARE(fx.dialogs.of(Kind::Print)[0].title, QStringLiteral("打印"));
        const QString text = QString::fromUtf8(
            exportfixture::poppler(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") }));
        QVERIFY2(text.contains(QStringLiteral("三月十日，下雨了。")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("2099年1月1日 星期四")));
    }

    // What the print preview and a printer get: the book painter on a
    // QPrinter, within the printer's margins, one entry after another.
    void bookPaintsOnAPrinter()
    {
        if (!exportfixture::havePoppler())
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        book::Options o;
        o.owner = exportfixture::kOwner;
        o.pictureBase = out().path();
        const book::Book b = book::selectEntries(exportfixture::diary(), o);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out().filePath(QStringLiteral("纸.pdf")));
        book::BookPainter painter(printer);
        bool cancelled = false;
        QString error;
        QVERIFY(painter.paint(b, {}, &cancelled, &error));
        QVERIFY(painter.pages() >= 2);
        const QString text = QString::fromUtf8(exportfixture::poppler(
            QStringLiteral("pdftotext"), { printer.outputFileName(), QStringLiteral("-") }));
        // (Paper needs no text map: here Qt's own one stands, which reads some
        // characters back as radicals, so only texts without them are looked for.)
        qsizetype at = 0;
        for (const QString &title : { QStringLiteral("年末"), QStringLiteral("<script>alert"),
                 QStringLiteral("有图"), QStringLiteral("化了"), QStringLiteral("待办") }) {
            at = text.indexOf(title, at + 1);
            QVERIFY2(at > 0, qPrintable(title));
        }
    }
};

QTEST_MAIN(ExportWindowTest)
#include "tst_export_window.moc"
