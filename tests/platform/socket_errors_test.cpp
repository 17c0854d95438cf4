/*
 * Checks that POSIX errno values and getaddrinfo failure codes translate into Windows Sockets
 * error numbers, with zero staying zero.
 */
#include "platform/SocketErrors.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

TEST(SocketErrors, ErrnoMapsToSocketsNumbering)
{
    // Some errno values share one result: EACCES and EPERM both give 10013, and EMFILE and ENFILE
    // both give 10024.
    const std::pair<int, int> cases[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EAGAIN, 10035}, {EINPROGRESS, 10036},
        {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065},
        {ETIMEDOUT, 10060},    {EMSGSIZE, 10040},    {EACCES, 10013},      {EPERM, 10013},
        {EMFILE, 10024},       {ENFILE, 10024},      {ENOBUFS, 10055},     {EPIPE, 10058},
        {ECONNABORTED, 10053}, {ENOTCONN, 10057},    {EINVAL, 10022},      {0, 0},
        {ENOENT, ENOENT}, // no counterpart: passed through, reads "Not a WinSock error"
    };
    for (auto [err, wsa] : cases)
        EXPECT_EQ(wb::WsaFromErrno(err), wsa) << err;
}

TEST(SocketErrors, LookupFailuresMapToHostCodes)
{
    EXPECT_EQ(wb::WsaFromGai(EAI_NONAME, 0), 11001);
    EXPECT_EQ(wb::WsaFromGai(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(wb::WsaFromGai(EAI_FAIL, 0), 11003);
    EXPECT_EQ(wb::WsaFromGai(EAI_NODATA, 0), 11004);
    // For EAI_SYSTEM the second argument supplies the errno, so ECONNREFUSED yields 10061, as in
    // the errno table.
    EXPECT_EQ(wb::WsaFromGai(EAI_SYSTEM, ECONNREFUSED), 10061);
    EXPECT_EQ(wb::WsaFromGai(0, 0), 0);
}
