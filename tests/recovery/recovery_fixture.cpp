/*
 * Gives the recovery tests a temporary home for each test, child programs to stop or kill midway,
 * and checks of the files left behind. For the kill runs, prepareKillTemplate builds a home and
 * records its bytes in a KillCase, freshTrialHome copies it for a trial, and checkAfterKill loads
 * the copy and compares it with the old and new forms. One diary handle is shared by the session
 * and the program built on it, so cleanup takes them down in reverse order.
 */
#include "recovery_fixture.h"

#include "files.h"

#include "backup/history.h"
#include "store/atomic_file.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/startup_load.h"
#include "view/app.h"
#include "window_kit/looks.h"
#include "view/session.h"
#include "window_kit/widgets.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QTest>

#include <optional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace recovery {

// Set by makePrivateMounts and read by prepareKillTemplate; while false, the kill runs stay on the
// disk's own file system.
bool privateMounts = false;

void makePrivateMounts()
{
    // The mount runs only if unshare gave this process its own mount namespace. Making the whole
    // tree private then keeps later mounts from spreading back to the rest of the system.
    privateMounts
        = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Stops at the first failure, leaving a partial copy. QFile::copy does not overwrite, so a file
// already present in the target makes it fail.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(
        from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeps the part below the source: with from "/t/a" and to "/t/b", "/t/a/x/y" becomes
        // "/t/b/x/y".
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

// Every file under a folder with its size, time and content digest: what a
// start that must touch nothing has to leave as it was.
QStringList treeState(const QString &folder)
{
    QStringList out;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QByteArray digest = info.isDir()
            ? QByteArray()
            : QCryptographicHash::hash(files::read(path), QCryptographicHash::Sha1).toHex();
        // A folder has size -1 and no digest, but its time still counts, so a file made and
        // removed again in it can show up as well.
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(path.mid(folder.size()))
                   .arg(info.isDir() ? -1 : info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch())
                   .arg(QString::fromLatin1(digest));
    }
    // The iterator promises no order; sorting makes two states comparable as lists.
    out.sort();
    return out;
}

QStringList journalsAside(const QString &folder)
{
    // The pattern needs a dot and a suffix after the journal's name, so the live journal itself is
    // not listed.
    return QDir(folder).entryList(
        { store::kJournalFileName + QStringLiteral(".*") }, QDir::Files, QDir::Name);
}

// The permission bits of a path (a link's own), or -1.
int modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every folder below `root` that is not 0700 and every file that is not 0600,
// with its mode, except the paths in `theirs` (made by the person, not by the
// program).
QStringList notPrivate(const QString &root, const QStringList &theirs)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only the exact path is excused; what lies below an excused folder is still checked.
        if (theirs.contains(path))
            continue;
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue; // gone meanwhile
        const unsigned mode = st.st_mode & 07777;
        // Links and other special files pass, since only folders and regular files have a required
        // mode.
        const bool isPrivate = S_ISDIR(st.st_mode) ? mode == 0700 : S_ISREG(st.st_mode) ? mode == 0600 : true;
        if (!isPrivate)
            found << QStringLiteral("%1 %2").arg(path).arg(mode, 4, 8, QLatin1Char('0'));
    }
    return found;
}

store::Diary loadStoreFile(const QString &path)
{
    return store::readDiary(files::read(path)).diary;
}

// The first argument only picks the program and is not passed on; the child gets the rest.
std::unique_ptr<child::Child> spawn(const QStringList &args, bool traced)
{
    static const QHash<QString, QString> programs {
        { QStringLiteral("--save-child"), QStringLiteral(DIARY_SAVE_CHILD) },
        { QStringLiteral("--view-child"), QStringLiteral(DIARY_VIEW_CHILD) },
        { QStringLiteral("--box-child"), QStringLiteral(DIARY_BOX_CHILD) },
        { QStringLiteral("--lock-child"), QStringLiteral(DIARY_LOCK_CHILD) },
    };
    return child::spawn(programs.value(args.value(0)), args.mid(1), traced);
}

int tracedSave(const QString &home, int killAt, bool *finishedSaving)
{
    QByteArray line;
    const int seen = child::runTraced(
        QStringLiteral(DIARY_SAVE_CHILD), { home, QStringLiteral("trace") }, killAt, &line);
    // A run counts as finished only when the trace did not fail and the child reported "saved".
    if (finishedSaving)
        *finishedSaving = seen >= 0 && line == "saved";
    return seen;
}

