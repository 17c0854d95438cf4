// The document's controller without any window: add, copy (with numbering)
// and delete, the modified decision, the reconnection loop over the
// document's modules, a listener's connections relayed, and the signals
// that tell the views, in their order.
#include "DocTestSupport.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "document/DocumentController.h"
#include "engine/Listen.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace wbdoc;

namespace {

// A module as the signals name it: its caption and value count when told.
std::string Describe(CModule* m) { return m->GetName() + " (" + std::to_string(m->m_nValueCount) + ")"; }

// What the controller told, one line a signal.
struct SignalLog {
    std::vector<std::string> lines;
    // Connects every signal the tests check and also takes over the controller's commitShownForm,
    // so any request to commit the shown form shows up as "commit wanted" and always succeeds.
    explicit SignalLog(CDocumentController& c)
    {
        QObject::connect(&c, &CDocumentController::documentReset, [this] { lines.push_back("reset"); });
        QObject::connect(&c, &CDocumentController::documentCleared, [this] { lines.push_back("cleared"); });
        // Each added module is described when the signal fires, so the line holds the value count
        // as it was then; the add test uses this to see that the count was set before the views
        // were told.
        QObject::connect(&c, &CDocumentController::modulesAdded, [this](int category, const std::vector<CModule*>& m) {
            std::string line = "added to " + std::to_string(category) + ":";
            for (CModule* module : m)
                line += " " + Describe(module);
            lines.push_back(line);
        });
        QObject::connect(&c, &CDocumentController::moduleRemoving,
                         [this](CModule* m) { lines.push_back("removing " + m->GetName()); });
        // Only the modules passed in the signal are listed; in the reconnection test the second
        // round lists just the module whose state turned up, not the one still down.
        QObject::connect(&c, &CDocumentController::statesChanged,
                         [this](const std::vector<CReconnectLoop::ModuleState>& changed) {
                             std::string line = "states:";
                             for (const auto& s : changed)
                                 line += " " + s.caption + (s.bConnected ? " up" : " down");
                             lines.push_back(line);
                         });
        QObject::connect(&c, &CDocumentController::documentModified, [this] { lines.push_back("modified"); });
        c.commitShownForm = [this] {
            lines.push_back("commit wanted");
            return true;
        };
    }
    // Swapping the lines out leaves the log empty, so each check sees only what was told since the
    // previous Take.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

// A new document of fake modules and its controller (raw Ethernet as given).
struct Edited {
    // Declared first so the fake factory is in place before the document and controller are built
    // and stays until both are gone; Add's cast to FakeModule depends on it.
    UseFakeFactory fake;
    CWirebenchDoc doc;
    CDocumentController controller;
    // Declared after the controller because it connects to it while being built.
    SignalLog log{controller};

