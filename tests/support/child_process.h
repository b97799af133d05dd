#pragma once

// Child processes of the tests: a program started with pipes to its standard
// input and output, read line by line; the lines a child says; and the kill
// harness, which runs a child under ptrace and kills it at the entry of any
// one of the system calls by which it changes files.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <memory>

namespace child {

// A started child: its standard output and input as pipes.
struct Child {
    pid_t pid = -1;
    int out = -1; // the child's standard output
    int in = -1; // the child's standard input
    QByteArray buffered;

    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    // One line of the child's output; false at its end.
    bool readLine(QByteArray &line);
    // Reads lines until one equals `want`; the lines before it go to `seen`.
    bool waitFor(const QByteArray &want, QList<QByteArray> *seen = nullptr);
    // Sends one byte to the child's input.
    void send(char c) const;
    // Waits for the end; the raw waitpid status.
    int finish();
    // Closes both pipes.
    void close();
};

// Starts `program` with `args`. `traced`: it stops at its exec under this
// process's ptrace.
std::unique_ptr<Child> spawn(const QString &program, const QStringList &args, bool traced = false);

// In a child: prints one line to the parent at once.
void say(const char *line);

// In a child: waits until its input closes (the parent ends it or goes).
void waitForInputToClose();

// Reads lines (trimmed) from a QProcess child until `stop` says so; false
// when the child ended or was silent for 20 seconds first.
bool readUntil(QProcess &process, const std::function<bool(const QByteArray &)> &stop);

// Whether a system call changes files (the moments worth killing at).
bool changesFiles(long nr);

// The kill harness. Runs `program args` under ptrace; the child stops itself
// (SIGSTOP) where the part to trace begins. killAt > 0: kills it at the
// entry of its killAt-th file-changing system call after that stop, before
// the call runs. Returns the number of such calls it passed (all of them
// when killAt is 0), or -1 when tracing is not possible. `firstLine` is the
// first line the child printed when it ended by itself, empty when killed.
int runTraced(const QString &program, const QStringList &args, int killAt, QByteArray *firstLine = nullptr);

} // namespace child
