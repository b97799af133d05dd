// What assistive tools and people on a dark desktop get from the windows:
// every input named by its label, the export window as a dialog, the picture
// area and the shown day told to a screen reader, and texts that stay
// readable when the desktop's colour scheme is dark.

#include "fixture.h"

#include "view/export_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QAbstractItemView>
#include <QTextEdit>

#include <cmath>
#include <utility>

using namespace fixture;

namespace {

// ---- Windows ----

QWidget *openFromMenu(主界面 *v, const QString &command)
{
    // The action is found by its object name; an unknown command gives nullptr, which the tests
    // turn into a failure.
    QAction *action = v->mainmenubar->findChild<QAction *>(command);
    if (!action)
        return nullptr;
    // The lookups below follow with no turn of the event loop between, so they find only what the
    // command has opened by the time trigger() returns.
    action->trigger();
    if (command == QStringLiteral("还原数据"))
        return returnwindow.data();
    if (command == QStringLiteral("设置"))
        return configure_mainWindow.data();
    if (command == QStringLiteral("日历")) {
        // The calendar is searched among all top-level windows, not under v->master. A closed
        // window that is not yet destroyed is still in that list, hence the visibility check.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("calendarWindow") && w->isVisible())
                return w;
        return nullptr;
    }
    // Commands without a branch above end here, so "导出" and "打印" both give an ExportWindow. Qt
    // appends a new child to its parent's list, so last() is the one opened latest when earlier
    // ones still exist. A command that opens another kind of window needs its own branch.
    const auto windows = v->master->findChildren<view::ExportWindow *>();
    return windows.isEmpty() ? nullptr : windows.last();
}

// The window a test row names: the main window, or one opened by its menu command.
QWidget *windowFor(主界面 *v, const QString &command)
{
    return command.isEmpty() ? v->master : openFromMenu(v, command);
}

// ---- What a screen reader reads ----

// The names of the labels that label `iface`.
QStringList labelsOf(QAccessibleInterface *iface)
{
    // The filter has already picked the label relations, so only the interface of each pair is
    // used. The list stays empty when no label names the input, and the callers test for that.
    QStringList names;
    for (const auto &[other, relation] : iface->relations(QAccessible::Label))
        names << other->text(QAccessible::Name);
    return names;
}

// The inputs of a window: what a person types into, picks or checks. The line
// edit inside an editable combo box belongs to its box.
QList<QWidget *> inputsOf(QWidget *window)
{
    // The usual input classes count whatever their focus policy. Another widget counts only when
    // its policy is exactly Qt::StrongFocus, so a new drawn control needs that policy to be
    // checked for a name.
    QList<QWidget *> inputs;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the widget would show once the window does, so the result
        // does not depend on the window being on screen; controls hidden on purpose are left out.
        if (!w->isVisibleTo(window) || qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        // Lists, grids and drawn controls the keyboard can reach count too.
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QTextEdit *>(w)
            || qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractItemView *>(w)
            || w->focusPolicy() == Qt::StrongFocus)
            inputs << w;
    }
    return inputs;
}

// ---- Colours ----

