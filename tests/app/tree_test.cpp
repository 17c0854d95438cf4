// The module tree in the frame: categories, add/copy/delete, timers, and the
// view switching behind the selection.
#include "ShellTestSupport.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "app/AddModuleForm.h"
#include "controls/NumberEdit.h"
#include "app/CommandIds.h"
#include "app/InterfaceView.h"
#include "controls/EditCommands.h"
#include "engine/Vip.h"
#include "views/CommandGate.h"
#include "views/FormRegistry.h"
#include "views/ModuleView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace shelltest;

namespace {

// Collects the captions of a menu's actions and skips separators, so a test can ask whether an
// entry exists without caring where the separators sit.
QStringList MenuTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

} // namespace

// Runs once with the Ethernet category usable and once without. Each time it checks that a new
// document has every top-level category expanded, the first category selected, the hint view on
// the right, and both the form-refresh timer and the reconnection loop's timer running.
TEST(Tree, NewDocumentShowsTheCategoriesExpandedWithTheHintView)
{
    // The Shell's flag decides whether the Ethernet category exists. Without it, the tree and the
    // popup menu drop Ethernet, while the main menu keeps the entry but disabled.
    for (bool usable : {true, false}) {
        Shell s(usable);
        QStringList roots;
        for (int r = 0; r < s.tree()->topLevelItemCount(); ++r) {
            roots << s.tree()->topLevelItem(r)->text(0);
            EXPECT_TRUE(s.tree()->topLevelItem(r)->isExpanded());
        }
        QStringList want = {"Miscellaneous", "VIP", "ModBus", "Korvasel", "Sisteam", "Ethernet",
                            "SYSTEM 21", "Ethernet IP", "EGD", "GCOM"};
        // Only the Ethernet root goes when the category is unusable; the other nine keep their
        // order.
        if (!usable)
            want.removeAll(QStringLiteral("Ethernet"));
        EXPECT_EQ(roots, want);
        // The selection starts on category 0, and the hint view is a CInterfaceView that holds no
        // module.
        EXPECT_EQ(s.tree()->currentItem(), s.tree()->CategoryItem(0));
        EXPECT_NE(dynamic_cast<CInterfaceView*>(s.frame()->GetRightBaseView()), nullptr);
        EXPECT_TRUE(s.tree()->RefreshTimer().isActive());
        EXPECT_TRUE(s.controller()->ReconnectLoop().Timer().isActive());
        EXPECT_EQ(s.frame()->windowTitle(), QStringLiteral("Untitled - Wirebench 1.0.0.0"));
        // The popup leaves the Ethernet entry out; the main menu shows it disabled.
        EXPECT_EQ(MenuTexts(s.tree()->PopupModulesMenu()).contains(QStringLiteral("Add Ethernet module")), usable);
        // The main menu lists the Ethernet entry in both modes. Whether it can be used is read
        // from the command action on the next line.
        EXPECT_TRUE(MenuTexts(s.tree()->MainModulesMenu()).contains(QStringLiteral("Add Ethernet module")));
        // The add command for the Ethernet module is enabled exactly when the category is usable.
        EXPECT_EQ(s.tree()->CommandAction(ID_ADD_RAW_ETHER)->isEnabled(), usable);
    }
}

// Which module each command adds, with its count and the modified flag, is
// the controller's (document_controller_test); here, what the tree shows of it.
TEST(Tree, EveryAddCommandShowsItsModuleSelectedUnderItsCategory)
{
    for (bool usable : {true, false}) {
        // Each add command gets a fresh Shell, so modules added by earlier commands cannot shift
        // the child positions or the selection being checked.
        for (const AddCommand& c : AddCommands()) {
            SCOPED_TRACE(c.nId);
            Shell s(usable);
            s.tree()->OnAddModule(c.nId);
            QTreeWidgetItem* node = s.tree()->currentItem();
            const TreeItemData rec = CLeftView::Record(node);
            // An Ethernet add with the category unusable adds nothing. The selection stays on the
            // Miscellaneous category, and its record has no module.
            if (c.nCategory == kCategoryEthernet && !usable) {
                EXPECT_EQ(rec.pModule, nullptr);
                EXPECT_EQ(node, s.tree()->CategoryItem(kCategoryMisc));
                continue;
            }
            ASSERT_NE(rec.pModule, nullptr);
            EXPECT_EQ(node->parent(), s.tree()->CategoryItem(c.nCategory));
            EXPECT_EQ(node->text(0), QString::fromStdString(rec.pModule->GetName()));
            // A freshly added module's node carries picture index 1, the same value later tests
            // read for a module that is not connected.
            EXPECT_EQ(node->data(0, Qt::UserRole + 1).toInt(), 1);
            // Adding also switches the right pane to the new module's form.
            EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), rec.pModule);
        }
        // The id no entry uses adds nothing and leaves the selection.
        Shell s(usable);
        s.tree()->OnAddModule(2156);
        EXPECT_EQ(s.tree()->currentItem(), s.tree()->CategoryItem(kCategoryMisc));
    }
}

// The copies' numbers and settings are the controller's
// (document_controller_test); here, the tree's part of the command.
TEST(Tree, CopyCommitsTheShownFormFirstAndSelectsTheLastCopy)
{
    // A count of 0 is what the copy dialog reports on Escape. With it no copies are made, and the
    // source stays selected and shown.
    for (int count : {3, 0}) {
        Shell s;
        SpyView* spy = nullptr;
        // The factory keeps the last SpyView it made, so the test can set onCommit on whichever
        // form is shown.
        s.frame()->SetViewFactory([&](CModule* m, QWidget*) { return spy = new SpyView(m); });
        CModule* src = s.add(2149);
        // A module in another category after the source checks that the copies go next to the
        // source, not at the end of the tree.
        s.add(2153); // something after it in another category
        // Adding selects the newest module, so the source (child 0 of category 1) must be selected
        // again to show its form.
        s.tree()->setCurrentItem(s.tree()->CategoryItem(1)->child(0));
        // The commit writes "typed" into the module. The host seen inside askCopyCount and on each
        // copy then shows that the commit ran before the copying.
        spy->onCommit = [](CModule* m) { m->m_strHost = "typed"; };
        int asked = 0;
        // Stands in for the copy dialog. It counts the calls and checks the source was already
        // committed when the count is asked for.
        s.tree()->askCopyCount = [&] {
            ++asked;
            EXPECT_EQ(src->m_strHost, "typed") << "the form is written before the copies are made";
            return count;
        };
        s.tree()->OnCopyModule();
        EXPECT_EQ(asked, 1);
        // The source plus the copies: 1 + 3 = 4 modules for count 3, and 1 + 0 = 1 for count 0.
        ASSERT_EQ(s.moduleCount(1), 1 + count);
        QTreeWidgetItem* cat = s.tree()->CategoryItem(1);
        ASSERT_EQ(cat->childCount(), 1 + count);
        // The copies are children 1..count. Each node's record points at the document module in
        // the same position, and each copy carries the committed host.
        for (int k = 1; k <= count; ++k) {
            EXPECT_EQ(CLeftView::Record(cat->child(k)).pModule, s.moduleAt(1, k));
            EXPECT_EQ(s.moduleAt(1, k)->m_strHost, "typed");
        }
        // For count 3 the last copy is child(3); for count 0, child(0) is the source itself.
        EXPECT_EQ(s.tree()->currentItem(), cat->child(count)) << "the last copy, or the source when none";
        EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), s.moduleAt(1, count));
    }
}

