// Holds a lock file as another live Qt program holds one, through QLockFile::lock(), until its
// standard input closes. Prints "locked" once it holds the lock.

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: zegarnik_lock_holder <lock file>\n", stderr);
        return 2;
    }
    QLockFile lock(QFile::decodeName(argv[1]));
    if (!lock.lock())
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}
