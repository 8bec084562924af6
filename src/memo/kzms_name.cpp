/*
** kzms_name.cpp: the heap copy of a placeholder's name.
**
** Alone in its file so that a test can link its own KZMS_DupName in front
** of the library's and fail chosen copies.
*/
#include <stdlib.h>
#include <string.h>

#include "memo/kzms.h"

char *KZMS_DupName(const char *pszName)
{
    size_t cb = strlen(pszName) + 1;
    char *pszCopy = static_cast<char *>(malloc(cb));
    if (pszCopy != nullptr)
        memcpy(pszCopy, pszName, cb);
    return pszCopy;
}
