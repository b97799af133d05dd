#include "backup/history_freeing.h"

#include "store/diary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {
namespace {

QString freeingPrefix()
{
    return u'.' + store::kHistoryFileName + u".freeing-"_qs;
}

// The threads only remove names: no Qt in them, so that they may still run
// while the application object goes.
struct Freeing {
    std::mutex mutex;
    std::vector<std::string> queued;
    std::vector<std::thread> threads;

    // A process that never called finishFreeing still removes what it started.
    ~Freeing() { join(); }

    void start(std::function<void()> work)
    {
        const std::lock_guard lock(mutex);
        threads.emplace_back(std::move(work));
    }
    void join()
    {
        std::vector<std::thread> running;
        {
            const std::lock_guard lock(mutex);
            running.swap(threads);
        }
        for (std::thread &t : running)
            t.join();
    }
};

Freeing &freeing()
{
    static Freeing f;
    return f;
}

std::atomic<int> heldCount { 0 };

} // namespace

bool isFreeingName(QStringView fileName)
{
    return fileName.startsWith(freeingPrefix());
}

QString holdForFreeing(const QString &historyPath)
{
    const QByteArray source = QFile::encodeName(historyPath);
    const QDir folder = QFileInfo(historyPath).absoluteDir();
    // A name of an earlier process of this number may still be there.
    for (int tries = 0; tries < 100; ++tries) {
        const QString held
            = folder.filePath(freeingPrefix() + u"%1-%2"_qs.arg(::getpid()).arg(heldCount.fetch_add(1) + 1));
        if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(held).constData(),
                AT_SYMLINK_FOLLOW)
            == 0)
            return held;
        if (errno != EEXIST)
            return {}; // no file, or no hard links here: the rename frees it as before
    }
    return {};
}

void freeLater(const QString &heldPath)
{
    Freeing &f = freeing();
    const std::lock_guard lock(f.mutex);
    f.queued.push_back(QFile::encodeName(heldPath).toStdString());
}

void startFreeing()
{
    Freeing &f = freeing();
    std::vector<std::string> names;
    {
        const std::lock_guard lock(f.mutex);
        names.swap(f.queued);
    }
    if (names.empty())
        return;
    f.start([names = std::move(names)] {
        // Gone already (a start of another process removed it): nothing to do.
        for (const std::string &name : names)
            ::unlink(name.c_str());
    });
}

void finishFreeing()
{
    startFreeing();
    freeing().join();
}

void freeLeftovers(const QString &folder)
{
    const std::string path = QFile::encodeName(folder).toStdString();
    const std::string prefix = QFile::encodeName(freeingPrefix()).toStdString();
    freeing().start([path, prefix] {
        DIR *dir = ::opendir(path.c_str());
        if (!dir)
            return;
        const int fd = ::dirfd(dir);
        while (const dirent *e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            struct stat st { };
            if (name.starts_with(prefix) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(st.st_mode))
                ::unlinkat(fd, e->d_name, 0);
        }
        ::closedir(dir);
    });
}

} // namespace backup
