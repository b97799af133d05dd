// A child program of the recovery tests.

#include "child_process.h"
#include "recovery_shared.h"

#include "store/instance_lock.h"
#include "store/store_file.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

using namespace recovery;
using child::say;

// Child: holds the instance lock of `home` until its input closes.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[1]);
    store::InstanceLock lock;
    const auto got = lock.tryAcquire(store::创建默认文件夹(home));
    say(got.result == store::InstanceLock::Result::Acquired ? "locked" : "refused");
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) { }
    return 0;
}