int tracedMove(const QString &home, const QString &target, int killAt, bool *moved)
{
    QByteArray line;
    const int seen = child::runTraced(
        QStringLiteral(DIARY_SAVE_CHILD), { home, QStringLiteral("move"), target }, killAt, &line);
    if (moved)
        *moved = seen >= 0 && line == "moved";
    return seen;
}

void RecoveryFixture::initTestCase()
{
    view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    设置背景色();
    view::setDialogs(&m_dialogs);
}

void RecoveryFixture::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_home = m_tmp->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(m_home));
    // Assigned in place: the pointer given to view::setDialogs in initTestCase stays valid, while
    // each test starts with fresh answers.
    m_dialogs = ScriptedDialogs();
}

void RecoveryFixture::cleanup()
{
    // The program holds references to the session and the diary, so it has to go first.
    m_program.reset(); // and its windows
    endSession();
    m_diary.reset();
    // Unmounted before the temporary folder is removed, because a mount point cannot be deleted.
    // MNT_DETACH works even if something below is still open.
    if (!m_mounted.isEmpty())
        ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    m_mounted.clear();
    m_tmp.reset();
}

void RecoveryFixture::cleanupTestCase()
{
    view::setDialogs(nullptr);
}

void RecoveryFixture::writeStore(const store::Diary &d)
{
    QVERIFY(QDir().mkpath(defaultFolder()));
    QVERIFY(store::writeFileAtomically(storePath(), store::writeDiary(d)));
}

store::Diary RecoveryFixture::baseDiary()
{
    store::Diary d;
    d[kOwner][QStringLiteral("2024-11-17")] = entry(QStringLiteral("昨天"), QStringLiteral("旧的内容\n"));
    return d;
}

store::Diary RecoveryFixture::todayDiary(const QString &text)
{
    store::Diary d;
    d[kOwner][kTodayKey] = entry(QStringLiteral("旧标题"), text);
    return d;
}

// Steps the child by its printed numbers. With steps 3 it answers 1 and 2 with 'n' and returns at
// 3 unanswered, so the child is left waiting there. Negative steps answer every positive number
// until "done". Null means the child could not be started or its output ended too early.
std::unique_ptr<child::Child> RecoveryFixture::typingChild(int steps, Typed *last, const QStringList &answers)
{
    auto child = spawn(QStringList { QStringLiteral("--view-child"), m_home } + answers);
    if (!child)
        return nullptr;
    QByteArray line;
    const QByteArray want = steps < 0 ? QByteArray("done") : QByteArray::number(steps);
    while (child->readLine(line)) {
        // Title and text, or whatever two values the child sends, come as hex so that spaces and
        // line breaks cannot split the line; the latest state before the stop wins.
        if (line.startsWith("state ") && last) {
            const QList<QByteArray> parts = line.split(' ');
            *last = { QString::fromUtf8(QByteArray::fromHex(parts.value(1))),
                QString::fromUtf8(QByteArray::fromHex(parts.value(2))) };
        }
        if (line == want)
            return child; // waiting for the parent
        if (!line.isEmpty() && line.toInt() > 0)
            child->send('n');
    }
    return nullptr;
}

RecoveryFixture::Outcome RecoveryFixture::checkAfterKill(const KillCase &k, const QString &where)
{
    const QString trialHome = m_home;
    const store::LoadReport report = store::loadAtStartup(m_diary, trialHome);
    // QVERIFY returns without a value, which this function cannot do, hence the lambdas. A failure
    // is recorded but the later checks still run, so the returned outcome means something only if
    // none failed.
    [&] {
        QVERIFY2(report.storeProblem.isEmpty() && report.unreadableStoreKeptAt.isEmpty(), qPrintable(where));
    }();
    const QByteArray storeBytes = files::read(m_diary.data_path());
    const bool storeOld = storeBytes == k.oldStore;
    const bool storeNew = storeBytes == k.newStore;
    [&] { QVERIFY2(storeOld || storeNew, qPrintable(where + QStringLiteral(": store is neither"))); }();
    // Writing the loaded diary again must give the same bytes, which shows that loading dropped or
    // altered nothing.
    [&] { QCOMPARE(store::writeDiary(m_diary.日记_dict()), storeBytes); }();

    const backup::HistoryListing listing = backup::listSnapshots(m_diary);
    [&] {
        QVERIFY2(listing.readable, qPrintable(where));
        QVERIFY2(listing.keys == k.oldKeys || listing.keys == k.newKeys,
            qPrintable(where + listing.keys.join(u' ')));
        const QByteArray history = files::read(backup::historyFilePath(m_diary));
        // The listed keys decide which history bytes are expected, so a new listing over old bytes
        // fails too.
        QVERIFY2(history == (listing.keys == k.oldKeys ? k.oldHistory : k.newHistory),
            qPrintable(where + QStringLiteral(": history bytes")));
    }();

    // Nothing lost: the old store comes with the journal of the changes.
    store::Journal journal(m_diary, m_diary.back_path(), m_diary.data_path());
    const store::JournalSummary found = journal.inspect();
    [&] {
        if (storeOld) {
            QVERIFY2(found.state == State::Pending, qPrintable(where + QStringLiteral(": no journal")));
            store::Diary replayed = m_diary.日记_dict();
            // Replayed into a copy, so m_diary keeps what was loaded from the store.
            journal.replay(replayed);
            QVERIFY2(store::writeDiary(replayed) == k.newDiaryForm, qPrintable(where));
        } else {
            // The new store already holds the changes, so a journal still pending here would be an
            // error.
            QVERIFY2(found.state == State::None || found.state == State::StoreWrittenSince,
                qPrintable(where + QStringLiteral(": journal %1").arg(int(found.state))));
        }
    }();
    return storeOld ? Outcome::Old : Outcome::New;
}