// With a category node selected, copy never asks for a count, delete removes nothing, and the
// modified flag stays clear.
TEST(Tree, CopyAndDeleteOnACategoryDoNothing)
{
    Shell s;
    s.add(2149);
    s.tree()->setCurrentItem(s.tree()->CategoryItem(1));
    // Clears the flag so that any change made by either command would show up.
    s.doc->SetModifiedFlag(false);
    bool asked = false;
    s.tree()->askCopyCount = [&] { asked = true; return 3; };
    s.tree()->OnCopyModule();
    s.tree()->OnDeleteModule();
    EXPECT_FALSE(asked);
    EXPECT_EQ(s.moduleCount(1), 1);
    EXPECT_FALSE(s.doc->IsModified());
}

TEST(Tree, DeletingTheShownModuleRemovesItsFormFirst)
{
    Shell s;
    s.add(2149);
    auto* m = static_cast<FakeModule*>(s.add(2153));
    // Set from inside the module's destruction, to record whether the frame still showed this
    // module at that moment.
    bool formHadLetGo = false;
    bool destroyed = false;
    // At destruction the right pane must hold either no view or another module's view; otherwise
    // the form would outlive its module.
    m->onDestroy = [&](FakeModule* self) {
        destroyed = true;
        CBaseView* v = s.frame()->GetRightBaseView();
        formHadLetGo = !v || v->GetModule() != self;
    };
    // A QPointer turns null once the old form widget is deleted. The deletion is deferred to the
    // event loop, hence the wait at the end.
    QPointer<QWidget> form = s.frame()->GetRightBaseView()->Widget();
    s.doc->SetModifiedFlag(false);
    s.tree()->OnDeleteModule();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(formHadLetGo);
    EXPECT_EQ(s.moduleCount(2), 0);
    // Deleting a module marks the document modified, unlike deleting a connection further down.
    EXPECT_TRUE(s.doc->IsModified());
    EXPECT_EQ(s.tree()->CategoryItem(2)->childCount(), 0);
    // The neighbour's form is shown, the old one goes once the loop runs.
    ASSERT_NE(s.frame()->GetRightBaseView(), nullptr);
    // Gives the deferred deletion up to two seconds of event processing.
    wbtest::WaitFor([&] { return form.isNull(); }, std::chrono::seconds(2));
    EXPECT_TRUE(form.isNull());
}

// With three modules a, b and c in the VIP category: deleting the middle one selects the next,
// deleting the last selects the one before, and deleting the only one selects the category and
// leaves no module shown.
TEST(Tree, AfterADeleteTheSelectionMovesToANeighbourAndShowsIt)
{
    Shell s;
    CModule* a = s.add(2149);
    s.add(2149);
    CModule* c = s.add(2149);
    QTreeWidgetItem* vip = s.tree()->CategoryItem(kCategoryVip);
    auto selected = [&] { return CLeftView::Record(s.tree()->currentItem()); };
    auto shown = [&] { return s.frame()->GetRightBaseView()->GetModule(); };

    s.tree()->setCurrentItem(vip->child(1));
    // After b at index 1 goes, c moves up to index 1 and becomes the selection.
    s.tree()->OnDeleteModule(); // the middle one: the one after it
    EXPECT_EQ(selected().pModule, c);
    EXPECT_EQ(shown(), c);
    s.tree()->OnDeleteModule(); // the last one: the one before it
    EXPECT_EQ(selected().pModule, a);
    EXPECT_EQ(shown(), a);
    s.tree()->OnDeleteModule(); // the only one: its category
    EXPECT_EQ(s.tree()->currentItem(), vip);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(vip->childCount(), 0);
    EXPECT_EQ(s.moduleCount(kCategoryVip), 0);
}

TEST(Tree, AHeldKeyMakesOneFormForTheNodeItStopsAtAndTheOldFormGoes)
{
    Shell s;
    std::vector<CModule*> made; // the module of every form made
    s.frame()->SetViewFactory([&](CModule* m, QWidget*) {
        made.push_back(m);
        return new SpyView(m);
    });
    std::vector<CModule*> modules;
    for (int i = 0; i < 5; ++i)
        modules.push_back(s.add(2149));
    QTreeWidgetItem* category = s.tree()->CategoryItem(1);
    // Selects the first of five modules. The list of made forms is cleared after this, so only
    // forms made because of key presses are counted.
    s.tree()->setCurrentItem(category->child(0));
    made.clear();
    // Watches the form of child 0 so that its deletion can be waited for later.
    QPointer<QWidget> first = s.frame()->GetRightBaseView()->Widget();
    auto press = [&](bool bRepeat) {
        // The last argument marks an auto-repeat press. A plain press switches forms at once;
        // repeats only move the selection.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), bRepeat);
        QApplication::sendEvent(s.tree(), &e);
    };

    // A press switches at once, as a click does.
    press(false);
    EXPECT_EQ(made, std::vector<CModule*>{modules[1]});
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), modules[1]);

    // Repeats queued behind each other move the selection only; the form of
    // the node they reached follows once they have been handled.
    made.clear();
    // Three repeats move the selection from child 1 to child 4 with no form made and the old form
    // still shown.
    press(true);
    press(true);
    press(true);
    EXPECT_EQ(s.tree()->currentItem(), category->child(4));
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), modules[1]);
    // Once the event loop runs, a single form is made for the node the repeats reached, and the
    // first form is gone.
    ASSERT_TRUE(wbtest::WaitFor([&] { return !made.empty() && first.isNull(); }, std::chrono::seconds(2)));
    EXPECT_EQ(made, std::vector<CModule*>{modules[4]});
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), modules[4]);
    // The tree's idea of the right view and the frame's must be the same object after a deferred
    // switch.
    EXPECT_EQ(s.tree()->RightView(), s.frame()->GetRightBaseView());

    // Forms replaced along the way are deleted, none kept.
    const QList<QWidget*> widgets = s.frame()->findChildren<QWidget*>();
    // Exactly one SpyView remains among the frame's children, so every replaced form was deleted.
    EXPECT_EQ(std::count_if(widgets.begin(), widgets.end(), [](QWidget* w) { return dynamic_cast<SpyView*>(w); }), 1);
}

