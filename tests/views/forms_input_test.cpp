// What the user types into a form is what the module holds and sends: a
// value typed back to the text the form showed before, a field whose type
// changes in Static mode, and numbers and texts that do not fit their field
// (stopped at the key, or refused with a message at the commit), typed by
// key into the real forms and read off the wire of a loopback peer where it
// matters.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "LoopbackPeer.h"
#include "UdpPeer.h"
#include "controls/MaskEdit.h"
#include "engine/Egd.h"
#include "engine/Ethernet.h"
#include "engine/GCom.h"
#include "engine/GenericModule.h"
#include "engine/S21.h"
#include "engine/Techno.h"
#include "engine/UdpSend.h"
#include "views/AnalogDigitalForm.h"
#include "views/EgdView.h"
#include "views/FormRegistry.h"
#include "views/FormText.h"
#include "views/TypedFieldForm.h"

#include <QSignalSpy>

#include <cstring>

using namespace wbtest;

namespace {

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The fields a refresh reads into the module (the values of Static mode and
// the raw Ethernet frame size): what no typing can mend is refused there
// already, before any commit.
bool RefreshReads(int type, int id)
{
    return (id >= IDC_VALUE0 && id < IDC_VALUE0 + 32) || (type == kTypeEthernet && id == 1109);
}

// Where the fields of an EGD datagram start.
constexpr size_t kEgdData = sizeof(_EGDHEADER);

// Datagrams until one carries `bytes` at `offset`, the form refreshed
// between them as the tree does.
bool Sends(UdpPeer& peer, CModuleView& v, size_t offset, const std::vector<uint8_t>& bytes)
{
    return WaitFor([&] {
        v.UpdateControls();
        const std::vector<uint8_t> d = peer.Receive(std::chrono::milliseconds(50)).value_or(std::vector<uint8_t>{});
        return d.size() >= offset + bytes.size() && std::equal(bytes.begin(), bytes.end(), d.begin() + long(offset));
    });
}

// Takes what a peer has received so far, so that the next datagram is one
// sent from now on.
void Drain(UdpPeer& peer)
{
    while (peer.Receive(std::chrono::milliseconds(0)))
        ;
}

std::vector<uint8_t> LittleEndian(uint32_t v, size_t n)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

} // namespace

// ---- a value typed back --------------------------------------------------------------

TEST(TypedValues, AValueTypedBackToWhatTheFormShowedIsTaken)
{
    struct Case {
        const char* name;
        int type;
        int id;
        std::function<void(CModule&)> prepare; // Static mode, the module holding the first value
        QString first, other;                  // as typed
        std::function<uint32_t(CModule&)> held;
        uint32_t firstBits, otherBits;
        bool digitEdit = false;                // typed as the bits of the word
    };
    const Case cases[] = {
        {"integer", kTypeVipUdpInt, IDC_VALUE0 + 5, [](CModule& m) { m.SetIntValue(5, 15); }, "15", "77",
         [](CModule& m) { return uint32_t(m.GetIntValue(5)); }, 15, 77},
        {"real", kTypeVipUdpReal, IDC_VALUE0 + 1, [](CModule& m) { m.SetRealValue(1, 1.5f); }, "1.500000", "7.25",
         [](CModule& m) { return Bits(m.GetRealValue(1)); }, Bits(1.5f), Bits(7.25f)},
        {"digital word", kTypeVipUdpInt, IDC_DIGITAL0, [](CModule& m) { m.m_dwWalkingBit = 0x5; }, "0101", "1111",
         [](CModule& m) { return m.m_dwWalkingBit & 0xF; }, 0x5, 0xF},
        {"typed field", kTypeEgd, IDC_VALUE0 + 2, [](CModule& m) { m.SetSlot(2, 15); }, "15", "77",
         [](CModule& m) { return m.GetSlot(2); }, 15, 77},
        {"GCOM", kTypeGCom, IDC_VALUE0, [](CModule& m) { m.SetSlot(0, 15); }, "15", "77",
         [](CModule& m) { return m.GetSlot(0); }, 15, 77},
        {"Dig512", kTypeModBusDig512, IDC_VALUE0 + 3, [](CModule& m) { m.SetIntValue(3, 15); }, "1111", "1001101",
         [](CModule& m) { return uint32_t(m.GetIntValue(3)); }, 15, 77, true},
    };
    for (const Case& c : cases)
        for (const bool commit : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (commit ? ", commit" : ", refresh"));
            ModuleAndForm mf(c.type, [&](CModule& m) {
                m.m_bUserValues = 1;
                c.prepare(m);
            });
            CModuleView& v = mf.view();
            auto enter = [&](const QString& text) {
                if (c.digitEdit)
                    qobject_cast<CDigEdit*>(v.Item(c.id))->SetValue(uint16_t(text.toUInt(nullptr, 2)));
                else
                    KeyIn(v, c.id, text);
            };
            enter(c.other);
            v.UpdateControls();
            EXPECT_EQ(c.held(*mf.module), c.otherBits);
            enter(c.first);
            if (commit)
                v.UpdateModule();
            else
                v.UpdateControls();
            EXPECT_EQ(c.held(*mf.module), c.firstBits);
        }
}

TEST(TypedValues, AnEgdValueTypedBackIsSentStoppedOrRunning)
{
    UdpPeer peer;
    ModuleAndForm mf(kTypeEgd, [](CModule& m) {
        m.m_bUserValues = 1;
        m.SetSlot(2, 15); // field 2 is a byte
    });
    CModuleView& v = mf.view();
    AimAtLoopback(v, peer.port());
    Type(v, IDC_PERIOD, QStringLiteral("20"));
    const size_t at = kEgdData + 2;

    // Stopped: 99 taken by a refresh, then 15 again; the first telegram carries 15.
    KeyIn(v, IDC_VALUE0 + 2, QStringLiteral("99"));
    v.UpdateControls();
    KeyIn(v, IDC_VALUE0 + 2, QStringLiteral("15"));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(mf.module->m_bRunning);
    const std::vector<uint8_t> first = peer.Receive().value_or(std::vector<uint8_t>{});
    ASSERT_GT(first.size(), at);
    EXPECT_EQ(first[at], 15);
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 2), QStringLiteral("15"));

    // Running: 77, then 15 again.
    KeyIn(v, IDC_VALUE0 + 2, QStringLiteral("77"));
    EXPECT_TRUE(Sends(peer, v, at, {77}));
    KeyIn(v, IDC_VALUE0 + 2, QStringLiteral("15"));
    EXPECT_TRUE(Sends(peer, v, at, {15}));
    Click(v, IDC_STARTSTOP);
}

// ---- a field whose type changes ------------------------------------------------------------

