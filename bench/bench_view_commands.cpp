// The main view's search and picture browsing on large data, on the real
// widgets (offscreen platform). Each mode prints one JSON line per figure.
//
//   bench_view_commands search [ENTRIES] [TEXT_CHARS] [RUNS]
//       one owner with ENTRIES entries (20,000) of about TEXT_CHARS Chinese
//       characters (340, about 1 KB of UTF-8) each; times the search alone
//       (store::findEntries), a click on "查找" (search and display of the
//       first match) for a text found nowhere, in a few entries and in most
//       entries, and a click on "下一个".
//   bench_view_commands pictures [RUNS]
//       a day with two 24-megapixel JPEG photos (6000 × 4000); times reading
//       one at full size and scaling it to the picture area, reading it
//       decoded at the area's size, and a click on "后一张"/"前一张".
//
// Build: cmake -S . -B build-bench -DDIARY_BUILD_BENCH=ON -DDIARY_BUILD_TESTS=OFF
//        && cmake --build build-bench --target bench_view_commands -j2
// Run:   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_view_commands search

#include "bench_util.h"

#include "store/clock.h"
#include "store/dates.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/picture_paths.h"
#include "store/queries.h"
#include "store/store_file.h"
#include "view/app.h"
#include "view/session.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "view/main_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

// The diary this program works on, its session and its windows.
static store::DiaryHandle handle;
static std::unique_ptr<view::Session> session;
static std::unique_ptr<view::Program> program;