TEST(Tree, ConnectionNodesComeAndGoUnderTheirListener)
{
    Shell s;
    // The listener becomes the first module under category 0, the node read a few lines down.
    CModule* listener = s.add(2148);
    s.add(2163);
    // Two connection modules owned by the test, not by the document. They are handed to the
    // listener's node through the controller.
    wbtest::ShutdownFirst<FakeModule> a(11), b(11);
    // Each connection becomes a child node of its listener. The node is expanded, and the
    // connection shows picture index 0.
    s.controller()->AddConnection(&a, listener);
    s.controller()->AddConnection(&b, listener);
    QTreeWidgetItem* node = s.tree()->CategoryItem(0)->child(0);
    ASSERT_EQ(node->childCount(), 2);
    EXPECT_EQ(node->child(0)->data(0, Qt::UserRole + 1).toInt(), 0);
    EXPECT_TRUE(node->isExpanded());

    // Deleting a connection stops it (its listener removes the node) and
    // leaves the document unmodified.
    b.onStop = [&](FakeModule* self) { s.controller()->RemoveConnection(self); };
    s.tree()->setCurrentItem(node->child(1));
    s.doc->SetModifiedFlag(false);
    // Deleting a connection stops it once instead of removing a document module. The modified flag
    // therefore stays clear.
    s.tree()->OnDeleteModule();
    EXPECT_EQ(b.m_nStops, 1);
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(CLeftView::Record(node->child(0)).pModule, &a);
    EXPECT_FALSE(s.doc->IsModified());
    // Removing a connection whose node has already gone changes nothing.
    s.controller()->RemoveConnection(&b); // no such node any more: nothing
    s.controller()->RemoveConnection(&a);
    EXPECT_EQ(node->childCount(), 0);
}

// A module with user-typed values refreshes on ticks 1, 5 and 9 of nine: the first at once, then
// every fourth. Without that flag, every one of the nine ticks refreshes.
TEST(Tree, RefreshCadenceFollowsTheUserValuesFlag)
{
    for (bool user : {true, false}) {
        Shell s;
        SpyView* spy = nullptr;
        s.frame()->SetViewFactory([&](CModule* m, QWidget*) { return spy = new SpyView(m); });
        CModule* m = s.add(2149);
        ASSERT_NE(spy, nullptr);
        // The flag is set after the form exists. The cadence still starts with an immediate
        // refresh on tick 1.
        m->m_bUserValues = user;
        std::vector<int> refreshedAt;
        for (int tick = 1; tick <= 9; ++tick) {
            const int before = spy->refreshes;
            // Each call stands for one tick. A tick counts as a refresh when the spy's refresh
            // counter moved.
            s.tree()->RefreshForm();
            if (spy->refreshes != before)
                refreshedAt.push_back(tick);
        }
        if (user)
            EXPECT_EQ(refreshedAt, (std::vector<int>{1, 5, 9}));
        else
            EXPECT_EQ(refreshedAt.size(), 9u);
    }
}

// A reconnect round connects a module that is down, updates the caption from GetName, and sets the
// picture index: 0 while connected, 1 otherwise. It leaves a connected module alone.
TEST(Tree, RefreshTickFollowsCaptionsAndPlugsAndReconnects)
{
    Shell s;
    auto* m = static_cast<FakeModule*>(s.add(2149));
    QTreeWidgetItem* node = s.tree()->currentItem();
    m->SetTelegramId(7);
    m->m_bComesUp = true;
    // m_bComesUp lets the first connect succeed. That is one connect, and the caption follows the
    // module's current name.
    s.controller()->RunReconnectRound();
    EXPECT_EQ(m->m_nConnects, 1);
    EXPECT_EQ(node->text(0), QString::fromStdString(m->GetName()));
    // The second round sees the connection and shows picture 0 without a second connect.
    s.controller()->RunReconnectRound();
    EXPECT_EQ(node->data(0, Qt::UserRole + 1).toInt(), 0); // connected now
    EXPECT_EQ(m->m_nConnects, 1);                           // and left alone
    m->m_bConnected = 0;
    m->m_bComesUp = false;
    // Once the module is down and cannot come up, the round tries again, which is connect number
    // 2, and the node goes back to picture 1.
    s.controller()->RunReconnectRound();
    EXPECT_EQ(node->data(0, Qt::UserRole + 1).toInt(), 1);
    EXPECT_EQ(m->m_nConnects, 2);
}

TEST(Tree, StoppedTcpModuleIsConnectedByTheOneSecondTickOnceItsPeerIsBack)
{
    // Port 0 lets the system pick a free port. Per the comment, the socket is bound but refuses
    // connections until StartListening.
    wbtest::LoopbackListener peer(0, false); // bound, refusing until it listens
    ASSERT_TRUE(peer.ok());
    // A factory that builds a real CVipIntModule for kTypeVipInt and nothing for other types.
    Shell s(true, [](unsigned t, CInterface*) -> CModule* { return t == kTypeVipInt ? new CVipIntModule(nullptr) : nullptr; });
    CModule* m = s.add(2149);
    ASSERT_NE(m, nullptr);
    m->m_strHost = "127.0.0.1";
    m->m_nPort = peer.port();
    QTreeWidgetItem* node = s.tree()->currentItem();
    s.controller()->RunReconnectRound();
    // The first round starts a connect that the peer refuses. The error arrives asynchronously, so
    // the test waits up to two seconds for it.
    ASSERT_TRUE(wbtest::WaitFor([&] { return !m->GetError().empty(); }, std::chrono::seconds(2)));
    s.controller()->RunReconnectRound();
    // The next round still finds the module down and shows picture 1.
    EXPECT_EQ(node->data(0, Qt::UserRole + 1).toInt(), 1);

    ASSERT_TRUE(peer.StartListening());
    ASSERT_TRUE(wbtest::WaitFor(
        [&] {
            // Rounds repeat until the module reports connected, for up to three seconds. A round
            // that finds a connect in progress leaves it running.
            s.controller()->RunReconnectRound(); // a connect may still be under way: the tick leaves it be
            return m->m_bConnected != 0;
        },
        std::chrono::seconds(3)));
    // Accepts on the peer side; the next round then shows picture 0 and the connected state.
    ASSERT_TRUE(peer.Accept());
    s.controller()->RunReconnectRound();
    EXPECT_EQ(node->data(0, Qt::UserRole + 1).toInt(), 0);
    EXPECT_EQ(m->GetState(), kStateConnected);
    EXPECT_FALSE(m->m_bRunning);
    // Waits 200 ms for a single byte and gets none, because the module was connected but never
    // started.
    EXPECT_TRUE(peer.Read(1, std::chrono::milliseconds(200)).empty()); // not started: nothing sent
}

