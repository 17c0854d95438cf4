// The telegrams as a dissector nobody here wrote reads them: the EGD,
// EtherNet/IP (class-1 I/O on UDP) and Modbus/TCP modules send a few cycles
// on loopback, dumpcap captures them, and tshark decodes the capture. The
// fields it decodes must be what the module was set to, and it must report
// no malformed packet and no expert error. Capturing needs root or capture
// rights; without them the test is skipped and says why.
#include "engine/Egd.h"
#include "engine/Modbus.h"
#include "engine/UdpSend.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "TempDir.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using wbtest::WaitFor;

namespace {

constexpr uint32_t kExpertError = 0x00800000; // tshark's severity "error"

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// dumpcap on the loopback interface, writing the first `packets` packets
// that the filter lets through into a file; it ends by itself once it has
// them (the kernel hands packets over in blocks, so only an end of its own
// is sure to have written them all), after a minute, or with the object.
class LoopbackCapture {
public:
    LoopbackCapture(const wbtest::TempDir& dir, const std::string& filter, int packets)
        : m_file(dir.file("capture.pcapng")), m_log(dir.file("dumpcap.log"))
    {
        const std::string count = std::to_string(packets);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int log = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, STDERR_FILENO);
            ::dup2(log, STDOUT_FILENO);
            ::execlp("dumpcap", "dumpcap", "-q", "-i", "lo", "-f", filter.c_str(), "-c", count.c_str(), "-w",
                     m_file.c_str(), "-a", "duration:60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Capturing once it has the device open and has made its file (it
        // says "Capturing on" before it knows whether it may); gone when it
        // cannot.
        WaitFor([&] { return std::filesystem::exists(m_file) || Exited(); }, 10s);
        m_ready = !Exited() && std::filesystem::exists(m_file);
    }
    ~LoopbackCapture() { Stop(); }

    bool Ready() const { return m_ready; }
    std::string Log() const { return Slurp(m_log); }
    const std::string& File() const { return m_file; }
    // Waits until it has its packets and has ended.
    bool Done() { return WaitFor([&] { return Exited(); }, 15s); }

    // Ends the capture.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        if (!Exited()) {
            ::kill(m_pid, SIGINT);
            if (!WaitFor([&] { return Exited(); }, 10s)) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        m_pid = -1;
    }

private:
    bool Exited()
    {
        if (m_exited)
            return true;
        int status = 0;
        m_exited = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        return m_exited;
    }

    std::string m_file, m_log;
    pid_t m_pid = -1;
    bool m_exited = false;
    bool m_ready = false;
};

// One decoded packet: the requested fields in order (several values of one
// field, as from two requests in one segment, joined by ',').
using Row = std::vector<std::string>;

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep))
        out.push_back(item);
    if (!s.empty() && s.back() == sep)
        out.emplace_back();
    return out;
}

// tshark -r on the capture with `options` (how to dissect the test's port), printing `fields` then the
// malformed marker and the expert severities; `error` is set when tshark
// could not run or failed.
std::vector<Row> Decode(const wbtest::TempDir& dir, const std::string& capture, const std::string& options,
                        const std::vector<std::string>& fields, std::string& error)
{
    std::string cmd = "tshark -r '" + capture + "' " + options + " -T fields -E separator=/t -E occurrence=a";
    for (const std::string& f : fields)
        cmd += " -e " + f;
    cmd += " -e _ws.malformed -e _ws.expert.severity -e _ws.expert.message 2>'" + dir.file("tshark.log") + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::vector<Row> rows;
    if (!p) {
        error = "tshark could not be started";
        return rows;
    }
    char line[8192];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        rows.push_back(Split(l, '\t'));
        rows.back().resize(fields.size() + 3);
    }
    const int status = ::pclose(p);
    if (status != 0)
        error = "tshark failed (status " + std::to_string(status) + "): " + Slurp(dir.file("tshark.log"));
    return rows;
}