namespace {

// Answers every box at once: the benchmark measures the view, not a person.
class SilentDialogs : public view::Dialogs {
public:
    int informations = 0;
    bool question(const QString &, const QString &) override { return true; }
    void information(const QString &, const QString &) override { ++informations; }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openDocument(const QString &) override { return false; }
    std::optional<QString> prompt(const QString &, const QString &) override { return std::nullopt; }
};

const QString kHanzi = QStringLiteral("的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下"
                                      "以生会自着去之过家学对可她里后小么心多天而能"
                                      "好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公"
                                      "同三已老从动两长知民样现分将外但身些与高意进"
                                      "把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业"
                                      "最间新什打便位因重被走电四第门相次东政海口使");
const QString kPunct = QStringLiteral("，，，。、；！？");

QString entryText(QRandomGenerator &rng, int chars)
{
    QString text;
    text.reserve(chars + 1);
    for (int i = 0; i < chars; ++i) {
        const double r = rng.generateDouble();
        if (r < 0.08)
            text += kPunct.at(rng.bounded(static_cast<int>(kPunct.size())));
        else if (r < 0.084)
            text += QLatin1Char('\n');
        else
            text += kHanzi.at(rng.bounded(static_cast<int>(kHanzi.size())));
    }
    return text + QLatin1Char('\n');
}

void print(const char *op, double seconds, const QString &extra = QString())
{
    std::printf("{\"op\": \"%s\", \"ms\": %.2f%s}\n", op, seconds * 1000, qPrintable(extra));
    std::fflush(stdout);
}

主界面 *buildView(QTemporaryDir &home, SilentDialogs &dialogs)
{
    view::setDialogs(&dialogs);
    store::Diary diary = handle.日记_dict(); // the load below starts from the store file
    store::loadAtStartup(handle, home.path());
    handle.replaceDiary(std::move(diary));
    session = std::make_unique<view::Session>(handle, dialogs);
    program = std::make_unique<view::Program>(handle, *session, dialogs);
    主界面 *v = program->buildMainWindowAndView(nullptr);
    program->mainWindow()->resize(1280, 800);
    QCoreApplication::processEvents();
    return v;
}

int timeSearch(int entries, int chars, int runs)
{
    const QString owner = QStringLiteral("张三");
    QRandomGenerator rng(1);
    const QDate first(1970, 1, 1);
    // A word made of letters that never occur in the generated text, put
    // into a few entries spread over the diary.
    const QString rare = QStringLiteral("雷阵雨");
    const int rareEvery = std::max(1, entries / 5);
    for (int i = 0; i < entries; ++i) {
        const QString key = store::isoDate(first.addDays(i));
        handle.ensureEntry(owner, key);
        QString text = entryText(rng, chars);
        if (i % rareEvery == rareEvery / 2)
            text.insert(text.size() / 2, rare);
        handle.setField(owner, key, store::标题, QStringLiteral("第%1天").arg(i));
        handle.setField(owner, key, store::内容, text);
    }
    const store::OwnerEntries &all = handle.日记_dict().find(owner)->second;
    qint64 bytes = 0;
    for (const auto &[key, entry] : all)
        bytes += store::fieldText(entry, store::内容).toUtf8().size();
    std::printf("{\"data\": \"search\", \"entries\": %d, \"text_mb\": %.1f}\n", entries, bytes / 1e6);

    for (const auto &[label, needle] : { std::pair { "nowhere", QStringLiteral("龘") },
             std::pair { "few", rare }, std::pair { "most entries", QStringLiteral("的") } }) {
        qsizetype found = 0;
        const double s = bench::timeMedian(runs, [&] { found = store::findEntries(all, needle).size(); });
        print("findEntries", s, QStringLiteral(", \"needle\": \"%1\", \"found\": %2").arg(label).arg(found));
    }

    QTemporaryDir home;
    SilentDialogs dialogs;
    主界面 *v = buildView(home, dialogs);
    for (const auto &[label, needle] : { std::pair { "nowhere", QStringLiteral("龘") },
             std::pair { "few", rare }, std::pair { "most entries", QStringLiteral("的") } }) {
        v->查找内容->setText(needle);
        const double s = bench::timeMedian(
            runs, [&] { v->查找->click(); }, [&] { v->show_diary(store::isoDate(first)); });
        print("查找 click", s,
            QStringLiteral(", \"needle\": \"%1\", \"found\": %2, \"shown\": \"%3\"")
                .arg(label)
                .arg(v->find_list->size())
                .arg(v->current_dateV()));
    }
    // "下一个" through the matches of a text found in most entries.
    v->查找内容->setText(QStringLiteral("的"));
    v->查找->click();
    const double next = bench::timeMedian(runs * 4, [&] { v->下一个->click(); });
    print("下一个 click", next, QStringLiteral(", \"shown\": \"%1\"").arg(v->current_dateV()));
    program.reset(); // and its windows
    session.reset();
    view::setDialogs(nullptr);
    return 0;
}

int pictures(int runs)
{
    QTemporaryDir home;
    SilentDialogs dialogs;
    const QString owner = QStringLiteral("张三");
    const QString key = store::isoDate(store::today());
    handle.ensureEntry(owner, key);
    主界面 *v = buildView(home, dialogs);

    // Two photos of camera size: smooth shapes with fine grain all over, so
    // the files are as large as a camera's at quality 90.
    const QString folder = store::pictureFolder(handle, owner, key);
    QDir().mkpath(folder);
    QRandomGenerator rng(2);
    for (const QString &name : { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") }) {
        QImage photo(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int n = static_cast<int>(rng.bounded(12));
                const int wave = static_cast<int>(60 * std::sin(x / 150.0) * std::cos(y / 90.0));
                line[x] = qRgb(std::clamp(x * 200 / 6000 + wave + n, 0, 255),
                    std::clamp(y * 200 / 4000 - wave + n, 0, 255), std::clamp(128 + wave + n, 0, 255));
            }
        }
        photo.save(folder + QLatin1Char('/') + name, "JPG", 90);
    }
    v->show_diary(key);
    const QSize area(v->pic_width, v->pic_height);
    const QString photo = folder + QStringLiteral("/a.jpg");
    std::printf(
        "{\"data\": \"pictures\", \"photo\": \"6000x4000 JPEG\", \"file_mb\": %.1f, \"area\": \"%dx%d\"}\n",
        QFileInfo(photo).size() / 1e6, area.width(), area.height());

    const double full = bench::timeMedian(runs, [&] {
        QImageReader reader(photo);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        const QImage scaled = image.scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        Q_UNUSED(scaled);
    });
    print("full decode, then scale", full);
    const double reduced = bench::timeMedian(runs, [&] {
        QImageReader reader(photo);
        reader.setAutoTransform(true);
        reader.setScaledSize(area);
        const QImage scaled = reader.read();
        Q_UNUSED(scaled);
    });
    print("decode at the shown size", reduced);
    const double browse = bench::timeMedian(runs, [&] {
        v->后一张_button->click();
        v->前一张_button->click();
    });
    print("后一张 + 前一张 clicks (two pictures shown)", browse);
    program.reset(); // and its windows
    session.reset();
    view::setDialogs(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    view::applyLooks(app);
    设置背景色();
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == u"search") {
        return timeSearch(args.size() > 2 ? args[2].toInt() : 20000, args.size() > 3 ? args[3].toInt() : 340,
            args.size() > 4 ? args[4].toInt() : 9);
    }
    if (args.size() >= 2 && args[1] == u"pictures")
        return pictures(args.size() > 2 ? args[2].toInt() : 9);
    std::fprintf(
        stderr, "usage: bench_view_commands search [ENTRIES] [TEXT_CHARS] [RUNS] | pictures [RUNS]\n");
    return 2;
}