// With a module form shown, start all and stop all go once through that form (startStops) and
// reach every module, the shown one and the other one, exactly once.
TEST(Frame, StartAndStopAllGoThroughTheShownForm)
{
    Shell s;
    SpyView* spy = nullptr;
    s.frame()->SetViewFactory([&](CModule* m, QWidget*) { return spy = new SpyView(m); });
    auto* other = static_cast<FakeModule*>(s.add(2153));
    // Added last, so this module's form is the one shown.
    auto* shown = static_cast<FakeModule*>(s.add(2149));
    s.frame()->OnStartAllModules();
    EXPECT_EQ(spy->startStops, 1);
    EXPECT_EQ(shown->m_nStarts, 1); // through its form only
    EXPECT_EQ(other->m_nStarts, 1);
    s.frame()->OnStopAllModules();
    EXPECT_EQ(spy->startStops, 2);
    EXPECT_EQ(shown->m_nStops, 1);
    EXPECT_EQ(other->m_nStops, 1);

    // A connection's form: stop all leaves the connection to its listener.
    wbtest::ShutdownFirst<FakeModule> conn(11);
    conn.m_bRunning = 1;
    // Showing the connection makes a new SpyView, so spy now points at the connection's form. Its
    // startStops of 0 shows that stop all skipped that form too.
    s.frame()->ShowModuleView(&conn);
    s.frame()->OnStopAllModules();
    EXPECT_EQ(conn.m_nStops, 0);
    EXPECT_EQ(spy->startStops, 0);
    // With no module form left, start all goes through the document, and both modules reach their
    // second start.
    s.frame()->DeleteRightView();

    // The hint view: every module through the document.
    s.frame()->OnStartAllModules();
    EXPECT_EQ(shown->m_nStarts, 2);
    EXPECT_EQ(other->m_nStarts, 2);
}

// Each view switch clears the recording pane. A frame whose factory returns nothing shows the hint
// view for a module.
TEST(Frame, ViewSwitchClearsTheRecordingPaneAndAModuleWithoutAFormShowsTheHintView)
{
    Shell s;
    s.frame()->setRecordingText(QStringLiteral("dump007.hex"));
    CModule* m = s.add(2149);
    EXPECT_EQ(s.frame()->RecordingText(), QString());
    auto* spy = dynamic_cast<SpyView*>(s.frame()->GetRightBaseView());
    ASSERT_NE(spy, nullptr);
    EXPECT_EQ(spy->GetModule(), m);
    s.tree()->RefreshForm(); // refreshes without trouble
    // A frame that has no form for the module shows the hint view in its
    // place: the pane is cleared, and the tree's refresh, commit, start all
    // and delete find no module in it.
    s.frame()->SetViewFactory({});
    s.frame()->setRecordingText(QStringLiteral("dump008.hex"));
    auto* other = static_cast<FakeModule*>(s.add(2149));
    EXPECT_EQ(s.frame()->RecordingText(), QString());
    ASSERT_NE(dynamic_cast<CInterfaceView*>(s.frame()->GetRightBaseView()), nullptr);
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), nullptr);
    s.tree()->RefreshForm();
    s.frame()->OnStartAllModules();
    EXPECT_EQ(other->m_nStarts, 1);
    // The hint view holds no module, yet the delete still removes the selected module from the
    // tree. Two modules become one.
    s.tree()->OnDeleteModule();
    EXPECT_EQ(s.moduleCount(kCategoryVip), 1);
    // Selecting category 3 shows the hint view, and a refresh there has nothing to do.
    s.tree()->setCurrentItem(s.tree()->CategoryItem(3));
    EXPECT_NE(dynamic_cast<CInterfaceView*>(s.frame()->GetRightBaseView()), nullptr);
    s.tree()->RefreshForm(); // the hint view: nothing to do
}