    // Reset lets the controller take up the new document; the lines it causes are dropped so every
    // test starts from an empty log.
    explicit Edited(bool bRawEthernet = true) : controller(&doc, bRawEthernet)
    {
        doc.OnNewDocument();
        controller.Reset();
        log.Take();
    }
    int Count(int category) const { return doc.GetInterface(category)->GetSize(); }
    int Total() const
    {
        int n = 0;
        for (int i = 0; i < CWirebenchDoc::kCategoryCount; ++i)
            n += Count(i);
        return n;
    }
    // The static cast holds only while the fake factory makes the modules; a refused command
    // passes through as nullptr.
    FakeModule* Add(int nCommandId) { return static_cast<FakeModule*>(controller.AddModule(nCommandId)); }
};

} // namespace

TEST(DocumentController, EveryAddCommandAddsItsTypeToItsCategoryTellsAndMarks)
{
    struct Row {
        int id;
        int category; // -1: nothing is added
        int type;
        int count; // 0: the constructor's
    };
    // Each row pairs a command id with the category and type it adds. Three ids add nothing, and
    // some types are added by several ids that differ only in value count (8, 16 or 32); a count
    // of 0 means the module keeps 32.
    const Row rows[] = {
        {2147, 0, 0, 0},  {2148, 0, 10, 0}, {2149, 1, 1, 0},  {2150, 1, 2, 8},   {2151, 1, 2, 16}, {2152, 1, 2, 32},
        {2153, 2, 3, 0},  {2154, 2, 4, 0},  {2155, 2, 5, 0},  {2156, -1, 0, 0},  {2157, 3, 6, 0},  {2158, 4, 7, 0},
        {2159, 4, 8, 0},  {2160, 5, 9, 0},  {2161, 6, 12, 0}, {2162, 7, 14, 0},  {2163, 0, 15, 0}, {2164, 0, 16, 0},
        {2165, 8, 17, 0}, {2166, 9, 18, 0}, {2167, 1, 19, 0}, {2168, 2, 20, 0},  {2169, 1, 21, 0}, {2170, 1, 22, 0},
        {2171, 1, 23, 8}, {2172, 1, 23, 16}, {2173, 1, 23, 32}, {2146, -1, 0, 0}, {2174, -1, 0, 0},
    };
    // Without raw Ethernet, the row of type kTypeEthernet must be refused like the ids that add
    // nothing.
    for (bool raw : {true, false}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::to_string(r.id) + (raw ? " raw" : " no raw"));
            // A fresh document for every row, so the counts, the modified flag and the log
            // describe this one add only.
            Edited e(raw);
            FakeModule* m = e.Add(r.id);
            // A refused add leaves everything as it was: no module, no modified mark and no signal
            // at all.
            if (r.category < 0 || (r.type == kTypeEthernet && !raw)) {
                EXPECT_EQ(m, nullptr);
                EXPECT_EQ(e.Total(), 0);
                EXPECT_FALSE(e.doc.IsModified());
                EXPECT_TRUE(e.log.Take().empty());
                continue;
            }
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->GetType(), r.type);
            EXPECT_EQ(e.Count(r.category), 1);
            EXPECT_EQ(e.doc.GetInterface(r.category)->GetAt(0), m);
            EXPECT_EQ(e.controller.CategoryOf(m), r.category);
            EXPECT_EQ(m->m_nValueCount, r.count ? r.count : 32);
            EXPECT_TRUE(e.doc.IsModified());
            // The reconnection loop takes up the new module at once, without another Reset.
            EXPECT_EQ(e.controller.ReconnectLoop().ModuleCount(), 1);
            // Told with its count already set (the tree takes the caption then).
            EXPECT_EQ(e.log.Take(), (std::vector<std::string>{
                                        "added to " + std::to_string(r.category) + ": " + Describe(m), "modified"}));
        }
    }
}

TEST(DocumentController, CopiesFollowTheSourcesNumberAndCarryItsSettings)
{
    struct Row {
        int addId;
        int sourceNumber;
        int count;
        std::vector<int> want;
    };
    // Numbers go up by one from the source's and then fold: 150 becomes 51, 52, 53, and from 98
    // the copies 99, 100, 101 become 99, 0, 1. A count of 0 or below makes no copies.
    const Row rows[] = {
        {2149, 5, 3, {6, 7, 8}},         // VIP TCP integer
        {2150, 105, 3, {106, 107, 108}}, // VIP TCP real
        {2149, 150, 3, {51, 52, 53}},    // the numbering rule folds integers above 99
        {2149, 98, 3, {99, 0, 1}},       // ...also where the copies pass 99
        {2149, 5, 0, {}},                // cancelled
        {2149, 5, -1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.addId) + " #" + std::to_string(r.sourceNumber) + " x" +
                     std::to_string(r.count));
        // The source, a second module of the same category and one of another category; the copies
        // must land at the end of the source's category.
        Edited e;
        FakeModule* src = e.Add(r.addId);
        FakeModule* follower = e.Add(2149); // the copies go after it, at the end
        e.Add(2153);                        // something in another category
        src->m_strHost = "plc7";
        src->m_nPort = 5555;
        src->m_nPeriod = 250;
        src->SetTelegramId(r.sourceNumber);
        // Settings are written and the flag cleared before copying, so a modified mark can come
        // only from the copy.
        e.doc.SetModifiedFlag(false);
        e.log.Take();

        const std::vector<CModule*> copies = e.controller.CopyModule(src, r.count);

        ASSERT_EQ(copies.size(), r.want.size());
        ASSERT_EQ(e.Count(1), 2 + int(r.want.size()));
        EXPECT_EQ(e.doc.GetInterface(1)->GetAt(1), follower);
        // The document is marked only when copies were asked for; 0 and -1 leave it untouched.
        EXPECT_EQ(e.doc.IsModified(), r.count > 0);
        EXPECT_EQ(e.controller.ReconnectLoop().ModuleCount(), 3 + int(r.want.size()));
        std::string added = "added to 1:";
        for (size_t k = 0; k < r.want.size(); ++k) {
            CModule* c = copies[k];
            EXPECT_EQ(e.doc.GetInterface(1)->GetAt(int(k) + 2), c);
            EXPECT_EQ(c->GetTelegramId(), r.want[k]);
            added.append(" ").append(Describe(c)); // not " " + ...: a false -Wrestrict at -O3
            // Giving each copy the source's number back makes the whole stored record comparable,
            // so any setting that was not carried over shows as a difference.
            c->SetTelegramId(src->GetTelegramId());
            EXPECT_EQ(c->FileRecord(), src->FileRecord()) << "copy " << k;
        }
        const std::vector<std::string> told = r.count > 0 ? std::vector<std::string>{added, "modified"}
                                                          : std::vector<std::string>{};
        EXPECT_EQ(e.log.Take(), told);
    }
}

