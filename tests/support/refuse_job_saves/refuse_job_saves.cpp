// Loaded into the tessro binary by a test (LD_PRELOAD): while the file that
// TESSRO_REFUSE_SAVES names exists, every rename or link onto a file named
// "jobs.json" fails with ENOSPC, as a full disk refuses the job file's
// commit. Everything else goes through.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

bool refused(const char *to)
{
    const char *flag = getenv("TESSRO_REFUSE_SAVES");
    if (!flag || !to || access(flag, F_OK) != 0)
        return false;
    const char *slash = strrchr(to, '/');
    if (strcmp(slash ? slash + 1 : to, "jobs.json") != 0)
        return false;
    errno = ENOSPC;
    return true;
}

template <typename Call>
Call next(const char *name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    return refused(to) ? -1 : real(from, to);
}

extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    return refused(to) ? -1 : real(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return refused(to) ? -1 : real(fromFolder, from, toFolder, to, flags);
}

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    return refused(to) ? -1 : real(fromFolder, from, toFolder, to, flags);
}