// After a switch, the new form gets painted, but the menu bar, the toolbar and the frame itself
// get no paint events.
TEST(Frame, ASwitchRepaintsTheFormButNotTheBarsAboveIt)
{
    Shell s;
    s.add(2149);
    s.add(2149);
    s.frame()->resize(900, 700);
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    // Lets the first paints of the newly shown window finish before counting begins.
    wbtest::Pump(std::chrono::milliseconds(50));
    // Paint events by widget, from here on.
    struct Paints : QObject {
        std::map<QObject*, int> count;
        // Counts paint events per receiver and returns false, so every event still reaches its
        // widget.
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++count[o];
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    s.tree()->setCurrentItem(s.tree()->CategoryItem(1)->child(0));
    QWidget* form = s.frame()->GetRightBaseView()->Widget();
    EXPECT_TRUE(wbtest::WaitFor([&] { return paints.count[form] > 0; }, std::chrono::seconds(2)));
    // Keeps counting while the replaced form's deferred deletion runs, so any repaint that
    // deletion causes would be seen.
    wbtest::Pump(std::chrono::milliseconds(50)); // the replaced form deleted
    qApp->removeEventFilter(&paints);
    EXPECT_EQ(paints.count[s.frame()->menuBar()], 0);
    EXPECT_EQ(paints.count[s.frame()->findChild<QToolBar*>(QStringLiteral("toolbar"))], 0);
    EXPECT_EQ(paints.count[s.frame()], 0);
}

TEST(Frame, FormEditsThatChangeTheModuleMarkTheDocument)
{
    // Once with a commit that leaves the module unchanged, once with one that changes it. The
    // document is marked only in the second case.
    for (bool changes : {false, true}) {
        Shell s;
        SpyView* spy = nullptr;
        s.frame()->SetViewFactory([&](CModule* m, QWidget*) { return spy = new SpyView(m); });
        s.add(2149);
        spy->onCommit = [changes](CModule* m) {
            // Assigns the port to itself when not changing, so the commit runs but leaves the
            // module equal.
            m->m_nPort = changes ? 4711 : m->m_nPort;
        };
        s.doc->SetModifiedFlag(false);
        s.tree()->setCurrentItem(s.tree()->CategoryItem(0)); // the switch commits the form
        EXPECT_EQ(s.doc->IsModified(), changes);

        // Edits still in the shown form count when the window is closed.
        s.tree()->setCurrentItem(s.tree()->CategoryItem(1)->child(0));
        // The second commit adds 1 or 0, so only real changes count at exit.
        spy->onCommit = [changes](CModule* m) { m->m_nPort += changes ? 1 : 0; };
        s.doc->SetModifiedFlag(false);
        BoxRecorder boxes;
        // Cancel answers the save prompt, so a window with changes stays open and closed is not
        // emitted.
        boxes.answer = QMessageBox::Cancel;
        QSignalSpy closed(s.frame(), &CMainFrame::closed);
        s.frame()->OnAppExit();
        EXPECT_EQ(closed.size(), changes ? 0 : 1);
        EXPECT_EQ(boxes.texts.size(), changes ? 1 : 0);
    }
}

// A commit by the program form reads the module's record twice, once before writing it and once
// after. When nothing was typed, the document stays unmodified.
TEST(Frame, ASwitchCommitsTheFormReadingTheModulesRecordOnceBeforeAndOnceAfter)
{
    Shell s;
    s.frame()->SetViewFactory(&CreateProgramForm);
    auto* m = static_cast<FakeModule*>(s.add(2149));
    ASSERT_NE(dynamic_cast<CModuleView*>(s.frame()->GetRightBaseView()), nullptr);
    s.doc->SetModifiedFlag(false);
    const int before = m->m_nRecords;
    s.tree()->setCurrentItem(s.tree()->CategoryItem(0)); // the switch commits the form
    // The two reads: one before the form writes back, one after.
    EXPECT_EQ(m->m_nRecords - before, 2);
    EXPECT_FALSE(s.doc->IsModified());
}

TEST(Frame, ASaveWritesWhatTheShownFormHolds)
{
    Shell s;
    SpyView* spy = nullptr;
    s.frame()->SetViewFactory([&](CModule* m, QWidget*) { return spy = new SpyView(m); });
    s.add(2149);
    // Stands for a value typed into the form. Saving commits it, so the file holds 4711.
    spy->onCommit = [](CModule* m) { m->m_nPort = 4711; }; // typed, not yet committed
    ASSERT_TRUE(s.sdi->SaveTo(s.path("a.tcp")));
    EXPECT_FALSE(s.doc->IsModified());
    BoxRecorder boxes;
    boxes.answer = QMessageBox::No;
    ASSERT_TRUE(s.sdi->NewDocument());
    // NewDocument shows no prompt. This means the save left nothing modified, including the value
    // the commit wrote.
    EXPECT_TRUE(boxes.texts.isEmpty()) << "nothing was left unsaved";
    ASSERT_TRUE(s.sdi->OpenFile(s.path("a.tcp")));
    ASSERT_EQ(s.moduleCount(kCategoryVip), 1);
    // Reopening the file gives back the port that the form's commit wrote during the save.
    EXPECT_EQ(s.moduleAt(kCategoryVip, 0)->m_nPort, 4711u);
}

TEST(Frame, EachCommandCommitsTheShownFormOnce)
{
    // The command's gate commits the form; the save it may lead to (after
    // "Save changes?" too) and the document's own commit before writing
    // do not commit it again. Nor does a selection that waited for another
    // command and whose commit the form refused.
    struct Row {
        const char* name;
        std::function<void(Shell&)> run;
        // How many of the form's commit calls the SpyView refuses.
        int refusals = 0; // the form's commits to refuse
    };
    const Row rows[] = {
        {"Save", [](Shell& s) { s.frame()->Action(ID_FILE_SAVE)->trigger(); }},
        {"Save As", [](Shell& s) { s.frame()->Action(ID_FILE_SAVE_AS)->trigger(); }},
        {"New, saving first", [](Shell& s) { s.frame()->Action(ID_FILE_NEW)->trigger(); }},
        {"Exit, saving first", [](Shell& s) { s.frame()->Action(ID_APP_EXIT)->trigger(); }},
        {"Open, saving first", [](Shell& s) { s.frame()->Action(ID_FILE_OPEN)->trigger(); }},
        {"Start all modules", [](Shell& s) { s.frame()->Action(ID_START_ALL_MODULES)->trigger(); }},
        {"Copy module", [](Shell& s) { s.tree()->CommandAction(ID_COPY_MODULE)->trigger(); }},
        {"A selection that waited, refused",
         [](Shell& s) {
             // The ticket holds the gate for the lambda's scope. The selection change has to wait
             // until the ticket is released.
             CCommandGate::Ticket held = s.frame()->Gate().Hold();
             s.tree()->setCurrentItem(s.tree()->CategoryItem(kCategoryVip));
         },
         1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Shell s;
        SpyView* spy = nullptr;
        s.frame()->SetViewFactory([&](CModule* m, QWidget*) { return spy = new SpyView(m); });
        s.add(2149);
        ASSERT_NE(spy, nullptr);
        // A local counter, because New and Open delete the form during the command.
        int commits = 0; // counted outside the form, which a new document deletes
        spy->onCommit = [&](CModule*) { ++commits; };
        spy->refusals = r.refusals;
        const QString file = s.path("a.tcp");
        // The save and open prompts all answer with the same file, and a copy makes one module.
        // Every command therefore runs without a dialog.
        s.sdi->askSavePath = [&](const QString&) { return file; };
        s.sdi->askOpenPath = [&] { return file; };
        s.tree()->askCopyCount = [] { return 1; };
        BoxRecorder boxes;
        // Yes answers "Save changes?", so New, Exit and Open save first.
        boxes.answer = QMessageBox::Yes;
        r.run(s);
        EXPECT_EQ(commits, 1);
    }
}

TEST(Frame, EditCommandsFollowTheFocus)
{
    // Real modules and the program form give real controls, among them a read-only state edit
    // named after IDC_STATE.
    Shell s(true, kRealModules);
    s.frame()->SetViewFactory(&CreateProgramForm);
    s.add(2149);
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.frame()));
    // The state: a read-only edit with text in it.
    auto* edit = s.frame()->GetRightBaseView()->Widget()->findChild<QLineEdit*>(QStringLiteral("id%1").arg(IDC_STATE));
    ASSERT_NE(edit, nullptr);
    ASSERT_FALSE(edit->text().isEmpty());
    edit->setFocus();
    edit->selectAll();
    s.frame()->UpdateEditActions();
    EXPECT_TRUE(s.frame()->Action(ID_EDIT_COPY)->isEnabled());
    // Read-only text with a selection: copy is enabled, while cut and paste are not.
    EXPECT_FALSE(s.frame()->Action(ID_EDIT_CUT)->isEnabled()); // read-only
    EXPECT_FALSE(s.frame()->Action(ID_EDIT_PASTE)->isEnabled());
    s.tree()->setFocus();
    s.frame()->UpdateEditActions();
    // With the tree focused, no Edit command is enabled, undo included.
    for (int id : {ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_UNDO})
        EXPECT_FALSE(s.frame()->Action(id)->isEnabled()) << id;

    // F6 and Shift+F6 move between the tree and the form.
    s.frame()->Action(ID_NEXT_PANE)->trigger();
    // The next-pane command puts the focus somewhere inside the form; the previous-pane command
    // puts it back on the tree.
    EXPECT_TRUE(s.frame()->GetRightBaseView()->Widget()->isAncestorOf(QApplication::focusWidget()));
    s.frame()->Action(ID_PREV_PANE)->trigger();
    EXPECT_EQ(QApplication::focusWidget(), s.tree());
}

