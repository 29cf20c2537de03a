// Loaded into the tessro binary by a test (LD_PRELOAD): the file system of a
// FAT or exFAT folder mounted through FUSE, as the program sees it. A second
// name for a file (link, linkat) is refused with EPERM, a rename with flags
// (renameat2, RENAME_NOREPLACE) with EINVAL, and a file without a name
// (O_TMPFILE) with EOPNOTSUPP; a plain rename works.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// O_TMPFILE is a multi-bit flag, so the whole constant must be present after masking; a flag set
// that shares only some of its bits is not taken for a request for an unnamed file.
bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// Looks up the definition of the symbol that comes after this library in the lookup order, which
// lets the wrappers below pass calls they do not refuse on to it.
template <typename Open>
Open next(const char *name)
{
    return reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The paths are ignored, so every hard link made through this symbol fails anywhere in the
// process, not only inside one folder.
extern "C" int link(const char *, const char *)
{
    errno = EPERM;
    return -1;
}

// Refused for every call, whatever folders, paths or flags it is given.
extern "C" int linkat(int, const char *, int, const char *, int)
{
    errno = EPERM;
    return -1;
}

// Refused even when the flags are zero; rename and renameat are not defined in this library and
// reach the next definition unchanged.
extern "C" int renameat2(int, const char *, int, const char *, unsigned int)
{
    errno = EINVAL;
    return -1;
}

// Defines an open-style function under the given name. The mode is always read from the variable
// arguments and passed on, even when the flags do not need one. The next definition is looked up
// once, on the first call that is not refused, and kept in a function-local static. #name makes
// the lookup string match the defined symbol, so open resolves "open" and open64 resolves
// "open64".
#define REFUSE_UNNAMED(name)                                                                                           \
    extern "C" int name(const char *path, int flags, ...)                                                              \
    {                                                                                                                  \
        va_list list;                                                                                                  \
        va_start(list, flags);                                                                                         \
        const mode_t mode = va_arg(list, mode_t);                                                                      \
        va_end(list);                                                                                                  \
        if (unnamed(flags)) {                                                                                          \
            errno = EOPNOTSUPP;                                                                                        \
            return -1;                                                                                                 \
        }                                                                                                              \
        static const auto real = next<int (*)(const char *, int, ...)>(#name);                                         \
        return real(path, flags, mode);                                                                                \
    }
// Both names are defined, so a caller that reaches either symbol gets the check; the *at forms
// below do the same and pass the folder descriptor through untouched.
REFUSE_UNNAMED(open)
REFUSE_UNNAMED(open64)

#define REFUSE_UNNAMED_AT(name)                                                                                        \
    extern "C" int name(int folder, const char *path, int flags, ...)                                                  \
    {                                                                                                                  \
        va_list list;                                                                                                  \
        va_start(list, flags);                                                                                         \
        const mode_t mode = va_arg(list, mode_t);                                                                      \
        va_end(list);                                                                                                  \
        if (unnamed(flags)) {                                                                                          \
            errno = EOPNOTSUPP;                                                                                        \
            return -1;                                                                                                 \
        }                                                                                                              \
        static const auto real = next<int (*)(int, const char *, int, ...)>(#name);                                    \
        return real(folder, path, flags, mode);                                                                        \
    }
REFUSE_UNNAMED_AT(openat)
REFUSE_UNNAMED_AT(openat64)