TEST(FieldTypes, AChangedTypeInStaticModeSendsTheShownValueEncodedForIt)
{
    struct Case {
        const char* name;
        int field;
        int from;
        uint32_t slot; // what the module holds, shown by the form under `from`
        int to;
        uint32_t bits; // the slot once the type changed
        size_t size;   // the field's bytes under `to`
    };
    const Case cases[] = {
        {"Int16 7 as Real", 8, kFieldWord, 7, kFieldReal, Bits(7.0f), 4},
        {"Byte 200 as Real", 2, kFieldByte, 200, kFieldReal, Bits(200.0f), 4},
        {"Int32 -2 as Real", 20, kFieldDWord, 0xFFFFFFFEu, kFieldReal, Bits(-2.0f), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpPeer peer;
        ModuleAndForm mf(kTypeEgd, [&](CModule& m) {
            for (uint32_t& t : static_cast<CEgdModule&>(m).m_aFieldTypes)
                t = kFieldByte;
            static_cast<CEgdModule&>(m).m_aFieldTypes[c.field] = uint32_t(c.from);
            m.m_bUserValues = 1;
            m.SetSlot(c.field, c.slot);
        });
        CModuleView& v = mf.view();
        const QString shown = v.ItemText(IDC_VALUE0 + c.field);
        Choose(v, IDC_TYPE0 + c.field, c.to);
        EXPECT_EQ(mf.module->GetSlot(c.field), c.bits); // at once: the type reaches the module at once too
        v.UpdateControls();
        EXPECT_EQ(mf.module->GetSlot(c.field), c.bits);
        // The same number, in the new type's form.
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + c.field), wb::FloatToText(shown.toFloat()));

        AimAtLoopback(v, peer.port());
        Click(v, IDC_STARTSTOP);
        ASSERT_TRUE(mf.module->m_bRunning);
        EXPECT_TRUE(Sends(peer, v, kEgdData + size_t(c.field), LittleEndian(c.bits, c.size)));
        // What is sent is what the form shows.
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + c.field).toFloat(), shown.toFloat());
        Click(v, IDC_STARTSTOP);
    }
}

// ---- numbers and texts that do not fit -------------------------------------------------------