double channel(int value)
{
    // Turns an 8-bit sRGB value into linear light from 0 to 1. The curve has a straight part for
    // the darkest values: 10 gives 0.0392 and is divided, 11 gives 0.0431 and takes the power.
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance and contrast ratio as the web's accessibility guidelines
// define them.
double luminance(const QColor &c)
{
    // The weights add up to 1, so black gives 0 and white 1. Alpha is not looked at: the colours
    // are taken as opaque.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The lighter colour always goes on top of the fraction, so the order of the arguments does not
// matter. Equal colours give 1, black and white give 1.05 / 0.05 = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark desktop: light texts on dark backgrounds in every role.
QPalette darkDesktop()
{
    QPalette p;
    // Highlight and HighlightedText are both light, about 1.24 to 1 in contrast. A window that
    // simply takes the desktop's selection colours over therefore fails the selection rows, which
    // ask for 4.5.
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        { QPalette::Window, QColor(0x2B, 0x2B, 0x2B) },
        { QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0) },
        { QPalette::Base, QColor(0x20, 0x20, 0x20) },
        { QPalette::AlternateBase, QColor(0x30, 0x30, 0x30) },
        { QPalette::Text, QColor(0xF0, 0xF0, 0xF0) },
        { QPalette::PlaceholderText, QColor(0xA0, 0xA0, 0xA0) },
        { QPalette::Button, QColor(0x35, 0x35, 0x35) },
        { QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0) },
        { QPalette::Light, QColor(0x50, 0x50, 0x50) },
        { QPalette::Midlight, QColor(0x40, 0x40, 0x40) },
        { QPalette::Mid, QColor(0x30, 0x30, 0x30) },
        { QPalette::Dark, QColor(0x18, 0x18, 0x18) },
        { QPalette::Shadow, QColor(0x00, 0x00, 0x00) },
        { QPalette::Highlight, QColor(0xE0, 0xE0, 0xE0) },
        { QPalette::HighlightedText, QColor(0xF8, 0xF8, 0xF8) },
        { QPalette::BrightText, QColor(0xFF, 0xFF, 0xFF) },
    };
    // setColor() without a colour group sets the active, inactive and disabled groups alike, so
    // the result does not change with the window's activation.
    for (const auto &[role, colour] : roles)
        p.setColor(role, colour);
    return p;
}

// The colour a widget's text is drawn on when the widget itself paints no
// background: that of the nearest widget up that fills its own.
QColor backgroundBehind(const QWidget *w)
{
    // The walk starts at the widget itself and ends at its window at the latest, as a widget
    // without a parent is a window. Only a null `w` gives the invalid colour.
    while (w && !w->autoFillBackground() && !w->isWindow())
        w = w->parentWidget();
    return w ? w->palette().color(w->backgroundRole()) : QColor();
}

// The colour most pixels of `image` have.
QRgb commonest(const QImage &image)
{
    // Pixels are counted by their exact value: a flat background gathers in one entry, while the
    // smoothed edges of letters scatter over many. The winner is thus the ground the text stands
    // on.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    // Starting below zero lets the first entry win. On a tie the value met first stays, and QHash
    // promises no order; an image without pixels gives 0.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The pixel of `image` that stands out most from `background`.
QColor strongest(const QImage &image, const QColor &background)
{
    // The search starts from the contrast of equal colours, so a flat image gives the background
    // itself back. The edges of letters are blends of text and ground; taking the strongest pixel
    // comes closest to the real colour of the text.
    QColor best = background;
    double most = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const double r = contrast(c, background); r > most) {
                most = r;
                best = c;
            }
        }
    }
    return best;
}

} // namespace

// The tests build the main window with fx.build() after the entries and pictures they need are in
// place, then ask it through QAccessible, its palettes or its pixels. A function ending in _data
// supplies the rows for the test of the same name, which runs once for each row. The day of
// kTodayKey is 2024-11-18, which the expected texts rely on.
class AccessibilityTest : public FixtureTest {
    Q_OBJECT

public:
    AccessibilityTest()
        : FixtureTest(kViewSetup)
    {
    }

private slots:
    // ---- Names of the inputs ----

