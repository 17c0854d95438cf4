// What the user types into a form is what the module holds and sends: a
// value typed back to the text the form showed before, a field whose type
// changes in Static mode, typed by key into the real forms and read off the
// wire of a loopback peer where it matters.
#include "EventLoop.h"
#include "FormTestSupport.h"
#include "UdpPeer.h"
#include "controls/MaskEdit.h"
#include "engine/Egd.h"
#include "engine/GenericModule.h"
#include "views/AnalogDigitalForm.h"

#include <cstring>

using namespace wbtest;

namespace {

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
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
                    qobject_cast<CDigEdit*>(v.item(c.id))->SetValue(uint16_t(text.toUInt(nullptr, 2)));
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
    EXPECT_EQ(v.itemText(IDC_VALUE0 + 2), QStringLiteral("15"));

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
        const QString shown = v.itemText(IDC_VALUE0 + c.field);
        Choose(v, IDC_TYPE0 + c.field, c.to);
        EXPECT_EQ(mf.module->GetSlot(c.field), c.bits); // at once: the type reaches the module at once too
        v.UpdateControls();
        EXPECT_EQ(mf.module->GetSlot(c.field), c.bits);
        EXPECT_EQ(v.itemText(IDC_VALUE0 + c.field), shown);

        AimAtLoopback(v, peer.port());
        Click(v, IDC_STARTSTOP);
        ASSERT_TRUE(mf.module->m_bRunning);
        EXPECT_TRUE(Sends(peer, v, kEgdData + size_t(c.field), LittleEndian(c.bits, c.size)));
        // What is sent is what the form shows.
        EXPECT_EQ(v.itemText(IDC_VALUE0 + c.field).toFloat(), shown.toFloat());
        Click(v, IDC_STARTSTOP);
    }
}