// Copies of a module at the top of the number range: the count starts again
// at 0 past the largest int, and each copy folds its number into its type's
// range as it does any number. An EGD module's number is its 32-bit
// exchange id; one from a file may lie above the largest int (a negative
// number here), and its copies count on from there.
TEST(DocumentController, CopiesAtTheTopOfTheNumberRangeStartAgainAtZero)
{
    struct Row {
        int addId;
        int64_t source; // as a file may give it, the numbering rule not applied
        std::vector<int> want;
    };
    const Row rows[] = {
        {2147, 2147483646, {2147483647, 0, 1}},       // Technostring: the number stays as given
        {2147, 2147483647, {0, 1, 2}},
        {2166, 2147483647, {0, 1, 2}},                // GCOM
        {2149, 2147483299, {2147483000, 2147483001}}, // the largest VIP integer number: folds in its thousand
        {2149, 2147483647, {0, 1, 2}},                // a VIP integer module only a file numbers so
        {2150, 2147483647, {100, 101, 102}},          // VIP real
        {2167, 2147483647, {200, 201, 202}},          // VIP generic
        {2165, 0x7FFFFFFF, {0, 1, 2}},                // EGD
        {2165, 0xFFFFFFFE, {-1, 0, 1}},               // EGD: exchange ids FFFFFFFF, 0, 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.addId) + " #" + std::to_string(r.source));
        // Real modules here, with no fake factory: the EGD row needs a real CEgdModule to reach
        // its exchange id.
        CWirebenchDoc doc;
        doc.OnNewDocument();
        CDocumentController controller(&doc, true);
        CModule* src = controller.AddModule(r.addId);
        ASSERT_NE(src, nullptr);
        // The number is written straight into the field, so the numbering rule is not applied to
        // the source, as when a file gives it.
        if (auto* egd = dynamic_cast<CEgdModule*>(src))
            egd->m_nExchangeId = uint32_t(r.source);
        else
            src->m_nTelegramId = int(r.source);

        const std::vector<CModule*> copies = controller.CopyModule(src, int(r.want.size()));

        std::vector<int> got;
        for (CModule* c : copies)
            got.push_back(c->GetTelegramId());
        EXPECT_EQ(got, r.want);
    }
}

namespace {
// Post-decrement: with 2, the first two calls make modules and every later call returns nullptr,
// lowering the budget further below zero.
int g_budget = 0; // modules the stingy factory still makes
CModule* StingyFactory(unsigned nType, CInterface* pOwner)
{
    return g_budget-- > 0 ? new wbtest::ShutdownFirst<FakeModule>(pOwner, int(nType)) : nullptr;
}
} // namespace