TEST(RefusedInput, TypingStopsOnlyAtAKeyNoNumberOfTheRangeCanFollow)
{
    // Another character, a sign the range does not have, a digit more than
    // its widest number has: stopped at the key. Leading zeros are no digits
    // of the number.
    struct Case {
        const char* name;
        int type;
        int id;
        const char* keys;
        const char* kept; // what the edit holds afterwards
        std::function<void(CModuleView&)> prepare = {};
    };
    const Case cases[] = {
        {"port", kTypeVipInt, IDC_PORT, "700000", "70000"},
        {"port with a letter", kTypeVipInt, IDC_PORT, "15x01", "1501"},
        {"port with leading zeros", kTypeVipInt, IDC_PORT, "00000080", "00000080"},
        {"cycle", kTypeVipInt, IDC_PERIOD, "-5", "5"},
        {"module number", kTypeVipInt, IDC_NUMBER, "-1", "1"},
        {"16-bit value", kTypeVipInt, IDC_VALUE0 + 5, "700000", "70000"},
        {"16-bit value, negative", kTypeVipInt, IDC_VALUE0 + 5, "-327690", "-32769"},
        {"16-bit value, letters", kTypeVipInt, IDC_VALUE0 + 5, "abc", ""},
        {"byte field", kTypeEgd, IDC_VALUE0 + 2, "3000", "300"},
        {"Int32 field", kTypeEgd, IDC_VALUE0 + 2, "-21474836490", "-2147483649",
         [](CModuleView& v) { Choose(v, IDC_TYPE0 + 2, kFieldDWord); }},
        {"station number", kTypeGCom, 1009, "2560", "256"},
        {"data port", kTypeS21Master, 1010, "655360", "65536"},
        {"frame size", kTypeEthernet, 1109, "15010", "1501"},
        {"generic offset", kTypeModbusGeneric, 1110, "2440", "244"},
        {"terminator", kTypeTechno, 1109, "3000", "300"},
        {"terminator, negative", kTypeTechno, 1109, "-7", "7"},
        {"terminator with a letter", kTypeTechno, 1109, "1x3", "13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleAndForm mf(c.type, [](CModule& m) { m.m_bUserValues = 1; });
        ASSERT_TRUE(mf.form);
        if (c.prepare)
            c.prepare(mf.view());
        KeyIn(mf.view(), c.id, QString::fromLatin1(c.keys));
        EXPECT_EQ(mf.view().ItemText(c.id), QString::fromLatin1(c.kept));
    }
}

TEST(RefusedInput, ACommitRefusesWhatIsNoNumberOfTheFieldShowsTheOldValueAndDoesNotStart)
{
    // Texts that get past the keys (not yet a number, or set whole).
    struct Case {
        const char* name;
        int type;
        int id;
        QString text;
        QString message;
        std::function<std::string(CModule&)> held; // the module's value the text is for
        std::function<void(CModule&)> prepare = {};
    };
    auto port = [](CModule& m) { return std::to_string(m.m_nPort); };
    auto period = [](CModule& m) { return std::to_string(m.m_nPeriod); };
    auto slot = [](int i) { return [i](CModule& m) { return std::to_string(m.GetSlot(i)); }; };
    auto word = [](int i) { return [i](CModule& m) { return std::to_string(m.GetIntValue(i)); }; };
    auto real = [](int i) { return [i](CModule& m) { return std::to_string(Bits(m.GetRealValue(i))); }; };
    auto staticValues = [](CModule& m) {
        m.m_bUserValues = 1;
        m.SetSlot(1, 0x3FC00000); // 1.5 as a real, word 1 of an integer module
    };
    const QString range16 = QStringLiteral("between -32768 and 65535.");
    const QString rangeReal = QStringLiteral("between -3.402823e+38 and 3.402823e+38.");
    const Case cases[] = {
        {"port 0", kTypeVipInt, IDC_PORT, "0", "Port Nr must be a number between 1 and 65535.", port},
        {"port 70000", kTypeVipUdpInt, IDC_PORT, "70000", "Port Nr must be a number between 1 and 65535.", port},
        {"port 15x01", kTypeVipInt, IDC_PORT, "15x01", "Port Nr must be a number between 1 and 65535.", port},
        {"empty port", kTypeTechno, IDC_PORT, "", "Port Nr must be a number between 1 and 65535.", port},
        {"receiver port", kTypeReceive, IDC_PORT, "70000", "Port Nr must be a number between 1 and 65535.", port},
        {"control port", kTypeS21Master, IDC_PORT, "0", "Control Port Nr must be a number between 1 and 65535.", port},
        // A port the module binds may be 0: the system picks one.
        {"listener port", kTypeListenMaster, IDC_PORT, "65536", "Port Nr must be a number between 0 and 65535.", port},
        {"UDP receiver port", kTypeUdpReceive, IDC_PORT, "-1", "Port Nr must be a number between 0 and 65535.", port},
        {"data port", kTypeS21Master, 1010, "0", "Data Port Nr must be a number between 1 and 65535.",
         [](CModule& m) { return std::to_string(static_cast<CS21MasterModule&>(m).m_nDataPort); }},
        {"cycle 0", kTypeVipUdpInt, IDC_PERIOD, "0", "Cycle [ms] must be a number between 1 and 2147483647.", period},
        {"cycle -5", kTypeModBusInt, IDC_PERIOD, "-5", "Cycle [ms] must be a number between 1 and 2147483647.",
         period},
        {"watchdog cycle", kTypeS21Master, IDC_PERIOD, "0",
         "Watchdog Cycle[ms] must be a number between 1 and 2147483647.", period},
        {"module number", kTypeVipInt, IDC_NUMBER, "-1", "Module Nr must be a number between 0 and 2147483647.",
         [](CModule& m) { return std::to_string(m.GetTelegramId()); }},
        {"connection id", kTypeUdpSend, IDC_NUMBER, "x", "Connection ID must be a number between 0 and 2147483647.",
         [](CModule& m) { return std::to_string(m.GetTelegramId()); }},
        {"16-bit value 70000", kTypeVipUdpInt, IDC_VALUE0 + 1, "70000", "Analog value 1 must be a number " + range16,
         word(1), staticValues},
        {"16-bit value abc", kTypeModBusInt, IDC_VALUE0 + 1, "abc", "Analog value 1 must be a number " + range16,
         word(1), staticValues},
        {"16-bit value -", kTypeSisteamInt, IDC_VALUE0 + 1, "-", "Analog value 1 must be a number " + range16, word(1),
         staticValues},
        {"real abc", kTypeVipUdpReal, IDC_VALUE0 + 1, "abc", "Analog value 1 must be a number " + rangeReal, real(1),
         staticValues},
        {"real 1.5abc", kTypeModBusReal, IDC_VALUE0 + 1, "1.5abc", "Analog value 1 must be a number " + rangeReal,
         real(1), staticValues},
        {"real 1e39", kTypeKorvaselReal, IDC_VALUE0 + 1, "1e39", "Analog value 1 must be a number " + rangeReal,
         real(1), staticValues},
        {"byte field", kTypeEgd, IDC_VALUE0 + 1, "300",
         "Analog value 1 (Byte) must be a number between -128 and 255.", slot(1), staticValues},
        {"Int16 field", kTypeUdpSend, IDC_VALUE0 + 9, "70000", "Analog value 9 (Int16) must be a number " + range16,
         slot(9), staticValues},
        {"Real field", kTypeVipGeneric, IDC_VALUE0 + 17, "", "Analog value 17 (Real) must be a number " + rangeReal,
         slot(17), staticValues},
        {"Int32 field", kTypeVipUdpGeneric, IDC_VALUE0 + 1, "2147483648",
         "Analog value 1 (Int32) must be a number between -2147483648 and 2147483647.", slot(1),
         [](CModule& m) {
             m.m_bUserValues = 1;
             dynamic_cast<CGenericModule&>(m).m_aFieldTypes[1] = kFieldDWord;
         }},
        {"GCOM value", kTypeGCom, IDC_VALUE0, "2147483648",
         "Analog value 80 must be a number between -2147483648 and 2147483647.", slot(0), staticValues},
        {"GCOM real", kTypeGCom, IDC_VALUE0 + 1, "x", "Analog value 81 must be a number " + rangeReal, slot(1),
         staticValues},
        {"station number", kTypeGCom, 1009, "256", "Logger node ID must be a number between 0 and 255.",
         [](CModule& m) { return std::to_string(static_cast<CGComModule&>(m).m_nLoggerNodeId); }},
        {"generic offset", kTypeVipGeneric, 1110, "4096",
         "Analog values offset must be a number between 0 and 4095.",
         [](CModule& m) { return std::to_string(dynamic_cast<CGenericModule&>(m).m_nDataOffset); }},
        {"generic length", kTypeModbusGeneric, 1154, "245", "Message size must be a number between 0 and 244.",
         [](CModule& m) { return std::to_string(dynamic_cast<CGenericModule&>(m).m_nDataLength); }},
        {"frame size", kTypeEthernet, 1109, "1501", "Frame size must be a number between 0 and 1500.",
         [](CModule& m) { return std::to_string(static_cast<CEthernetModule&>(m).m_nMinFrameLength); }},
        {"exchange id", kTypeEgd, IDC_EXCHANGE_ID, "12x",
         "Exchange ID must be a number between -2147483648 and 2147483647.",
         [](CModule& m) { return std::to_string(static_cast<CEgdModule&>(m).m_nExchangeId); }},
        {"producer id", kTypeEgd, IDC_PRODUCER_ID, "1.2.3.300",
         "Producer ID must be four numbers between 0 and 255, as in 192.168.0.10.",
         [](CModule& m) { return std::to_string(static_cast<CEgdModule&>(m).m_nProducerId); }},
        {"counter period", kTypeTechno, 1009, "-1", "Period Timer 1 (%1) must be a number between 0 and 2147483647.",
         [](CModule& m) { return std::to_string(static_cast<CTechnoModule&>(m).m_anPeriod[0]); }},
        {"address", kTypeVipUdpInt, IDC_HOST, QString::fromUtf8("Ωμέγα主机"),
         "Address can only hold characters of the Windows-1252 (Western European) code page.",
         [](CModule& m) { return m.m_strHost; }},
        {"EtherNet/IP text", kTypeUdpSend, 1017, QString::fromUtf8("Techno Ω 0001"),
         "Technostring can only hold characters of the Windows-1252 (Western European) code page.",
         [](CModule& m) { return static_cast<CUdpSendModule&>(m).m_strTechnostring; }},
        {"Technostring template", kTypeTechno, 1007, QString::fromUtf8("%1 € 主机 %2"),
         "Format string to send can only hold characters of the Windows-1252 (Western European) code page.",
         [](CModule& m) { return static_cast<CTechnoModule&>(m).m_strTemplate; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleAndForm mf(c.type, [&](CModule& m) {
            m.m_strHost = "127.0.0.1";
            if (c.prepare)
                c.prepare(m);
        });
        ASSERT_TRUE(mf.form);
        CModuleView& v = mf.view();
        const QString shown = v.ItemText(c.id);
        const std::string held = c.held(*mf.module);
        QSignalSpy warnings(&v, &CModuleView::Warning);
        Type(v, c.id, c.text);
        // A refresh takes the values of Static mode and the frame size: what
        // no further typing can mend it refuses as the commit does; the rest
        // (and a text still being typed: empty, a lone sign) it leaves.
        v.UpdateControls();
        if (RefreshReads(c.type, c.id) && !c.text.isEmpty() && c.text != QStringLiteral("-")) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings.takeFirst().at(0).toString(), c.message);
            EXPECT_EQ(v.ItemText(c.id), shown);
            EXPECT_EQ(c.held(*mf.module), held);
            Type(v, c.id, c.text); // again, for the commit
        } else {
            EXPECT_EQ(v.ItemText(c.id), c.text);
            EXPECT_EQ(warnings.size(), 0);
        }

        Click(v, IDC_STARTSTOP); // commits, and starts only what the form holds
        EXPECT_EQ(c.held(*mf.module), held);
        EXPECT_EQ(v.ItemText(c.id), shown);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings.front().at(0).toString(), c.message);
        EXPECT_FALSE(mf.module->m_bRunning);
        EXPECT_FALSE(mf.module->m_bConnected);
    }
}

