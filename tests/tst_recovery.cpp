// Nothing a person typed is lost: the program's start with the recovery
// journal and the instance lock, its ends (close box, "退出", the end of the
// desktop session, termination signals), a full disk, and the close killed at
// any moment. Child processes are this program started again with a mode
// argument; they report through pipes, never through timing.

#include "scripted_dialogs.h"

#include "backup/rollback_record.h"
#include "backup/history.h"
#include "settings/settings_window.h"
#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/instance_lock.h"
#include "store/journal.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "store/three_way_merge.h"
#include "view/app.h"
#include "view/looks.h"
#include "view/main_view.h"
#include "view/session.h"
#include "view/widgets.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using Kind = ScriptedDialogs::Kind;
using State = store::JournalSummary::State;

namespace {

const QDate kToday(2024, 11, 18);
const QString kTodayKey = QStringLiteral("2024-11-18");
const QString kOwner = QStringLiteral("张三");

// True when main() could give this process mount points of its own (a tmpfs
// for the full disk is mounted only there).
bool privateMounts = false;

// ---- Files ----

QByteArray readBytes(const QString &path)
{
    QByteArray bytes;
    store::readWholeFile(path, bytes);
    return bytes;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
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
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QByteArray digest =
            info.isDir() ? QByteArray() : QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha1).toHex();
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(path.mid(folder.size()))
                   .arg(info.isDir() ? -1 : info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch())
                   .arg(QString::fromLatin1(digest));
    }
    out.sort();
    return out;
}

QStringList journalsAside(const QString &folder)
{
    return QDir(folder).entryList({store::kJournalFileName + QStringLiteral(".*")}, QDir::Files, QDir::Name);
}

// The permission bits of a path (a link's own), or -1.
int modeOf(const QString &path)
{
    struct stat st {};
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
        if (theirs.contains(path))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;  // gone meanwhile
        const unsigned mode = st.st_mode & 07777;
        const bool isPrivate = S_ISDIR(st.st_mode) ? mode == 0700 : S_ISREG(st.st_mode) ? mode == 0600 : true;
        if (!isPrivate)
            found << QStringLiteral("%1 %2").arg(path).arg(mode, 4, 8, QLatin1Char('0'));
    }
    return found;
}

store::Entry entry(const QString &title, const QString &text)
{
    store::Entry e;
    e.insert({store::标题, title});
    e.insert({store::内容, text});
    return e;
}

QString field(const store::Diary &d, const QString &owner, const QString &key, const QString &name)
{
    const auto o = d.find(owner);
    if (o == d.end())
        return QStringLiteral("<no owner>");
    const auto e = o->second.find(key);
    if (e == o->second.end())
        return QStringLiteral("<no entry>");
    return store::fieldText(e->second, name);
}

store::Diary loadStoreFile(const QString &path)
{
    return store::readDiary(readBytes(path)).diary;
}

// ---- Child processes ----

struct Child {
    pid_t pid = -1;
    int out = -1;  // the child's standard output
    int in = -1;   // the child's standard input
    QByteArray buffered;

    // One line of the child's output; false at its end.
    bool readLine(QByteArray &line)
    {
        for (;;) {
            const qsizetype nl = buffered.indexOf('\n');
            if (nl >= 0) {
                line = buffered.left(nl);
                buffered.remove(0, nl + 1);
                return true;
            }
            char chunk[4096];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            buffered.append(chunk, n);
        }
    }
    // Reads lines until one equals `want`; the lines before it go to `seen`.
    bool waitFor(const QByteArray &want, QList<QByteArray> *seen = nullptr)
    {
        QByteArray line;
        while (readLine(line)) {
            if (line == want)
                return true;
            if (seen)
                seen->append(line);
        }
        return false;
    }
    void send(char c) const { [[maybe_unused]] const ssize_t n = ::write(in, &c, 1); }
    // Waits for the end; the raw waitpid status.
    int finish()
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return status;
    }
    void close()
    {
        if (out >= 0)
            ::close(out);
        if (in >= 0)
            ::close(in);
        out = in = -1;
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            finish();
        }
        close();
    }
};

// This test program again, with `args`. `traced`: it stops at its exec under
// this process's ptrace.
std::unique_ptr<Child> spawn(const QStringList &args, bool traced = false)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return nullptr;
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    QList<QByteArray> argBytes{program};
    for (const QString &a : args)
        argBytes << QFile::encodeName(a);
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        if (traced)
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    auto child = std::make_unique<Child>();
    child->pid = pid;
    child->in = toChild[1];
    child->out = fromChild[0];
    return child;
}

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---- The close killed anywhere ----

// The diary of years of writing: several megabytes in the store's form.
store::Diary yearsDiary()
{
    store::Diary d;
    store::OwnerEntries &entries = d[kOwner];
    const QDate first(2012, 1, 1);
    for (int i = 0; i < 1600; ++i)
        entries[first.addDays(i).toString(Qt::ISODate)] =
            entry(QStringLiteral("第%1天").arg(i),
                  QStringLiteral("今天天气很好，写了一些字，记下了发生的事情。").repeated(14) + QStringLiteral("\n"));
    d[QStringLiteral("李四")][QStringLiteral("2020-02-02")] = entry(QStringLiteral("一"), QStringLiteral("二\n"));
    return d;
}

// What the run being killed changes before its close.
void changeForTheClose()
{
    store::theDiary().setField(kOwner, QStringLiteral("2013-05-05"), store::内容, QStringLiteral("改写的一天\n"));
    store::theDiary().ensureEntry(QStringLiteral("李四"), kTodayKey);
    store::theDiary().setField(QStringLiteral("李四"), kTodayKey, store::标题, QStringLiteral("新的一篇"));
}

const store::Moment kOldSnapshot{QDate(2024, 11, 17), 21, 0, 0, 0};
const store::Moment kNewSnapshot{kToday, 22, 30, 15, 123456};

// Child: loads the home's store, changes it through the journal, reports
// ready, and runs the close's save when told to (or at once after stopping
// itself, when traced).
int runSaveChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[2]);
    const bool traced = argc >= 4 && qstrcmp(argv[3], "trace") == 0;
    store::FixedClock clock{kNewSnapshot};
    store::setClock(&clock);
    store::启动加载(store::theDiary(), home);
    view::startRecovery();
    changeForTheClose();
    if (traced) {
        ::raise(SIGSTOP);
    } else {
        say("ready");
        char go;
        if (::read(STDIN_FILENO, &go, 1) != 1)
            return 2;
    }
    const view::SaveOutcome saved = view::saveDiary();
    say(saved.stored && saved.snapshot.ok ? "saved" : "failed");
    view::finishRecovery();
    return 0;
}

// Syscalls that change files (the moments worth killing at when traced).
bool changesFiles(long nr)
{
    switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_ftruncate:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_openat:
    case SYS_close:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlinkat:
    case SYS_linkat:
    case SYS_mkdirat:
    case SYS_fallocate:
    case SYS_copy_file_range:
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
#ifdef SYS_link
    case SYS_link:
#endif
#ifdef SYS_open
    case SYS_open:
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
#ifdef SYS_truncate
    case SYS_truncate:
#endif
        return true;
    default:
        return false;
    }
}