TEST(DocumentController, CopiesStopWhereTheFactoryMakesNoneAndAConnectionIsNotCopied)
{
    Edited e;
    CModule* src = e.Add(2149);
    {
        // In force only inside this block; the copies below it use the fake factory again.
        ScopedModuleFactory stingy(StingyFactory);
        g_budget = 2;
        e.doc.SetModifiedFlag(false);
        // Copying stops at the first module the factory refuses: 2 of the 5 asked for.
        EXPECT_EQ(e.controller.CopyModule(src, 5).size(), 2u);
        EXPECT_EQ(e.Count(1), 3);
        EXPECT_TRUE(e.doc.IsModified());
        g_budget = 0;
        e.doc.SetModifiedFlag(false);
        e.log.Take();
        // No copy made, yet the document is marked and "modified" is told, with no added line
        // before it.
        EXPECT_TRUE(e.controller.CopyModule(src, 5).empty());
        EXPECT_TRUE(e.doc.IsModified()) << "the user asked for copies";
        EXPECT_EQ(e.log.Take(), std::vector<std::string>{"modified"});
    }
    // A module no category holds (a listener's connection).
    wbtest::ShutdownFirst<FakeModule> connection(nullptr, kTypeListen);
    // A module without an owner is in no category; copying it or nullptr changes nothing and tells
    // nothing.
    e.doc.SetModifiedFlag(false);
    EXPECT_EQ(e.controller.CategoryOf(&connection), -1);
    EXPECT_TRUE(e.controller.CopyModule(&connection, 3).empty());
    EXPECT_TRUE(e.controller.CopyModule(nullptr, 3).empty());
    EXPECT_EQ(e.Total(), 3);
    EXPECT_FALSE(e.doc.IsModified());
    EXPECT_TRUE(e.log.Take().empty());
}

TEST(DocumentController, DeleteTellsFirstThenDeletesAndMarks)
{
    Edited e;
    FakeModule* a = e.Add(2149);
    FakeModule* b = e.Add(2149);
    a->m_bComesUp = true;
    const std::string name = a->GetName();
    bool toldBeforeDeleted = false;
    // Runs in the FakeModule destructor: at that moment the log must hold only the removing line,
    // so the views are told before the module goes and "modified" comes after.
    a->onDestroy = [&](FakeModule*) { toldBeforeDeleted = e.log.lines == std::vector<std::string>{"removing " + name}; };
    e.doc.SetModifiedFlag(false);
    e.log.Take();

    EXPECT_TRUE(e.controller.DeleteModule(a));
    EXPECT_TRUE(toldBeforeDeleted);
    EXPECT_EQ(e.log.Take(), (std::vector<std::string>{"removing " + name, "modified"}));
    ASSERT_EQ(e.Count(1), 1);
    EXPECT_EQ(e.doc.GetInterface(1)->GetAt(0), b);
    EXPECT_TRUE(e.doc.IsModified());
    EXPECT_EQ(e.controller.ReconnectLoop().ModuleCount(), 1);
    // The loop no longer holds the deleted module, so a round reaches only b.
    e.controller.RunReconnectRound();
    EXPECT_EQ(b->m_nConnects, 1) << "the loop goes on over the others";

    // A listener's connection: ended, not deleted here, the document unmodified.
    wbtest::ShutdownFirst<FakeModule> connection(nullptr, kTypeListen);
    e.doc.SetModifiedFlag(false);
    e.log.Take();
    EXPECT_TRUE(e.controller.DeleteModule(&connection));
    EXPECT_EQ(connection.m_nStops, 1);
    EXPECT_EQ(e.log.Take(), std::vector<std::string>{"removing " + connection.GetName()});
    EXPECT_FALSE(e.doc.IsModified());
    EXPECT_EQ(e.Count(1), 1);

    // nullptr is refused without a signal.
    EXPECT_FALSE(e.controller.DeleteModule(nullptr));
    EXPECT_TRUE(e.log.Take().empty());
}