TEST(RefusedInput, ANumberTypedPastItsRangeStaysAsTypedAndEveryFormRefusesItAtTheCommit)
{
    // Every number field of every form, typed by key one past its top with
    // as many digits as the top (and one past its bottom where it goes below
    // zero): no key is dropped, so the form never shows another number that
    // looks valid ("65536" as 6553); no refresh takes it, and the commit (or,
    // for a field the refresh reads, the refresh already) refuses it with one
    // message and shows the module's value again.
    struct Case {
        std::string name;
        int type;
        int id;
        QString keys;
        QString message;
    };
    const QString to32 = QStringLiteral(" must be a number between -2147483648 and 2147483647.");
    const QString to16 = QStringLiteral(" must be a number between -32768 and 65535.");
    const QString to8 = QStringLiteral(" must be a number between -128 and 255.");
    const QString to31 = QStringLiteral(" must be a number between 0 and 2147483647.");
    const QString bufferSize = QStringLiteral("Buffer size must be a number between 1 and 16777216.");
    const QString top32 = QStringLiteral("2147483648"), bottom32 = QStringLiteral("-2147483649");
    std::vector<Case> cases;

    // The common fields, wherever a form shows them for typing.
    for (const ModuleKind& kind : BuildableKinds()) {
        const int t = kind.nType;
        const bool s21 = t == kTypeS21Master;
        const QString lowestPort = t == kTypeListenMaster || t == kTypeUdpReceive ? "0" : "1";
        const QString portName = s21 ? "Control Port Nr" : "Port Nr";
        const QString cycleName = s21 ? "Watchdog Cycle[ms]" : "Cycle [ms]";
        const QString numberName = t == kTypeUdpSend ? "Connection ID" : "Module Nr";
        const Case common[] = {
            {"port", t, IDC_PORT, "65536", portName + " must be a number between " + lowestPort + " and 65535."},
            {"cycle", t, IDC_PERIOD, top32, cycleName + " must be a number between 1 and 2147483647."},
            {"number", t, IDC_NUMBER, top32, numberName + " must be a number between 0 and 2147483647."},
        };
        ModuleAndForm mf(t);
        ASSERT_TRUE(mf.form) << t;
        for (const Case& c : common) {
            auto* e = qobject_cast<QLineEdit*>(mf.view().Item(c.id));
            if (e && !e->isHidden() && !e->isReadOnly())
                cases.push_back({c.name + " of type " + std::to_string(t), c.type, c.id, c.keys, c.message});
        }
    }
    ASSERT_GE(cases.size(), 50u);

    // The 16-bit values of the integer forms.
    for (int t : {kTypeVipInt, kTypeModBusInt, kTypeSisteamInt, kTypeVipUdpInt})
        for (const char* keys : {"65536", "-32769", "-40000"})
            cases.push_back({std::string("value ") + keys + " of type " + std::to_string(t), t, IDC_VALUE0 + 5,
                             keys, "Analog value 5" + to16});
    // The typed fields: field 1 a byte, 2 an Int16, 3 an Int32 where the form offers it.
    for (int t : {kTypeEthernet, kTypeUdpSend, kTypeEgd, kTypeVipGeneric, kTypeModbusGeneric, kTypeVipUdpGeneric}) {
        const std::string of = " of type " + std::to_string(t);
        cases.push_back({"byte field" + of, t, IDC_VALUE0 + 1, "256", "Analog value 1 (Byte)" + to8});
        cases.push_back({"byte field, negative" + of, t, IDC_VALUE0 + 1, "-129", "Analog value 1 (Byte)" + to8});
        cases.push_back({"Int16 field" + of, t, IDC_VALUE0 + 2, "65536", "Analog value 2 (Int16)" + to16});
        cases.push_back({"Int16 field, negative" + of, t, IDC_VALUE0 + 2, "-32769", "Analog value 2 (Int16)" + to16});
        if (t == kTypeEthernet || t == kTypeUdpSend)
            continue;
        cases.push_back({"Int32 field" + of, t, IDC_VALUE0 + 3, top32, "Analog value 3 (Int32)" + to32});
        cases.push_back({"Int32 field, negative" + of, t, IDC_VALUE0 + 3, bottom32, "Analog value 3 (Int32)" + to32});
    }
    const Case own[] = {
        {"counter period 1", kTypeTechno, 1009, top32, "Period Timer 1 (%1)" + to31},
        {"counter period 3", kTypeTechno, 1011, top32, "Period Timer 3 (%3)" + to31},
        {"terminator", kTypeTechno, 1109, "256", "Terminator must be a number between 0 and 255."},
        {"GCOM value", kTypeGCom, IDC_VALUE0, top32, "Analog value 80" + to32},
        {"GCOM value, negative", kTypeGCom, IDC_VALUE0 + 8, bottom32, "Analog value 90" + to32},
        {"network id", kTypeGCom, 1007, "256", "Network ID must be a number between 0 and 255."},
        {"master node id", kTypeGCom, 1008, "256", "Master node ID must be a number between 0 and 255."},
        {"logger node id", kTypeGCom, 1009, "256", "Logger node ID must be a number between 0 and 255."},
        {"VIP offset", kTypeVipGeneric, 1110, "4096", "Analog values offset must be a number between 0 and 4095."},
        {"VIP size", kTypeVipUdpGeneric, 1154, "4097", "Message size must be a number between 0 and 4096."},
        {"ModBus offset", kTypeModbusGeneric, 1110, "244", "Analog values offset must be a number between 0 and 243."},
        {"ModBus size", kTypeModbusGeneric, 1154, "245", "Message size must be a number between 0 and 244."},
        {"frame size", kTypeEthernet, 1109, "1501", "Frame size must be a number between 0 and 1500."},
        {"data port", kTypeS21Master, 1010, "65536", "Data Port Nr must be a number between 1 and 65535."},
        {"exchange id", kTypeEgd, IDC_EXCHANGE_ID, top32, "Exchange ID" + to32},
        {"exchange id, negative", kTypeEgd, IDC_EXCHANGE_ID, bottom32, "Exchange ID" + to32},
        // The largest buffer has 8 digits.
        {"buffer size", kTypeReceive, 1113, "16777217", bufferSize},
        {"buffer size, UDP", kTypeUdpReceive, 1113, "99999999", bufferSize},
    };
    cases.insert(cases.end(), std::begin(own), std::end(own));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleAndForm mf(c.type, [](CModule& m) {
            m.m_bUserValues = 1; // the value edits are open to typing
            uint32_t* types = nullptr;
            if (auto* g = dynamic_cast<CGenericModule*>(&m))
                types = g->m_aFieldTypes;
            else if (auto* e = dynamic_cast<CEthernetModule*>(&m))
                types = e->m_aFieldTypes;
            else if (auto* u = dynamic_cast<CUdpSendModule*>(&m))
                types = u->m_aFieldTypes;
            if (types) {
                types[1] = kFieldByte;
                types[2] = kFieldWord;
                types[3] = kFieldDWord;
            }
        });
        ASSERT_TRUE(mf.form);
        CModuleView& v = mf.view();
        // What the module holds for the field: what a form made anew for it shows.
        auto held = [&] {
            std::unique_ptr<CBaseView> again(CreateProgramForm(mf.module.get(), nullptr));
            return dynamic_cast<CModuleView&>(*again).ItemText(c.id);
        };
        const QString shown = v.ItemText(c.id);
        ASSERT_EQ(held(), shown);
        ASSERT_NE(shown, c.keys);
        QSignalSpy warnings(&v, &CModuleView::Warning);

        KeyIn(v, c.id, c.keys);
        EXPECT_EQ(v.ItemText(c.id), c.keys);
        v.UpdateControls(); // as the tree refreshes the form
        EXPECT_EQ(held(), shown);
        if (RefreshReads(c.type, c.id)) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings.takeFirst().at(0).toString(), c.message);
            EXPECT_EQ(v.ItemText(c.id), shown);
            KeyIn(v, c.id, c.keys); // again, for the commit
        } else {
            EXPECT_EQ(v.ItemText(c.id), c.keys);
            EXPECT_EQ(warnings.size(), 0);
        }

        v.UpdateModule(); // as the tree commits before it shows another form
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings.front().at(0).toString(), c.message);
        EXPECT_EQ(v.ItemText(c.id), shown);
        EXPECT_EQ(held(), shown);
    }
}

