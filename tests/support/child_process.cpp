/*
 * Starts helper programs for the tests and talks with them over two pipes, one into the child's
 * standard input and one out of its standard output. spawn sets up the pair, Child reads lines and
 * sends single bytes, and its destructor kills and reaps a process that is still running. Inside
 * the child, say and waitForInputToClose are the other end. runTraced runs a program under ptrace
 * and can kill it at a chosen system call.
 */
#include "child_process.h"

#include <QFile>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child {

Child::~Child()
{
    // finish leaves pid at -1, and kill with -1 would signal every process this user may signal.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        finish();
    }
    close();
}

bool Child::readLine(QByteArray &line)
{
    // One read may bring several lines or part of one: after "1", a newline and "sta", this
    // returns "1" and keeps "sta" in buffered. An unfinished last line is not returned when the
    // output ends.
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

bool Child::waitFor(const QByteArray &want, QList<QByteArray> *seen)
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

void Child::send(char c) const
{
    [[maybe_unused]] const ssize_t n = ::write(in, &c, 1);
}

int Child::finish()
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    pid = -1;
    return status;
}

void Child::close()
{
    if (out >= 0)
        ::close(out);
    if (in >= 0)
        ::close(in);
    out = in = -1;
}

std::unique_ptr<Child> spawn(const QString &program, const QStringList &args, bool traced)
{
    // Close-on-exec drops the original descriptors in the new program; the dup2 copies lack the
    // flag and stay. Otherwise the child would hold the write end of its own input and never see
    // it close.
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return nullptr;
    QList<QByteArray> argBytes { QFile::encodeName(program) };
    for (const QString &a : args)
        argBytes << QFile::encodeName(a);
    // These pointers lead into argBytes, which must stay unchanged until execv.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        // Makes execv stop the child with SIGTRAP, the first stop runTraced waits for.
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
    // Output to a pipe is buffered in blocks, so without the flush the parent would wait for a
    // line still held here.
    std::fflush(stdout);
}

void waitForInputToClose()
{
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) { }
}

bool readUntil(QProcess &process, const std::function<bool(const QByteArray &)> &stop)
{
    for (;;) {
        while (process.canReadLine())
            if (stop(process.readLine().trimmed()))
                return true;
        // The 20 seconds start anew with each arrival, so they limit silence, not the whole wait.
        if (!process.waitForReadyRead(20000))
            return false;
    }
}

bool changesFiles(long nr)
{
    // Judged by number alone, whatever the descriptor, so a write to standard output counts too.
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

// With killAt 3 the child dies on entering its third counted call, after two have run, and 3 is
// returned. With 0 nothing matches, so it runs to its end and the total comes back.
int runTraced(const QString &program, const QStringList &args, int killAt, QByteArray *firstLine)
{
    std::unique_ptr<Child> child = spawn(program, args, true);
    if (!child)
        return -1;
    int status = 0;
    // The exec stop, then on to the child's own stop before the traced part.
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
    // Zero passes no signal on, so the SIGSTOP that marks the start is swallowed.
    int deliver = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child->pid, nullptr, reinterpret_cast<void *>(intptr_t(deliver))) != 0)
            return -1;
        deliver = 0;
        if (::waitpid(child->pid, &status, 0) != child->pid)
            return -1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            // Already reaped by the waitpid above, so the destructor must not signal this number
            // again.
            child->pid = -1;
            QByteArray line;
            if (!child->readLine(line))
                line.clear();
            if (firstLine)
                *firstLine = line;
            return seen;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status); // a signal of its own: pass it on
            continue;
        }
        __ptrace_syscall_info info {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child->pid, reinterpret_cast<void *>(sizeof info), &info) <= 0)
            return -1;
        // Each call stops twice, on entry and on exit; only the entry is counted.
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !changesFiles(long(info.entry.nr)))
            continue;
        if (++seen == killAt) {
            ::kill(child->pid, SIGKILL);
            child->finish();
            if (firstLine)
                firstLine->clear();
            return seen;
        }
    }
}

} // namespace child