TEST(DocumentController, ACommitModifiesTheDocumentOnlyWhenItChangedTheModulesRecord)
{
    struct Row {
        const char* what;
        std::function<void(CModule&)> write;
        bool modifies;
    };
    const Row rows[] = {
        {"nothing", [](CModule&) {}, false},
        {"the port", [](CModule& m) { m.m_nPort += 1; }, true},
        {"the host", [](CModule& m) { m.m_strHost = "plc9"; }, true},
        {"the state text (not stored)", [](CModule& m) { m.m_strState = "Busy"; }, false},
        {"a value while values are generated (not stored)", [](CModule& m) { m.SetSlot(3, 77); }, false},
        {"the number", [](CModule& m) { m.SetTelegramId(m.GetTelegramId() + 1); }, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Edited e;
        FakeModule* m = e.Add(2149);
        // With generated values the slots are not stored, so writing a slot must not count as a
        // change.
        m->m_bUserValues = 0;
        e.doc.SetModifiedFlag(false);
        e.log.Take();
        // The store counter shows how CommitModule decides: it stores the record before and after
        // the write and compares the two.
        const int records = m->m_nRecords;
        bool wrote = false;
        // The return value and the modified mark both follow that comparison, not the mere fact
        // that a write ran.
        EXPECT_EQ(e.controller.CommitModule(*m, [&] {
            wrote = true;
            r.write(*m);
        }), r.modifies);
        EXPECT_TRUE(wrote);
        EXPECT_EQ(e.doc.IsModified(), r.modifies);
        EXPECT_EQ(e.log.Take(), std::vector<std::string>(r.modifies ? 1 : 0, "modified"));
        EXPECT_EQ(m->m_nRecords - records, 2) << "one record before the write and one after";
    }
}

TEST(DocumentController, TheReconnectionLoopRunsOverTheDocumentsModulesOfTheCategoriesThatTakePart)
{
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw" : "no raw");
        UseFakeFactory fake;
        CWirebenchDoc doc;
        doc.OnNewDocument();
        // Added through the interfaces before any controller exists, so the controller learns of
        // them only through Reset.
        auto* vip = static_cast<FakeModule*>(doc.GetInterface(kCategoryVip)->AddModule(kTypeVipInt));
        auto* ether = static_cast<FakeModule*>(doc.GetInterface(kCategoryEthernet)->AddModule(kTypeEthernet));
        vip->m_bComesUp = true;
        CDocumentController controller(&doc, raw);
        SignalLog log(controller);
        // Without raw Ethernet the controller shows no Ethernet category, yet still finds the
        // module's category in the document.
        EXPECT_EQ(controller.Category(kCategoryEthernet) != nullptr, raw);
        EXPECT_EQ(controller.CategoryOf(ether), kCategoryEthernet) << "the document holds it either way";

        controller.Reset(); // no view at all
        EXPECT_TRUE(controller.ReconnectLoop().Timer().isActive());
        // Without raw Ethernet the Ethernet module takes no part in the loop.
        EXPECT_EQ(controller.ReconnectLoop().ModuleCount(), raw ? 2 : 1);
        controller.RunReconnectRound(); // reads each module, then connects it
        controller.RunReconnectRound();
        EXPECT_EQ(vip->m_nConnects, 1) << "connected by the first round, left alone by the second";
        // The Ethernet module never comes up, so with raw Ethernet each round connects it again.
        EXPECT_EQ(ether->m_nConnects, raw ? 2 : 0);
        const std::string first = "states: " + vip->GetName() + " down" + (raw ? " " + ether->GetName() + " down" : "");
        // The first round reports every module in the loop as down; the second reports only the
        // one that came up.
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"reset", first, "states: " + vip->GetName() + " up"}));

        // Clear stops the timer and empties the loop, so a later round connects nothing.
        controller.Clear();
        EXPECT_FALSE(controller.ReconnectLoop().Timer().isActive());
        EXPECT_EQ(controller.ReconnectLoop().ModuleCount(), 0);
        controller.RunReconnectRound();
        EXPECT_EQ(vip->m_nConnects, 1);
        EXPECT_EQ(log.Take(), std::vector<std::string>{"cleared"});
    }
}

