// What the main view shows: the welcome screen, an entry, the counters and
// lists, the pictures in their area and the layout as the window is resized.

#include "fixture.h"

#include <QScrollBar>

using namespace fixture;

// Builds the main view over prepared diaries and picture folders and compares what its widgets
// show with the expected texts, lists, images and sizes. Entries and picture files are put in
// place before build(), which draws the fixture's today; later changes come from show_diary() or
// from resizing the window. After a resize the tests run the event loop before measuring, because
// layout and redrawing are driven by events. One data-driven test calls the width-splitting
// function directly and needs no window.
class ViewDisplayTest : public FixtureTest {
    Q_OBJECT

public:
    ViewDisplayTest()
        : FixtureTest({ .defaultPicture = true })
    {
    }

private:
    // Creates the picture folder of one owner and day below the backup path and returns it without
    // a trailing slash. The callers name the day in the form 2024年11月18日, not with the dashed key
    // used for entries.
    QString picturesOf(const QString &owner, const QString &folderName)
    {
        const QString path = fx.diary.back_path() + QLatin1Char('/') + owner + QLatin1Char('/') + folderName;
        QDir().mkpath(path);
        return path;
    }

private slots:
    // ---- Display ----

    void welcomeScreenForADayWithoutEntry()
    {
        主界面 *v = fx.build();
        QCOMPARE(v->current_dateV(), kTodayKey);
        QCOMPARE(v->日记标题V(), kWelcomeTitle);
        // The blanks are part of the expected text: three line feeds, a line of 30 spaces, the
        // hint indented by 4, an empty line and 12 trailing spaces.
        QCOMPARE(v->日记内容->toPlainText(),
            QStringLiteral("\n\n\n") + QString(30, ' ') + "\n" + QString(4, ' ')
                + QStringLiteral("单击菜单栏的“帮助”按钮查看详细使用说明。\n\n") + QString(12, ' '));
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        QVERIFY(v->pic_list.isEmpty());
        QCOMPARE(shownPicture(v).size(), QSize(v->pic_width, v->pic_height));
        QCOMPARE(v->总日记数->text(), QStringLiteral("0"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("0"));
        QVERIFY(v->主人姓名V().isEmpty());
    }

    void entryWithEmptyFieldsShowsPlaceholders()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QString(), QString());
        主界面 *v = fx.build();
        QCOMPARE(v->主人姓名V(), QStringLiteral("张三"));
        QCOMPARE(v->日记标题V(), QStringLiteral("日记标题"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("请输入日记内容"));
        // The placeholders exist on screen only. If showing them wrote to the diary, the stored
        // content would no longer be empty.
        QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), QString());
    }

    void countersAndDropDownListsFollowOwnerAndYear()
    {
        // Added out of date order on purpose, so that the newest-first list below cannot come from
        // insertion order. 张三 has four entries, three of them in 2024; the one of 李四 must not be
        // counted.
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-03-01"), "a", "a\n");
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2023-12-31"), "b", "b\n");
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-18"), "c", "c\n");
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-01-05"), "d", "d\n");
        fx.addEntry(QStringLiteral("李四"), QStringLiteral("2024-01-01"), "e", "e\n");
        主界面 *v = fx.build();
        QCOMPARE(v->日记标题V(), QStringLiteral("c"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("c\n"));
        QCOMPARE(v->总日记数->text(), QStringLiteral("4"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("3"));
        QStringList owners, dates;
        for (int i = 0; i < v->主人姓名->count(); ++i)
            owners << v->主人姓名->itemText(i);
        for (int i = 0; i < v->current_date->count(); ++i)
            dates << v->current_date->itemText(i);
        QCOMPARE(owners, (QStringList { "张三", "李四" }));
        QCOMPARE(dates, (QStringList { "2024-11-18", "2024-03-01", "2024-01-05" }));
        // Filling the lists leaves the boxes' texts alone.
        QCOMPARE(v->主人姓名V(), QStringLiteral("张三"));
        QCOMPARE(v->current_dateV(), kTodayKey);

        // Going to a day in 2023 switches the year behind both the counter and the date list: only
        // 2023-12-31 falls in it, so each drops from 3 to 1.
        v->show_diary(QStringLiteral("2023-12-31"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("1"));
        QCOMPARE(v->current_date->count(), 1);
        QCOMPARE(v->日记标题V(), QStringLiteral("b"));
    }

    void picturesAreListedByNameWithACounter()
    {
        const QString folder = picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        QVERIFY(writeImage(folder + "/sea.png", Qt::blue));
        QVERIFY(writeImage(folder + "/lake.jpg", Qt::red));
        QVERIFY(writeImage(folder + "/lake10.png", Qt::green));
        // Together with lake10 this tells number-aware sorting from plain text sorting, which
        // would put "lake10" before "lake9" because "1" sorts before "9".
        QVERIFY(writeImage(folder + "/lake9.png", Qt::green));
        // The temporary QFile creates an empty file and closes it when destroyed at the end of the
        // statement. Neither the dot file nor the one without a suffix may be listed, which leaves
        // four of the six files.
        QFile(folder + "/.hidden.png").open(QIODevice::WriteOnly);
        QFile(folder + "/noext").open(QIODevice::WriteOnly);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        QCOMPARE(v->pic_list.size(), 4);
        QStringList names;
        for (const QString &p : v->pic_list)
            names << QFileInfo(p).fileName();
        QCOMPARE(names, (QStringList { "lake.jpg", "lake9.png", "lake10.png", "sea.png" }));
        // The total comes first and the position second: picture 1 of 4, with the suffix dropped
        // from the name.
        QCOMPARE(v->图片标题V(), QStringLiteral("lake(4-1)"));
        const QImage shown = shownPicture(v);
        QCOMPARE(shown.size(), QSize(v->pic_width, v->pic_height));
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        // The red picture is a JPEG, whose lossy coding can shift the colour slightly, so the
        // check uses limits instead of pure red.
        QVERIFY2(centre.red() > 200 && centre.blue() < 60, qPrintable(centre.name()));
    }

    void pictureFillsTheAreaExactlyWithoutScrolling_data()
    {
        QTest::addColumn<QSize>("imageSize");
        // The shapes are far from that of the area, 8:1 and about 1:17, and the third is larger
        // than the windows used. Filling the area therefore means stretching or shrinking without
        // keeping the proportions.
        QTest::newRow("wide") << QSize(400, 50);
        QTest::newRow("tall") << QSize(30, 500);
        QTest::newRow("large") << QSize(3000, 2000);
    }

    void pictureFillsTheAreaExactlyWithoutScrolling()
    {
        QFETCH(QSize, imageSize);
        const QString folder = picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        // Red above, blue below: the drawn area shows both halves whole.
        QImage picture(imageSize, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The lower half starts at height / 2: for the 400 by 50 picture, rows 0 to 24 stay red
        // and rows 25 to 49 turn blue.
        for (int y = imageSize.height() / 2; y < imageSize.height(); ++y)
            for (int x = 0; x < imageSize.width(); ++x)
                picture.setPixelColor(x, y, Qt::blue);
        QVERIFY(picture.save(folder + "/p.png"));
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        for (const QSize windowSize : { QSize(900, 600), QSize(1200, 700), QSize(700, 500) }) {
            fx.mainWindow()->resize(windowSize);
            QCoreApplication::processEvents();
            const QSize viewport = v->pic_text->viewport()->size();
            // The recorded picture size must follow the viewport after each resize; a value left
            // from the previous window size fails here.
            QCOMPARE(QSize(v->pic_width, v->pic_height), viewport);
            QCOMPARE(shownPicture(v).size(), viewport);
            // A scroll bar maximum of 0 means there is nothing to scroll to. A picture even
            // slightly too large for the area would raise it.
            QCOMPARE(v->pic_text->verticalScrollBar()->maximum(), 0);
            QCOMPARE(v->pic_text->horizontalScrollBar()->maximum(), 0);
            // On a high-density screen the grabbed image has more pixels than the viewport has
            // logical units, so it is scaled back to let the points below address it directly.
            const QImage drawn = v->pic_text->viewport()->grab().toImage().scaled(viewport);
            // The points lie just inside the corners, where a margin or a cut edge would show. The
            // middle one stays 3 pixels above the colour border, clear of the blending that
            // scaling can cause there.
            for (const QPoint p : { QPoint(1, 1), QPoint(viewport.width() - 2, 1),
                     QPoint(viewport.width() / 2, viewport.height() / 2 - 3) })
                QVERIFY2(drawn.pixelColor(p).red() > 200 && drawn.pixelColor(p).blue() < 60,
                    qPrintable(QString("%1,%2 %3").arg(p.x()).arg(p.y()).arg(drawn.pixelColor(p).name())));
            for (const QPoint p :
                { QPoint(1, viewport.height() - 2), QPoint(viewport.width() - 2, viewport.height() - 2) })
                QVERIFY2(drawn.pixelColor(p).blue() > 200 && drawn.pixelColor(p).red() < 60,
                    qPrintable(QString("%1,%2 %3").arg(p.x()).arg(p.y()).arg(drawn.pixelColor(p).name())));
        }
    }

    // Redrawing after a resize could itself change the viewport size, for instance through a
    // scroll bar coming and going, and so set off the next redraw. The test counts resize events
    // to show that this comes to rest.
    void layoutSettlesAfterAResize()
    {
        主界面 *v = fx.build();
        struct Counter : QObject {
            int resizes = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Resize)
                    ++resizes;
                // Returning false passes the event on, so the viewport still handles the resizes
                // being counted.
                return false;
            }
        } counter;
        v->pic_text->viewport()->installEventFilter(&counter);
        fx.mainWindow()->resize(1000, 640);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const int afterResize = counter.resizes;
        QVERIFY(afterResize >= 1);
        // Twenty further rounds must add no resize event to those of the first five; a layout that
        // keeps answering itself would go on counting.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(counter.resizes, afterResize);
    }

    void emptyPictureFolderShowsTheDefaultPicture()
    {
        picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        QVERIFY(v->pic_list.isEmpty());
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        QCOMPARE(shownPicture(v).size(), QSize(v->pic_width, v->pic_height));
    }

    void unreadablePictureKeepsTheAreaAndNeverCrashes()
    {
        const QString folder = picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        // The suffix makes the file a listed picture while its content cannot be decoded, so the
        // title names it although there is nothing new to draw.
        QFile broken(folder + "/broken.jpg");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture at all");
        broken.close();
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), "t", "x\n");
        主界面 *v = fx.build();
        QCOMPARE(v->图片标题V(), QStringLiteral("broken(1-1)"));
        v->show_diary(QStringLiteral("2024-11-17")); // the default picture
        // Taken while the default picture is shown, to compare with after going back to the broken
        // one: the area must keep this image instead of turning blank.
        const QImage before = shownPicture(v);
        QVERIFY(!before.isNull());
        v->show_diary(kTodayKey);
        QCOMPARE(v->图片标题V(), QStringLiteral("broken(1-1)"));
        QCOMPARE(shownPicture(v), before);
    }

    void withoutTheDefaultPictureTheTitleStillReadsSolvena()
    {
        // The file has to go before build(), which draws the first picture. The title must then
        // come out the same with no image behind it.
        QVERIFY(QFile::remove(fx.work->filePath(QStringLiteral("Solvena.png"))));
        主界面 *v = fx.build();
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        QVERIFY(shownPicture(v).isNull());
    }

    void bannerFontFollowsThePictureAreaWidth()
    {
        主界面 *v = fx.build();
        for (const int width : { 1400, 900, 640 }) {
            fx.mainWindow()->resize(width, 600);
            QCoreApplication::processEvents();
            // The size grows in proportion to the picture area, 36 points at a width of 1152, and
            // the cast cuts off the fraction: 576 gives 18, and 800 gives 25.0, which stays 25.
            const int expected = static_cast<int>(36.0 * v->pic_width / 1152.0);
            QCOMPARE(v->title_soft->text(), QStringLiteral("Voranel"));
            QVERIFY(v->title_soft->font().bold());
            QCOMPARE(v->title_soft->font().family(), view::k微软雅黑);
            if (expected > 0)
                QCOMPARE(v->title_soft->font().pointSize(), expected);
            else
                QCOMPARE(v->title_soft->font().pointSize(), QApplication::font().pointSize());
            QCOMPARE(v->title_soft->alignment(), Qt::AlignTop | Qt::AlignHCenter);
        }
    }

    void areasShareExtraWidthAndThePictureGivesWayFirst_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("expectedFirst");
        QTest::addColumn<int>("expectedSecond");
        // Extra width is halved: 1000 - 300 - 500 leaves 200, so each area gains 100. In the next
        // row the single odd pixel goes to the second area.
        QTest::newRow("wide") << 1000 << 300 << 500 << 400 << 600;
        QTest::newRow("odd extra") << 801 << 300 << 500 << 300 << 501;
        // When width is short, the second area loses first: 600 - 300 leaves it 300 of its 500. At
        // 200 it is down to 0, and only then does the first area shrink below its 300.
        QTest::newRow("narrow") << 600 << 300 << 500 << 300 << 300;
        QTest::newRow("narrower than the content") << 200 << 300 << 500 << 200 << 0;
    }

    void areasShareExtraWidthAndThePictureGivesWayFirst()
    {
        QFETCH(int, width);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, expectedFirst);
        QFETCH(int, expectedSecond);
        const auto [a, b] = view::TwoAreaRow::split(width, first, second);
        QCOMPARE(a, expectedFirst);
        QCOMPARE(b, expectedSecond);
    }

    void resizeRedrawsTheEntryFromTheDiary()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "stored\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        v->日记内容->selectAll();
        v->font_red();
        // The red marking lives in the area's extra selections, not in the stored text, which is
        // why the redraw from the diary below is expected to drop it.
        QCOMPARE(v->日记内容->extraSelections().size(), 1);
        // Changes the diary without telling the view, so the new text can appear only if the
        // resize reads the entry again.
        fx.diary.setField(
            QStringLiteral("张三"), kTodayKey, store::内容, QStringLiteral("changed\n"));
        fx.mainWindow()->resize(fx.mainWindow()->width() + 50, fx.mainWindow()->height());
        QCoreApplication::processEvents();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("changed\n"));
        QVERIFY(v->日记内容->extraSelections().isEmpty());
    }
};

// Supplies main() for this test program. The class is declared in a .cpp file, so the moc output
// has to be included after it, or its Q_OBJECT members would have no definitions.
QTEST_MAIN(ViewDisplayTest)
#include "tst_view_display.moc"