// Runs a traced save child. killAt > 0: kills it at the entry of its
// killAt-th file-changing syscall of the save (before that syscall runs).
// Returns the number of such syscalls it passed (all of them when killAt is 0),
// or -1 when tracing is not possible.
int tracedSave(const QString &home, int killAt, bool *finishedSaving = nullptr)
{
    std::unique_ptr<Child> child = spawn({QStringLiteral("--save-child"), home, QStringLiteral("trace")}, true);
    if (!child)
        return -1;
    int status = 0;
    // The exec stop, then on to the child's own stop before the save.
    if (::waitpid(child->pid, &status, 0) != child->pid || !WIFSTOPPED(status))
        return -1;
    if (::ptrace(PTRACE_SETOPTIONS, child->pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        return -1;
    for (;;) {
        if (::ptrace(PTRACE_CONT, child->pid, nullptr, nullptr) != 0)
            return -1;
        if (::waitpid(child->pid, &status, 0) != child->pid || !WIFSTOPPED(status))
            return -1;
        if (WSTOPSIG(status) == SIGSTOP)
            break;
    }
    int seen = 0;
    int deliver = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child->pid, nullptr, reinterpret_cast<void *>(intptr_t(deliver))) != 0)
            return -1;
        deliver = 0;
        if (::waitpid(child->pid, &status, 0) != child->pid)
            return -1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            child->pid = -1;
            QByteArray line;
            const bool saved = child->readLine(line) && line == "saved";
            if (finishedSaving)
                *finishedSaving = saved;
            return seen;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);  // a signal of its own: pass it on
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child->pid, reinterpret_cast<void *>(sizeof info), &info) <= 0)
            return -1;
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !changesFiles(long(info.entry.nr)))
            continue;
        if (++seen == killAt) {
            ::kill(child->pid, SIGKILL);
            child->finish();
            if (finishedSaving)
                *finishedSaving = false;
            return seen;
        }
    }
}

// ---- A running program with the real view (for crash, signal and
// session-end cases) ----

// Answers questions from a list given on the command line, prints every box.
class ChildDialogs : public view::Dialogs {
public:
    QList<bool> answers;
    bool question(const QString &title, const QString &text) override
    {
        std::printf("question %s\n", qPrintable(QString(title + u'|' + text).replace(u'\n', u' ')));
        std::fflush(stdout);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void information(const QString &title, const QString &text) override
    {
        std::printf("information %s\n", qPrintable(QString(title + u'|' + text).replace(u'\n', u' ')));
        std::fflush(stdout);
    }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openDocument(const QString &) override { return false; }
    std::optional<QString> prompt(const QString &, const QString &) override { return std::nullopt; }
};

bool giveFocus(QWidget *w)
{
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w->window()))
        return false;
    w->setFocus(Qt::MouseFocusReason);
    return w->hasFocus();
}

void commitText(QWidget *w, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(w, &commit);
}

// The texts the typing child leaves after each of its steps.
struct Typed {
    QString content;  // 内容 of today's entry
    QString title;    // 标题 of today's entry
};
const QList<Typed> kTypedSteps{
    {QStringLiteral("今天下雨\n"), QString()},
    {QStringLiteral("今天下雨，abc\n"), QString()},
    {QStringLiteral("今天下雨，abc\n"), QStringLiteral("雨天")},
};

// Today's entry as the child has it, then the step's number; then waits
// until the parent lets it go on (or kills it right there).
void sayState(const char *step)
{
    const QByteArray state = "state " + field(store::日记_dict, kOwner, kTodayKey, store::内容).toUtf8().toHex() + ' '
        + field(store::日记_dict, kOwner, kTodayKey, store::标题).toUtf8().toHex();
    say(state.constData());
    say(step);
    char goOn;
    [[maybe_unused]] const ssize_t n = ::read(STDIN_FILENO, &goOn, 1);
}

// Child: the whole program (view::runDiary) on `home`, offscreen. Once the
// event loop runs it types into today's entry, printing the step number after
// each step and waiting for the parent, then "done", and goes on running
// until it is ended.
int runViewChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[2]);
    ChildDialogs dialogs;
    for (int i = 3; i < argc; ++i)
        dialogs.answers << (qstrcmp(argv[i], "yes") == 0);
    view::setDialogs(&dialogs);
    store::FixedClock clock{store::Moment{kToday, 9, 0, 0, 0}};
    store::setClock(&clock);
    QTimer::singleShot(0, &app, [] {
        主界面 *v = mainView;
        if (!v || !giveFocus(v->日记内容)) {
            say("no view");
            return;
        }
        commitText(v->日记内容, QStringLiteral("今天下雨"));
        sayState("1");
        commitText(v->日记内容, QStringLiteral("，"));
        QTest::keyClicks(v->日记内容, QStringLiteral("abc"));
        sayState("2");
        if (!giveFocus(v->日记标题_Entry)) {
            say("no title");
            return;
        }
        commitText(v->日记标题_Entry, QStringLiteral("雨天"));
        sayState("3");
        say("done");
    });
    const int code = view::runDiary(app, home);
    say("ended");
    return code;
}

// Child: the whole program on `home` with Qt's real boxes, offscreen. Each
// modal box that opens is printed once ("box TITLE|TEXT"). With the action
// "backup" the child types into today's entry once the view runs and then
// takes a backup, whose message box stays open until the program ends.
int runBoxChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[2]);
    const bool backupAction = argc >= 4 && qstrcmp(argv[3], "backup") == 0;
    view::setDialogs(nullptr);
    store::FixedClock clock{store::Moment{kToday, 9, 0, 0, 0}};
    store::setClock(&clock);

    QPointer<QWidget> lastBox;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&lastBox] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == lastBox || !box->isVisible())
            return;
        lastBox = box;
        say(qPrintable(QStringLiteral("box ") + QString(box->windowTitle() + u'|' + box->text()).replace(u'\n', u' ')));
    });
    watch.start(10);

    bool acted = false;
    QTimer act;
    QObject::connect(&act, &QTimer::timeout, &app, [&] {
        主界面 *v = mainView;
        if (!backupAction || acted || !v || !v->isVisible() || QApplication::activeModalWidget())
            return;
        acted = true;
        if (!giveFocus(v->日记内容)) {
            say("no view");
            return;
        }
        commitText(v->日记内容, QStringLiteral("今天下雨"));
        v->备份数据();  // its message box is open until the program ends
    });
    act.start(10);

    const int code = view::runDiary(app, home);
    say("ended");
    return code;
}

// Child: holds the instance lock of `home` until its input closes.
int runLockChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[2]);
    store::InstanceLock lock;
    const auto got = lock.tryAcquire(store::创建默认文件夹(home));
    say(got.result == store::InstanceLock::Result::Acquired ? "locked" : "refused");
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

class RecoveryTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_home;
    ScriptedDialogs m_dialogs;
    store::FixedClock m_clock{store::Moment{kToday, 10, 0, 0, 0}};
    QString m_mounted;

    QString defaultFolder() const { return store::创建默认文件夹(m_home); }
    QString storePath() const { return QDir(defaultFolder()).filePath(store::kStoreFileName); }
    QString journalFile() const { return store::journalPath(defaultFolder()); }

    // A store file in the home with one entry for today.
    void writeStore(const store::Diary &d)
    {
        QVERIFY(QDir().mkpath(defaultFolder()));
        QVERIFY(store::writeFileAtomically(storePath(), store::writeDiary(d)));
    }
    // A store with yesterday's entry: today's is made by the first click into
    // the content area, so typed text is all of it.
    static store::Diary baseDiary()
    {
        store::Diary d;
        d[kOwner][QStringLiteral("2024-11-17")] = entry(QStringLiteral("昨天"), QStringLiteral("旧的内容\n"));
        return d;
    }
    static store::Diary todayDiary(const QString &text)
    {
        store::Diary d;
        d[kOwner][kTodayKey] = entry(QStringLiteral("旧标题"), text);
        return d;
    }

    // The program's start in this process (the same function runDiary runs).
    主界面 *start()
    {
        if (!view::startDiary(*qobject_cast<QApplication *>(QCoreApplication::instance()), m_home))
            return nullptr;
        if (mainView)
            mainView->master->activateWindow();
        return mainView;
    }

    // Runs the typing child on the home until it reported `steps` steps (or
    // "done" with steps < 0) and returns it still running; `last` is today's
    // entry as the child had it after its last reported step.
    std::unique_ptr<Child> typingChild(int steps, Typed *last = nullptr, const QStringList &answers = {})
    {
        auto child = spawn(QStringList{QStringLiteral("--view-child"), m_home} + answers);
        if (!child)
            return nullptr;
        QByteArray line;
        const QByteArray want = steps < 0 ? QByteArray("done") : QByteArray::number(steps);
        while (child->readLine(line)) {
            if (line.startsWith("state ") && last) {
                const QList<QByteArray> parts = line.split(' ');
                *last = {QString::fromUtf8(QByteArray::fromHex(parts.value(1))),
                         QString::fromUtf8(QByteArray::fromHex(parts.value(2)))};
            }
            if (line == want)
                return child;  // waiting for the parent
            if (!line.isEmpty() && line.toInt() > 0)
                child->send('n');
        }
        return nullptr;
    }

    // The store file and the backup history after a kill: each must be the
    // old or the new one, and whatever the store lacks the journal brings back.
    struct KillCase {
        QByteArray oldStore, newStore, oldHistory, newHistory;
        QStringList oldKeys, newKeys;
        QByteArray newDiaryForm;
    };
    enum class Outcome { Old, New };
    Outcome checkAfterKill(const KillCase &k, const QString &where)
    {
        const QString trialHome = m_home;
        const store::LoadReport report = store::启动加载(store::theDiary(), trialHome);
        [&] {
            QVERIFY2(report.storeProblem.isEmpty() && report.unreadableStoreKeptAt.isEmpty(), qPrintable(where));
        }();
        const QByteArray storeBytes = readBytes(store::data_path);
        const bool storeOld = storeBytes == k.oldStore;
        const bool storeNew = storeBytes == k.newStore;
        [&] { QVERIFY2(storeOld || storeNew, qPrintable(where + QStringLiteral(": store is neither"))); }();
        [&] { QCOMPARE(store::writeDiary(store::日记_dict), storeBytes); }();

        const backup::HistoryListing listing = backup::listSnapshots(store::theDiary());
        [&] {
            QVERIFY2(listing.readable, qPrintable(where));
            QVERIFY2(listing.keys == k.oldKeys || listing.keys == k.newKeys, qPrintable(where + listing.keys.join(u' ')));
            const QByteArray history = readBytes(backup::historyFilePath(store::theDiary()));
            QVERIFY2(history == (listing.keys == k.oldKeys ? k.oldHistory : k.newHistory),
                     qPrintable(where + QStringLiteral(": history bytes")));
        }();

        // Nothing lost: the old store comes with the journal of the changes.
        store::Journal journal(store::theDiary(), store::back_path, store::data_path);
        const store::JournalSummary found = journal.inspect();
        [&] {
            if (storeOld) {
                QVERIFY2(found.state == State::Pending, qPrintable(where + QStringLiteral(": no journal")));
                store::Diary replayed = store::日记_dict;
                journal.replay(replayed);
                QVERIFY2(store::writeDiary(replayed) == k.newDiaryForm, qPrintable(where));
            } else {
                QVERIFY2(found.state == State::None || found.state == State::StoreWrittenSince,
                         qPrintable(where + QStringLiteral(": journal %1").arg(int(found.state))));
            }
        }();
        return storeOld ? Outcome::Old : Outcome::New;
    }

    // The home before the close of the killed run: the big diary stored, one
    // snapshot in the history. Returns the template folder.
    QString prepareKillTemplate(KillCase &k)
    {
        // What a killed process leaves is what the kernel completed of its
        // calls, the same on every file system; in memory the hundreds of
        // runs need no disk flushes, so they take seconds instead of minutes.
        if (privateMounts) {
            [&] {
                QVERIFY(::mount("tmpfs", QFile::encodeName(m_tmp->path()).constData(), "tmpfs", 0, "size=256m") == 0);
                m_mounted = m_tmp->path();
                QVERIFY(QDir().mkpath(m_home));
            }();
        }
        const QString templateHome = m_tmp->filePath(QStringLiteral("template"));
        store::启动加载(store::theDiary(), templateHome);
        store::日记_dict = yearsDiary();
        store::FixedClock old{kOldSnapshot};
        store::setClock(&old);
        const backup::BackupResult first = backup::备份数据(store::theDiary());
        store::setClock(&m_clock);
        [&] {
            QVERIFY(first.ok);
            QVERIFY(store::写入日记文件(store::theDiary()));
        }();
        k.oldStore = readBytes(store::data_path);
        k.oldHistory = readBytes(backup::historyFilePath(store::theDiary()));
        k.oldKeys = QStringList{backup::snapshotKey(kOldSnapshot)};
        k.newKeys = k.oldKeys + QStringList{backup::snapshotKey(kNewSnapshot)};
        changeForTheClose();
        k.newDiaryForm = store::writeDiary(store::日记_dict);
        store::theDiary().clearDiary();
        return templateHome;
    }

    void freshTrialHome(const QString &templateHome)
    {
        QDir(m_home).removeRecursively();
        QVERIFY(copyTree(templateHome, m_home));
    }

