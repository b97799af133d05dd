#pragma once

// A lifetime's diary through the real program: three owners with one entry a
// day (1–3 KB of Chinese text each) up to yesterday, a backup history of 51
// snapshots of it, and a day with a folder of 200 photos. One run starts the
// program, searches, moves through entries with "后一篇", browses the photos
// with "后一张" to the last-picture message, types into an entry and closes
// the window through its close box; then the files on disk are checked.
// Every step is timed from the key that starts it to the program having
// handled it and painted (XDriver::settle), so the same run serves the
// end-to-end test and the benchmark.

#include "x_driver.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <QSet>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

struct ScaleFigures {
    qint64 storeBytes = 0;
    qint64 historyBytes = 0;
    double startupMs = 0; // start to the first display painted
    double searchMs = 0; // "查找" over every entry of the owner, the match shown
    QList<double> nextEntryMs; // each "后一篇"
    QList<double> nextPictureMs; // each "后一张" through the day's photos
    QList<double> typingMs; // each typed key in the content area
    double closeWindowMs = 0; // the close box until the window is gone (the diary written)
    double closeMs = 0; // the close box to the end of the process
    long peakBeforeCloseKb = 0; // peak memory before the close
    long peakKb = 0; // peak memory of the whole run, the close included
};

class ScaleScenario {
public:
    // X keysyms of the keys used.
    static constexpr uint32_t kTab = 0xff09;
    static constexpr uint32_t kReturn = 0xff0d;
    static constexpr uint32_t kSpace = 0x20;
    static constexpr uint32_t kEnd = 0xff57;

    static constexpr int kOwners = 3;
    static constexpr int kSnapshots = 51;
    static constexpr int kPhotos = 200;
    static constexpr int kNextEntryPresses = 30;

    // `entries` a day per owner up to yesterday; photos of `photoSize`.
    ScaleScenario(const QString &home, int entries, QSize photoSize)
        : m_home(home)
        , m_entries(entries)
        , m_photoSize(photoSize)
    {
    }

    QString dataFolder() const { return m_home + QStringLiteral("/Orvo_fold/日记_Voranel_data"); }
    QString storePath() const { return dataFolder() + QStringLiteral("/日记数据_dict.txt"); }
    QString historyPath() const { return dataFolder() + QStringLiteral("/日记数据_dict(备份).txt"); }
    QString journalPath() const { return dataFolder() + QStringLiteral("/日记数据_dict.journal"); }
    QString pristine(const char *name) const
    {
        return m_home + QStringLiteral("/pristine/") + QLatin1String(name);
    }

    static QString owner() { return QStringLiteral("张伟"); }
    static QString marker() { return QStringLiteral("voranel"); }
    static QString typed() { return QStringLiteral("a quiet evening, twenty years of writing"); }
    QDate firstDay() const { return QDate::currentDate().addDays(-m_entries); }
    // The entry the search finds, and the one "后一篇" reaches from there.
    QDate foundDay() const { return firstDay().addDays(m_entries / 2); }
    QDate photoDay() const { return foundDay().addDays(kNextEntryPresses); }
    static QColor photoColour(int index)
    {
        static const QColor colours[]
            = { QColor(200, 40, 40), QColor(40, 170, 60), QColor(40, 70, 200), QColor(220, 200, 40) };
        return colours[index % 4];
    }

    // What the generated data was made for: a day, a size and a photo size.
    QByteArray madeFor() const
    {
        return QStringLiteral("%1 %2 %3x%4")
            .arg(firstDay().toString(Qt::ISODate))
            .arg(m_entries)
            .arg(m_photoSize.width())
            .arg(m_photoSize.height())
            .toUtf8();
    }

    // The data an earlier prepare() left in the home folder is for this
    // scenario and today (the entries end yesterday).
    bool prepared() const
    {
        QFile stamp(pristine("made-for"));
        return stamp.open(QIODevice::ReadOnly) && stamp.readAll() == madeFor()
            && QFileInfo::exists(pristine("store.txt")) && QFileInfo::exists(pristine("history.txt"));
    }