    void inputsAreNamedByTheirLabels_data()
    {
        // Each row below must stream its values in the order and with the types of these columns;
        // the test fetches them by these names.
        QTest::addColumn<QString>("command"); // the menu command opening the window; empty: the main window
        QTest::addColumn<QString>("input"); // object name
        QTest::addColumn<QString>("words"); // what a screen reader says for it
        QTest::addColumn<bool>("visibleLabel"); // named by a label beside it

        QTest::newRow("owner box") << QString() << u"主人姓名"_qs << u"主人姓名"_qs << true;
        QTest::newRow("entry count") << QString() << u"总日记数"_qs << u"总日记数"_qs << true;
        QTest::newRow("year count") << QString() << u"当年日记数"_qs << u"当年日记数"_qs << true;
        QTest::newRow("search box") << QString() << u"查找内容"_qs << u"查找内容"_qs << true;
        // With false in the last column the words may come from the input's own accessible name;
        // with true a label related to the input must hold them.
        QTest::newRow("reminder box") << QString() << u"提醒设置"_qs << u"提醒设置"_qs << false;
        QTest::newRow("date box") << QString() << u"current_date"_qs << u"日期"_qs << false;
        QTest::newRow("title box") << QString() << u"日记标题_Entry"_qs << u"日记标题"_qs << false;
        QTest::newRow("picture title box") << QString() << u"图片标题_Entry"_qs << u"图片标题"_qs << false;
        QTest::newRow("content area") << QString() << u"日记内容"_qs << u"日记内容"_qs << false;
        QTest::newRow("picture area") << QString() << u"pic_text"_qs << u"图片"_qs << false;
        QTest::newRow("restore list") << u"还原数据"_qs << u"备份历史"_qs << u"备份历史"_qs << true;
        QTest::newRow("data folder") << u"设置"_qs << u"data_path_entry"_qs << u"数据路径"_qs << false;
        QTest::newRow("export owner") << u"导出"_qs << u"主人"_qs << u"主人"_qs << true;
        // The words differ from the button's object name here: "全部" must be labelled "范围", so that
        // a listener also learns what the choice is about.
        QTest::newRow("export range") << u"导出"_qs << u"全部"_qs << u"范围"_qs << true;
        QTest::newRow("export year") << u"导出"_qs << u"年份"_qs << u"一年"_qs << false;
        QTest::newRow("export from") << u"导出"_qs << u"从"_qs << u"从"_qs << false;
        QTest::newRow("export to") << u"导出"_qs << u"到"_qs << u"到"_qs << true;
        QTest::newRow("export order") << u"导出"_qs << u"顺序"_qs << u"顺序"_qs << true;
        QTest::newRow("export format") << u"导出"_qs << u"格式"_qs << u"格式"_qs << true;
        QTest::newRow("print owner") << u"打印"_qs << u"主人"_qs << u"主人"_qs << true;
        QTest::newRow("print to") << u"打印"_qs << u"到"_qs << u"到"_qs << true;
    }

