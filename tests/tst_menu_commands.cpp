// The menu commands "导入数据", "备份数据", "清空数据", "帮助" and "关于" on the
// real main view (offscreen), with real files in a temporary home folder and
// scripted answers.

#include "fixture.h"

#include "backup/history.h"
#include "store/dates.h"
#include "store/picture_paths.h"

#include <QAction>
#include <QMenuBar>

#include <sys/stat.h>
#include <unistd.h>

using Kind = ScriptedDialogs::Kind;
using namespace fixture;

namespace {

const QString kImportQuestion = QStringLiteral("是否合并其他共享文件(.txt)的日记数据？");
const QString kClearQuestion = QStringLiteral("是否情空日记数据？，如果选择是，所有的日记内容将被删除。");
const QString kClearedMessage = QStringLiteral("已经清空日记数据！\n可以单击菜单栏的“还原数据”按钮还原。");

// The local diary every import test starts from.
const char *const kLocal = R"({"张三": {"2024-11-18": {"标题": "", "内容": "本地\n"},)"
                           R"( "2024-03-01": {"标题": "春", "内容": "x\n"}}, "李四": {}})";

QStringList valuesOf(const QComboBox *box)
{
    QStringList values;
    for (int i = 0; i < box->count(); ++i)
        values << box->itemText(i);
    return values;
}

// The permission bits of a file.
unsigned modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode) & 07777u : 0xFFFFu;
}

void trigger(主界面 *v, const QString &command)
{
    QAction *action = v->mainmenubar->findChild<QAction *>(command);
    QVERIFY2(action, qPrintable(command));
    action->trigger();
}

} // namespace

class MenuCommandsTest : public FixtureTest {
    Q_OBJECT

private:
    QString importFile(const QByteArray &bytes)
    {
        const QString path = fx.work->filePath(QStringLiteral("shared.txt"));
        files::write(path, bytes);
        return path;
    }

private slots:

    // ---- 导入数据 ----

    void importAsksThenOffersTextFiles()
    {
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        fx.dialogs.answers = { true };
        fx.dialogs.files = { QString() }; // cancelled
        trigger(v, QStringLiteral("导入数据"));
        QCOMPARE(fx.dialogs.boxes.size(), 2);
        QCOMPARE(fx.dialogs.boxes[0].kind, Kind::Question);
        QCOMPARE(fx.dialogs.boxes[0].title, QStringLiteral("提醒"));
        QCOMPARE(fx.dialogs.boxes[0].text, kImportQuestion);
        QCOMPARE(fx.dialogs.boxes[1].kind, Kind::OpenFile);
        QCOMPARE(fx.dialogs.boxes[1].text, QStringLiteral("文本文件 (*.txt)"));
        QCOMPARE(fx.current(), text(diary(kLocal)));

        // "否" opens no dialog.
        fx.dialogs.boxes.clear();
        fx.dialogs.answers = { false };
        v->导入数据();
        QCOMPARE(fx.dialogs.boxes.size(), 1);
        QCOMPARE(fx.current(), text(diary(kLocal)));
    }