TEST(DocumentController, AListenersConnectionsAreRelayedWithTheirListener)
{
    CWirebenchDoc doc;
    doc.OnNewDocument();
    CDocumentController controller(&doc, false);
    controller.Reset();
    std::vector<std::pair<CModule*, CModule*>> added;
    std::vector<CModule*> removed;
    QObject::connect(&controller, &CDocumentController::connectionAdded,
                     [&](CModule* c, CModule* l) { added.push_back({c, l}); });
    QObject::connect(&controller, &CDocumentController::connectionRemoved, [&](CModule* c) { removed.push_back(c); });

    auto* listener = dynamic_cast<CListenMasterModule*>(controller.AddModule(2148));
    ASSERT_NE(listener, nullptr);
    // Port 0 lets the system choose a free port, which ListenPort then reports.
    listener->m_nPort = 0;
    listener->Start();
    ASSERT_NE(listener->ListenPort(), 0u);
    const int peer = wbtest::ConnectLoopback(uint16_t(listener->ListenPort()));
    ASSERT_GE(peer, 0);
    // WaitFor runs the event loop until the relayed signal has arrived.
    EXPECT_TRUE(wbtest::WaitFor([&] { return added.size() == 1; }));
    ASSERT_EQ(listener->ClientCount(), 1u);
    CModule* connection = listener->Clients().front();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], std::make_pair(connection, static_cast<CModule*>(listener)));
    // A listener's connection belongs to no category of the document.
    EXPECT_EQ(controller.CategoryOf(connection), -1);

    ::close(peer);
    // Closing the peer ends the connection, which the controller relays as removed.
    EXPECT_TRUE(wbtest::WaitFor([&] { return removed.size() == 1; }));
    EXPECT_EQ(removed, std::vector<CModule*>{connection});
    listener->Stop();
    // Events are run briefly so the ended connection can be cleaned up before the document goes.
    wbtest::Pump(std::chrono::milliseconds(20)); // the ended connection goes
}

// Two documents side by side (a test, a benchmark): each controller hears
// of the connections of its own document's listener, and of no other; also
// of a listener that came with an opened file.
TEST(DocumentController, EachIsToldOfItsOwnListenersConnectionsOnly)
{
    struct Side {
        CWirebenchDoc doc;
        std::unique_ptr<CDocumentController> controller;
        CListenMasterModule* listener = nullptr;
        std::vector<std::pair<CModule*, CModule*>> added;
        std::vector<CModule*> removed;
        int peer = -1;

        explicit Side(bool bOpened)
        {
            doc.OnNewDocument();
            controller = std::make_unique<CDocumentController>(&doc, false);
            QObject::connect(controller.get(), &CDocumentController::connectionAdded,
                             [this](CModule* c, CModule* l) { added.push_back({c, l}); });
            QObject::connect(controller.get(), &CDocumentController::connectionRemoved,
                             [this](CModule* c) { removed.push_back(c); });
            // The opened side saves a document with a listener to bytes and loads them, then Reset
            // lets its controller take up the loaded listener. Either early return leaves listener
            // null, which the ASSERT below catches.
            if (bOpened) {
                CWirebenchDoc saved;
                saved.OnNewDocument();
                saved.GetInterface(kCategoryMisc)->AddModule(kTypeListenMaster);
                const std::vector<uint8_t> file = saved.SaveToBytes();
                if (!doc.LoadFromBytes(file.data(), file.size(), nullptr))
                    return;
                controller->Reset();
                listener = dynamic_cast<CListenMasterModule*>(doc.GetInterface(kCategoryMisc)->GetAt(0));
            } else {
                listener = dynamic_cast<CListenMasterModule*>(controller->AddModule(2148));
            }
            if (!listener)
                return;
            listener->m_nPort = 0;
            listener->Start();
        }
        // Closes a peer the test did not already close itself.
        ~Side()
        {
            if (peer >= 0)
                ::close(peer);
        }
    };
    Side a(false), b(true);
    ASSERT_TRUE(a.listener && b.listener);
    ASSERT_NE(a.listener->ListenPort(), 0u);
    ASSERT_NE(b.listener->ListenPort(), 0u);
    a.peer = wbtest::ConnectLoopback(uint16_t(a.listener->ListenPort()));
    b.peer = wbtest::ConnectLoopback(uint16_t(b.listener->ListenPort()));
    ASSERT_GE(a.peer, 0);
    ASSERT_GE(b.peer, 0);
    ASSERT_TRUE(wbtest::WaitFor([&] { return a.listener->ClientCount() == 1 && b.listener->ClientCount() == 1; }));

    CModule* const aConnection = a.listener->Clients().front();
    CModule* const bConnection = b.listener->Clients().front();
    EXPECT_EQ(a.added, (std::vector<std::pair<CModule*, CModule*>>{{aConnection, a.listener}}));
    EXPECT_EQ(b.added, (std::vector<std::pair<CModule*, CModule*>>{{bConnection, b.listener}}));

    ::close(a.peer);
    a.peer = -1;
    ASSERT_TRUE(wbtest::WaitFor([&] { return a.listener->ClientCount() == 0; }));
    EXPECT_EQ(a.removed, std::vector<CModule*>{aConnection});
    EXPECT_TRUE(b.removed.empty());
    // Stopping the listener ends its connection at once: the removal is checked without waiting.
    b.listener->Stop(); // its connection ends with it
    EXPECT_EQ(b.removed, std::vector<CModule*>{bConnection});
    // The other document's controller heard nothing of it.
    EXPECT_EQ(a.removed, std::vector<CModule*>{aConnection});
    wbtest::Pump(std::chrono::milliseconds(20)); // the ended connections go
}

