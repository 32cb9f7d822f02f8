// Built into sanitized programs only.  dlclose does nothing, so that a library
// loaded with dlopen stays mapped until LeakSanitizer checks for leaks at
// exit.  Mesa loads its GL driver that way and unloads it before the check;
// the driver's allocations would then have no library to be named by, and
// tests/lsan.supp could not tell them from leaks of ours.
#include <dlfcn.h>

extern "C" int dlclose(void*) noexcept
{
    return 0;
}
