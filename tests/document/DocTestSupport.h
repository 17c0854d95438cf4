#pragma once
// Shared pieces of the document tests: a module that records its start and
// stop without touching the network, a factory that builds it for every
// type the real factory accepts, a fake window host, and hex helpers.
#include "document/Interface.h"
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace doctest {

inline std::vector<std::string>* g_log = nullptr;

// Writes a class part like the real classes of the same type would for the
// simple cases (text module, S21 link); other types have none.
class FakeModule : public CModule {
public:
    FakeModule(CInterface* owner, int type) : CModule(owner), m_type(type) {}
    int GetType() override { return m_type; }
    void Start() override
    {
        m_bRunning = 1;
        if (g_log)
            g_log->push_back("start " + GetName());
    }
    void Stop() override
    {
        m_bRunning = 0;
        if (g_log)
            g_log->push_back("stop " + GetName());
    }
    void SerializeData(wb::Archive& ar, int) override
    {
        if (m_type == kTypeS21Master) {
            if (ar.IsStoring())
                ar << m_nDataPort;
            else
                ar >> m_nDataPort;
        }
    }
    uint32_t m_nDataPort = 6001;

private:
    int m_type;
};

inline CModule* FakeFactory(unsigned type, CInterface* owner) { return new FakeModule(owner, int(type)); }

// Puts the fake factory in for the life of the object.
struct UseFakeFactory {
    UseFakeFactory() : previous(SetModuleFactory(&FakeFactory)) {}
    ~UseFakeFactory() { SetModuleFactory(previous); }
    ModuleFactoryFn previous;
};

struct FakeHost : IDocumentHost {
    void ClearTree() override { calls.push_back("ClearTree"); }
    void CommitVisibleForm() override
    {
        calls.push_back("CommitVisibleForm");
        if (onCommit)
            onCommit();
    }
    std::vector<std::string> calls;
    std::function<void()> onCommit;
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

} // namespace doctest
