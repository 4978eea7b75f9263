// Linked into a test build of a program, this stands in for the C library's
// open calls: they open files as usual, but refuse an unnamed file (O_TMPFILE)
// as vfat, exFAT and many network shares do, so the program writes under a
// hidden temporary name instead. Nothing else changes.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int openFile(int folder, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

}  // namespace

// The mode is there only when the flags ask for one.
#define PIVORA_MODE_ARGUMENT(flags, mode)                                  \
    mode_t mode = 0;                                                       \
    if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {  \
        va_list arguments;                                                 \
        va_start(arguments, flags);                                        \
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));           \
        va_end(arguments);                                                 \
    }

extern "C" {

int open(const char* path, int flags, ...) {
    PIVORA_MODE_ARGUMENT(flags, mode)
    return openFile(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    PIVORA_MODE_ARGUMENT(flags, mode)
    return openFile(AT_FDCWD, path, flags, mode);
}
int openat(int folder, const char* path, int flags, ...) {
    PIVORA_MODE_ARGUMENT(flags, mode)
    return openFile(folder, path, flags, mode);
}
int openat64(int folder, const char* path, int flags, ...) {
    PIVORA_MODE_ARGUMENT(flags, mode)
    return openFile(folder, path, flags, mode);
}
// What a fortified build calls where no mode is given.
int __open_2(const char* path, int flags) { return openFile(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return openFile(AT_FDCWD, path, flags, 0); }

}  // extern "C"