// The malformed marker and an expert error of one row, as text; empty when clean.
std::string Complaint(const Row& r, size_t nFields)
{
    std::string why;
    if (!r[nFields].empty())
        why += "malformed (" + r[nFields] + ") ";
    for (const std::string& s : Split(r[nFields + 1], ','))
        if (!s.empty() && std::strtoul(s.c_str(), nullptr, 0) >= kExpertError)
            why += "expert error: " + r[nFields + 2];
    return why;
}

uint64_t Number(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 0); }

// Goes on only when the capture runs: skips the test when it cannot run here
// (not root, no capture rights), fails when it should have.
#define CAPTURE_OR_SKIP(capture)                                                                                   \
    if (!(capture).Ready()) {                                                                                      \
        if (::geteuid() != 0)                                                                                      \
            GTEST_SKIP() << "capture cannot run here (not root, no capture rights): " << (capture).Log();          \
        FAIL() << "dumpcap did not start capturing on lo (bash scripts/setup.sh installs tshark): "             \
               << (capture).Log();                                                                                 \
    }

} // namespace

TEST(TsharkDecodes, Egd)
{
    wbtest::TempDir dir;
    wbtest::UdpPeer peer;
    ASSERT_TRUE(peer.ok());
    LoopbackCapture capture(dir, "udp dst port " + std::to_string(peer.port()), 5);
    CAPTURE_OR_SKIP(capture);

    CEgdModule m(nullptr);
    wbtest::Aim(m, peer.port(), 10);
    m.SetTelegramId(7);
    m.m_nProducerId = 0x010200C0; // 192.0.2.1, its bytes in network order
    m.m_aFieldTypes[3] = 3;       // a double word among the defaults
    m.Start();
    ASSERT_TRUE(capture.Done()) << "EGD module: five datagrams were not captured; " << m.GetError() << "; "
                                << capture.Log();
    m.Stop();

    std::string error;
    const std::vector<std::string> fields{"egd.pid", "egd.exid", "egd.rid", "egd.type", "egd.ver"};
    const auto rows = Decode(dir, capture.File(), "-d udp.port==" + std::to_string(peer.port()) + ",egd", fields, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(rows.size(), 5u) << "EGD module: packets decoded";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE("packet " + std::to_string(i + 1));
        EXPECT_EQ(Complaint(r, fields.size()), "") << "EGD module";
        EXPECT_EQ(r[0], "192.0.2.1") << "EGD module: producer id";
        EXPECT_EQ(Number(r[1]), 7u) << "EGD module: exchange id, decoded " << r[1];
        // Counting on by one from the first captured; the capture may start
        // a telegram or two after the module.
        EXPECT_EQ(Number(r[2]), Number(rows[0][2]) + i) << "EGD module: request id, decoded " << r[2];
        EXPECT_EQ(Number(r[3]), 0x0Du) << "EGD module: PDU type";
        EXPECT_EQ(Number(r[4]), 1u) << "EGD module: version";
    }
}

TEST(TsharkDecodes, EtherNetIpClass1)
{
    wbtest::TempDir dir;
    wbtest::UdpPeer peer;
    ASSERT_TRUE(peer.ok());
    LoopbackCapture capture(dir, "udp dst port " + std::to_string(peer.port()), 5);
    CAPTURE_OR_SKIP(capture);

    CUdpSendModule m(nullptr);
    wbtest::Aim(m, peer.port(), 10);
    m.m_nTelegramId = 0x1234;
    m.Start();
    ASSERT_TRUE(capture.Done()) << "EtherNet/IP module: five datagrams were not captured; " << m.GetError() << "; "
                                << capture.Log();
    m.Stop();

    std::string error;
    const std::vector<std::string> fields{"enip.cpf.itemcount", "enip.cpf.sai.connid", "enip.cpf.sai.seq",
                                          "enip.cpf.typeid"};
    const auto rows = Decode(dir, capture.File(), "-d udp.port==" + std::to_string(peer.port()) + ",cipio", fields, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(rows.size(), 5u) << "EtherNet/IP module: packets decoded";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE("packet " + std::to_string(i + 1));
        EXPECT_EQ(Complaint(r, fields.size()), "") << "EtherNet/IP module";
        EXPECT_EQ(Number(r[0]), 2u) << "EtherNet/IP module: item count, decoded " << r[0];
        EXPECT_EQ(Number(r[1]), 0x1234u) << "EtherNet/IP module: connection id, decoded " << r[1];
        EXPECT_EQ(Number(r[2]), Number(rows[0][2]) + i) << "EtherNet/IP module: sequence count, decoded " << r[2];
        EXPECT_EQ(r[3], "0x8002,0x00b1") << "EtherNet/IP module: item types";
    }
}

