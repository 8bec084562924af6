/*
** fuzz_check.h: the check every fuzz target makes of what it finds. A
** failed check aborts, so that libFuzzer keeps the input that caused it
** and the corpus replay in ctest fails on it.
*/
#ifndef KZODB_FUZZ_CHECK_H
#define KZODB_FUZZ_CHECK_H

#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) { \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort(); \
        } \
    } while (0)

#endif /* KZODB_FUZZ_CHECK_H */