QString RecoveryFixture::prepareKillTemplate(KillCase &k)
{
    // What a killed process leaves is what the kernel completed of its
    // calls, the same on every file system; in memory the hundreds of
    // runs need no disk flushes, so they take seconds instead of minutes.
    if (privateMounts) {
        [&] {
            QVERIFY(
                ::mount("tmpfs", QFile::encodeName(m_tmp->path()).constData(), "tmpfs", 0, "size=256m") == 0);
            m_mounted = m_tmp->path();
            // The new tmpfs hides the home folder that init made, so it is made again inside it.
            QVERIFY(QDir().mkpath(m_home));
        }();
    }
    const QString templateHome = m_tmp->filePath(QStringLiteral("template"));
    store::loadAtStartup(m_diary, templateHome);
    m_diary.replaceWholeDiary(yearsDiary());
    const backup::BackupResult first = [this] {
        // The fixed clock covers the backup alone, so the snapshot's time matches the key recorded
        // in oldKeys below.
        const store::FixedClock old { kOldSnapshot };
        const store::ClockScope usingOld(old);
        return backup::备份数据(m_diary);
    }();
    [&] {
        QVERIFY(first.ok);
        QVERIFY(store::writeStoreFile(m_diary));
    }();
    k.oldStore = files::read(m_diary.data_path());
    k.oldHistory = files::read(backup::historyFilePath(m_diary));
    k.oldKeys = QStringList { backup::snapshotKey(kOldSnapshot) };
    k.newKeys = k.oldKeys + QStringList { backup::snapshotKey(kNewSnapshot) };
    // Changed after the store and history bytes were read and not saved here: the template stays
    // old on disk, and only the expected new form is recorded. newStore and newHistory are not
    // filled in here.
    changeForTheClose(m_diary);
    k.newDiaryForm = store::writeDiary(m_diary.日记_dict());
    m_diary.clearDiary();
    return templateHome;
}

void RecoveryFixture::freshTrialHome(const QString &templateHome)
{
    // Removed first so that nothing from the previous trial survives or blocks copyTree.
    QDir(m_home).removeRecursively();
    QVERIFY(copyTree(templateHome, m_home));
}

// Built on first use, so a test that wants other dialogs must install them before the first call;
// later calls return the same session until it is ended.
view::Session &RecoveryFixture::session()
{
    // On the dialogs the test installed (the fixture's unless it put others in).
    if (!m_session)
        m_session = std::make_unique<view::Session>(m_diary, view::dialogs());
    return *m_session;
}

// With early, the load begins before the program is built and is handed to its start, and begun
// outlives that call. Returns null when the start fails or leaves no main view.
主界面 *RecoveryFixture::start(bool early)
{
    std::optional<store::StartupLoad> begun;
    if (early)
        begun.emplace(m_diary, m_home);
    // Destroys the previous program before the next is constructed; the assignment alone would
    // build the new one while the old still existed.
    m_program.reset();
    m_program = std::make_unique<view::Program>(m_diary, session(), view::dialogs());
    if (!m_program->start(
            *qobject_cast<QApplication *>(QCoreApplication::instance()), m_home, begun ? &*begun : nullptr))
        return nullptr;
    if (主界面 *v = m_program->mainView()) {
        v->master->activateWindow();
        return v;
    }
    return nullptr;
}

} // namespace recovery