TEST(TsharkDecodes, ModbusTcpWriteMultipleRegisters)
{
    struct Kind {
        const char* name;
        std::function<std::unique_ptr<CModule>()> make;
        unsigned words;
    };
    const Kind kinds[] = {
        {"ModBus integer", [] { return std::make_unique<CModBusIntModule>(nullptr); }, 34},
        {"ModBus real", [] { return std::make_unique<CModBusRealModule>(nullptr); }, 66},
        {"ModBus dig512", [] { return std::make_unique<CModBusDig512Module>(nullptr); }, 34},
        {"Modbus generic", [] { return std::make_unique<CModbusGenericModule>(nullptr); }, kModbusGenericArea / 2},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        wbtest::TempDir dir;
        wbtest::LoopbackListener server;
        ASSERT_TRUE(server.ok());
        // The requests only: segments that carry data to the server.
        LoopbackCapture capture(dir, "tcp dst port " + std::to_string(server.port()) + " and tcp[tcpflags] & tcp-push != 0",
                                5);
        CAPTURE_OR_SKIP(capture);
        std::unique_ptr<CModule> m = kind.make();
        m->m_nTelegramId = 300;
        m->m_strHost = "127.0.0.1";
        m->m_nPort = server.port();
        m->m_nPeriod = 10;
        m->Start();
        ASSERT_TRUE(server.Accept()) << kind.name << ": no connection";
        ASSERT_TRUE(capture.Done()) << kind.name << ": five requests were not captured; " << m->GetError() << "; "
                                    << capture.Log();
        m->Stop();

        std::string error;
        const std::vector<std::string> fields{"modbus.func_code", "modbus.reference_num", "modbus.word_cnt",
                                              "mbtcp.trans_id"};
        const auto rows =
            // The port setting, not "decode as": it also tells requests from answers.
            Decode(dir, capture.File(), "-o mbtcp.tcp.port:" + std::to_string(server.port()), fields, error);
        ASSERT_EQ(error, "");
        uint64_t requests = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE("packet " + std::to_string(i + 1));
            EXPECT_EQ(Complaint(r, fields.size()), "") << kind.name;
            const auto functions = Split(r[0], ','), references = Split(r[1], ','), counts = Split(r[2], ','),
                       transactions = Split(r[3], ',');
            ASSERT_FALSE(functions.empty()) << kind.name << ": no Modbus request decoded in a data segment";
            for (size_t j = 0; j < functions.size(); ++j, ++requests) {
                EXPECT_EQ(Number(functions[j]), 16u) << kind.name << ": function code, decoded " << r[0];
                EXPECT_EQ(j < references.size() ? Number(references[j]) : 0, 300u)
                    << kind.name << ": reference, decoded " << r[1];
                EXPECT_EQ(j < counts.size() ? Number(counts[j]) : 0, kind.words)
                    << kind.name << ": word count, decoded " << r[2];
                EXPECT_EQ(j < transactions.size() ? Number(transactions[j]) : ~0ull,
                          Number(Split(rows[0][3], ',')[0]) + requests)
                    << kind.name << ": transaction id, decoded " << r[3];
            }
        }
        EXPECT_GE(requests, 5u) << kind.name << ": requests decoded";
    }
}
