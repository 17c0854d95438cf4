/*
 * Translates Linux errno values and getaddrinfo results into the sockets numbering of
 * SocketErrors.h. It also keeps the last translated code for each thread. A failing socket call
 * translates its errno or lookup result here and stores it with SetLastSocketError, so
 * LastSocketError always reads in one numbering, whichever call failed.
 */
#include "platform/SocketErrors.h"

#include <cerrno>
#include <netdb.h>

namespace wb {

namespace {
// There is one slot per thread, so a failure on one thread never replaces the code another thread
// is about to read. It starts at 0.
thread_local int t_lastError = 0;
}

int WsaFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case EINTR: return kWsaEINTR;
    case EBADF: return kWsaEBADF;
    // Some errno values share one code: EPERM reads as EACCES, ENFILE as EMFILE, ENOMEM as ENOBUFS
    // and EPIPE as ESHUTDOWN.
    case EACCES:
    case EPERM: return kWsaEACCES;
    case EFAULT: return kWsaEFAULT;
    case EINVAL: return kWsaEINVAL;
    case EMFILE:
    case ENFILE: return kWsaEMFILE;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so this one case covers both.
    case EAGAIN: return kWsaEWOULDBLOCK;
    case EINPROGRESS: return kWsaEINPROGRESS;
    case EALREADY: return kWsaEALREADY;
    case ENOTSOCK: return kWsaENOTSOCK;
    case EDESTADDRREQ: return kWsaEDESTADDRREQ;
    case EMSGSIZE: return kWsaEMSGSIZE;
    case EPROTOTYPE: return kWsaEPROTOTYPE;
    case ENOPROTOOPT: return kWsaENOPROTOOPT;
    case EPROTONOSUPPORT: return kWsaEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return kWsaESOCKTNOSUPPORT;
    case EOPNOTSUPP: return kWsaEOPNOTSUPP;
    case EPFNOSUPPORT: return kWsaEPFNOSUPPORT;
    case EAFNOSUPPORT: return kWsaEAFNOSUPPORT;
    case EADDRINUSE: return kWsaEADDRINUSE;
    case EADDRNOTAVAIL: return kWsaEADDRNOTAVAIL;
    case ENETDOWN: return kWsaENETDOWN;
    case ENETUNREACH: return kWsaENETUNREACH;
    case ENETRESET: return kWsaENETRESET;
    case ECONNABORTED: return kWsaECONNABORTED;
    case ECONNRESET: return kWsaECONNRESET;
    case ENOBUFS:
    case ENOMEM: return kWsaENOBUFS;
    case EISCONN: return kWsaEISCONN;
    case ENOTCONN: return kWsaENOTCONN;
    case ESHUTDOWN:
    case EPIPE: return kWsaESHUTDOWN;
    case ETOOMANYREFS: return kWsaETOOMANYREFS;
    case ETIMEDOUT: return kWsaETIMEDOUT;
    case ECONNREFUSED: return kWsaECONNREFUSED;
    case ELOOP: return kWsaELOOP;
    case ENAMETOOLONG: return kWsaENAMETOOLONG;
    case EHOSTDOWN: return kWsaEHOSTDOWN;
    case EHOSTUNREACH: return kWsaEHOSTUNREACH;
    case ENOTEMPTY: return kWsaENOTEMPTY;
    case EUSERS: return kWsaEUSERS;
    case EDQUOT: return kWsaEDQUOT;
    case ESTALE: return kWsaESTALE;
    case EREMOTE: return kWsaEREMOTE;
    // An errno with no case comes back unchanged. For example, EIO stays 5.
    default: return err;
    }
}

int WsaFromGai(int gaiError, int errnoValue)
{
    switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return kWsaHostNotFound;
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_FAIL: return kWsaNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA: return kWsaNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kWsaNoData;
#endif
    case EAI_MEMORY: return kWsaENOBUFS;
    // EAI_SYSTEM leaves the cause in errno, which the caller passes in. A zero there has no cause
    // to map, so it reads as no recovery.
    case EAI_SYSTEM: return errnoValue ? WsaFromErrno(errnoValue) : kWsaNoRecovery;
    case EAI_FAMILY: return kWsaEAFNOSUPPORT;
    case EAI_SOCKTYPE: return kWsaESOCKTNOSUPPORT;
    case EAI_SERVICE:
    case EAI_BADFLAGS: return kWsaEINVAL;
    // Any lookup code without a case reads as no recovery rather than passing through.
    default: return kWsaNoRecovery;
    }
}

int LastSocketError() { return t_lastError; }
void SetLastSocketError(int wsaCode) { t_lastError = wsaCode; }

} // namespace wb