TEST(RefusedInput, ARefusedValueLeavesWhatTheModuleSends)
{
    UdpPeer peer;
    ModuleAndForm mf(kTypeVipUdpInt, [](CModule& m) {
        m.m_bUserValues = 1;
        m.SetIntValue(5, 15);
    });
    CModuleView& v = mf.view();
    AimAtLoopback(v, peer.port());
    Type(v, IDC_PERIOD, QStringLiteral("20"));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(mf.module->m_bRunning);
    // VIP UDP integer: a 6-byte header, then value i as 16 bits, big-endian.
    const size_t at = 6 + 2 * 5;
    ASSERT_TRUE(Sends(peer, v, at, {0x00, 0x0F}));

    QSignalSpy warnings(&v, &CModuleView::Warning);
    Type(v, IDC_VALUE0 + 5, QStringLiteral("70000")); // got in whole: not taken
    v.UpdateModule(); // as the tree commits before it shows another form
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 5), QStringLiteral("15"));
    EXPECT_TRUE(Sends(peer, v, at, {0x00, 0x0F}));
    EXPECT_TRUE(mf.module->m_bRunning); // a refusal stops nothing that runs

    // Typed by key it stays as typed (not cut to 7000) until the next
    // refresh, which refuses it once, as the commit does, and shows again
    // what the module sends: the form and the wire never disagree.
    KeyIn(v, IDC_VALUE0 + 5, QStringLiteral("70000"));
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 5), QStringLiteral("70000"));
    Drain(peer);
    for (int i = 0; i < 4; ++i) {
        v.UpdateControls();
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + 5), QStringLiteral("15"));
        const std::vector<uint8_t> d = peer.Receive().value_or(std::vector<uint8_t>{});
        ASSERT_GT(d.size(), at + 1);
        EXPECT_EQ((std::vector<uint8_t>{d[at], d[at + 1]}), (std::vector<uint8_t>{0x00, 0x0F}));
    }
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings.back().at(0).toString(), QStringLiteral("Analog value 5 must be a number between -32768 and 65535."));

    KeyIn(v, IDC_VALUE0 + 5, QStringLiteral("65535")); // the same bits as -1
    EXPECT_TRUE(Sends(peer, v, at, {0xFF, 0xFF}));
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 5), QStringLiteral("65535"));
    Click(v, IDC_STARTSTOP);
    ASSERT_FALSE(mf.module->m_bRunning);

    // Stopped: a Start on it is refused, and nothing goes out.
    KeyIn(v, IDC_VALUE0 + 5, QStringLiteral("70000"));
    Drain(peer);
    Click(v, IDC_STARTSTOP);
    EXPECT_EQ(warnings.size(), 3);
    EXPECT_FALSE(mf.module->m_bRunning);
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 5), QStringLiteral("-1")); // what the module holds, as the form shows it
    EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(300)).has_value());
}

TEST(RefusedInput, ARefreshRefusesOnceWhatTheFieldCannotHoldAndShowsWhatTheModuleTakes)
{
    // Every form whose fields the refresh reads: a whole number the field
    // cannot hold is refused at the next refresh, in the commit's words and
    // once, and the field shows again what the module sends; a text still
    // being typed is left alone.
    struct Case {
        const char* name;
        int type;
        int id;
        QString text;    // no typing can mend it
        QString typing;  // the user may still be on the way to a number
        QString message;
    };
    const QString to16 = QStringLiteral(" must be a number between -32768 and 65535.");
    const QString toReal = QStringLiteral(" must be a number between -3.402823e+38 and 3.402823e+38.");
    const Case cases[] = {
        {"integer form", kTypeVipInt, IDC_VALUE0 + 6, "70000", "-", "Analog value 6" + to16},
        {"integer form, below", kTypeSisteamInt, IDC_VALUE0 + 6, "-40000", "", "Analog value 6" + to16},
        {"real form", kTypeKorvaselReal, IDC_VALUE0 + 2, "1e39", "1e", "Analog value 2" + toReal},
        {"real form, no number", kTypeModBusReal, IDC_VALUE0 + 2, "1.5x", "-.", "Analog value 2" + toReal},
        {"typed field, byte", kTypeEgd, IDC_VALUE0 + 1, "300", "-", "Analog value 1 (Byte) must be a number between -128 and 255."},
        {"typed field, Int16", kTypeVipUdpGeneric, IDC_VALUE0 + 2, "65536", "+", "Analog value 2 (Int16)" + to16},
        {"GCOM value", kTypeGCom, IDC_VALUE0, "2147483648", "-",
         "Analog value 80 must be a number between -2147483648 and 2147483647."},
        {"frame size", kTypeEthernet, 1109, "1600", "", "Frame size must be a number between 0 and 1500."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleAndForm mf(c.type, [](CModule& m) {
            m.m_bUserValues = 1;
            if (auto* g = dynamic_cast<CGenericModule*>(&m)) {
                g->m_aFieldTypes[1] = kFieldByte;
                g->m_aFieldTypes[2] = kFieldWord;
            } else if (auto* u = dynamic_cast<CUdpSendModule*>(&m)) {
                u->m_aFieldTypes[1] = kFieldByte;
            }
        });
        ASSERT_TRUE(mf.form);
        CModuleView& v = mf.view();
        const QString shown = v.ItemText(c.id);
        const std::vector<uint8_t> record = mf.module->FileRecord();
        QSignalSpy warnings(&v, &CModuleView::Warning);

        KeyIn(v, c.id, c.typing);
        for (int i = 0; i < 3; ++i)
            v.UpdateControls();
        EXPECT_EQ(v.ItemText(c.id), c.typing);
        EXPECT_TRUE(warnings.isEmpty());

        Type(v, c.id, c.text);
        for (int i = 0; i < 4; ++i)
            v.UpdateControls();
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings.front().at(0).toString(), c.message);
        EXPECT_EQ(v.ItemText(c.id), shown);
        EXPECT_EQ(mf.module->FileRecord(), record);
    }
}

