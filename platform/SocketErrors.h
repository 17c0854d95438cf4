#pragma once
// Socket error codes. Modules keep and show socket errors in one numbering
// of their own (10000 + the BSD errno value, 11001 and up for name lookup),
// which differs from Linux errno values; these functions translate at the
// point of failure.
namespace wb {

enum WsaCode : int {
    kWsaEINTR = 10004, kWsaEBADF = 10009, kWsaEACCES = 10013, kWsaEFAULT = 10014,
    kWsaEINVAL = 10022, kWsaEMFILE = 10024, kWsaEWOULDBLOCK = 10035, kWsaEINPROGRESS = 10036,
    kWsaEALREADY = 10037, kWsaENOTSOCK = 10038, kWsaEDESTADDRREQ = 10039, kWsaEMSGSIZE = 10040,
    kWsaEPROTOTYPE = 10041, kWsaENOPROTOOPT = 10042, kWsaEPROTONOSUPPORT = 10043,
    kWsaESOCKTNOSUPPORT = 10044, kWsaEOPNOTSUPP = 10045, kWsaEPFNOSUPPORT = 10046,
    kWsaEAFNOSUPPORT = 10047, kWsaEADDRINUSE = 10048, kWsaEADDRNOTAVAIL = 10049,
    kWsaENETDOWN = 10050, kWsaENETUNREACH = 10051, kWsaENETRESET = 10052,
    kWsaECONNABORTED = 10053, kWsaECONNRESET = 10054, kWsaENOBUFS = 10055, kWsaEISCONN = 10056,
    kWsaENOTCONN = 10057, kWsaESHUTDOWN = 10058, kWsaETOOMANYREFS = 10059, kWsaETIMEDOUT = 10060,
    kWsaECONNREFUSED = 10061, kWsaELOOP = 10062, kWsaENAMETOOLONG = 10063, kWsaEHOSTDOWN = 10064,
    kWsaEHOSTUNREACH = 10065, kWsaENOTEMPTY = 10066, kWsaEUSERS = 10068, kWsaEDQUOT = 10069,
    kWsaESTALE = 10070, kWsaEREMOTE = 10071,
    kWsaHostNotFound = 11001, kWsaTryAgain = 11002, kWsaNoRecovery = 11003, kWsaNoData = 11004,
};

// errno -> sockets code. An errno with no counterpart passes through unchanged,
// so its text reads "Not a WinSock error" rather than a wrong sentence.
int WsaFromErrno(int err);

// getaddrinfo() result (EAI_*) -> sockets code; EAI_SYSTEM maps the given errno.
int WsaFromGai(int gaiError, int errnoValue);

// The last socket error of the calling thread, in sockets numbering (what
// WSAGetLastError gives). Set by every failing call of the socket layer.
int LastSocketError();
void SetLastSocketError(int wsaCode);

} // namespace wb
