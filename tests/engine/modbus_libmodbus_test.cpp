// The Modbus/TCP modules against a server nobody here wrote: libmodbus on
// 127.0.0.1 and a port the system picks, with holding registers for every
// address a module can write. Each module kind sends a few cycles with user
// values and with generated values; the server must answer every request
// with a normal function-16 answer, and its registers must hold the values as
// the module's own byte order puts them on the wire.
#include "engine/Modbus.h"
#include "EventLoop.h"
#include "ShutdownFirst.h"

#include <gtest/gtest.h>

#include <modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using wbtest::WaitFor;

namespace {

// A libmodbus server on its own thread, one client at a time.
class LibmodbusServer {
public:
    LibmodbusServer()
    {
        m_ctx = modbus_new_tcp("127.0.0.1", 0);
        m_map = modbus_mapping_new(0, 0, kRegisters, 0);
        if (!m_ctx || !m_map)
            return;
        m_listen = modbus_tcp_listen(m_ctx, 1);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LibmodbusServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
        if (m_map)
            modbus_mapping_free(m_map);
        if (m_ctx) {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
    }
    bool ok() const { return m_port != 0; }
    uint16_t port() const { return m_port; }

    struct Counts {
        int requests = 0;       // whole requests received
        int answers = 0;        // normal function-16 answers sent
        int exceptions = 0;     // exception answers sent
        int otherFunctions = 0; // requests of a function other than 16
        int lastTransaction = -1;
    };
    Counts counts() const
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }
    // Holding registers [start, start + n).
    std::vector<uint16_t> Registers(int start, int n) const
    {
        std::lock_guard lock(m_mutex);
        return std::vector<uint16_t>(m_map->tab_registers + start, m_map->tab_registers + start + n);
    }

private:
    static constexpr int kRegisters = 0x10000 - 1;
    // A function-16 answer on TCP: the MBAP header (7), function, address and
    // quantity; an exception answer: the header, function | 0x80 and a code.
    static constexpr int kAnswerLength = 12;

    bool Readable(int fd) const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }

