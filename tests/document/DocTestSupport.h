#pragma once
// Shared pieces of the document tests: a module that records its start and
// stop without touching the network, a factory that builds it for every
// type the real factory accepts, a fake window host, and hex helpers.
#include "document/Interface.h"
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"
#include "engine/Egd.h"
#include "engine/Ethernet.h"
#include "engine/GCom.h"
#include "engine/S21.h"
#include "engine/Techno.h"
#include "engine/GenericModule.h"
#include "engine/UdpSend.h"
#include "ShutdownFirst.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wbdoc {

inline std::vector<std::string>* g_log = nullptr;

// Writes a class part like the real classes of the same type would for the
// simple cases (text module, S21 link); other types have none. Connect
// counts its calls and connects at once when m_bComesUp says so; nothing
// touches the network.
class FakeModule : public CModule {
public:
    FakeModule(CInterface* owner, int type) : CModule(owner), m_type(type) {}
    ~FakeModule() override
    {
        if (onDestroy)
            onDestroy(this);
    }
    int GetType() override { return m_type; }
    void Connect() override
    {
        ++m_nConnects;
        if (m_bComesUp)
            m_bConnected = 1;
    }
    void Start() override
    {
        m_bRunning = 1;
        if (g_log)
            g_log->push_back("start " + GetName());
    }
    void Stop() override
    {
        m_bRunning = 0;
        ++m_nStops;
        if (g_log)
            g_log->push_back("stop " + GetName());
        if (onStop)
            onStop(this);
    }
    void SerializeData(wb::Archive& ar, int) override
    {
        if (ar.IsStoring())
            ++m_nRecords;
        if (m_type == kTypeS21Master) {
            if (ar.IsStoring())
                ar << m_nDataPort;
            else
                ar >> m_nDataPort;
        }
    }
    uint32_t m_nDataPort = 6001;
    int m_nRecords = 0; // times the module was stored
    int m_nConnects = 0;
    int m_nStops = 0;
    bool m_bComesUp = false;
    std::function<void(FakeModule*)> onStop;
    std::function<void(FakeModule*)> onDestroy;

private:
    int m_type;
};

inline CModule* FakeFactory(unsigned type, CInterface* owner)
{
    return new wbtest::ShutdownFirst<FakeModule>(owner, int(type));
}

// Puts the fake factory in for the life of the object.
struct UseFakeFactory : ScopedModuleFactory {
    UseFakeFactory() : ScopedModuleFactory(&FakeFactory) {}
};

// The category each type is added to from the tree's menus.
inline int MenuCategory(int type)
{
    static const int kCategory[24] = {0, 1, 1, 2, 2, 2, 3, 4, 4, 5, 0, -1, 6, -1, 7, 0, 0, 8, 9, 1, 2, 1, 1, 1};
    return (type >= 0 && type < 24) ? kCategory[type] : -1;
}

// Class settings away from the defaults, for the classes that have some.
inline void SetClassFields(CModule& m, int seed)
{
    const auto s = uint32_t(seed);
    if (auto* g = dynamic_cast<CGenericModule*>(&m)) {
        for (uint32_t i = 0; i < 32; ++i)
            g->m_aFieldTypes[i] = (i + s) % 4;
        g->m_nDataLength = 60 + seed;
        g->m_nDataOffset = 3 + seed;
    }
    if (auto* u = dynamic_cast<CUdpSendModule*>(&m))
        for (uint32_t i = 0; i < 32; ++i)
            u->m_aFieldTypes[i] = (i * 3 + s) % 4;
    if (auto* t = dynamic_cast<CTechnoModule*>(&m)) {
        t->m_anPeriod[0] = 3;
        t->m_anPeriod[1] = 0;
        t->m_anPeriod[2] = 70000;
        t->m_strTemplate = "%2 \xB0" "C " + std::string(300, 'x'); // the three-byte length form
        t->m_byTerminator = 0;
    }
    if (auto* s21 = dynamic_cast<CS21MasterModule*>(&m))
        s21->m_nDataPort = 7777;
    if (auto* eth = dynamic_cast<CEthernetModule*>(&m)) {
        eth->m_strHost = "00A0C9" + std::to_string(100000 + seed);
        eth->m_strAdapterDescription = "Intel(R) PRO/1000 \xAE";
        eth->m_strAdapterDevice = "eth" + std::to_string(seed);
        for (uint32_t i = 0; i < 32; ++i)
            eth->m_aFieldTypes[i] = (i + s) % 4;
    }
    if (auto* gc = dynamic_cast<CGComModule*>(&m)) {
        gc->m_nNetworkId = 200;
        gc->m_nMasterNodeId = 1;
        gc->m_nLoggerNodeId = 255;
    }
    if (auto* e = dynamic_cast<CEgdModule*>(&m)) {
        e->m_nProducerId = 0x0A0B0C0D;
        e->m_nExchangeId = 4242;
    }
}

// One module of every type into its category, with settings away from the
// defaults: a host with a byte above 127, user values on for every other
// type, odd periods, ports and values.
inline void FillEveryType(CWirebenchDoc& doc)
{
    for (int t = 0; t < 24; ++t) {
        if (MenuCategory(t) < 0)
            continue;
        CModule* m = doc.GetInterface(MenuCategory(t))->AddModule(unsigned(t));
        m->m_strHost = "st\xE4tion-" + std::to_string(t);
        if (t == kTypeReceive)
            m->m_strHost = std::string(300, 'h'); // the three-byte length form
        m->m_nPort = uint32_t(40000 + t);
        m->m_nPeriod = uint32_t(17 + t);
        m->m_dwStoredFlag = uint32_t(t % 3);
        m->m_nValueCount = 1 + t;
        m->m_bUserValues = uint32_t(t % 2);
        m->m_dwWalkingBit = 1u << t;
        for (int i = 0; i < kValueSlots; ++i)
            m->SetSlot(i, uint32_t(0x01020304u * uint32_t(i + 1) + uint32_t(t)));
        SetClassFields(*m, t);
    }
}

struct FakeHost : IDocumentHost {
    void ReleaseModules() override { calls.push_back("ReleaseModules"); }
    void ConnectionAccepted(CListenModule*) override { calls.push_back("ConnectionAccepted"); }
    void ConnectionEnded(CListenModule*) override { calls.push_back("ConnectionEnded"); }
    bool CommitVisibleForm() override
    {
        calls.push_back("CommitVisibleForm");
        if (onCommit)
            onCommit();
        return !refuses;
    }
    std::vector<std::string> calls;
    std::function<void()> onCommit;
    bool refuses = false; // the form refuses a field it holds
};

inline std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline std::vector<uint8_t> Ascii(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace wbdoc