TEST(RefusedInput, APortTypedPastTheTopIsRefusedAndNothingConnectsToAShorterOne)
{
    // A peer on a four-digit port: that port with one more digit is a
    // five-digit number above 65535, the key once dropped to leave the peer's
    // port in the field. Ports in use elsewhere are passed over.
    std::unique_ptr<LoopbackListener> peer;
    for (uint16_t p = 6554; p < 6654 && !(peer && peer->ok()); ++p)
        peer = std::make_unique<LoopbackListener>(p);
    ASSERT_TRUE(peer && peer->ok());
    const QString typed = QString::number(peer->port()) + u'0';
    ModuleAndForm mf(kTypeVipInt, [](CModule& m) {
        m.m_strHost = "127.0.0.1";
        m.m_nPort = 1;
        m.m_nPeriod = 20;
    });
    CModuleView& v = mf.view();
    QSignalSpy warnings(&v, &CModuleView::Warning);

    KeyIn(v, IDC_PORT, typed);
    EXPECT_EQ(v.ItemText(IDC_PORT), typed);
    Click(v, IDC_STARTSTOP);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front().at(0).toString(), QStringLiteral("Port Nr must be a number between 1 and 65535."));
    EXPECT_EQ(v.ItemText(IDC_PORT), QStringLiteral("1"));
    EXPECT_EQ(mf.module->m_nPort, 1u);
    EXPECT_FALSE(mf.module->m_bRunning);
    EXPECT_FALSE(peer->Accept(std::chrono::milliseconds(300)));

    // The peer's own port, typed, is where the module goes.
    KeyIn(v, IDC_PORT, QString::number(peer->port()));
    Click(v, IDC_STARTSTOP);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(mf.module->m_bRunning);
    EXPECT_TRUE(peer->Accept());
    Click(v, IDC_STARTSTOP);
}

TEST(RefusedInput, TheTerminatorKeepsWhatIsTypedAndItsArrowsStepWithinAByte)
{
    ModuleAndForm mf(kTypeTechno, [](CModule& m) { static_cast<CTechnoModule&>(m).m_byTerminator = 13; });
    CModuleView& v = mf.view();
    auto* spin = qobject_cast<QAbstractSpinBox*>(v.Item(1109));
    ASSERT_NE(spin, nullptr);
    QSignalSpy warnings(&v, &CModuleView::Warning);
    auto terminator = [&] { return static_cast<CTechnoModule&>(*mf.module).m_byTerminator; };

    KeyIn(v, 1109, QStringLiteral("300"));
    EXPECT_EQ(v.ItemText(1109), QStringLiteral("300"));
    // Leaving the field (a click on Start or Send now takes the focus first)
    // keeps it too.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(spin, &out);
    EXPECT_EQ(v.ItemText(1109), QStringLiteral("300"));
    v.UpdateModule();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front().at(0).toString(), QStringLiteral("Terminator must be a number between 0 and 255."));
    EXPECT_EQ(v.ItemText(1109), QStringLiteral("13"));
    EXPECT_EQ(terminator(), 13);

    // The arrows stop at the ends of a byte; from a number typed past the
    // top, either goes to the top.
    const struct {
        const char* keys;
        Qt::Key arrow;
        const char* then;
    } steps[] = {{"254", Qt::Key_Up, "255"}, {"255", Qt::Key_Up, "255"}, {"1", Qt::Key_Down, "0"},
                 {"0", Qt::Key_Down, "0"},   {"300", Qt::Key_Down, "255"}, {"300", Qt::Key_Up, "255"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        KeyIn(v, 1109, QString::fromLatin1(s.keys));
        QTest::keyClick(spin, s.arrow);
        EXPECT_EQ(v.ItemText(1109), QString::fromLatin1(s.then));
        v.UpdateModule();
        EXPECT_EQ(terminator(), QString::fromLatin1(s.then).toInt());
    }
    EXPECT_EQ(warnings.size(), 1);
}

TEST(RefusedInput, AnEmptiedTerminatorIsRefusedAtStart)
{
    // A terminator typed and taken away again, then Start clicked: the
    // click takes the focus from the field, where the spin box would put
    // the number typed before back for the commit to take.
    ModuleAndForm mf(kTypeTechno, [](CModule& m) {
        m.m_strHost = "127.0.0.1";
        static_cast<CTechnoModule&>(m).m_byTerminator = 13;
    });
    CModuleView& v = mf.view();
    auto* spin = qobject_cast<QAbstractSpinBox*>(v.Item(1109));
    auto* start = qobject_cast<QAbstractButton*>(v.Item(IDC_STARTSTOP));
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(start, nullptr);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    spin->setFocus();
    QSignalSpy warnings(&v, &CModuleView::Warning);

    KeyIn(v, 1109, QStringLiteral("5"));
    QTest::keyClick(spin, Qt::Key_Backspace);
    ASSERT_EQ(v.ItemText(1109), QString());
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_FALSE(spin->hasFocus());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front().at(0).toString(), QStringLiteral("Terminator must be a number between 0 and 255."));
    EXPECT_FALSE(mf.module->m_bRunning);
    EXPECT_EQ(static_cast<CTechnoModule&>(*mf.module).m_byTerminator, 13);
    EXPECT_EQ(v.ItemText(1109), QStringLiteral("13"));
}

TEST(RefusedInput, ATextTheCodePageCannotHoldNeverReachesTheWire)
{
    UdpPeer peer;
    ModuleAndForm mf(kTypeUdpSend, [](CModule& m) { static_cast<CUdpSendModule&>(m).m_strTechnostring = "Techno 0001"; });
    CModuleView& v = mf.view();
    AimAtLoopback(v, peer.port());
    Type(v, IDC_PERIOD, QStringLiteral("20"));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(mf.module->m_bRunning);
    // The text ends the datagram, with a zero byte.
    auto endsWith = [](const std::vector<uint8_t>& d, const std::string& text) {
        return d.size() > text.size() && std::string(d.end() - long(text.size()) - 1, d.end() - 1) == text &&
               d.back() == 0;
    };
    ASSERT_TRUE(WaitFor([&] { return endsWith(peer.Receive().value_or(std::vector<uint8_t>{}), "Techno 0001"); }));

    // Refreshed as the tree does, the text that would go out as "Techno 000?" is not taken.
    Type(v, 1017, QString::fromUtf8("Techno 000Ω"));
    for (int i = 0; i < 4; ++i) {
        v.UpdateControls();
        const std::vector<uint8_t> d = peer.Receive().value_or(std::vector<uint8_t>{});
        EXPECT_TRUE(endsWith(d, "Techno 0001")) << std::string(d.begin(), d.end());
    }
    QSignalSpy warnings(&v, &CModuleView::Warning);
    v.UpdateModule();
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(v.ItemText(1017), QStringLiteral("Techno 0001"));

    // What the code page holds goes out as its byte.
    Type(v, 1017, QString::fromUtf8("Techno 000é"));
    EXPECT_TRUE(WaitFor([&] {
        v.UpdateControls();
        return endsWith(peer.Receive().value_or(std::vector<uint8_t>{}), "Techno 000\xE9");
    }));
    EXPECT_EQ(warnings.size(), 1);
    Click(v, IDC_STARTSTOP);
}

