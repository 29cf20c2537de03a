// Loaded into the tessro binary by a test (LD_PRELOAD): every removal of a
// file whose name begins with "tessro-" (a recording's temporary file) waits
// 300 ms before it is done. A program that removed the file only after it had
// handed on its answer would have the answer at the client while the file is
// still there; one that removes it first answers 300 ms later, with the file
// gone.
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

extern "C" int unlink(const char *path)
{
    using Unlink = int (*)(const char *);
    static const Unlink real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
    const char *slash = strrchr(path, '/');
    if (strncmp(slash ? slash + 1 : path, "tessro-", 7) == 0)
        usleep(300 * 1000);
    return real(path);
}