    // Generates the store and the history (tests/support/gen_diary.py) and the photos.
    bool prepare(const QString &generator, QString *error)
    {
        if (!QDir().mkpath(m_home + QStringLiteral("/pristine")) || !QDir().mkpath(photoFolder()))
            return fail(error, "cannot create the folders in " + m_home);
        // The home folder is also the program's runtime folder, which is private.
        QFile::setPermissions(m_home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList common { "--owners", QString::number(kOwners), "--entries",
            QString::number(m_entries), "--text-bytes", "1024", "--text-bytes-max", "3072", "--first-day",
            firstDay().toString(Qt::ISODate), "--marker", marker() };
        if (!runGenerator(generator, QStringList { pristine("store.txt") } + common, error)
            || !runGenerator(generator,
                QStringList { pristine("history.txt") } + common
                    + QStringList { "--snapshots", QString::number(kSnapshots) },
                error))
            return false;
        // Photos of four colours in turn: the colour shown tells which one it is.
        for (int c = 0; c < 4; ++c) {
            if (!photo(photoColour(c)).save(pristine("photo") + QString::number(c) + ".jpg", "JPG", 90))
                return fail(error, "cannot write a photo");
        }
        for (int i = 0; i < kPhotos; ++i) {
            const QString name
                = QStringLiteral("%1/IMG_%2.jpg").arg(photoFolder()).arg(i + 1, 4, 10, QLatin1Char('0'));
            if (!QFile::copy(pristine("photo") + QString::number(i % 4) + ".jpg", name))
                return fail(error, "cannot copy a photo to " + name);
        }
        QFile stamp(pristine("made-for"));
        if (!stamp.open(QIODevice::WriteOnly) || stamp.write(madeFor()) != madeFor().size())
            return fail(error, "cannot write " + stamp.fileName());
        return true;
    }

    // Puts the generated store and history in place (copies when the
    // pristine files are kept for another run) and removes what a run leaves.
    bool reset(bool keepPristine, QString *error)
    {
        namespace fs = std::filesystem;
        for (const QString &p : { historyPath() + ".index", historyPath() + ".rollback", journalPath() })
            QFile::remove(p);
        for (const auto &[from, to] : { std::pair { pristine("store.txt"), storePath() },
                 std::pair { pristine("history.txt"), historyPath() } }) {
            std::error_code ec;
            const fs::path source = from.toStdString(), target = to.toStdString();
            if (keepPristine)
                fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            else
                fs::rename(source, target, ec);
            if (ec)
                return fail(error, "cannot put " + to + " in place: " + QString::fromStdString(ec.message()));
            // The copy on the disk before the run: the writing back of 4.6 GB
            // would otherwise go on during the start-up and slow its reads.
            if (keepPristine && !syncFile(to))
                return fail(error, "cannot flush " + to);
        }
        return true;
    }

    // One run of the program through the scenario, then the checks of the files.
    bool run(XDriver &x, const QString &program, const QString &assets, ScaleFigures &f, QString *error)
    {
        const QByteArray storeBefore = entryText(storePath(), photoDay());
        if (storeBefore.isEmpty())
            return fail(error, "the generated store has no entry for " + photoDay().toString(Qt::ISODate));
        f.storeBytes = QFileInfo(storePath()).size();
        f.historyBytes = QFileInfo(historyPath()).size();
        FileWrites journal;
        if (!journal.watch(dataFolder()))
            return fail(error, "cannot watch the data folder");

        // Start-up: from the start of the process to the first display drawn.
        ChildProcess diary;
        QElapsedTimer clock;
        clock.start();
        if (!diary.start(program, {}, x.environment(m_home), assets))
            return fail(error, "the program did not start");
        const xcb_window_t w = x.waitForWindow(QStringLiteral("日记_Voranel"), 300000);
        if (w == XCB_WINDOW_NONE || !x.watchDrawing(w))
            return fail(error, "the main window did not appear");
        x.focus(w);
        // It may have been drawn before the drawing was watched.
        if (!x.shows(w, contentArea(), Qt::white) && !x.waitForDrawing(w, contentArea()))
            return fail(error, "the first display was not drawn");
        f.startupMs = ms(clock);

        // "查找": the marker word typed into the search box finds the
        // middle entry of the first owner among all of them.
        if (!tabs(x, 4) || !x.type(marker()) || !tabs(x, 1))
            return fail(error, "cannot type the search text");
        f.searchMs = x.keyUntilDrawn(w, kSpace, contentArea());
        if (f.searchMs < 0)
            return fail(error, "the search did not show an entry");

        // "后一篇", from the found entry to the day of the photos.
        tabs(x, 12);
        for (int i = 0; i < kNextEntryPresses; ++i) {
            const double t = x.keyUntilDrawn(w, kSpace, contentArea());
            if (t < 0)
                return fail(error, "\"后一篇\" did not show an entry");
            f.nextEntryMs.append(t);
        }
        if (!x.waitUntilShows(w, pictureArea(), photoColour(0)))
            return failShown(
                x, w, error, "the day reached by the search and \"后一篇\" does not show its first photo");

        // "后一张" through the photos, then the message at the last one.
        tabs(x, 2);
        for (int i = 1; i < kPhotos; ++i) {
            const double t = x.keyUntilDrawn(w, kSpace, pictureArea());
            if (t < 0)
                return fail(error, "\"后一张\" did not show a photo");
            f.nextPictureMs.append(t);
        }
        if (!x.waitUntilShows(w, pictureArea(), photoColour(kPhotos - 1)))
            return failShown(x, w, error, "the last photo is not shown after \"后一张\" through the folder");
        if (x.windowMappedMeanwhile(QStringLiteral("提醒")))
            return fail(error, "a message appeared before the last photo");
        x.key(kSpace);
        const xcb_window_t message = x.waitForWindow(QStringLiteral("提醒"));
        if (message == XCB_WINDOW_NONE)
            return fail(error, "no message after the last photo");
        x.focus(message);
        x.key(kReturn);
        if (!x.waitForUnmap(message))
            return fail(error, "the message did not close");
        x.focus(w);

        // Typing at the end of the shown entry: from each key to its text
        // being stored (the recovery journal written).
        const QSize size = x.size(w);
        x.forgetDrawing();
        x.click(w, size.width() / 5, size.height() - 30);
        x.key(kEnd, true);
        if (!x.waitForDrawing(w, contentArea()))
            return fail(error, "the click into the content area was not answered");
        x.sync();
        for (QChar ch : typed()) {
            journal.forget();
            clock.restart();
            if (!x.key(ch.unicode()) || !journal.waitForWrite(QStringLiteral("日记数据_dict.journal")))
                return fail(error, "a typed key was not stored");
            f.typingMs.append(ms(clock));
        }

        // The close box: snapshot and store write.
        f.peakBeforeCloseKb = diary.peakSoFarKb();
        const auto storeId = fileId(storePath()), historyId = fileId(historyPath());
        clock.restart();
        x.closeBox(w);
        // The person's wait ends when the window goes; by then the store and
        // the history must have been replaced (what the process does after it
        // is freeing the old history).
        if (!x.waitForUnmap(w, 600000))
            return fail(error, "the window did not go after the close box");
        f.closeWindowMs = ms(clock);
        if (fileId(storePath()) == storeId || fileId(historyPath()) == historyId)
            return fail(error, "the window went before the store and the history were written");
        if (!diary.waitForEnd(600000))
            return fail(error, "the program did not end after the close box");
        f.closeMs = ms(clock);
        f.peakKb = diary.peakKb();
        if (!diary.exitedNormally())
            return fail(error, QStringLiteral("the program ended with status %1").arg(diary.exitStatus()));
        return checkFiles(storeBefore, error);
    }

private:
    static bool fail(QString *error, const QString &what)
    {
        if (error)
            *error = what;
        return false;
    }

    // Fails, keeping a capture of the window in the temporary folder.
    static bool failShown(const XDriver &x, xcb_window_t w, QString *error, const QString &what)
    {
        const QString shot = QDir::temp().filePath(
            QStringLiteral("diary-e2e-scale-%1.png").arg(QCoreApplication::applicationPid()));
        x.capture(w).save(shot);
        return fail(error, what + " (window kept in " + shot + ")");
    }

    static bool syncFile(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool synced = ::fdatasync(fd) == 0;
        ::close(fd);
        return synced;
    }

    static double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

    static QRectF contentArea() { return contentAreaOfWindow(); }
    static QRectF pictureArea() { return pictureAreaOfWindow(); }

    // Writes into the files of a folder, as inotify reports them.
    class FileWrites {
    public:
        ~FileWrites()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        bool watch(const QString &folder)
        {
            m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            return m_fd >= 0
                && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MODIFY) >= 0;
        }
        void forget()
        {
            m_written.clear();
            read(QDeadlineTimer(0));
            m_written.clear();
        }
        bool waitForWrite(const QString &name, int timeoutMs = 60000)
        {
            QDeadlineTimer deadline(timeoutMs);
            while (!m_written.contains(name)) {
                if (!read(deadline))
                    return false;
            }
            return true;
        }

    private:
        bool read(const QDeadlineTimer &deadline)
        {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                return false;
            alignas(inotify_event) char buffer[8192];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if (e->len > 0)
                    m_written.insert(QFile::decodeName(e->name));
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
            return n > 0;
        }

        int m_fd = -1;
        QSet<QString> m_written;
    };