private slots:
    void initTestCase()
    {
        view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        设置背景色();
        view::setDialogs(&m_dialogs);
    }

    void init()
    {
        store::setClock(&m_clock);
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_home = m_tmp->filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(m_home));
        m_dialogs = ScriptedDialogs();
    }

    void cleanup()
    {
        delete mainWindow.data();
        view::finishRecovery();
        store::theDiary().clearDiary();
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
        m_mounted.clear();
        m_tmp.reset();
    }

    void cleanupTestCase()
    {
        view::setDialogs(nullptr);
        store::setClock(nullptr);
    }

    // ---- A run that did not end cleanly ----

    // The real program types and is killed with SIGKILL; the next start asks,
    // and yes brings back every change it reported, shown at once.
    void killedRunIsOfferedBackAtTheNextStart_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("yes");
        QTest::newRow("first change, yes") << 1 << true;
        QTest::newRow("every change, yes") << 3 << true;
        QTest::newRow("every change, no") << 3 << false;
    }
    void killedRunIsOfferedBackAtTheNextStart()
    {
        QFETCH(int, steps);
        QFETCH(bool, yes);
        writeStore(baseDiary());
        const QByteArray storeBefore = readBytes(storePath());
        Typed last;
        {
            std::unique_ptr<Child> child = typingChild(steps, &last);
            QVERIFY(child);
            QCOMPARE(last.content, kTypedSteps[steps - 1].content);
            QCOMPARE(last.title, kTypedSteps[steps - 1].title);
            ::kill(child->pid, SIGKILL);
            const int status = child->finish();
            QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        QCOMPARE(readBytes(storePath()), storeBefore);
        const QByteArray journalBytes = readBytes(journalFile());
        QVERIFY(!journalBytes.isEmpty());

        m_dialogs.answers = {yes};
        主界面 *v = start();
        QVERIFY(v);
        const auto questions = m_dialogs.questions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("提醒"));
        QVERIFY(questions[0].text.contains(QStringLiteral("上次运行没有正常结束")));
        QVERIFY(questions[0].text.contains(QStringLiteral("是否恢复上次运行中的修改？")));

        if (yes) {
            QCOMPARE(field(store::日记_dict, kOwner, kTodayKey, store::内容), last.content);
            QCOMPARE(field(store::日记_dict, kOwner, kTodayKey, store::标题), last.title);
            // The first display shows the recovered entry.
            QCOMPARE(v->日记内容->toPlainText(), last.content);
            if (!last.title.isEmpty())  // an empty title shows a placeholder
                QCOMPARE(v->日记标题V(), last.title);
            QVERIFY(journalsAside(defaultFolder()).isEmpty());
            // The changes reach the store at the close, and the journal goes.
            QVERIFY(关闭_mainwindow());
            QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), last.content);
            QVERIFY(!QFileInfo::exists(journalFile()));
        } else {
            QCOMPARE(store::writeDiary(store::日记_dict), storeBefore);
            QVERIFY(!v->日记内容->toPlainText().contains(QStringLiteral("今天下雨")));
            QVERIFY(!QFileInfo::exists(journalFile()));
            const QStringList aside = journalsAside(defaultFolder());
            QCOMPARE(aside.size(), 1);
            QVERIFY(aside[0].startsWith(store::kJournalFileName + QStringLiteral(".declined-")));
            QCOMPARE(readBytes(QDir(defaultFolder()).filePath(aside[0])), journalBytes);
            QVERIFY(关闭_mainwindow());
            QCOMPARE(readBytes(storePath()), storeBefore);
            QCOMPARE(journalsAside(defaultFolder()), aside);  // kept
        }
    }

    // A second crash after the recovery still brings everything back.
    void recoveredRunThatCrashesAgainLosesNothing()
    {
        writeStore(baseDiary());
        {
            std::unique_ptr<Child> child = typingChild(1);
            QVERIFY(child);
        }  // killed
        Typed last;
        {
            std::unique_ptr<Child> child = typingChild(-1, &last, {QStringLiteral("yes")});
            QVERIFY(child);
        }  // killed again: it brought back step 1 and typed the three steps again
        QVERIFY(last.content.count(QStringLiteral("今天下雨")) == 2);
        m_dialogs.answers = {true};
        QVERIFY(start());
        QCOMPARE(field(store::日记_dict, kOwner, kTodayKey, store::内容), last.content);
        QCOMPARE(field(store::日记_dict, kOwner, kTodayKey, store::标题), last.title);
    }

    // Journals with nothing to bring back are kept aside without a question.
    void journalWithNothingToBringBackIsKeptAsideSilently_data()
    {
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<bool>("storeWrittenSince");
        QTest::newRow("store written since") << QByteArray() << true;
        QTest::newRow("unreadable") << QByteArray("not a journal\n") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void journalWithNothingToBringBackIsKeptAsideSilently()
    {
        QFETCH(QByteArray, journal);
        QFETCH(bool, storeWrittenSince);
        writeStore(todayDiary(QStringLiteral("旧的\n")));
        if (storeWrittenSince) {
            store::日记_dict = todayDiary(QStringLiteral("旧的\n"));
            {
                store::Journal j(store::theDiary(), defaultFolder(), storePath());
                store::theDiary().setEditListener(&j);
                store::theDiary().setField(kOwner, kTodayKey, store::内容, QStringLiteral("新的\n"));
                store::theDiary().setEditListener(nullptr);
            }
            // The close wrote the store, and died before the journal went.
            QVERIFY(store::writeFileAtomically(storePath(), store::writeDiary(store::日记_dict) + " "));
            store::日记_dict.clear();
        } else {
            writeBytes(journalFile(), journal);
        }
        const QByteArray before = readBytes(journalFile());
        QVERIFY(start());
        QVERIFY(m_dialogs.questions().isEmpty());
        QVERIFY(!QFileInfo::exists(journalFile()));
        const QStringList aside = journalsAside(defaultFolder());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(QDir(defaultFolder()).filePath(aside[0])), before);
    }

    // A journal of an older run can hold entries under the empty owner name:
    // brought back, they are written aside and the person is told where.
    void replayedUnnamedEntriesAreKeptAside()
    {
        writeStore(baseDiary());
        store::日记_dict = baseDiary();
        {
            store::Journal j(store::theDiary(), defaultFolder(), storePath());
            store::theDiary().setEditListener(&j);
            store::theDiary().ensureEntry(QString(), QStringLiteral("2024-01-01"));
            store::theDiary().setField(QString(), QStringLiteral("2024-01-01"), store::内容, QStringLiteral("无名\r\n"));
            store::theDiary().setField(kOwner, QStringLiteral("2024-11-17"), store::内容, QStringLiteral("改过\n"));
            store::theDiary().setEditListener(nullptr);
        }
        store::日记_dict.clear();
        m_dialogs.answers = {true};
        QVERIFY(start());
        const QString kept = QDir(defaultFolder()).filePath(QStringLiteral("未命名主人的日记-20241118-100000.txt"));
        const auto infos = m_dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QVERIFY(infos[0].text.startsWith(QStringLiteral("有1篇日记没有主人姓名，已经另存到：\n%1\n").arg(kept)));
        QVERIFY(store::日记_dict.find(QString()) == store::日记_dict.end());
        QCOMPARE(field(store::日记_dict, kOwner, QStringLiteral("2024-11-17"), store::内容), QStringLiteral("改过\n"));
        QCOMPARE(field(loadStoreFile(kept), QString(), QStringLiteral("2024-01-01"), store::内容),
                 QStringLiteral("无名\r\n"));
    }

    // ---- The account's alone ----

    // Under the usual umask (022) every folder the program creates is 0700
    // and every file it writes, copies or keeps aside is 0600: through a first
    // start, typing, a backup (and an append under way), a picture copy, a
    // data-folder move, the close, and runs that crash and are brought back or
    // declined. The person's own folders and files keep their modes.
    void everythingTheProgramMakesIsPrivate()
    {
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        const QString root = m_tmp->path();
        QVERIFY(::chmod(QFile::encodeName(m_home).constData(), 0755) == 0);
        const QString camera = m_tmp->filePath(QStringLiteral("相机"));
        QVERIFY(QDir().mkpath(camera));
        QImage photo(8, 8, QImage::Format_RGB32);
        photo.fill(Qt::green);
        QVERIFY(photo.save(camera + QStringLiteral("/湖.jpg")));
        QVERIFY(photo.save(camera + QStringLiteral("/海.png")));
        const QStringList theirs{m_home, camera, camera + QStringLiteral("/湖.jpg"), camera + QStringLiteral("/海.png")};
        const auto theirModesAreKept = [&] {
            QCOMPARE(modeOf(m_home), 0755);
            QCOMPARE(modeOf(camera), 0755);
            QCOMPARE(modeOf(camera + QStringLiteral("/湖.jpg")), 0644);
        };
        theirModesAreKept();

        // A first start on an empty home; the first key asks for the owner.
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(QFileInfo::exists(QDir(defaultFolder()).filePath(store::kLockFileName)));
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        QVERIFY(giveFocus(v->日记内容));
        m_dialogs.promptAnswers = {kOwner};
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QVERIFY(QFileInfo::exists(journalFile()));
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // A backup, and an append to the history under way.
        v->备份数据();
        QVERIFY(QFileInfo::exists(backup::historyFilePath(store::theDiary())));
        {
            const qint64 size = QFileInfo(backup::historyFilePath(store::theDiary())).size();
            const std::unique_ptr<backup::PendingAppend> pending =
                backup::PendingAppend::begin(backup::historyFilePath(store::theDiary()), size);
            QVERIFY(pending);
            QVERIFY(QFileInfo::exists(backup::rollbackRecordPath(backup::historyFilePath(store::theDiary()))));
            QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        }  // left unfinished, as by a crash: the next snapshot puts it right

        // Pictures copied in: the owner's and the day's folders and the copies.
        m_dialogs.files = {camera + QStringLiteral("/湖.jpg")};
        m_dialogs.answers = {true};
        v->add_pic();
        QCOMPARE(v->pic_list.size(), 2);
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // The data folder moves to a folder that does not exist yet, two levels deep.
        const QString moved = m_tmp->filePath(QStringLiteral("新的/数据文件夹"));
        QMainWindow *settingsWindow = 设置窗口(QSize(screenwidth, screenheight), mainWindow);
        auto *settingsView = new 设置窗口界面(settingsWindow, view::settingsWindowReports());
        m_dialogs.answers = {true};
        m_dialogs.folders = {moved};
        QVERIFY(settingsView->path_select_button());
        QCOMPARE(store::back_path, moved);
        QVERIFY(QFileInfo::exists(journalFile()));  // it stays in the default folder
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // The close: a snapshot, the store in the new folder; the program ends.
        QVERIFY(关闭_mainwindow());
        view::finishRecovery();
        QVERIFY(QFileInfo::exists(QDir(moved).filePath(store::kStoreFileName)));
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // A run that crashes, brought back at the next start and closed.
        {
            std::unique_ptr<Child> child = typingChild(1);
            QVERIFY(child);
            QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        }  // killed
        QVERIFY(QFileInfo::exists(journalFile()));
        m_dialogs.answers = {true};
        QVERIFY(start());
        QVERIFY(关闭_mainwindow());
        view::finishRecovery();
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));

        // One that crashes and is declined: its journal is kept aside.
        {
            std::unique_ptr<Child> child = typingChild(1);
            QVERIFY(child);
        }
        m_dialogs.answers = {false};
        QVERIFY(start());
        QCOMPARE(journalsAside(defaultFolder()).size(), 1);
        QVERIFY(关闭_mainwindow());
        QVERIFY2(notPrivate(root, theirs).isEmpty(), qPrintable(notPrivate(root, theirs).join(u'\n')));
        theirModesAreKept();
    }

    // Files an older version left readable by everyone become the
    // account's alone when the program replaces them or keeps them aside; a
    // mode the owner made stricter stays.
    void filesLeftOpenBeforeAreClosedAndStricterModesStay()
    {
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        writeStore(baseDiary());
        QVERIFY(::chmod(QFile::encodeName(storePath()).constData(), 0644) == 0);
        const QString pointer = QDir(defaultFolder()).filePath(store::kPointerFileName);
        QVERIFY(store::writePointerFile(pointer, defaultFolder()));
        QVERIFY(::chmod(QFile::encodeName(pointer).constData(), 0400) == 0);
        writeBytes(journalFile(), "not a journal\n");
        QVERIFY(::chmod(QFile::encodeName(journalFile()).constData(), 0644) == 0);
        // A history in the writing form, which the close's snapshot extends in place.
        store::启动加载(store::theDiary(), m_home);
        QVERIFY(backup::备份数据(store::theDiary()).ok);
        QVERIFY(::chmod(QFile::encodeName(backup::historyFilePath(store::theDiary())).constData(), 0644) == 0);
        m_clock.set(store::Moment{kToday, 10, 30, 0, 0});
        const auto restoreClock = qScopeGuard([this] { m_clock.set(store::Moment{kToday, 10, 0, 0, 0}); });

        QVERIFY(start());
        const QStringList aside = journalsAside(defaultFolder());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(modeOf(QDir(defaultFolder()).filePath(aside[0])), 0600);
        QVERIFY(关闭_mainwindow());
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 2);
        QCOMPARE(modeOf(backup::historyFilePath(store::theDiary())), 0600);
        QCOMPARE(modeOf(storePath()), 0600);
        QCOMPARE(modeOf(pointer), 0400);
        // A replaced file keeps the stricter mode its owner gave it.
        QVERIFY(store::writePointerFile(pointer, defaultFolder()));
        QCOMPARE(modeOf(pointer), 0400);
        QVERIFY(::chmod(QFile::encodeName(storePath()).constData(), 0640) == 0);
        QVERIFY(store::writeFileAtomically(storePath(), readBytes(storePath())));
        QCOMPARE(modeOf(storePath()), 0600);
    }

    // ---- One program per home folder ----

    void secondStartIsRefusedAndTouchesNothing()
    {
        // A data folder elsewhere, a pending journal: none of it may move.
        const QString dataFolder = m_tmp->filePath(QStringLiteral("别处的数据"));
        QVERIFY(QDir().mkpath(dataFolder));
        QVERIFY(QDir().mkpath(defaultFolder()));
        QVERIFY(store::writePointerFile(QDir(defaultFolder()).filePath(store::kPointerFileName), dataFolder));
        store::日记_dict = todayDiary(QStringLiteral("旧的\n"));
        QVERIFY(store::writeFileAtomically(QDir(dataFolder).filePath(store::kStoreFileName),
                                           store::writeDiary(store::日记_dict)));
        {
            store::Journal j(store::theDiary(), dataFolder, QDir(dataFolder).filePath(store::kStoreFileName));
            store::theDiary().setEditListener(&j);
            store::theDiary().setField(kOwner, kTodayKey, store::内容, QStringLiteral("新的\n"));
            store::theDiary().setEditListener(nullptr);
        }
        store::日记_dict.clear();

        auto other = spawn({QStringLiteral("--lock-child"), m_home});
        QVERIFY(other);
        QVERIFY(other->waitFor("locked"));
        const QStringList homeBefore = treeState(m_home);
        const QStringList dataBefore = treeState(dataFolder);

        QVERIFY(!start());
        QVERIFY(!mainWindow);
        QVERIFY(m_dialogs.questions().isEmpty());
        const auto infos = m_dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QVERIFY(infos[0].text.contains(QStringLiteral("日记程序已经在运行")));
        QVERIFY(infos[0].text.contains(QStringLiteral("进程号 %1").arg(other->pid)));
        QVERIFY(infos[0].text.contains(QDir::toNativeSeparators(dataFolder)));
        QCOMPARE(treeState(m_home), homeBefore);
        QCOMPARE(treeState(dataFolder), dataBefore);
        QVERIFY(store::日记_dict.empty());

        // Once the other program ended, however it ended, this one starts.
        ::kill(other->pid, SIGKILL);
        other->finish();
        m_dialogs.answers = {true};
        QVERIFY(start());
        QVERIFY(mainWindow);
        QCOMPARE(field(store::日记_dict, kOwner, kTodayKey, store::内容), QStringLiteral("新的\n"));
    }

    // ---- Clean and unclean ends ----

    void endsAndTheJournal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("journalStays");
        QTest::newRow("close box") << QStringLiteral("close") << false;
        QTest::newRow("退出") << QStringLiteral("quit") << false;
        QTest::newRow("store cannot be written, left without saving") << QStringLiteral("failed") << true;
    }
    void endsAndTheJournal()
    {
        QFETCH(QString, how);
        QFETCH(bool, journalStays);
        writeStore(baseDiary());
        const QByteArray storeBefore = readBytes(storePath());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("x"));
        QVERIFY(QFileInfo::exists(journalFile()));
        QPointer<QMainWindow> w = mainWindow;
        if (how == u"close") {
            QVERIFY(关闭_mainwindow());
            QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), QStringLiteral("x\n"));
        } else if (how == u"quit") {
            ::退出();
            QCOMPARE(readBytes(storePath()), storeBefore);
        } else {
            // No file may grow past a few bytes: the snapshot and the store
            // write fail.
            struct rlimit old {};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit tiny = old;
            tiny.rlim_cur = 16;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
            m_dialogs.answers = {true, true};
            const bool closed = 关闭_mainwindow();
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
            QVERIFY(closed);
            QCOMPARE(m_dialogs.questions().size(), 2);
            QCOMPARE(readBytes(storePath()), storeBefore);
        }
        QVERIFY(!mainWindow);
        QTRY_VERIFY(w.isNull());
        QCOMPARE(QFileInfo::exists(journalFile()), journalStays);
        if (journalStays) {
            store::Diary replayed = baseDiary();
            store::Journal(store::theDiary(), defaultFolder(), storePath()).replay(replayed);
            QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("x\n"));
        }
    }

    // The restore window's rebuild of the main window keeps the journal.
    void rebuildKeepsTheJournalGoing()
    {
        writeStore(baseDiary());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        主界面 *fresh = view::rebuildMainWindow();
        QVERIFY(fresh);
        fresh->master->activateWindow();
        QVERIFY(giveFocus(fresh->日记标题_Entry));
        QTest::keyClicks(fresh->日记标题_Entry, QStringLiteral("b"));
        store::Diary replayed = baseDiary();
        store::Journal(store::theDiary(), defaultFolder(), storePath()).replay(replayed);
        QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("a\n"));
        QCOMPARE(field(replayed, kOwner, kTodayKey, store::标题), QStringLiteral("b"));
    }

    // ---- The end of the desktop session and termination signals ----

    void terminationSignalSavesLikeTheCloseBoxOnce_data()
    {
        QTest::addColumn<QList<int>>("endSignals");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
        QTest::newRow("SIGINT") << QList<int>{SIGINT};
        QTest::newRow("all three at once") << QList<int>{SIGTERM, SIGHUP, SIGINT};
    }
    void terminationSignalSavesLikeTheCloseBoxOnce()
    {
        QFETCH(QList<int>, endSignals);
        writeStore(baseDiary());
        std::unique_ptr<Child> child = typingChild(-1);
        QVERIFY(child);
        for (int sig : endSignals)
            ::kill(child->pid, sig);
        QVERIFY(child->waitFor("ended"));
        const int status = child->finish();
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        const store::Diary stored = loadStoreFile(storePath());
        QCOMPARE(field(stored, kOwner, kTodayKey, store::内容), kTypedSteps.last().content);
        QCOMPARE(field(stored, kOwner, kTodayKey, store::标题), kTypedSteps.last().title);
        store::启动加载(store::theDiary(), m_home);
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 1);
        QVERIFY(!QFileInfo::exists(journalFile()));
        QVERIFY(journalsAside(defaultFolder()).isEmpty());
    }

    // A termination signal while a modal box waits in its own event loop: at
    // the start, before the diary is ready (the recovery question), nothing
    // is written and the journal stays to be offered again; once the diary is
    // loaded it is saved as the close box saves it. Either way the program
    // ends with code 0 and frees its lock.
    void signalWithABoxOpenEndsCleanly_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("boxText");
        QTest::newRow("a command's message box") << QStringLiteral("backup") << QStringLiteral("完成数据备份");
        QTest::newRow("the kept-aside message at start") << QStringLiteral("unusable store")
                                                       << QStringLiteral("已原样移到");
        QTest::newRow("the recovery question at start") << QStringLiteral("journal")
                                                      << QStringLiteral("是否恢复上次运行中的修改？");
    }
    void signalWithABoxOpenEndsCleanly()
    {
        QFETCH(QString, situation);
        QFETCH(QString, boxText);
        const QByteArray unusable("{\"张三\": not json");
        if (situation == QStringLiteral("unusable store")) {
            QVERIFY(QDir().mkpath(defaultFolder()));
            writeBytes(storePath(), unusable);
        } else {
            writeStore(baseDiary());
        }
        if (situation == QStringLiteral("journal")) {
            std::unique_ptr<Child> killed = typingChild(1);
            QVERIFY(killed);
        }  // killed: its journal is pending
        const QByteArray storeBefore = readBytes(storePath());
        const QByteArray journalBefore = readBytes(journalFile());

        auto child = spawn({QStringLiteral("--box-child"), m_home,
                            situation == QStringLiteral("backup") ? QStringLiteral("backup") : QStringLiteral("-")});
        QVERIFY(child);
        QList<QByteArray> seen;
        QByteArray line;
        bool boxOpen = false;
        while (!boxOpen && child->readLine(line)) {
            seen << line;
            boxOpen = line.startsWith("box ") && QString::fromUtf8(line).contains(boxText);
        }
        QVERIFY2(boxOpen, seen.join('\n').constData());
        ::kill(child->pid, SIGTERM);
        QVERIFY(child->waitFor("ended"));
        const int status = child->finish();
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        store::InstanceLock lock;
        QCOMPARE(lock.tryAcquire(defaultFolder()).result, store::InstanceLock::Result::Acquired);
        if (situation == QStringLiteral("backup")) {
            const store::Diary stored = loadStoreFile(storePath());
            QCOMPARE(field(stored, kOwner, kTodayKey, store::内容), QStringLiteral("今天下雨\n"));
            QVERIFY(!QFileInfo::exists(journalFile()));
            store::启动加载(store::theDiary(), m_home);
            QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 1);  // the backup's and the save's share the clock's key
        } else if (situation == QStringLiteral("unusable store")) {
            // The unusable file is kept aside as it was; the save of the empty
            // diary (the first display named the empty owner) holds no entry.
            if (QFileInfo::exists(storePath())) {
                for (const auto &[owner, entries] : loadStoreFile(storePath()))
                    QVERIFY2(entries.empty(), qPrintable(owner));
            }
            const QStringList kept = QDir(defaultFolder()).entryList({store::kStoreFileName + QStringLiteral(".unreadable-*")},
                                                                     QDir::Files);
            QCOMPARE(kept.size(), 1);
            QCOMPARE(readBytes(QDir(defaultFolder()).filePath(kept[0])), unusable);
        } else {
            QCOMPARE(readBytes(storePath()), storeBefore);
            QCOMPARE(readBytes(journalFile()), journalBefore);
            QVERIFY(journalsAside(defaultFolder()).isEmpty());
            QVERIFY(!QFileInfo::exists(backup::historyFilePath(store::theDiary())));
        }
    }

    // The session's end saves; the close that follows it saves nothing more,
    // unless something changed in between.
    void sessionEndSavesOnce()
    {
        writeStore(baseDiary());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QVERIFY(view::saveAtSessionEnd(false));
        QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), QStringLiteral("a\n"));
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 1);
        QVERIFY(!QFileInfo::exists(journalFile()));
        QVERIFY(view::saveAtSessionEnd(false));  // asked twice: still one snapshot
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 1);

        // The logout was cancelled and the person typed on: the close saves.
        m_clock.set(store::Moment{kToday, 10, 5, 0, 0});
        QTest::keyClicks(v->日记内容, QStringLiteral("b"));
        QVERIFY(QFileInfo::exists(journalFile()));
        QVERIFY(view::saveAtSessionEnd(false));
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 2);
        // The session then closes the window: nothing is saved again.
        QPointer<QMainWindow> w = mainWindow;
        QVERIFY(w->close() || !mainWindow);
        QVERIFY(!mainWindow);
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 2);
        QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), QStringLiteral("ab\n"));
        QVERIFY(m_dialogs.questions().isEmpty());
    }

    // ---- The data folder moves ----

    // The journal stays in this account's own default folder (never in a
    // data folder a sync program may share) and follows the store: after a
    // move it names the store in the new folder.
    void journalFollowsTheStoreWhenTheDataFolderMoves()
    {
        writeStore(baseDiary());
        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QVERIFY(QFileInfo::exists(journalFile()));

        // Through the settings window, as the person moves it.
        const QString moved = m_tmp->filePath(QStringLiteral("新的数据文件夹"));
        QMainWindow *settingsWindow = 设置窗口(QSize(screenwidth, screenheight), mainWindow);
        auto *settingsView = new 设置窗口界面(settingsWindow, view::settingsWindowReports());
        m_dialogs.answers = {true};
        m_dialogs.folders = {moved};
        QVERIFY(settingsView->path_select_button());
        QCOMPARE(store::back_path, moved);
        QVERIFY(journalsAside(defaultFolder()).isEmpty());
        QVERIFY(!QFileInfo::exists(store::journalPath(moved)));
        QTest::keyClicks(v->日记内容, QStringLiteral("b"));

        // A crash now: the next start finds the journal of the new folder's store.
        store::Journal there(store::theDiary(), defaultFolder(), QDir(moved).filePath(store::kStoreFileName));
        QCOMPARE(there.path(), journalFile());
        QCOMPARE(there.inspect().state, State::Pending);
        store::Diary replayed;
        there.replay(replayed);
        QCOMPARE(store::writeDiary(replayed), store::writeDiary(store::日记_dict));
        QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("ab\n"));
    }

    // ---- A full disk ----

    void fullDiskKeepsEverythingAndTheWindowOpen()
    {
        if (!privateMounts)
            QSKIP("no private mount namespace here (needs root): cannot mount a small file system");
        // The whole home on a 4 MB file system of its own.
        QVERIFY(::mount("tmpfs", QFile::encodeName(m_home).constData(), "tmpfs", 0, "size=4m") == 0);
        m_mounted = m_home;

        // About 400 KB in the store and as much in the history.
        store::Diary diary;
        for (int i = 0; i < 300; ++i)
            diary[kOwner][QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate)] =
                entry(QString(), QStringLiteral("一二三四五六七八九十").repeated(22) + u'\n');
        writeStore(diary);
        store::启动加载(store::theDiary(), m_home);
        store::FixedClock earlier{store::Moment{kToday, 8, 0, 0, 0}};
        store::setClock(&earlier);
        QVERIFY(backup::备份数据(store::theDiary()).ok);
        store::setClock(&m_clock);
        const QByteArray storeBefore = readBytes(storePath());
        const QByteArray historyBefore = readBytes(backup::historyFilePath(store::theDiary()));
        const QStringList keysBefore = backup::listSnapshots(store::theDiary()).keys;

        主界面 *v = start();
        QVERIFY(v);
        QVERIFY(giveFocus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("ab"));  // journalled

        // The disk fills up.
        {
            QFile filler(m_home + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            QByteArray byte(1, 'x');
            while (filler.write(byte) == 1 && filler.flush()) {
            }
        }
        // A long paste the journal cannot take (a short one would still fit
        // in the last page of its file).
        const QString pasted = QStringLiteral("满").repeated(3000);
        commitText(v->日记内容, pasted);
        QVERIFY(!view::journal()->healthy());
        // Told once, after the key's handler returned, not at every key.
        QTRY_COMPARE(m_dialogs.informations().size(), 1);
        QCOMPARE(m_dialogs.informations()[0].title, QStringLiteral("提醒"));
        QVERIFY(m_dialogs.informations()[0].text.contains(QStringLiteral("无法写入日记的恢复记录")));
        QTest::keyClicks(v->日记内容, QStringLiteral("e"));
        QCoreApplication::processEvents();
        QCOMPARE(m_dialogs.informations().size(), 1);

        // The close fails, says so, and the person stays.
        m_dialogs.answers = {false};
        QVERIFY(!关闭_mainwindow());
        QVERIFY(mainWindow);
        QCOMPARE(m_dialogs.questions().size(), 1);
        QVERIFY(m_dialogs.questions()[0].text.contains(QStringLiteral("日记没有保存成功")));
        const QString typed = QStringLiteral("ab") + pasted + QStringLiteral("e\n");
        QCOMPARE(field(store::日记_dict, kOwner, kTodayKey, store::内容), typed);
        QCOMPARE(v->日记内容->toPlainText() + u'\n', typed);
        QCOMPARE(readBytes(storePath()), storeBefore);
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys, keysBefore);
        QCOMPARE(readBytes(backup::historyFilePath(store::theDiary())), historyBefore);
        // The journal holds what it took before the disk filled.
        {
            store::Diary replayed = loadStoreFile(storePath());
            store::Journal(store::theDiary(), defaultFolder(), storePath()).replay(replayed);
            QCOMPARE(field(replayed, kOwner, kTodayKey, store::内容), QStringLiteral("ab\n"));
        }

        // Space again: the close saves everything and ends cleanly.
        QVERIFY(QFile::remove(m_home + QStringLiteral("/filler")));
        QVERIFY(关闭_mainwindow());
        QVERIFY(!mainWindow);
        QCOMPARE(field(loadStoreFile(storePath()), kOwner, kTodayKey, store::内容), typed);
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), keysBefore.size() + 1);
        QVERIFY(!QFileInfo::exists(journalFile()));
    }

    // ---- The close killed at any moment ----

    // Killed at the entry of each file-changing syscall of the close in turn.
    void closeKilledAtEverySyscall()
    {
        KillCase k;
        const QString templateHome = prepareKillTemplate(k);
        freshTrialHome(templateHome);
        bool saved = false;
        const int total = tracedSave(m_home, 0, &saved);
        if (total < 0)
            QSKIP("ptrace is not permitted here");
        QVERIFY(saved);
        k.newStore = readBytes(storePath());
        k.newHistory = readBytes(QDir(defaultFolder()).filePath(store::kHistoryFileName));
        QCOMPARE(store::writeDiary(loadStoreFile(storePath())), k.newDiaryForm);
        QCOMPARE(checkAfterKill(k, QStringLiteral("no kill")), Outcome::New);
        QVERIFY2(total >= 20, qPrintable(QString::number(total)));

        int olds = 0;
        for (int at = 1; at <= total; ++at) {
            freshTrialHome(templateHome);
            QCOMPARE(tracedSave(m_home, at), at);
            const Outcome o = checkAfterKill(k, QStringLiteral("killed at syscall %1 of %2").arg(at).arg(total));
            if (QTest::currentTestFailed())
                return;
            olds += o == Outcome::Old;
        }
        qInfo("killed at each of %d syscalls: %d left the old store, %d the new one", total, olds, total - olds);
        // The store is replaced by one rename near the end.
        QVERIFY(olds > 0 && olds < total);
    }

    // Killed after delays spread over one measured save: moments inside
    // single writes too. The delays are not assertions; every kill must leave
    // whole files whatever moment it hit.
    // Another computer wrote the store after this run loaded it; the close
    // merges, and is killed at moments spread over it. The store is then the
    // other computer's or the merged one, and with what the journal brings
    // back at the next start nothing either side wrote is lost.
    void mergingCloseKilledAtSpreadMoments()
    {
        KillCase k;
        const QString templateHome = prepareKillTemplate(k);
        store::Diary theirs = store::readDiary(k.oldStore).diary;
        theirs[QStringLiteral("王五")][QStringLiteral("2024-11-10")] = entry(QStringLiteral("别处"), QStringLiteral("另一台电脑\n"));
        theirs[kOwner][QStringLiteral("2012-01-02")][store::内容] = QStringLiteral("另一台电脑上改的\n");
        const QByteArray theirBytes = store::writeDiary(theirs);
        const store::Diary ours = store::readDiary(k.newDiaryForm).diary;
        const store::Diary merged = store::mergeThreeWay(store::readDiary(k.oldStore).diary, ours, theirs).merged;

        const auto runUntil = [&](qint64 delayNs, qint64 *tookNs) {
            freshTrialHome(templateHome);
            auto child = spawn({QStringLiteral("--save-child"), m_home});
            QVERIFY(child && child->waitFor("ready"));
            QVERIFY(store::writeFileAtomically(storePath(), theirBytes));
            QElapsedTimer t;
            t.start();
            child->send('g');
            if (delayNs < 0) {
                QVERIFY(child->waitFor("saved"));
                *tookNs = t.nsecsElapsed();
                return;
            }
            timespec at{};
            ::clock_gettime(CLOCK_MONOTONIC, &at);
            at.tv_sec += time_t(delayNs / 1000000000);
            at.tv_nsec += long(delayNs % 1000000000);
            if (at.tv_nsec >= 1000000000) {
                at.tv_sec += 1;
                at.tv_nsec -= 1000000000;
            }
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            ::kill(child->pid, SIGKILL);
            child->finish();
        };
        qint64 saveNs = 0;
        runUntil(-1, &saveNs);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readBytes(storePath()), store::writeDiary(merged));

        constexpr int kTrials = 40;
        int theirsLeft = 0;
        for (int i = 0; i < kTrials; ++i) {
            const qint64 delay = saveNs * (i + 1) / (kTrials - 4);
            qint64 unused = 0;
            runUntil(delay, &unused);
            if (QTest::currentTestFailed())
                return;
            const QString where = QStringLiteral("killed after %1 µs").arg(delay / 1000);
            const QByteArray storeBytes = readBytes(storePath());
            QVERIFY2(storeBytes == theirBytes || storeBytes == store::writeDiary(merged), qPrintable(where));
            theirsLeft += storeBytes == theirBytes;

            // The next start, the person saying yes to what the journal brings back.
            store::启动加载(store::theDiary(), m_home);
            m_dialogs.answers = {true};
            view::startRecovery();
            const store::Diary result = store::日记_dict;
            view::finishRecovery();
            m_dialogs.answers.clear();
            for (const auto &[owner, entries] : merged) {
                for (const auto &[key, e] : entries) {
                    const auto o = result.find(owner);
                    QVERIFY2(o != result.end(), qPrintable(where + u' ' + owner));
                    const auto r = o->second.find(key);
                    QVERIFY2(r != o->second.end(), qPrintable(where + u' ' + owner + u' ' + key));
                    QVERIFY2(store::fieldText(r->second, store::内容).contains(store::fieldText(e, store::内容)),
                             qPrintable(where + u' ' + owner + u' ' + key));
                }
            }
        }
        qInfo("merging save took %lld ms; %d kills left the other computer's store, %d the merged one",
              saveNs / 1000000, theirsLeft, kTrials - theirsLeft);
    }

    void closeKilledAtSpreadMoments()
    {
        KillCase k;
        const QString templateHome = prepareKillTemplate(k);
        freshTrialHome(templateHome);
        qint64 saveNs = 0;
        {
            auto child = spawn({QStringLiteral("--save-child"), m_home});
            QVERIFY(child && child->waitFor("ready"));
            QElapsedTimer t;
            t.start();
            child->send('g');
            QVERIFY(child->waitFor("saved"));
            saveNs = t.nsecsElapsed();
        }
        k.newStore = readBytes(storePath());
        k.newHistory = readBytes(QDir(defaultFolder()).filePath(store::kHistoryFileName));
        QCOMPARE(store::writeDiary(loadStoreFile(storePath())), k.newDiaryForm);

        constexpr int kTrials = 110;
        int olds = 0;
        for (int i = 0; i < kTrials; ++i) {
            freshTrialHome(templateHome);
            const qint64 delay = saveNs * (i + 1) / (kTrials - 10);  // the last few after the end
            auto child = spawn({QStringLiteral("--save-child"), m_home});
            QVERIFY(child && child->waitFor("ready"));
            timespec at{};
            ::clock_gettime(CLOCK_MONOTONIC, &at);
            child->send('g');
            at.tv_sec += time_t(delay / 1000000000);
            at.tv_nsec += long(delay % 1000000000);
            if (at.tv_nsec >= 1000000000) {
                at.tv_sec += 1;
                at.tv_nsec -= 1000000000;
            }
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            ::kill(child->pid, SIGKILL);
            child->finish();
            const Outcome o = checkAfterKill(k, QStringLiteral("killed after %1 µs").arg(delay / 1000));
            if (QTest::currentTestFailed())
                return;
            olds += o == Outcome::Old;
        }
        qInfo("save of %.1f MB took %lld ms; %d kills left the old store, %d the new one",
              double(k.newStore.size()) / 1e6, saveNs / 1000000, olds, kTrials - olds);
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--save-child") == 0)
        return runSaveChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--view-child") == 0)
        return runViewChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--box-child") == 0)
        return runBoxChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--lock-child") == 0)
        return runLockChild(argc, argv);

    // Mount points of this process's own, before any thread exists: a small
    // file system mounted for a test vanishes with the process.
    privateMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

    QApplication app(argc, argv);
    RecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"
