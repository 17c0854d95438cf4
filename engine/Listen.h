#pragma once
// The TCP listener and the connections it accepts. The listener listens on
// one port and makes one connection module per peer; each connection takes
// its peer's stream into a receive buffer and can record it. Connections are
// owned by their listener, shown in the module tree under it and never stored.
#include "engine/Module.h"
#include "engine/ReceiveBuffer.h"

#include <memory>
#include <vector>

class CListenModule;

// Where a listener reports the connections it accepts and those that end:
// the category that holds it, which passes the reports on to its document's
// controller (the module tree shows a node per connection under its
// listener). Each listener has its own, so documents side by side never
// hear of each other's connections.
class IConnectionReports {
public:
    virtual ~IConnectionReports() = default;
    virtual void ConnectionAccepted(CListenModule* pConnection) = 0;
    // Before the connection is let go of.
    virtual void ConnectionEnded(CListenModule* pConnection) = 0;
};

// Type id 10: TCP listener.
class CListenMasterModule : public CModule {
public:
    explicit CListenMasterModule(CInterface* pOwner);
    ~CListenMasterModule() override;

    // Where this listener reports its connections (not owned; null: nowhere).
    void SetConnectionReports(IConnectionReports* pReports) { m_pReports = pReports; }

    void Connect() override {}
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewListenMaster; }
    int GetType() override { return kTypeListenMaster; }
    void Start() override;
    void Stop() override;
    // A new port: the listener stops fully (its connections close) and is
    // started again by the user on the new port.
    void Readdress() override;

    // Reports the connection ended and takes it out of the list; the object
    // itself goes once the event loop is back, never inside its own
    // notification.
    void RemoveClient(CListenModule* pClient);
    // The port actually listened on (m_nPort, or the one the system chose for 0).
    unsigned ListenPort() const;

    // The accepted connections, in order of acceptance.
    std::vector<CListenModule*> Clients() const;
    size_t ClientCount() const { return m_clients.size(); }

    uint8_t m_bClientsChanged = 0;

protected:
    void OnDisconnect() override;
    void OnAccept(int nErrorCode) override;
    void OnConnect(int) override {}

private:
    // Takes one queued connection; false when there is none (or it failed).
    bool AcceptOne();
    void Retire(ModulePtr client);
    void PurgeRetired();

    IConnectionReports* m_pReports = nullptr;
    std::vector<ModulePtr> m_clients; // each a CListenModule
    std::vector<ModulePtr> m_retired; // ended, waiting to be deleted
    bool m_bPurgeQueued = false;
    std::shared_ptr<int> m_purgeToken = std::make_shared<int>(0); // alive as long as the listener
    unsigned m_nListenPort = 0;
};

// Type id 11: one accepted connection (made only by the listener).
class CListenModule : public CModule, public CReceiveBuffer {
public:
    CListenModule(CInterface* pOwner, CListenMasterModule* pMaster);
    ~CListenModule() override;

    void Connect() override {}
    std::string GetName() override;
    ViewKind GetViewKind() override { return kViewListen; }
    int GetType() override { return kTypeListen; }
    void Start() override {}
    // Ends the connection; the caller must not use it afterwards.
    void Stop() override;

    CListenMasterModule* m_pMaster;

protected:
    friend class CListenMasterModule;
    void OnDisconnect() override;
    void OnReceive(int nErrorCode) override;
    void OnClose(int nErrorCode) override;
    void OnConnect(int) override {}

    std::string DumpStem() override;
    void ReportError(const std::string& text) override { SetError(text); }

private:
    bool m_bLeaving = false;
};