    QString photoFolder() const
    {
        const QDate d = photoDay();
        return dataFolder() + QLatin1Char('/') + owner()
            + QStringLiteral("/%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
    }

    static bool tabs(XDriver &x, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (!x.key(kTab))
                return false;
        }
        return true;
    }

    QImage photo(const QColor &colour) const
    {
        // A photo's worth of detail: the colour with a little noise, so the
        // JPEG decoder has real work and the colour still shows.
        QImage image(m_photoSize, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int xx = 0; xx < image.width(); ++xx) {
                const int n = int(random.bounded(24)) - 12;
                line[xx] = qRgb(qBound(0, colour.red() + n, 255), qBound(0, colour.green() + n, 255),
                    qBound(0, colour.blue() + n, 255));
            }
        }
        return image;
    }

    static bool runGenerator(const QString &generator, const QStringList &args, QString *error)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("python3"), QStringList { generator } + args);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return fail(error, "the generator failed: " + args.join(' '));
        return true;
    }

    // The content of the first owner's entry for a day in a store or snapshot, as UTF-8.
    static QByteArray contentOf(const QJsonObject &diary, const QDate &day)
    {
        return diary.value(owner())
            .toObject()
            .value(day.toString(Qt::ISODate))
            .toObject()
            .value(QStringLiteral("内容"))
            .toString()
            .toUtf8();
    }

    // The file's identity: a file written anew and renamed over the old one has another.
    static std::pair<dev_t, ino_t> fileId(const QString &path)
    {
        struct stat st { };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {};
        return { st.st_dev, st.st_ino };
    }

    static QByteArray entryText(const QString &path, const QDate &day)
    {
        return contentOf(e2e::readJson(path), day);
    }

    bool checkFiles(const QByteArray &before, QString *error) const
    {
        // The typed text after the entry's text (which ends in a line feed
        // the content area shows as a last empty line), then the line feed
        // every stored text ends in.
        const QJsonObject store = e2e::readJson(storePath());
        const QByteArray after = contentOf(store, photoDay());
        const QByteArray expected = before + typed().toUtf8() + '\n';
        if (after != expected)
            return fail(
                error, "the store does not hold the typed text: ..." + QString::fromUtf8(after.right(60)));
        if (store.size() != kOwners || store.value(owner()).toObject().size() != m_entries)
            return fail(error, "the store lost owners or entries");
        // A history of 51 snapshots starts anew with the close's snapshot.
        const QJsonObject history = e2e::readJson(historyPath());
        if (history.size() != 1)
            return fail(error, QStringLiteral("the history holds %1 snapshots, not 1").arg(history.size()));
        if (contentOf(history.begin().value().toObject(), photoDay()) != expected)
            return fail(error, "the close's snapshot does not hold the typed text");
        if (QFile::exists(journalPath()))
            return fail(error, "the recovery journal was left after a clean close");
        return true;
    }

    QString m_home;
    int m_entries;
    QSize m_photoSize;
};
