/*
** open_descriptors.h: the file descriptors a test program holds, counted
** from /proc/self/fd, so that a file or socket left open between two
** points shows as a difference no leak checker reports.
*/
#ifndef KZODB_OPEN_DESCRIPTORS_H
#define KZODB_OPEN_DESCRIPTORS_H

#include <dirent.h>

namespace kztest {

/* The descriptors open in the process, not counting the one the count
   itself holds while it reads the folder; -1 when it cannot be read. */
inline int OpenDescriptors()
{
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n - 1;
}

} // namespace kztest

#endif