TEST(RefusedInput, SendNowSendsNothingOnATemplateItRefused)
{
    LoopbackListener peer;
    ModuleAndForm mf(kTypeTechno);
    CModuleView& v = mf.view();
    AimAtLoopback(v, peer.port());
    Type(v, IDC_PERIOD, QStringLiteral("3600000"));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(WaitFor([&] { return mf.module->m_bConnected == 1; }));
    ASSERT_TRUE(peer.Accept());
    // Stopped on a live link before its first tick: "Send now" builds from
    // the template and is all that goes out.
    Click(v, IDC_STARTSTOP);

    QSignalSpy warnings(&v, &CModuleView::Warning);
    Type(v, 1007, QString::fromUtf8("%1 主机"));
    Click(v, 1114);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(static_cast<CTechnoModule&>(*mf.module).m_strTemplate, "%1 test %2");
    Type(v, 1007, QStringLiteral("now"));
    Click(v, 1114);
    // The next bytes on the wire are the text sent now.
    const std::vector<uint8_t> next = peer.Read(4);
    EXPECT_EQ(std::string(next.begin(), next.end()), "now\r");
}

TEST(FieldTypes, ATypeTheShownValueDoesNotFitShowsWhatIsSentAndSaysWhy)
{
    ModuleAndForm mf(kTypeEgd, [](CModule& m) {
        m.m_bUserValues = 1;
        m.SetRealValue(16, 2.5f); // field 16 is a real: 0x40200000
    });
    CModuleView& v = mf.view();
    ASSERT_EQ(v.ItemText(IDC_VALUE0 + 16), QStringLiteral("2.500000"));
    QSignalSpy warnings(&v, &CModuleView::Warning);
    Choose(v, IDC_TYPE0 + 16, kFieldWord);
    // The form's own text is not refused: the value is cut to the word, and
    // the user is told so.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front().at(0).toString(),
              QStringLiteral("Analog value 16 (Int16) cannot hold 2.500000: it now holds 2."));
    EXPECT_EQ(mf.module->GetSlot(16), 2u);
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 16), QStringLiteral("2"));
    v.UpdateModule();
    EXPECT_EQ(warnings.size(), 1);
}

TEST(FieldTypes, ATypeChangeKeepsTheFieldsValueInTheNewTypesForm)
{
    // The generic form in Static mode: field 3 is a real showing
    // "0.000000". Byte for it shows 0, as the form's own text, with no
    // refusal; the module sends 0.
    ModuleAndForm mf(kTypeVipGeneric, [](CModule& m) {
        dynamic_cast<CGenericModule&>(m).m_aFieldTypes[3] = kFieldReal;
        m.m_bUserValues = 1;
        m.SetRealValue(3, 0.0f);
    });
    CModuleView& v = mf.view();
    ASSERT_EQ(v.ItemText(IDC_VALUE0 + 3), QStringLiteral("0.000000"));
    QSignalSpy warnings(&v, &CModuleView::Warning);
    Choose(v, IDC_TYPE0 + 3, kFieldByte);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 3), QStringLiteral("0"));
    EXPECT_EQ(mf.module->GetSlot(3), 0u);
    v.UpdateModule();
    v.UpdateControls();
    EXPECT_TRUE(warnings.isEmpty());

    // What the user typed is read by the new type, and refused by it.
    KeyIn(v, IDC_VALUE0 + 3, QStringLiteral("300"));
    Choose(v, IDC_TYPE0 + 3, kFieldWord);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(mf.module->GetSlot(3), 300u);
    KeyIn(v, IDC_VALUE0 + 3, QStringLiteral("-300"));
    Choose(v, IDC_TYPE0 + 3, kFieldByte);
    ASSERT_EQ(warnings.size(), 1);
    // The field then shows, and the module sends, the word it held as far
    // as a byte holds it.
    EXPECT_EQ(warnings.front().at(0).toString(),
              QStringLiteral("Analog value 3 (Byte) must be a number between -128 and 255.\n"
                             "Analog value 3 (Byte) cannot hold 300: it now holds 255."));
    EXPECT_EQ(v.ItemText(IDC_VALUE0 + 3), QStringLiteral("255"));
    EXPECT_EQ(mf.module->GetSlot(3), 255u);
}

TEST(FieldTypes, RetypingASlotKeepsItsNumberOrCutsItAndSaysSo)
{
    struct Case {
        const char* name;
        uint32_t slot, from, to;
        bool signedWords;
        uint32_t expected;
        bool cut;
    };
    const Case cases[] = {
        {"real 0 as byte", Bits(0.0f), kFieldReal, kFieldByte, false, 0, false},
        {"real 2.5 as word", Bits(2.5f), kFieldReal, kFieldWord, false, 2, true},
        {"real -2.5 as dword", Bits(-2.5f), kFieldReal, kFieldDWord, false, 0xFFFFFFFEu, true},
        {"real 1e10 as dword", Bits(1e10f), kFieldReal, kFieldDWord, false, 0x7FFFFFFFu, true},
        {"real nan as byte", 0x7FC00000u, kFieldReal, kFieldByte, false, 0, true},
        {"word 7 as real", 7, kFieldWord, kFieldReal, false, Bits(7.0f), false},
        {"signed word -1 as dword", 0xFFFF, kFieldWord, kFieldDWord, true, 0xFFFFFFFFu, false},
        {"unsigned word 65535 as dword", 0xFFFF, kFieldWord, kFieldDWord, false, 65535, false},
        {"word 65535 as byte", 0xFFFF, kFieldWord, kFieldByte, false, 255, true},
        // Cut into the numbers the new type shows, never turning the sign:
        // a Byte shows 0 to 255, an Int16 -32768 to 32767 where words are
        // shown signed, else 0 to 65535.
        {"signed word -1 as byte", 0xFFFF, kFieldWord, kFieldByte, true, 0, true},
        {"dword -200 as byte", 0xFFFFFF38u, kFieldDWord, kFieldByte, false, 0, true},
        {"real 70000.5 as signed word", Bits(70000.5f), kFieldReal, kFieldWord, true, 0x7FFF, true},
        {"real -70000.5 as signed word", Bits(-70000.5f), kFieldReal, kFieldWord, true, 0x8000, true},
        {"real 70000.5 as unsigned word", Bits(70000.5f), kFieldReal, kFieldWord, false, 0xFFFF, true},
        {"real -70000.5 as unsigned word", Bits(-70000.5f), kFieldReal, kFieldWord, false, 0, true},
        {"real -1.5 as byte", Bits(-1.5f), kFieldReal, kFieldByte, true, 0, true},
        {"real 300.75 as byte", Bits(300.75f), kFieldReal, kFieldByte, true, 255, true},
        {"real 2.5 as signed word", Bits(2.5f), kFieldReal, kFieldWord, true, 2, true},
        {"real -2.5 as signed word", Bits(-2.5f), kFieldReal, kFieldWord, true, 0xFFFE, true},
        {"dword 40000 as signed word", 40000, kFieldDWord, kFieldWord, true, 0x7FFF, true},
        {"dword -5 as unsigned word", 0xFFFFFFFBu, kFieldDWord, kFieldWord, false, 0, true},
        {"dword 16777217 as real", 16777217, kFieldDWord, kFieldReal, false, Bits(16777216.0f), true},
        {"byte 200 as word", 200, kFieldByte, kFieldWord, false, 200, false},
        {"byte keeps only its low bits", 0x1234, kFieldByte, kFieldDWord, false, 0x34, false},
    };
    for (const Case& c : cases) {
        const RetypedSlot r = RetypeSlot(c.slot, c.from, c.to, c.signedWords);
        EXPECT_EQ(r.slot, c.expected) << c.name;
        EXPECT_EQ(r.cut, c.cut) << c.name;
    }
}