// The spin box starts at 1. Down at 1 stays at 1, and two Up presses from 63 stop at 64.
TEST(CopyDialog, CountsFromOneToSixtyFourAndCancelGivesNone)
{
    {
        CAddModuleForm dlg;
        dlg.show();
        QSpinBox* spin = dlg.Spin();
        EXPECT_EQ(spin->value(), 1);
        QTest::keyClick(spin, Qt::Key_Down);
        EXPECT_EQ(spin->value(), 1);
        spin->setValue(63);
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(spin->value(), 64);
        spin->setValue(5);
        dlg.accept();
        // Accepting copies the spin box value into m_nCount.
        EXPECT_EQ(dlg.m_nCount, 5);
    }
    {
        CAddModuleForm dlg;
        dlg.show();
        dlg.Spin()->setValue(9);
        // Escape rejects the dialog and leaves the count at 0, whatever value the spin box held.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_EQ(dlg.m_nCount, 0);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        // A count typed past 64 stays as typed; OK says so and keeps the
        // dialog open, where a plain spin box would have cut "70" to 7.
        BoxRecorder boxes;
        CAddModuleForm dlg;
        dlg.show();
        QLineEdit* edit = dlg.Spin()->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Three invalid entries: "70" above the range, "0" below it, and empty. Each Return shows
        // the message once, keeps the dialog open and leaves the count at 0.
        for (const QString& typed : {QStringLiteral("70"), QStringLiteral("0"), QString()}) {
            edit->selectAll();
            // Deleting after select-all empties the field before the next entry is typed.
            QTest::keyClick(dlg.Spin(), Qt::Key_Delete);
            QTest::keyClicks(dlg.Spin(), typed);
            // The text stays as typed, so "70" is not cut back to 7.
            EXPECT_EQ(dlg.Spin()->text(), typed);
            QTest::keyClick(dlg.Spin(), Qt::Key_Return);
            EXPECT_EQ(boxes.texts.size(), 1) << typed.toStdString();
            if (!boxes.texts.isEmpty()) {
                EXPECT_EQ(boxes.texts.takeFirst(),
                          QStringLiteral("Number of modules to add must be a number between 1 and 64."));
            }
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.m_nCount, 0);
        }
        edit->selectAll();
        // Typing over the selected invalid text replaces it with 7, which is then accepted.
        QTest::keyClicks(dlg.Spin(), QStringLiteral("7"));
        QTest::keyClick(dlg.Spin(), Qt::Key_Return);
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_nCount, 7);
    }
    // A caption, but no close box and no window menu.
    CAddModuleForm dlg;
    // The window has a caption but neither a close button nor a system menu.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Copy module"));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowSystemMenuHint);
}

TEST(CopyDialog, ACountEmptiedIsRefusedOnReturnAndOnOkAlike)
{
    // A valid count typed, then taken away: the spin box still holds it, and
    // would put it back on Return, or when a click on OK takes the focus,
    // before OK reads it.
    for (const bool clickOk : {false, true}) {
        SCOPED_TRACE(clickOk ? "OK clicked" : "Return");
        BoxRecorder boxes;
        CAddModuleForm dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        CNumberSpinBox* spin = dlg.Spin();
        ASSERT_TRUE(spin->hasFocus());
        spin->selectAll();
        // Typing 5 and then Backspace empties the text, but the spin box value may still be 5.
        QTest::keyClicks(spin, QStringLiteral("5"));
        QTest::keyClick(spin, Qt::Key_Backspace);
        ASSERT_EQ(spin->text(), QString());
        auto* buttons = dlg.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        // Clicking OK takes the focus from the spin box, which could write the old value back.
        // Both paths have to refuse anyway.
        if (clickOk)
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        else
            QTest::keyClick(spin, Qt::Key_Return);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts.takeFirst(), QStringLiteral("Number of modules to add must be a number between 1 and 64."));
        EXPECT_TRUE(dlg.isVisible());
        // The result keeps its initial Rejected value because the dialog never ended.
        EXPECT_EQ(dlg.result(), QDialog::Rejected); // not ended
        EXPECT_EQ(dlg.m_nCount, 0);
        EXPECT_EQ(spin->text(), QString());

        // The field keeps the focus for a count typed anew.
        ASSERT_TRUE(spin->hasFocus());
        QTest::keyClicks(spin, QStringLiteral("3"));
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_nCount, 3);
    }
}

TEST(Frame, ToolbarButtonsShowTheShortTextsAndTheStatusBarTheLongOnes)
{
    Shell s;
    auto* bar = s.frame()->findChild<QToolBar*>(QStringLiteral("toolbar"));
    ASSERT_NE(bar, nullptr);
    QStringList tips, prompts;
    // Collects the tooltip and status tip of each toolbar action and skips separators, in toolbar
    // order.
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        tips << a->toolTip();
        prompts << a->statusTip();
    }
    EXPECT_EQ(tips, (QStringList{"New", "Open", "Save", "Cut", "Copy", "Paste", "Start all modules",
                                 "Stop all modules", "About"}));
    EXPECT_EQ(prompts, (QStringList{"Create a new document", "Open an existing document", "Save the active document",
                                    "Cut the selection and put it on the Clipboard",
                                    "Copy the selection and put it on the Clipboard", "Insert Clipboard contents",
                                    "Start all modules", "Stop all modules",
                                    "Display program information, version number and copyright"}));
}

TEST(Tree, ModulesMenuHoldsEveryEntryInItsPlace)
{
    // "|" stands for a separator.
    const auto Layout = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                out << QStringLiteral("|");
            } else if (QMenu* sub = a->menu()) {
                QStringList inner;
                for (QAction* b : sub->actions())
                    inner << (b->isSeparator() ? QStringLiteral("|") : b->text());
                out << a->text() + QStringLiteral(" > ") + inner.join(QLatin1Char(','));
            } else {
                out << a->text();
            }
        }
        return out;
    };
    const QStringList want = {
        "Add miscellaneous module > Technostring,TCP Listen,TCP Receive,UDP Receive",
        "Add VIP module > TCP Integer,TCP Real 8,TCP Real 16,TCP Real 32,TCP Generic,|,UDP Integer,UDP Real 8,"
        "UDP Real 16,UDP Real 32,UDP Generic",
        "Add ModBus module > Integer,Real,Dig512,Generic",
        "Add Korvasel module > Real",
        "Add SiSteam module > Integer,Real",
        "Add Ethernet module > RawEther",
        "Add S21 Link Module",
        "Add Ethernet IP module > Ethernet IP UDP module",
        "Add EGD module > EGD module",
        "Add GCOM module",
        "Copy module",
        "Delete module",
    };
    Shell s(true);
    EXPECT_EQ(Layout(s.tree()->MainModulesMenu()), want);
    EXPECT_EQ(Layout(s.tree()->PopupModulesMenu()), want);
    Shell bare(false);
    QStringList withoutEthernet = want;
    // Index 5 is "Add Ethernet module > RawEther", counting from 0 after miscellaneous, VIP,
    // ModBus, Korvasel and SiSteam.
    withoutEthernet.removeAt(5);
    // The unusable Shell's popup drops the Ethernet entry, while its main menu keeps the full
    // layout.
    EXPECT_EQ(Layout(bare.tree()->PopupModulesMenu()), withoutEthernet);
    EXPECT_EQ(Layout(bare.tree()->MainModulesMenu()), want);
    // Every entry of the menus carries the command id of its add command.
    for (const AddCommand& c : AddCommands())
        EXPECT_EQ(s.tree()->CommandAction(c.nId)->text(), QString::fromLatin1(c.caption)) << c.nId;
}

