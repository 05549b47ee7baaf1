/* Preloaded into the crash-test host: once a rename puts "version.txt" in place, the process
   kills itself at once, as a power cut right after the commit would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    int rc = real(from, to);
    size_t n = strlen(to);
    static const char kName[] = "/version.txt";
    if (rc == 0 && n >= sizeof kName - 1 && strcmp(to + n - (sizeof kName - 1), kName) == 0) raise(SIGKILL);
    return rc;
}