    void inputsAreNamedByTheirLabels()
    {
        QFETCH(QString, command);
        QFETCH(QString, input);
        QFETCH(QString, words);
        QFETCH(bool, visibleLabel);
        // Stored before build(), so the window opens on a day that has an entry and not on the
        // welcome screen.
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("晴"), QStringLiteral("散步\n"));
        主界面 *v = fx.build();
        QWidget *window = windowFor(v, command);
        QVERIFY(window);
        auto *w = window->findChild<QWidget *>(input);
        QVERIFY2(w, qPrintable(input));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);

        const QStringList labels = labelsOf(iface);
        if (visibleLabel) {
            // The relation a screen reader follows to the label it shows.
            QVERIFY2(std::any_of(
                         labels.cbegin(), labels.cend(), [&](const QString &l) { return l.contains(words); }),
                qPrintable(labels.join(QLatin1Char('|'))));
        }
        // Name and labels are joined, so either may carry the words. contains() lets the spoken
        // text hold more around them, such as a colon.
        const QString said
            = iface->text(QAccessible::Name) + QLatin1Char(' ') + labels.join(QLatin1Char(' '));
        QVERIFY2(said.contains(words), qPrintable(said));
    }

    // No input of any window is left without a name, including ones added later.
    void everyInputHasAName_data()
    {
        // The rows name windows, not inputs: an input added to one of these windows is found by
        // itself, but a new window needs a new row.
        QTest::addColumn<QString>("command");
        QTest::newRow("main window") << QString();
        QTest::newRow("restore window") << u"还原数据"_qs;
        QTest::newRow("settings window") << u"设置"_qs;
        QTest::newRow("export window") << u"导出"_qs;
        QTest::newRow("print window") << u"打印"_qs;
        QTest::newRow("calendar window") << u"日历"_qs;
    }

    void everyInputHasAName()
    {
        QFETCH(QString, command);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("晴"), QStringLiteral("散步\n"));
        主界面 *v = fx.build();
        QWidget *window = windowFor(v, command);
        QVERIFY(window);
        const QList<QWidget *> inputs = inputsOf(window);
        // Without this, a window in which inputsOf() finds nothing would pass with nothing
        // checked.
        QVERIFY(!inputs.isEmpty());
        // The nameless inputs are collected first, so that one run reports all of them instead of
        // stopping at the first.
        QStringList unnamed;
        for (QWidget *w : inputs) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            QVERIFY(iface);
            // An editable combo box tells its text as its name: only a label names it.
            const bool named = qobject_cast<QComboBox *>(w)
                ? !labelsOf(iface).isEmpty()
                : !iface->text(QAccessible::Name).trimmed().isEmpty() || !labelsOf(iface).isEmpty();
            // The class name goes along because the object name can be empty, and the message
            // would then point at nothing.
            if (!named)
                unnamed << w->objectName() + QLatin1Char('/') + QLatin1String(w->metaObject()->className());
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    void exportAndPrintWindowsAreDialogs_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("export") << u"导出"_qs;
        QTest::newRow("print") << u"打印"_qs;
    }

    void exportAndPrintWindowsAreDialogs()
    {
        QFETCH(QString, command);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("晴"), QStringLiteral("散步\n"));
        主界面 *v = fx.build();
        QWidget *window = openFromMenu(v, command);
        QVERIFY(window);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Dialog);
        // The command doubles as the expected title: the window opened by "打印" must be called
        // exactly that, although both commands open the same class.
        QCOMPARE(iface->text(QAccessible::Name), command);
        // Its controls are still reached through it.
        QVERIFY(iface->childCount() > 0);
        // indexOfChild() gives -1 for anything that is not a direct child, so 0 or more shows that
        // the owner box hangs right under the dialog in the accessible tree.
        QVERIFY(iface->indexOfChild(QAccessible::queryAccessibleInterface(
                    window->findChild<QWidget *>(QStringLiteral("主人"))))
            >= 0);
        // The main window stays what it was.
        QVERIFY(QAccessible::queryAccessibleInterface(v->master)->role() != QAccessible::Dialog);
    }

    // ---- The picture area and the shown day ----

    void pictureAreaDescribesTheShownPicture()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("晴"), QStringLiteral("散步\n"));
        // 前一天 steps to an earlier day that has an entry, so this one, without pictures, gives the
        // last part of the test a day to go to.
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), QStringLiteral("阴"), QString());
        // The folder is named after the day of kTodayKey, so its two pictures belong to the entry
        // shown at the start.
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        QVERIFY(writeImage(folder + QStringLiteral("/草地.png"), Qt::green));
        QVERIFY(writeImage(folder + QStringLiteral("/湖.png"), Qt::blue));
        主界面 *v = fx.build();
        // The interface is taken once and asked again after each step, so the description has to
        // follow the shown picture by itself.
        QAccessibleInterface *area = QAccessible::queryAccessibleInterface(v->pic_text);
        QVERIFY(area);
        // In the brackets stand the number of the day's pictures and the place of the shown one:
        // "2-1" is the first of two, and the next picture below becomes "2-2".
        QCOMPARE(area->text(QAccessible::Description), QStringLiteral("草地(2-1)"));

        // A new name typed into the picture title box and Return.
        QVERIFY(input::typeInto(v->图片标题_Entry, QStringLiteral("青草地")));
        input::key(Qt::Key_Return);
        // The picture must be on disk under its new name by now, and the description must follow
        // while its place among the two stays the same.
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/青草地.png")));
        QCOMPARE(area->text(QAccessible::Description), QStringLiteral("青草地(2-1)"));

        click(v->后一张_button);
        QCOMPARE(area->text(QAccessible::Description), QStringLiteral("湖(2-2)"));

        // A day without pictures shows the default picture, which is none of the day's.
        click(v->前一天);
        // The day is checked first, so that a step to the wrong day is not reported as a wrong
        // description.
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-11-17"));
        QCOMPARE(area->text(QAccessible::Description), QStringLiteral("没有图片"));
        QCOMPARE(area->text(QAccessible::Name), QStringLiteral("图片"));
    }

    void shownDayIsAnnounced()
    {
        // Both entries lie before today, with days between them that have none, and today itself
        // is left without an entry on purpose.
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-05"), QStringLiteral("阴"),
            QStringLiteral("雨\n"));
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-10"), QStringLiteral("晴"),
            QStringLiteral("散步\n"));
        主界面 *v = fx.build();
        QAccessibleInterface *title = QAccessible::queryAccessibleInterface(v->日记标题_Entry);
        QAccessibleInterface *content = QAccessible::queryAccessibleInterface(v->日记内容);
        QVERIFY(title && content);
        // Today has no entry yet: the welcome screen shows.
        QCOMPARE(title->text(QAccessible::Description), QStringLiteral("2024年11月18日，没有日记"));
        // Entering the title box makes today's entry.
        QVERIFY(input::clickInto(v->日记标题_Entry));
        QVERIFY(fx.hasEntry(QStringLiteral("张三"), kTodayKey));
        QCOMPARE(title->text(QAccessible::Description), QStringLiteral("2024年11月18日的日记"));

        // The step goes from the 18th straight to the 10th: days without an entry are passed over.
        // Title box and content must both tell the new day.
        click(v->前一天);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-11-10"));
        QCOMPARE(title->text(QAccessible::Description), QStringLiteral("2024年11月10日的日记"));
        QCOMPARE(content->text(QAccessible::Description), QStringLiteral("2024年11月10日的日记"));
        // One step further back and one forward again show that the description follows in both
        // directions. The day stored as "2024-11-05" is told as "11月5日", without the leading zero.
        click(v->前一天);
        QCOMPARE(title->text(QAccessible::Description), QStringLiteral("2024年11月5日的日记"));
        click(v->后一天);
        QCOMPARE(title->text(QAccessible::Description), QStringLiteral("2024年11月10日的日记"));
    }

    // ---- Colours on a dark desktop ----

    void darkDesktopKeepsTextsReadable_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("text"); // QPalette::ColorRole of the text
        QTest::addColumn<int>("background"); // its background's role; -1: what lies behind the widget
        QTest::addColumn<bool>("whileRunning"); // the desktop turns dark after the start

        // The roles of QPalette start at 0, so -1 cannot be taken for one of them. The columns are
        // int to make room for it, and the test casts the others back.
        const int behind = -1;
        QTest::newRow("banner") << u"title_soft"_qs << int(QPalette::WindowText) << behind << false;
        QTest::newRow("owner label") << u"主人姓名_label"_qs << int(QPalette::WindowText) << behind << false;
        QTest::newRow("search label") << u"查找内容_label"_qs << int(QPalette::WindowText) << behind << false;
        QTest::newRow("menu bar") << u"mainmenubar"_qs << int(QPalette::ButtonText) << behind << false;
        QTest::newRow("content") << u"日记内容"_qs << int(QPalette::Text) << int(QPalette::Base) << false;
        QTest::newRow("content selection")
            << u"日记内容"_qs << int(QPalette::HighlightedText) << int(QPalette::Highlight) << false;
        QTest::newRow("content placeholder")
            << u"日记内容"_qs << int(QPalette::PlaceholderText) << int(QPalette::Base) << false;
        QTest::newRow("title box") << u"日记标题_Entry"_qs << int(QPalette::Text) << int(QPalette::Base)
                                   << false;
        QTest::newRow("owner box") << u"主人姓名"_qs << int(QPalette::Text) << int(QPalette::Base) << false;
        QTest::newRow("date box") << u"current_date"_qs << int(QPalette::Text) << int(QPalette::Base)
                                  << false;
        QTest::newRow("button") << u"前一天"_qs << int(QPalette::ButtonText) << int(QPalette::Button)
                                << false;
        // The rows with true repeat widgets from above with the palette changed after the window
        // was built, which catches colours that were right only at the start.
        QTest::newRow("owner label, turned dark while running")
            << u"主人姓名_label"_qs << int(QPalette::WindowText) << behind << true;
        QTest::newRow("menu bar, turned dark while running")
            << u"mainmenubar"_qs << int(QPalette::ButtonText) << behind << true;
        QTest::newRow("button, turned dark while running")
            << u"前一天"_qs << int(QPalette::ButtonText) << int(QPalette::Button) << true;
        QTest::newRow("title box, turned dark while running")
            << u"日记标题_Entry"_qs << int(QPalette::Text) << int(QPalette::Base) << true;
        QTest::newRow("picture title selection")
            << u"图片标题_Entry"_qs << int(QPalette::HighlightedText) << int(QPalette::Highlight) << false;
    }

    void darkDesktopKeepsTextsReadable()
    {
        QFETCH(QString, widget);
        QFETCH(int, text);
        QFETCH(int, background);
        QFETCH(bool, whileRunning);
        const QPalette desktop = QApplication::palette();
        // A failing QVERIFY returns from the function at once, so a guard puts the palette back
        // and not a last line; otherwise the dark one would stay for the rows and tests that
        // follow. `desktop` is declared before the guard and thus still exists when it runs.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
        if (!whileRunning)
            QApplication::setPalette(darkDesktop());
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("晴"), QStringLiteral("散步\n"));
        主界面 *v = fx.build();
        if (whileRunning)
            QApplication::setPalette(darkDesktop());
        auto *w = v->master->findChild<QWidget *>(widget);
        QVERIFY2(w, qPrintable(widget));
        // Both colours are read from palettes and nothing is grabbed from the screen; what is
        // really painted is the matter of the screenshot test below.
        const QColor fg = w->palette().color(QPalette::ColorRole(text));
        const QColor bg
            = background < 0 ? backgroundBehind(w) : w->palette().color(QPalette::ColorRole(background));
        const double ratio = contrast(fg, bg);
        // 4.5 is the least contrast the web's guidelines ask for normal text. The desktop's 0xF0
        // text on its own 0x20 base reaches about 14.3 and would pass, but the same text on white
        // gives about 1.14. A mixture of the desktop's colours and the window's own is what fails
        // here.
        QVERIFY2(ratio >= 4.5,
            qPrintable(QStringLiteral("%1 on %2: %3").arg(fg.name(), bg.name()).arg(ratio, 0, 'f', 2)));
    }

    // The calendar window opened on a dark desktop stays white with dark text,
    // like the main window.
    void darkDesktopCalendarStaysReadable_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("background"); // -1: what lies behind the widget
        QTest::newRow("month title") << u"monthTitle"_qs << int(QPalette::WindowText) << -1;
        QTest::newRow("month grid") << u"monthView"_qs << int(QPalette::Text) << int(QPalette::Base);
        QTest::newRow("往年今日") << u"往年今日"_qs << int(QPalette::Text) << int(QPalette::Base);
        QTest::newRow("往年今日 selection")
            << u"往年今日"_qs << int(QPalette::HighlightedText) << int(QPalette::Highlight);
        QTest::newRow("year title") << u"yearTitle"_qs << int(QPalette::WindowText) << -1;
        QTest::newRow("button") << u"下一年"_qs << int(QPalette::ButtonText) << int(QPalette::Button);
    }

    void darkDesktopCalendarStaysReadable()
    {
        QFETCH(QString, widget);
        QFETCH(int, text);
        QFETCH(int, background);
        const QPalette desktop = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
        // Set before the main window and the calendar are made, so both are created under the dark
        // palette.
        QApplication::setPalette(darkDesktop());
        主界面 *v = fx.build();
        QWidget *window = windowFor(v, QStringLiteral("日历"));
        QVERIFY(window);
        auto *w = window->findChild<QWidget *>(widget);
        QVERIFY2(w, qPrintable(widget));
        const QColor fg = w->palette().color(QPalette::ColorRole(text));
        const QColor bg
            = background < 0 ? backgroundBehind(w) : w->palette().color(QPalette::ColorRole(background));
        const double ratio = contrast(fg, bg);
        // Only the contrast is asked for: a calendar that was dark with light text throughout
        // would pass as well.
        QVERIFY2(ratio >= 4.5,
            qPrintable(QStringLiteral("%1 on %2: %3").arg(fg.name(), bg.name()).arg(ratio, 0, 'f', 2)));
    }

    // The main window's white stays white, and what is drawn on it is dark: a
    // picture of the main window as a dark desktop shows it.
    void darkDesktopScreenshotShowsDarkTextOnWhite()
    {
        const QPalette desktop = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
        QApplication::setPalette(darkDesktop());
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("晴"),
            QStringLiteral("今天天气很好，出去散步。\n"));
        主界面 *v = fx.build();
        // The picture is taken only after the window system has shown the window; false here means
        // that it did not appear in time.
        QVERIFY(QTest::qWaitForWindowExposed(v->master));
        const QImage shot = v->master->grab().toImage();
        const QString saved
            = QCoreApplication::applicationDirPath() + QStringLiteral("/tst_accessibility-dark-desktop.png");
        // Saved before the checks, so that the picture is there to look at when one of them fails.
        // The name is fixed, so each run replaces the last picture.
        QVERIFY(shot.save(saved));

        // The picture has this many pixels for each unit of the widgets' coordinates. At 2, a
        // label at (10, 20) of size 100 x 30 is found at (20, 40) with 200 x 60 pixels.
        const double dpr = shot.devicePixelRatio();
        // For the content the viewport is taken, which leaves the frame and the scroll bars of the
        // text area out of the colour counts.
        const std::pair<const char *, QWidget *> parts[] = {
            { "banner", v->title_soft },
            { "owner label", v->主人姓名_label },
            { "year count label", v->当年日记数_label },
            { "content", v->日记内容->viewport() },
            { "menu bar", v->mainmenubar },
        };
        for (const auto &[name, part] : parts) {
            const QRect area(part->mapTo(v->master, QPoint(0, 0)), part->size());
            // QImage::copy() fills whatever lies outside the picture with zero pixels, so a part
            // placed there would have a black ground and fail the luminance check.
            const QImage piece = shot.copy(
                QRect((QPointF(area.topLeft()) * dpr).toPoint(), (QSizeF(area.size()) * dpr).toSize()));
            QVERIFY2(!piece.isNull(), name);
            const QColor ground = QColor::fromRgb(commonest(piece));
            const QColor ink = strongest(piece, ground);
            // White has a luminance of 1, and a light grey such as 0xF0 still passes with about
            // 0.87. The desktop's window colour 0x2B has about 0.02.
            QVERIFY2(luminance(ground) > 0.85,
                qPrintable(QStringLiteral("%1: ground %2").arg(name, ground.name())));
            // The strict comparison also catches a part on which nothing was drawn: strongest()
            // then returns the ground itself, and both luminances are equal.
            QVERIFY2(luminance(ink) < luminance(ground), name);
            QVERIFY2(contrast(ink, ground) >= 4.5,
                qPrintable(QStringLiteral("%1: %2 on %3").arg(name, ink.name(), ground.name())));
        }
    }
};

// Makes the QApplication the widgets need and runs the private slots as tests. The class is
// declared in a source file, so the moc output for its Q_OBJECT has to be included after it.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
