/*
** connect_params.h: a connection record as the host fills it in, for the
** tests over the scripted Driver Manager and over the real stack alike.
*/
#ifndef KZODB_TEST_CONNECT_PARAMS_H
#define KZODB_TEST_CONNECT_PARAMS_H

#include <string.h>

#include <string>

#include "kz553odb.h"

namespace kztest {

/* Each field keeps its terminator: at most 100 characters. */
inline OD_CONNECT_PARAMS ConnectParams(const std::string &dataSource, const std::string &user,
                                       const std::string &password,
                                       const std::string &database = "",
                                       unsigned short wPlainConnect = 0, short nConnectKind = 4)
{
    OD_CONNECT_PARAMS params;
    memset(&params, 0, sizeof params);
    strncpy(params.szDataSource, dataSource.c_str(), sizeof params.szDataSource - 1);
    strncpy(params.szUser, user.c_str(), sizeof params.szUser - 1);
    strncpy(params.szPassword, password.c_str(), sizeof params.szPassword - 1);
    strncpy(params.szDatabase, database.c_str(), sizeof params.szDatabase - 1);
    params.wPlainConnect = wPlainConnect;
    params.nConnectKind = nConnectKind;
    return params;
}

} // namespace kztest

#endif /* KZODB_TEST_CONNECT_PARAMS_H */