    void Serve()
    {
        int client = -1;
        while (!m_stop) {
            if (client < 0) {
                if (Readable(m_listen))
                    client = modbus_tcp_accept(m_ctx, &m_listen);
                continue;
            }
            if (!Readable(client))
                continue;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            const int n = modbus_receive(m_ctx, query);
            if (n < 0) { // the module went away
                ::close(client);
                client = -1;
                continue;
            }
            if (n == 0)
                continue;
            std::lock_guard lock(m_mutex);
            ++m_counts.requests;
            m_counts.lastTransaction = (query[0] << 8) | query[1];
            if (query[7] != MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
                ++m_counts.otherFunctions;
            const int sent = modbus_reply(m_ctx, query, n, m_map);
            if (sent == kAnswerLength)
                ++m_counts.answers;
            else
                ++m_counts.exceptions;
        }
        if (client >= 0)
            ::close(client);
    }

    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_map = nullptr;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    Counts m_counts;
    std::thread m_thread;
};

// A module that keeps every telegram it builds, by transaction id, so the
// registers can be compared with the request that wrote them last.
template <class M>
class RecordedBase : public M {
public:
    RecordedBase() : M(nullptr) {}
    void BuildTelegram() override
    {
        M::BuildTelegram();
        const uint8_t* p = this->GetTelegramBytes();
        built[(p[0] << 8) | p[1]] = std::vector<uint8_t>(p, p + this->GetTelegramLength());
    }
    std::map<int, std::vector<uint8_t>> built; // written under the module's mutex
};
template <class M>
using Recorded = wbtest::ShutdownFirst<RecordedBase<M>>;

// The registers a request writes, as big-endian words from offset 13.
std::vector<uint16_t> Words(const std::vector<uint8_t>& request)
{
    const int quantity = (request[10] << 8) | request[11];
    std::vector<uint16_t> out;
    for (int i = 0; i < quantity; ++i)
        out.push_back(uint16_t((request[13 + 2 * i] << 8) | request[14 + 2 * i]));
    return out;
}

uint16_t High(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return uint16_t(u >> 16);
}
uint16_t Low(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return uint16_t(u);
}

// The walking bit: little-endian inside two big-endian registers.
std::vector<uint16_t> WalkingBitRegisters(uint32_t bit)
{
    return {uint16_t(((bit & 0xFF) << 8) | ((bit >> 8) & 0xFF)), uint16_t((((bit >> 16) & 0xFF) << 8) | (bit >> 24))};
}

struct Case {
    const char* kind;
    std::function<std::unique_ptr<CModule>()> make;
    std::function<void(CModule&)> setup;                     // before Start
    std::function<std::vector<uint16_t>(CModule&)> expected; // user values: the registers from the module's values
};

template <class M>
std::unique_ptr<CModule> Make()
{
    return std::make_unique<Recorded<M>>();
}

template <class M>
const std::map<int, std::vector<uint8_t>>& Built(CModule& m)
{
    return static_cast<Recorded<M>&>(m).built;
}

using BuiltFn = const std::map<int, std::vector<uint8_t>>& (*)(CModule&);

void RunAgainstLibmodbus(const Case& c, BuiltFn built, bool userValues)
{
    SCOPED_TRACE(std::string(c.kind) + (userValues ? ", user values" : ", generated values"));
    LibmodbusServer server;
    ASSERT_TRUE(server.ok()) << "libmodbus server: " << modbus_strerror(errno);
    std::unique_ptr<CModule> m = c.make();
    m->m_nTelegramId = 7;
    m->m_bUserValues = userValues;
    c.setup(*m);
    m->m_strHost = "127.0.0.1";
    m->m_nPort = server.port();
    m->m_nPeriod = 10;
    m->Start();
    ASSERT_TRUE(WaitFor([&] { return server.counts().answers >= 5; }, 10s))
        << c.kind << ": of " << server.counts().requests << " requests the server answered "
        << server.counts().answers << " normally and " << server.counts().exceptions
        << " with an exception; module error \"" << m->GetError() << "\"";
    m->Stop();
    // Everything the module sent has been taken: the last request built was
    // never sent, the one before it is the server's last.
    int lastSent = -1;
    {
        wb::ScopedLock lock(m->m_mutex);
        lastSent = (std::prev(built(*m).end())->first + 0xFFFF) & 0xFFFF;
    }
    ASSERT_TRUE(WaitFor([&] { return server.counts().lastTransaction == lastSent; }, 5s))
        << c.kind << ": the server's last transaction is " << server.counts().lastTransaction << ", expected "
        << lastSent;
    wbtest::Pump(50ms); // the last answer reaches the module

    const LibmodbusServer::Counts n = server.counts();
    EXPECT_EQ(n.exceptions, 0) << c.kind << ": exception answers";
    EXPECT_EQ(n.otherFunctions, 0) << c.kind << ": requests of another function than 16";
    EXPECT_EQ(n.answers, n.requests) << c.kind << ": requests without a normal answer";
    EXPECT_EQ(m->m_bConnected, 1u) << c.kind << ": the answers broke the link";
    EXPECT_EQ(m->GetError(), "") << c.kind;

    std::vector<uint8_t> request;
    {
        wb::ScopedLock lock(m->m_mutex);
        request = built(*m).at(lastSent);
    }
    const std::vector<uint16_t> onWire = Words(request);
    const int start = (request[8] << 8) | request[9];
    EXPECT_EQ(start, 7) << c.kind << ": start register";
    const std::vector<uint16_t> held = server.Registers(start, int(onWire.size()));
    for (size_t i = 0; i < onWire.size(); ++i)
        EXPECT_EQ(held[i], onWire[i]) << c.kind << ": register " << start + int(i) << " holds " << held[i]
                                      << ", the request carried " << onWire[i];
    if (userValues) {
        wb::ScopedLock lock(m->m_mutex);
        const std::vector<uint16_t> want = c.expected(*m);
        ASSERT_LE(want.size(), held.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(held[i], want[i]) << c.kind << ": register " << start + int(i) << " holds " << held[i]
                                        << ", the module's value is " << want[i];
    }
}

} // namespace

TEST(ModbusAgainstLibmodbus, EveryKindIsAnsweredAndLandsInTheRegisters)
{
    auto intValues = [](CModule& m) {
        for (int i = 1; i < 32; ++i)
            m.SetIntValue(i, uint16_t(0x1000 * (i % 16) + 0x0101 * i));
    };
    auto intRegisters = [](CModule& m) {
        std::vector<uint16_t> r;
        for (int i = 0; i < 32; ++i)
            r.push_back(m.GetIntValue(i));
        for (uint16_t w : WalkingBitRegisters(m.m_dwWalkingBit))
            r.push_back(w);
        return r;
    };
    const Case cases[] = {
        {"ModBus integer", Make<CModBusIntModule>, intValues, intRegisters},
        {"ModBus dig512", Make<CModBusDig512Module>, intValues, intRegisters},
        {"ModBus real", Make<CModBusRealModule>,
         [](CModule& m) {
             m.m_nValueCount = 12;
             for (int i = 1; i < 32; ++i)
                 m.SetRealValue(i, -1.5f * float(i) + 0.25f);
         },
         [](CModule& m) {
             std::vector<uint16_t> r;
             for (int i = 0; i < 12; ++i) {
                 r.push_back(High(m.GetRealValue(i)));
                 r.push_back(Low(m.GetRealValue(i)));
             }
             return r;
         }},
        {"Modbus generic", Make<CModbusGenericModule>,
         [](CModule& m) {
             // Words from offset 2 after two bytes; 64 bytes of the area sent.
             auto& g = dynamic_cast<CGenericModule&>(m);
             g.m_nDataLength = 64;
             g.m_nDataOffset = 2;
             for (int i = 0; i < 32; ++i) {
                 g.m_aFieldTypes[i] = i < 2 ? kFieldByte : kFieldWord;
                 m.SetSlot(i, uint32_t(0xA000 + 0x0111 * i));
             }
         },
         [](CModule& m) {
             // Register 0: the two bytes before the offset (never written);
             // register 1: the byte fields; then one word field a register.
             std::vector<uint16_t> r{0, uint16_t(((m.GetSlot(0) & 0xFF) << 8) | (m.GetSlot(1) & 0xFF))};
             for (int i = 2; i < 32; ++i)
                 r.push_back(uint16_t(m.GetSlot(i)));
             return r;
         }},
        {"Modbus generic, odd length", Make<CModbusGenericModule>,
         [](CModule& m) {
             // 63 bytes: the last word field has only its high byte in the
             // area; the zero byte that pads the area to 32 registers is its low.
             auto& g = dynamic_cast<CGenericModule&>(m);
             g.m_nDataLength = 63;
             g.m_nDataOffset = 2;
             for (int i = 0; i < 32; ++i) {
                 g.m_aFieldTypes[i] = i < 2 ? kFieldByte : kFieldWord;
                 m.SetSlot(i, uint32_t(0xA000 + 0x0111 * i));
             }
         },
         [](CModule& m) {
             std::vector<uint16_t> r{0, uint16_t(((m.GetSlot(0) & 0xFF) << 8) | (m.GetSlot(1) & 0xFF))};
             for (int i = 2; i < 31; ++i)
                 r.push_back(uint16_t(m.GetSlot(i)));
             r.push_back(uint16_t(m.GetSlot(31) & 0xFF00));
             return r;
         }},
        {"Modbus generic, whole area", Make<CModbusGenericModule>,
         [](CModule& m) { dynamic_cast<CGenericModule&>(m).m_nDataLength = kModbusGenericArea; },
         [](CModule&) { return std::vector<uint16_t>{}; }},
    };
    const BuiltFn built[] = {Built<CModBusIntModule>, Built<CModBusDig512Module>, Built<CModBusRealModule>,
                             Built<CModbusGenericModule>, Built<CModbusGenericModule>, Built<CModbusGenericModule>};
    for (size_t i = 0; i < std::size(cases); ++i)
        for (bool userValues : {true, false})
            RunAgainstLibmodbus(cases[i], built[i], userValues);
}