namespace {

// A control that answers the Edit menu and records what it was sent.
class EditTarget : public QWidget, public IEditCommands {
public:
    // Strong focus lets setFocus make this widget the focus widget that the frame asks about.
    explicit EditTarget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    // Exactly one command is enabled at a time: the one stored in enabled.
    bool IsEditCommandEnabled(EditCommand cmd) const override { return cmd == enabled; }
    // Records the commands it is sent, in the order they arrive.
    void RunEditCommand(EditCommand cmd) override { ran << int(cmd); }
    EditCommand enabled = EditCommand::Paste;
    QList<int> ran;
};

// Shows the frame with a form that holds an EditTarget, and gives it the
// focus; null when the window did not become active.
EditTarget* ShowEditTarget(Shell& s)
{
    EditTarget* target = nullptr;
    // Builds the form with an EditTarget inside it, and keeps a pointer to the target once the add
    // makes the form.
    s.frame()->SetViewFactory([&](CModule* m, QWidget*) {
        auto* view = new SpyView(m);
        target = new EditTarget(view);
        target->resize(50, 20);
        return view;
    });
    s.add(2149);
    s.frame()->show();
    // Null if no form was made or the window did not become active, since focus needs an active
    // window.
    if (!target || !QTest::qWaitForWindowActive(s.frame()))
        return nullptr;
    target->setFocus();
    return target;
}

} // namespace

// Paste is the default enabled command. Once Cut and then Copy are enabled and triggered,
// RunEditCommand receives Cut and Copy in that order.
TEST(Frame, EditCommandsReachAControlThatAnswersThem)
{
    Shell s;
    EditTarget* target = ShowEditTarget(s);
    ASSERT_NE(target, nullptr);
    s.frame()->UpdateEditActions();
    EXPECT_FALSE(s.frame()->Action(ID_EDIT_CUT)->isEnabled());
    EXPECT_FALSE(s.frame()->Action(ID_EDIT_COPY)->isEnabled());
    EXPECT_TRUE(s.frame()->Action(ID_EDIT_PASTE)->isEnabled());
    target->enabled = EditCommand::Cut;
    s.frame()->UpdateEditActions();
    EXPECT_TRUE(s.frame()->Action(ID_EDIT_CUT)->isEnabled());
    EXPECT_FALSE(s.frame()->Action(ID_EDIT_PASTE)->isEnabled());
    s.frame()->Action(ID_EDIT_CUT)->trigger();
    target->enabled = EditCommand::Copy;
    s.frame()->UpdateEditActions();
    s.frame()->Action(ID_EDIT_COPY)->trigger();
    EXPECT_EQ(target->ran, (QList<int>{int(EditCommand::Cut), int(EditCommand::Copy)}));
}

// A control that does not tell when its selection changes: the key and mouse
// releases in the window, as the platform delivers them, keep the Edit
// commands current.
TEST(Frame, EditCommandsFollowAControlAfterEveryKeyAndMouseReleaseInTheWindow)
{
    Shell s;
    EditTarget* target = ShowEditTarget(s);
    ASSERT_NE(target, nullptr);
    // The focus change alone already asked the target, so Paste is enabled without calling
    // UpdateEditActions.
    ASSERT_TRUE(s.frame()->Action(ID_EDIT_PASTE)->isEnabled()); // the focus change asked it

    QWindow* window = s.frame()->windowHandle();
    target->enabled = EditCommand::Copy; // a selection made by keys
    // A key release on the window makes the frame ask again: Copy is enabled, and Paste no longer.
    QTest::keyRelease(window, Qt::Key_Shift);
    EXPECT_TRUE(s.frame()->Action(ID_EDIT_COPY)->isEnabled());
    EXPECT_FALSE(s.frame()->Action(ID_EDIT_PASTE)->isEnabled());

    target->enabled = EditCommand::Cut; // and one made by the mouse
    // A point 5 px into the target, in frame coordinates, used as window coordinates for the mouse
    // press and release.
    const QPoint at = target->mapTo(s.frame(), QPoint(5, 5));
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    EXPECT_TRUE(s.frame()->Action(ID_EDIT_CUT)->isEnabled());
    EXPECT_FALSE(s.frame()->Action(ID_EDIT_COPY)->isEnabled());
}

TEST(Frame, FormsComeFromTheTableByViewKindAndAKindWithoutOneShowsTheHintView)
{
    // Static because FormRow's function cannot capture, so the counter needs static storage.
    static int made = 0;
    static const FormRow forms[] = {
        {kViewVipReal, [](CModule* m, QWidget* parent) -> CBaseView* {
             ++made;
             auto* v = new SpyView(m);
             v->setParent(parent);
             v->setObjectName(QStringLiteral("vipRealForm"));
             return v;
         }},
    };
    Shell s;
    s.frame()->SetViewFactory([](CModule* m, QWidget* parent) { return CreateForm(forms, m, parent); });
    // The view kind is set after the add, so reselecting via the category makes a new form with
    // the kind that was set.
    auto* real = static_cast<FakeModule*>(s.add(2150));
    ASSERT_NE(real, nullptr);
    real->m_nViewKind = kViewVipReal;
    // Going through the category forces a switch; selecting the module's own node again would not
    // make a new form.
    s.tree()->setCurrentItem(s.tree()->CategoryItem(kCategoryVip));
    s.tree()->setCurrentItem(s.tree()->CategoryItem(kCategoryVip)->child(0));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(s.frame()->GetRightBaseView()->Widget()->objectName(), QStringLiteral("vipRealForm"));
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), real);
    // A kind without a row, and the kind no module has, show the hint view.
    for (int kind : {kViewInt, kViewNone}) {
        auto* other = static_cast<FakeModule*>(s.add(2149));
        other->m_nViewKind = kind;
        s.tree()->setCurrentItem(s.tree()->CategoryItem(kCategoryVip));
        s.tree()->setCurrentItem(s.tree()->CategoryItem(kCategoryVip)->child(s.moduleCount(kCategoryVip) - 1));
        EXPECT_EQ(s.tree()->currentItem()->parent(), s.tree()->CategoryItem(kCategoryVip)) << kind;
        EXPECT_NE(dynamic_cast<CInterfaceView*>(s.frame()->GetRightBaseView()), nullptr) << kind;
    }
    EXPECT_EQ(made, 1);
    // A null module gets no form from the table.
    EXPECT_EQ(CreateForm(forms, nullptr, nullptr), nullptr);
}

TEST(Tree, RightClickSelectsTheNodeUnderTheMouseBeforeThePopup)
{
    Shell s;
    CModule* a = s.add(2149);
    CModule* b = s.add(2149);
    QTreeWidgetItem* nodeA = s.tree()->CategoryItem(kCategoryVip)->child(0);
    // b, added last, is the selection before the right click.
    ASSERT_EQ(CLeftView::Record(s.tree()->currentItem()).pModule, b);
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    QTreeWidgetItem* selectedAtPopup = nullptr;
    int popups = 0;
    // Replaces the popup's exec. It counts the popups, records the selection at that moment and
    // returns no action.
    s.tree()->execPopup = [&](QMenu*, const QPoint&) -> QAction* {
        ++popups;
        selectedAtPopup = s.tree()->currentItem();
        return nullptr;
    };
    // The centre of a's node, in viewport coordinates, for the right click.
    const QPoint at = s.tree()->visualItemRect(nodeA).center();
    QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(selectedAtPopup, nodeA);
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), a);
    // "Delete module" from that popup deletes the module pointed at.
    s.tree()->CommandAction(ID_DELETE_MODULE)->trigger();
    // The delete from the popup removes a, the node under the mouse, and leaves b.
    ASSERT_EQ(s.moduleCount(kCategoryVip), 1);
    EXPECT_EQ(s.moduleAt(kCategoryVip, 0), b);
    // A right click on no node keeps the selection.
    QTreeWidgetItem* before = s.tree()->currentItem();
    // A point 5 px in from the left and 3 px above the viewport's bottom, where the test expects
    // no node. The popup still opens, but the selection stays.
    QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {}, QPoint(5, s.tree()->viewport()->height() - 3));
    EXPECT_EQ(popups, 2);
    EXPECT_EQ(s.tree()->currentItem(), before);
}

