// Loaded into the tessro binary by a test (LD_PRELOAD): once the program has
// left main and is ending, it lingers 3 s before the process is gone, as a
// Tessro does whose last work takes long. The programs it starts are not
// slowed: the preload takes itself out of the environment they inherit.
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveChildrenAlone() { unsetenv("LD_PRELOAD"); }

__attribute__((destructor)) static void linger() { sleep(3); }