TEST(FieldTypes, ATypeChangeCutsIntoTheNumbersTheFieldShows)
{
    // The generic form shows its words signed: a real too large for an
    // Int16 becomes its largest number, not the bits of a negative one.
    struct Case {
        float value;
        uint32_t to;
        QString shows;
    };
    const Case cases[] = {
        {70000.5f, kFieldWord, QStringLiteral("32767")},
        {-70000.5f, kFieldWord, QStringLiteral("-32768")},
        {-1.5f, kFieldByte, QStringLiteral("0")},
        {300.75f, kFieldByte, QStringLiteral("255")},
        {2.5f, kFieldWord, QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ModuleAndForm mf(kTypeVipGeneric, [&](CModule& m) {
            dynamic_cast<CGenericModule&>(m).m_aFieldTypes[7] = kFieldReal;
            m.m_bUserValues = 1;
            m.SetRealValue(7, c.value);
        });
        CModuleView& v = mf.view();
        const QString was = v.ItemText(IDC_VALUE0 + 7);
        QSignalSpy warnings(&v, &CModuleView::Warning);
        Choose(v, IDC_TYPE0 + 7, int(c.to));
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + 7), c.shows);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings.front().at(0).toString(),
                  QStringLiteral("Analog value 7 (%1) cannot hold %2: it now holds %3.")
                      .arg(c.to == kFieldByte ? QStringLiteral("Byte") : QStringLiteral("Int16"), was, c.shows));
        // What the module sends is what the field shows.
        v.UpdateControls();
        EXPECT_EQ(v.ItemText(IDC_VALUE0 + 7), c.shows);
        EXPECT_EQ(warnings.size(), 1);
    }
}

// ---- values a file stored that no field takes ------------------------------------------------

TEST(StoredValues, AreShownAsStoredKeptByACommitAndRefusedByTheStartWithTheReason)
{
    struct Case {
        const char* name;
        int type;
        int id;
        std::function<uint32_t&(CModule&)> field;
        uint32_t stored;
        QString reason; // the start's refusal, empty where the start does not use the field
        QString offered; // what the button offers once the start is refused
    };
    auto port = [](CModule& m) -> uint32_t& { return m.m_nPort; };
    auto period = [](CModule& m) -> uint32_t& { return m.m_nPeriod; };
    const Case cases[] = {
        {"port 2^31", kTypeVipInt, IDC_PORT, port, 2147483648u, "Port 2147483648 is outside 1 to 65535", "Start"},
        {"port 2^32-1", kTypeVipUdpInt, IDC_PORT, port, 4294967295u, "Port 4294967295 is outside 1 to 65535",
         "Start"},
        {"cycle 2^31", kTypeVipInt, IDC_PERIOD, period, 2147483648u,
         "Cycle 2147483648 ms is longer than the longest cycle, 2147483647 ms", "Start"},
        {"cycle 2^32-1", kTypeEgd, IDC_PERIOD, period, 4294967295u,
         "Cycle 4294967295 ms is longer than the longest cycle, 2147483647 ms", "Start"},
        {"receiver port", kTypeReceive, IDC_PORT, port, 4294967295u, "Port 4294967295 is outside 1 to 65535",
         "Connect"},
        {"UDP receiver port", kTypeUdpReceive, IDC_PORT, port, 3000000000u, "Port 3000000000 is outside 0 to 65535",
         "Connect"},
        {"listener port", kTypeListenMaster, IDC_PORT, port, 4294967295u, "Port 4294967295 is outside 0 to 65535",
         "Listen"},
        {"S21 data port", kTypeS21Master, 1010,
         [](CModule& m) -> uint32_t& { return static_cast<CS21MasterModule&>(m).m_nDataPort; }, 4294967295u, "", ""},
        {"counter period", kTypeTechno, 1011,
         [](CModule& m) -> uint32_t& { return static_cast<CTechnoModule&>(m).m_anPeriod[2]; }, 3000000000u, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleAndForm mf(c.type, [&](CModule& m) {
            m.m_strHost = "127.0.0.1";
            c.field(m) = c.stored;
        });
        ASSERT_TRUE(mf.form);
        CModuleView& v = mf.view();
        const QString shown = QString::number(c.stored);
        EXPECT_EQ(v.ItemText(c.id), shown);
        QSignalSpy warnings(&v, &CModuleView::Warning);
        v.UpdateControls();
        v.UpdateModule(); // not changed by the user: never refused
        EXPECT_EQ(warnings.size(), 0);
        EXPECT_EQ(c.field(*mf.module), c.stored);
        EXPECT_EQ(v.ItemText(c.id), shown);
        if (c.reason.isEmpty())
            continue;

        Click(v, IDC_STARTSTOP);
        v.UpdateControls();
        EXPECT_EQ(warnings.size(), 0);
        EXPECT_FALSE(mf.module->m_bRunning);
        EXPECT_FALSE(mf.module->m_bConnected);
        EXPECT_EQ(v.ItemText(IDC_ERROR), c.reason);
        EXPECT_EQ(v.ItemText(IDC_STARTSTOP), c.offered);
        EXPECT_EQ(c.field(*mf.module), c.stored);
        EXPECT_EQ(v.ItemText(c.id), shown);
    }
}

TEST(StoredValues, APortNoFieldTakesGivesWayToOneTypedByKey)
{
    UdpPeer peer;
    ModuleAndForm mf(kTypeVipUdpInt, [](CModule& m) {
        m.m_strHost = "127.0.0.1";
        m.m_nPort = 4294967295u;
        m.m_nPeriod = 20;
    });
    CModuleView& v = mf.view();
    auto* edit = qobject_cast<QLineEdit*>(v.Item(IDC_PORT));
    ASSERT_EQ(edit->text(), QStringLiteral("4294967295"));
    // The stored text is no number of the field, yet it can be shortened.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("429496729"));
    KeyIn(v, IDC_PORT, QString::number(peer.port()));
    Click(v, IDC_STARTSTOP);
    ASSERT_TRUE(mf.module->m_bRunning);
    EXPECT_EQ(mf.module->m_nPort, peer.port());
    EXPECT_TRUE(peer.Receive().has_value());
    Click(v, IDC_STARTSTOP);
}