TEST(Tree, ACategoryPictureOutsideTheListShowsTheCategorysOwn)
{
    Shell s;
    // -1, 10 and 1000 fall outside the picture list, so the category's default picture is shown; 3
    // is kept. Reset rebuilds the tree from the document each time.
    for (int image : {-1, 10, 1000, 3}) {
        s.doc->GetInterface(kCategoryVip)->m_nImage = image;
        s.controller()->Reset();
        const int shown = s.tree()->CategoryItem(kCategoryVip)->data(0, Qt::UserRole + 1).toInt();
        EXPECT_EQ(shown, image == 3 ? 3 : CWirebenchDoc::DefaultCategoryImage(kCategoryVip)) << image;
        EXPECT_FALSE(s.tree()->CategoryItem(kCategoryVip)->icon(0).isNull()) << image;
    }
}

TEST(Tree, PaneOpensWideEnoughForItsCaptionsAndACutCaptionHasATooltip)
{
    Shell s;
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    auto* splitter = s.frame()->findChild<QSplitter*>(QStringLiteral("splitter"));
    ASSERT_NE(splitter, nullptr);
    // The left pane's starting width, before any module caption exists.
    const int narrow = splitter->sizes().value(0);

    // A caption a bit longer than the pane: the pane widens to show it.
    s.add(2149);
    QString pad;
    s.tree()->currentItem()->setText(0, QStringLiteral("Module "));
    // Adds one 'x' at a time until the captions need more than narrow + 10 px, so the caption is
    // just too wide for the pane.
    while (s.tree()->WidthForCaptions() <= narrow + 10) {
        pad += QLatin1Char('x');
        s.tree()->currentItem()->setText(0, QStringLiteral("Module ") + pad);
    }
    // The test needs the caption to stay under a third of the window width, so that the cap does
    // not apply here.
    ASSERT_LT(s.tree()->WidthForCaptions(), s.frame()->width() / 3);
    // The filled signal makes the pane fit its captions.
    emit s.tree()->filled();
    QTreeWidgetItem* node = s.tree()->currentItem();
    const int wide = splitter->sizes().value(0);
    EXPECT_GT(wide, narrow);
    EXPECT_LE(wide, s.frame()->width() / 3);
    EXPECT_FALSE(s.tree()->IsCaptionCut(node));

    // Longer than a third of the window: the pane stops there, the caption
    // is cut and its tooltip shows it whole.
    node->setText(0, QStringLiteral("Module ") + QString(200, QLatin1Char('x')));
    // With 200 x's the pane stops at a third of the window and the module's caption is cut. The
    // category caption still fits.
    emit s.tree()->filled();
    EXPECT_LE(splitter->sizes().value(0), s.frame()->width() / 3);
    EXPECT_TRUE(s.tree()->IsCaptionCut(node));
    EXPECT_FALSE(s.tree()->IsCaptionCut(s.tree()->CategoryItem(kCategoryMisc)));
    const QPoint at = s.tree()->visualItemRect(node).center();
    // A tooltip request at the cut node's centre shows the whole caption.
    QHelpEvent help(QEvent::ToolTip, at, s.tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(s.tree()->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), node->text(0));
}

TEST(Tree, PaneWidensForTheCaptionOfAnAddedModuleAndOfOneThatGrows)
{
    Shell s;
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    auto* splitter = s.frame()->findChild<QSplitter*>(QStringLiteral("splitter"));
    ASSERT_NE(splitter, nullptr);
    // A pane as narrow as it goes: the categories fit, a module caption not.
    const QList<int> sizes = splitter->sizes();
    // Makes the left pane 120 px and gives the right pane the rest, so the total width is
    // unchanged.
    splitter->setSizes({120, sizes.value(0) + sizes.value(1) - 120});

    // Added through the menu command.
    auto* m = static_cast<FakeModule*>(s.add(2149));
    QTreeWidgetItem* node = s.tree()->currentItem();
    ASSERT_LT(s.tree()->WidthForCaptions(), s.frame()->width() / 3);
    EXPECT_FALSE(s.tree()->IsCaptionCut(node)) << node->text(0).toStdString();

    // A caption that grows on the refresh (a form changed the module).
    const int before = splitter->sizes().value(0);
    // A larger telegram id lengthens the caption. The reconnect round refreshes the captions and
    // widens the pane.
    m->m_nTelegramId = 12345;
    s.controller()->RunReconnectRound();
    ASSERT_LT(s.tree()->WidthForCaptions(), s.frame()->width() / 3);
    EXPECT_GT(splitter->sizes().value(0), before);
    EXPECT_FALSE(s.tree()->IsCaptionCut(node)) << node->text(0).toStdString();

    // Copies get theirs whole too.
    s.tree()->askCopyCount = [] { return 1; };
    // A copy made with count 1 gets its whole caption too.
    s.tree()->OnCopyModule();
    EXPECT_FALSE(s.tree()->IsCaptionCut(s.tree()->currentItem()));
}

TEST(Tree, AFormLargerThanThePaneGrowsTheWindowAndASmallerOneDoesNotShrinkIt)
{
    Shell s;
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    auto* host = s.frame()->findChild<QScrollArea*>(QStringLiteral("rightHost"));
    ASSERT_NE(host, nullptr);
    // A window smaller than the screen (the offscreen one is small).
    QApplication::processEvents();
    // Three quarters of the available screen leaves room for the window to grow.
    s.frame()->resize(s.frame()->screen()->availableGeometry().size() * 3 / 4);
    QApplication::processEvents();
    const QSize room = s.frame()->screen()->availableGeometry().size() - s.frame()->size();
    // The first form asks for 30 px more width than the viewport, so more than 40 px of room is
    // required.
    ASSERT_GT(room.width(), 40) << "the test needs room on the screen";
    QSize want;
    s.frame()->SetViewFactory([&](CModule* m, QWidget*) {
        auto* spy = new SpyView(m);
        spy->setMinimumSize(want);
        return spy;
    });
    // The factory reads want when it runs, so this form's minimum size is 30 px wider than the
    // current viewport. The window must grow to fit it.
    want = host->viewport()->size() + QSize(30, 0);
    s.add(2149);
    EXPECT_GE(host->viewport()->width(), want.width());
    EXPECT_GE(host->viewport()->height(), want.height());
    const int grown = s.frame()->width();

    // A 10×10 form is smaller than the pane, and the window keeps the width it grew to.
    want = QSize(10, 10);
    s.add(2149);
    EXPECT_GE(s.frame()->width(), grown);
}