    // Files that are no diary bring in nothing, and nothing is said.
    void importOfANonDiaryMergesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray(R"([{"王五": {}}])");
        QTest::newRow("string") << QByteArray(R"("王五")");
        QTest::newRow("not json") << QByteArray("王五: 2024-11-18");
        QTest::newRow("cut off") << QByteArray(R"({"王五": {"2024-11-18": {"标题": "a")");
        QTest::newRow("not utf-8") << QByteArray("{\"\xff\xfe\": {}}");
        QTest::newRow("empty file") << QByteArray();
        // Good owners before the bad part must not come in either.
        QTest::newRow("owner not an object")
            << QByteArray(R"({"王五": {"2024-01-01": {"标题": "a", "内容": "b"}}, "赵六": []})");
        QTest::newRow("entry not an object")
            << QByteArray(R"({"王五": {"2024-01-01": {"标题": "a"}}, "张三": {"2024-12-01": "text"}})");
        QTest::newRow("field not a string")
            << QByteArray(R"({"王五": {"2024-01-01": {"标题": "a"}}, "张三": {"2024-12-01": {"标题": 3}}})");
        QTest::newRow("field null") << QByteArray(R"({"张三": {"2024-12-01": {"标题": "t", "内容": null}}})");
    }

    void importOfANonDiaryMergesNothing()
    {
        QFETCH(QByteArray, content);
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        const QString total = v->总日记数->text();
        fx.dialogs.answers = { true };
        fx.dialogs.files = { importFile(content) };
        v->导入数据();
        QCOMPARE(fx.current(), text(diary(kLocal)));
        QCOMPARE(fx.dialogs.boxes.size(), 2); // the question and the file dialog, no message
        QCOMPARE(v->总日记数->text(), total);
    }

    // The diary's own store and backup history (whatever the path to them),
    // a copy of the history and a file whose entries have neither title nor
    // text all read like a diary; the history's snapshot times would come in
    // as owners. Each is refused with a message, and the diary stays as it was.
    void importOfWhatIsNoSharedDiaryIsRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("told");
        const QString store = QStringLiteral("正在使用的日记数据文件");
        const QString history = QStringLiteral("是本程序的备份历史文件");
        QTest::newRow("the store") << "store" << store;
        QTest::newRow("a link to the store") << "store link" << store;
        QTest::newRow("the backup history") << "history" << history;
        QTest::newRow("a hard link to the history") << "history hard link" << history;
        QTest::newRow("a copy of the history") << "history copy" << QStringLiteral("是日记的备份历史");
        QTest::newRow("entries of neither title nor text")
            << "empty entries" << QStringLiteral("既没有标题也没有内容");
    }
    void importOfWhatIsNoSharedDiaryIsRefused()
    {
        QFETCH(QString, source);
        QFETCH(QString, told);
        // A history whose snapshots hold owners without entries: read as a
        // diary it parses.
        fx.diary.replaceDiary(diary(R"({"王五": {}, "赵六": {}})"));
        QVERIFY(backup::备份数据(fx.diary).ok);
        fx.diary.replaceDiary(diary(kLocal));
        QVERIFY(store::writeStoreFile(fx.diary));
        const QString history = backup::historyFilePath(fx.diary);
        const QByteArray historyBytes = files::read(history);
        const QByteArray storeBytes = files::read(fx.diary.data_path());

        QString path = fx.work->filePath(QStringLiteral("shared.txt"));
        if (source == QLatin1String("store"))
            path = fx.diary.data_path();
        else if (source == QLatin1String("store link"))
            QVERIFY(QFile::link(fx.diary.data_path(), path));
        else if (source == QLatin1String("history"))
            path = history;
        else if (source == QLatin1String("history hard link"))
            QVERIFY(::link(QFile::encodeName(history).constData(), QFile::encodeName(path).constData()) == 0);
        else if (source == QLatin1String("history copy"))
            QVERIFY(QFile::copy(history, path));
        else
            QVERIFY(files::write(path, R"({"王五": {"2024-11-18": {}, "2024-11-19": {"备注": "x"}}})"));

        主界面 *v = fx.build();
        const QString total = v->总日记数->text();
        fx.dialogs.answers = { true };
        fx.dialogs.files = { path };
        v->导入数据();
        QCOMPARE(fx.current(), text(diary(kLocal)));
        const auto boxes = fx.dialogs.informations();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提醒"));
        QVERIFY2(boxes[0].text.contains(told), qPrintable(boxes[0].text));
        QVERIFY2(boxes[0].text.contains(QDir::toNativeSeparators(path)), qPrintable(boxes[0].text));
        QCOMPARE(v->总日记数->text(), total);
        QCOMPARE(files::read(history), historyBytes);
        QCOMPARE(files::read(fx.diary.data_path()), storeBytes);
    }

    // New owners come after the local ones, new dates after an owner's own,
    // missing fields are added, and what the local diary holds wins, even
    // empty. Keys are kept as they are: they are data, not paths.
    void importAppendsNewOwnersAndDatesInOrder()
    {
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        v->setcurrent_dateV(QStringLiteral("2024年3月1日"));
        const QByteArray incoming = QByteArrayLiteral(
            "\xef\xbb\xbf" // a byte-order mark, as some editors write
            R"({"王五": {"2024-05-01": {"标题": "五一", "内容": "a\n"}, "../../etc": {"标题": "/", "内容": ""}},)"
            R"( "张三": {"2024-01-09": {"标题": "新", "内容": "n\n"},)"
            R"(          "2024-11-18": {"标题": "别人的标题", "内容": "别人的\n"}, "2024-03-05": {"内容": "y\n"}},)"
            R"( "李四": {"2023-12-31": {"标题": "\u9664\u5915", "内容": "z"}}})");
        fx.dialogs.answers = { true };
        fx.dialogs.files = { importFile(incoming) };
        v->导入数据();

        const char *const expected
            = R"({"张三": {"2024-11-18": {"标题": "", "内容": "本地\n"}, "2024-03-01": {"标题": "春", "内容": "x\n"},)"
              R"( "2024-01-09": {"标题": "新", "内容": "n\n"}, "2024-03-05": {"内容": "y\n"}},)"
              R"( "李四": {"2023-12-31": {"标题": "除夕", "内容": "z"}},)"
              R"( "王五": {"2024-05-01": {"标题": "五一", "内容": "a\n"}, "../../etc": {"标题": "/", "内容": ""}}})";
        QCOMPARE(fx.current(), text(diary(expected)));
        QVERIFY(fx.dialogs.informations().isEmpty());

        // Counters and lists follow the date key of the date box text (2024).
        QCOMPARE(v->总日记数->text(), QStringLiteral("4"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("4"));
        QCOMPARE(valuesOf(v->主人姓名), (QStringList { "张三", "李四", "王五" }));
        QCOMPARE(valuesOf(v->current_date),
            (QStringList { "2024-11-18", "2024-03-05", "2024-03-01", "2024-01-09" }));
        // The shown entry is not redrawn.
        QCOMPARE(v->current_dateV(), QStringLiteral("2024年3月1日"));
    }

    // Entries under the empty owner name come in under the name the person
    // gives; without a name nothing comes in. After a close and a new start
    // every one of them is there.
    void importOfUnnamedEntriesAsksForTheirOwner_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a new owner")
            << QStringLiteral(" 王五 ")
            << QByteArray(
                   R"({"张三": {"2024-11-18": {"标题": "", "内容": "本地\n"}, "2024-03-01": {"标题": "春", "内容": "x\n"}},)"
                   R"( "李四": {"2024-02-02": {"标题": "b", "内容": "b\n"}},)"
                   R"( "王五": {"2024-01-01": {"标题": "元旦", "内容": "甲\r\n"}, "2024-11-18": {"标题": "", "内容": "乙\n"}}})");
        // An owner of the diary: what the local diary holds wins, as in every merge.
        QTest::newRow("an owner of the diary")
            << QStringLiteral("张三")
            << QByteArray(
                   R"({"张三": {"2024-11-18": {"标题": "", "内容": "本地\n"}, "2024-03-01": {"标题": "春", "内容": "x\n"},)"
                   R"( "2024-01-01": {"标题": "元旦", "内容": "甲\r\n"}},)"
                   R"( "李四": {"2024-02-02": {"标题": "b", "内容": "b\n"}}})");
        QTest::newRow("no name") << QString() << QByteArray();
    }
    void importOfUnnamedEntriesAsksForTheirOwner()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, expected);
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        fx.dialogs.answers = { true };
        fx.dialogs.files = { importFile(R"({"": {"2024-01-01": {"标题": "元旦", "内容": "甲\r\n"},)"
                                        R"( "2024-11-18": {"标题": "", "内容": "乙\n"}},)"
                                        R"( "李四": {"2024-02-02": {"标题": "b", "内容": "b\n"}}})") };
        fx.dialogs.promptAnswers = { answer.isNull() ? std::nullopt : std::optional<QString>(answer) };
        v->导入数据();
        const auto prompts = fx.dialogs.of(Kind::Prompt);
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(prompts[0].title, QStringLiteral("主人姓名"));
        QCOMPARE(
            prompts[0].text, QStringLiteral("导入的文件中有2篇日记没有主人姓名，请输入这些日记的主人姓名："));
        if (expected.isEmpty()) {
            QCOMPARE(fx.current(), text(diary(kLocal)));
            return;
        }
        QCOMPARE(fx.current(), text(diary(expected.constData())));
        QVERIFY(fx.diary.日记_dict().find(QString()) == fx.diary.日记_dict().end());

        QVERIFY(fx.program->关闭_mainwindow());
        fx.diary.clearDiary();
        const store::LoadReport report = store::loadAtStartup(fx.diary, fx.home->path());
        QCOMPARE(report.unnamedEntries, 0);
        QCOMPARE(fx.current(), text(diary(expected.constData())));
    }

    // An unnamed owner without entries brings nothing and asks nothing.
    void importOfAnEmptyUnnamedOwnerAddsNoOwner()
    {
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        fx.dialogs.answers = { true };
        fx.dialogs.files = { importFile(R"({"": {}, "王五": {}})") };
        v->导入数据();
        QVERIFY(fx.dialogs.of(Kind::Prompt).isEmpty());
        QCOMPARE(fx.current(),
            text(diary(R"({"张三": {"2024-11-18": {"标题": "", "内容": "本地\n"},)"
                       R"( "2024-03-01": {"标题": "春", "内容": "x\n"}}, "李四": {}, "王五": {}})")));
    }

    // A store that holds entries under the empty owner name (written by an
    // older version, or by hand): the start writes them aside to a file of
    // their own and says where; imported from there under a name, they are
    // back, and nothing of them was lost on the way.
    void unnamedEntriesOfTheStoreAreKeptAsideAndComeBack()
    {
        const QByteArray stored
            = R"({"张三": {"2024-11-18": {"标题": "t", "内容": "x\n"}},)"
              R"( "": {"2024-01-01": {"标题": "元旦", "内容": "甲\u2028\n"}, "2024-01-02": {"标题": "", "内容": ""}}})";
        QVERIFY(files::write(fx.diary.data_path(), stored));
        fx.diary.clearDiary();
        const store::LoadReport report = store::loadAtStartup(fx.diary, fx.home->path());
        QCOMPARE(report.unnamedEntries, 2);
        QVERIFY(report.unnamedProblem.isEmpty());
        const QString kept
            = QDir(fx.diary.back_path()).filePath(QStringLiteral("未命名主人的日记-20241118-100000.txt"));
        QCOMPARE(report.unnamedKeptAt, kept);
        QCOMPARE(files::read(kept),
            text(diary(R"({"": {"2024-01-01": {"标题": "元旦", "内容": "甲\u2028\n"},)"
                       R"( "2024-01-02": {"标题": "", "内容": ""}}})")));
        QCOMPARE(modeOf(kept), 0600u);
        QCOMPARE(fx.current(), text(diary(R"({"张三": {"2024-11-18": {"标题": "t", "内容": "x\n"}}})")));

        主界面 *v = fx.program->buildMainWindowAndView(&report);
        v->master->activateWindow();
        const auto told = fx.dialogs.informations();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].title, QStringLiteral("提醒"));
        QCOMPARE(told[0].text,
            QStringLiteral("有2篇日记没有主人姓名，已经另存到：\n%1\n\n"
                           "可以用菜单“导入数据”导入这个文件，并为这些日记输入主人姓名。")
                .arg(kept));

        // The close writes the store without them; they wait in the kept file.
        QVERIFY(fx.program->关闭_mainwindow());
        QVERIFY(files::read(kept).contains("2024-01-02"));
        fx.diary.clearDiary();
        QCOMPARE(store::loadAtStartup(fx.diary, fx.home->path()).unnamedEntries, 0);
        v = fx.build();
        fx.dialogs.answers = { true };
        fx.dialogs.files = { kept };
        fx.dialogs.promptAnswers = { QStringLiteral("李四") };
        v->导入数据();
        QVERIFY(fx.program->关闭_mainwindow());
        fx.diary.clearDiary();
        store::loadAtStartup(fx.diary, fx.home->path());
        QCOMPARE(fx.current(),
            text(diary(R"({"张三": {"2024-11-18": {"标题": "t", "内容": "x\n"}},)"
                       R"( "李四": {"2024-01-01": {"标题": "元旦", "内容": "甲\u2028\n"},)"
                       R"( "2024-01-02": {"标题": "", "内容": ""}}})")));
    }

    // When the entries cannot be written aside they stay in the diary, and
    // the close writes them back: nothing is dropped.
    void unnamedEntriesThatCannotBeKeptAsideStay()
    {
        const QByteArray stored = R"({"张三": {}, "": {"2024-01-01": {"标题": "a", "内容": "b\n"}}})";
        QVERIFY(files::write(fx.diary.data_path(), stored));
        fx.diary.clearDiary();
        // Every name the kept file could take is taken.
        QVERIFY(files::write(
            QDir(fx.diary.back_path()).filePath(QStringLiteral("未命名主人的日记-20241118-100000.txt")), "x"));
        for (int n = 2; n < 1000; ++n)
            QVERIFY(
                files::write(QDir(fx.diary.back_path())
                                 .filePath(QStringLiteral("未命名主人的日记-20241118-100000-%1.txt").arg(n)),
                    "x"));
        const store::LoadReport report = store::loadAtStartup(fx.diary, fx.home->path());
        QCOMPARE(report.unnamedEntries, 1);
        QVERIFY(report.unnamedKeptAt.isEmpty());
        QVERIFY(!report.unnamedProblem.isEmpty());
        QCOMPARE(fx.current(), text(diary(stored.constData())));
        QVERIFY(store::writeStoreFile(fx.diary));
        QCOMPARE(files::read(fx.diary.data_path()), text(diary(stored.constData())));
    }

    // ---- 备份数据 ----

    void backupAddsASnapshotAndSaysSo()
    {
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        trigger(v, QStringLiteral("备份数据"));
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QCOMPARE(infos[0].text, QStringLiteral("完成数据备份"));
        QCOMPARE(backup::listSnapshots(fx.diary).keys,
            QStringList { QStringLiteral("2024-11-18T10:00:00") });
    }

    void backupThatCannotBeWrittenSaysWhereAndNeverCompleted()
    {
        fx.diary.replaceDiary(diary(kLocal));
        // A folder in the place of the history file: nothing can be written there.
        QVERIFY(QDir().mkpath(backup::historyFilePath(fx.diary)));
        主界面 *v = fx.build();
        v->备份数据();
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QVERIFY(infos[0].text.startsWith(QStringLiteral("数据备份没有完成！")));
        QVERIFY(infos[0].text.contains(QDir::toNativeSeparators(backup::historyFilePath(fx.diary))));
        QVERIFY(QFileInfo(backup::historyFilePath(fx.diary)).isDir());
    }

    void backupOverAnUnreadableHistoryKeepsItAndSaysWhere()
    {
        fx.diary.replaceDiary(diary(kLocal));
        const QByteArray broken("{\"2024-01-01T00:00:00\": {\"张三\": ");
        QVERIFY(files::write(backup::historyFilePath(fx.diary), broken));
        主界面 *v = fx.build();
        v->备份数据();
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.last().text, QStringLiteral("完成数据备份"));
        const QStringList kept
            = QDir(fx.diary.back_path_default()).entryList({ QStringLiteral("*.unreadable-*") }, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(infos[0].text.contains(kept[0]));
        QCOMPARE(files::read(QDir(fx.diary.back_path_default()).filePath(kept[0])), broken);
        QCOMPARE(backup::listSnapshots(fx.diary).keys.size(), 1);
    }

    // ---- 清空数据 ----

    void clearEmptiesTheDiaryButKeepsTheShownOwner()
    {
        fx.diary.replaceDiary(diary(kLocal));
        QVERIFY(QDir().mkpath(fx.diary.back_path() + QStringLiteral("/张三/2024年11月18日")));
        主界面 *v = fx.build();
        QCOMPARE(v->主人姓名V(), QStringLiteral("张三"));
        fx.dialogs.answers = { true };
        trigger(v, QStringLiteral("清空数据"));

        QCOMPARE(fx.dialogs.questions().size(), 1);
        QCOMPARE(fx.dialogs.questions()[0].title, QStringLiteral("提醒"));
        QCOMPARE(fx.dialogs.questions()[0].text, kClearQuestion);
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QCOMPARE(infos[0].text, kClearedMessage);

        QCOMPARE(fx.current(), text(diary(R"({"张三": {}})")));
        QCOMPARE(valuesOf(v->主人姓名), QStringList { QStringLiteral("张三") });
        QCOMPARE(v->总日记数->text(), QStringLiteral("0"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("0"));
        QCOMPARE(v->日记标题V(), kWelcomeTitle);
        // Pictures stay on disk.
        QVERIFY(QFileInfo(fx.diary.back_path() + QStringLiteral("/张三/2024年11月18日")).isDir());

        // The close writes the one empty owner.
        QVERIFY(fx.program->关闭_mainwindow());
        QCOMPARE(files::read(fx.diary.data_path()), QByteArray(R"({"\u5f20\u4e09": {}})"));
    }

    // "还原数据" really brings back what was cleared, also what was written
    // after the last snapshot: the diary goes into the history first.
    void clearKeepsTheDiaryInTheHistoryFirst()
    {
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        fx.dialogs.answers = { true };
        v->清空数据();
        QCOMPARE(backup::listSnapshots(fx.diary).keys,
            QStringList { QStringLiteral("2024-11-18T10:00:00") });
        QCOMPARE(backup::数据还原(fx.diary, QStringLiteral("2024-11-18T10:00:00")),
            backup::RestoreOutcome::Restored);
        QCOMPARE(fx.current(), text(diary(kLocal)));
    }

    void clearAnsweredNoChangesNothing()
    {
        fx.diary.replaceDiary(diary(kLocal));
        主界面 *v = fx.build();
        fx.dialogs.answers = { false };
        v->清空数据();
        QCOMPARE(fx.current(), text(diary(kLocal)));
        QVERIFY(fx.dialogs.informations().isEmpty());
        QVERIFY(!QFileInfo::exists(backup::historyFilePath(fx.diary)));
    }

    void clearIsRefusedWhenTheDiaryCannotBeKeptFirst()
    {
        fx.diary.replaceDiary(diary(kLocal));
        QVERIFY(QDir().mkpath(backup::historyFilePath(fx.diary)));
        主界面 *v = fx.build();
        fx.dialogs.answers = { true };
        v->清空数据();
        QCOMPARE(fx.current(), text(diary(kLocal)));
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QVERIFY(infos[0].text.startsWith(QStringLiteral("日记数据没有清空！")));
        QVERIFY(infos[0].text.contains(QDir::toNativeSeparators(backup::historyFilePath(fx.diary))));
    }

    // ---- 帮助 and 关于 ----

    // Every question that deletes or discards has 否 as its default, and 否
    // changes nothing.
    void deletingQuestionsDefaultToNo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("question");
        QTest::newRow("清空数据") << QStringLiteral("清空数据") << kClearQuestion;
        QTest::newRow("日记-") << QStringLiteral("日记-") << QStringLiteral("是否删除本条日记？");
        QTest::newRow("图片-") << QStringLiteral("图片-") << QStringLiteral("是否删除该日记的图片？");
        QTest::newRow("清空备份") << QStringLiteral("清空备份") << QStringLiteral("是否清空备份数据？");
    }

    void deletingQuestionsDefaultToNo()
    {
        QFETCH(QString, command);
        QFETCH(QString, question);
        fx.diary.replaceDiary(diary(kLocal));
        const QStringList pictures = writePictures(
            store::pictureFolder(fx.diary, QStringLiteral("张三"), QStringLiteral("2024-11-18")), 2);
        QVERIFY(backup::备份数据(fx.diary).ok);
        const QString history = backup::historyFilePath(fx.diary);
        const QByteArray historyBefore = files::read(history);
        主界面 *v = fx.build();
        v->set主人姓名V(QStringLiteral("张三"));
        v->show_diary(QStringLiteral("2024-11-18"));
        QCOMPARE(v->pic_list.size(), 2);
        const QByteArray before = fx.current();
        fx.dialogs.boxes.clear();
        fx.dialogs.answers = { false };
        if (command == QStringLiteral("日记-")) {
            click(v->删除日记_button);
        } else if (command == QStringLiteral("图片-")) {
            click(v->del_pic_button);
        } else if (command == QStringLiteral("清空备份")) {
            trigger(v, QStringLiteral("还原数据"));
            QVERIFY(returnwindow);
            QAction *clear = returnwindow->menuBar()->findChild<QAction *>(QStringLiteral("清空备份"));
            QVERIFY(clear);
            clear->trigger();
        } else {
            trigger(v, command);
        }
        const auto asked = fx.dialogs.questions();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, question);
        QVERIFY(asked[0].defaultNo);
        QCOMPARE(fx.current(), before);
        for (const QString &picture : pictures)
            QVERIFY(QFileInfo::exists(picture));
        QCOMPARE(files::read(history), historyBefore);
    }

    // The menu bar by keyboard: F10 enters it as Alt does, with its first
    // item highlighted so that one sees where one is; F10 again goes back to
    // the text. The highlighted item is drawn unlike the others.
    void menuBarIsEnteredByF10AndShowsTheItem()
    {
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-18"), "t", "x\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        const QImage before = v->mainmenubar->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QCOMPARE(QApplication::focusWidget(), v->mainmenubar);
        const QList<QAction *> actions = v->mainmenubar->actions();
        QCOMPARE(v->mainmenubar->activeAction(), actions.first());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(v->mainmenubar->activeAction(), actions.at(1));

        // The item's pixels change to a plain highlight; the rest of the bar stays.
        const QImage after = v->mainmenubar->grab().toImage();
        QCOMPARE(after.size(), before.size());
        const qreal dpr = after.devicePixelRatio();
        const QRect item = v->mainmenubar->actionGeometry(actions.at(1));
        const QRect other = v->mainmenubar->actionGeometry(actions.at(3));
        auto changed = [&](const QRect &r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += before.pixel(QPoint(x, y) * dpr) != after.pixel(QPoint(x, y) * dpr);
            return n;
        };
        QVERIFY2(changed(item) > item.width() * item.height() / 2, "the item is not highlighted");
        QCOMPARE(changed(other), 0);
        // Beside the text: the highlight's own colour.
        QCOMPARE(after.pixelColor(QPoint(item.left() + 1, item.center().y()) * dpr), QColor(Qt::blue));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QCOMPARE(QApplication::focusWidget(), v->日记内容);
        QVERIFY(!v->mainmenubar->activeAction());
        QVERIFY(fx.dialogs.boxes.isEmpty());
    }

    void helpOpensTheWorkingFoldersHelpFile()
    {
        主界面 *v = fx.build();
        trigger(v, QStringLiteral("帮助"));
        QVERIFY(fx.dialogs.boxes.isEmpty()); // no file: nothing at all

        QVERIFY(files::write(fx.work->filePath(QStringLiteral("help.txt")), "帮助"));
        fx.dialogs.openDocumentResult = false; // could not be opened: still nothing shown
        v->helptext();
        QCOMPARE(fx.dialogs.boxes.size(), 1);
        QCOMPARE(fx.dialogs.boxes[0].kind, Kind::OpenDocument);
        QCOMPARE(QFileInfo(fx.dialogs.boxes[0].text).canonicalFilePath(),
            QFileInfo(fx.work->filePath(QStringLiteral("help.txt"))).canonicalFilePath());
    }

    void aboutShowsTheWholeAboutText()
    {
        fx.diary.replaceDiary(
            diary(R"({"张三": {"2024-11-18": {"标题": "题", "内容": "mine\n"}}})"));
        主界面 *v = fx.build();
        trigger(v, QStringLiteral("关于"));
        const QString indent(8, QLatin1Char(' '));
        const QString expected = QStringLiteral("\n") + indent + QStringLiteral("软件名称：Voranel日记软件\n")
            + indent + QStringLiteral("简   称：日记_Voranel\n") + indent + QStringLiteral("版本号：V2.0\n")
            + indent + QStringLiteral("完成时间：2024年11月18日\n") + indent
            + QStringLiteral("制   作：Voranel日记软件开发组\n") + indent
            + QStringLiteral("界   面：Qt 6 图形界面库\n") + indent
            + QStringLiteral("字   体：思源（Noto CJK）中文字体\n") + indent;
        QCOMPARE(v->日记内容->toPlainText(), expected);
        QCOMPARE(v->日记标题V(), QStringLiteral("题"));
        QCOMPARE(fx.current(), text(diary(R"({"张三": {"2024-11-18": {"标题": "题", "内容": "mine\n"}}})")));
    }
};

QTEST_MAIN(MenuCommandsTest)
#include "tst_menu_commands.moc"