// The document reaches whatever shows it through its controller: the
// modules are let go of before the contents go, and a save asks for the
// shown form's edits before the file is written.
TEST(DocumentController, IsTheDocumentsHostUntilItGoes)
{
    UseFakeFactory fake;
    CWirebenchDoc doc;
    doc.OnNewDocument();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.tcp"));
    {
        CDocumentController controller(&doc, true);
        // Building the controller makes it the document's host.
        EXPECT_EQ(doc.Host(), &controller);
        SignalLog log(controller);
        FakeModule* m = static_cast<FakeModule*>(controller.AddModule(2149));
        controller.Reset();
        ASSERT_EQ(controller.ReconnectLoop().ModuleCount(), 1);
        log.Take();

        // What the form commits on the way to the file is in it.
        controller.commitShownForm = [&] {
            log.lines.push_back("commit wanted");
            controller.CommitModule(*m, [&] { m->m_nPort = 4711; });
            return true;
        };
        std::string error;
        ASSERT_TRUE(doc.OnSaveDocument(path, &error)) << error;
        controller.commitShownForm = nullptr;
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"commit wanted", "modified"}));
        CWirebenchDoc reread;
        ASSERT_TRUE(reread.OnOpenDocument(path, &error)) << error;
        ASSERT_EQ(reread.GetInterface(kCategoryVip)->GetSize(), 1);
        EXPECT_EQ(reread.GetInterface(kCategoryVip)->GetAt(0)->m_nPort, 4711u);

        // Replacing the contents lets go of the modules first.
        bool clearedBeforeDeleted = false;
        // Checked while the module is being destroyed: by then the views must have been told
        // "cleared" and the loop must hold no modules.
        m->onDestroy = [&](FakeModule*) {
            clearedBeforeDeleted = log.lines == std::vector<std::string>{"cleared"} &&
                                   controller.ReconnectLoop().ModuleCount() == 0;
        };
        doc.OnNewDocument();
        EXPECT_TRUE(clearedBeforeDeleted);
        EXPECT_FALSE(controller.ReconnectLoop().Timer().isActive());
    }
    // Once the controller is destroyed the document has no host.
    EXPECT_EQ(doc.Host(), nullptr) << "a controller that went is never called";
    // With no host left, the contents go without calling any controller.
    doc.DeleteContents();
}
