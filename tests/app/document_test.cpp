// The shell over the program's own document, factory and modules.
#include "ShellTestSupport.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "engine/Listen.h"

#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace shelltest;

// Each add command in the table must create a module of the command's type. The tree must put it
// under the command's category and caption it with the module's name. The value count is checked
// only when the table gives a nonzero count.
TEST(RealDocument, EveryAddCommandMakesItsModuleType)
{
    Shell s(true, kRealModules);
    for (const AddCommand& c : AddCommands()) {
        SCOPED_TRACE(c.nId);
        s.tree()->OnAddModule(c.nId);
        // OnAddModule leaves the new module's node current, so that node's record holds the module
        // just added.
        CModule* m = CLeftView::Record(s.tree()->currentItem()).pModule;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetType(), int(c.nType));
        EXPECT_EQ(s.tree()->currentItem()->parent(), s.tree()->CategoryItem(c.nCategory));
        EXPECT_EQ(s.tree()->currentItem()->text(0), QString::fromStdString(m->GetName()));
        if (c.nValueCount) {
            EXPECT_EQ(m->m_nValueCount, c.nValueCount);
        }
    }
    // The caption is taken after the count is set.
    Shell t(true, kRealModules);
    // A fresh shell keeps the modules added in the loop above away from this caption and from the
    // modified flag.
    t.tree()->OnAddModule(2151);
    EXPECT_EQ(t.tree()->currentItem()->text(0), QStringLiteral("VIP TCP real 16 module 100"));
    EXPECT_TRUE(t.doc->IsModified());
}

TEST(RealDocument, SaveReopenSameBytesAndACorruptFileChangesNothing)
{
    Shell s(true, kRealModules);
    for (int id : {2147, 2148, 2151, 2153, 2157, 2158, 2160, 2161, 2162, 2165, 2166, 2169, 2173})
        s.tree()->OnAddModule(id);
    // Selects the first module under category 1. The copy-count prompt is replaced so that
    // OnCopyModule gets 2 without a dialog.
    s.tree()->setCurrentItem(s.tree()->CategoryItem(1)->child(0));
    s.tree()->askCopyCount = [] { return 2; };
    s.tree()->OnCopyModule();
    const QString path = s.path("all.tcp");
    ASSERT_TRUE(s.sdi->SaveTo(path));
    const QByteArray bytes = ReadAll(path);
    // What the desktop's file-type magic looks for.
    EXPECT_EQ(bytes.mid(4, 16), QByteArray("\xff\xff\x01\x00\x0a\x00" "CInterface", 16));
    const QStringList captions = s.captions();

    // Starting a new document before opening makes the compared captions come from the file and
    // not from tree items left over.
    ASSERT_TRUE(s.sdi->NewDocument());
    ASSERT_TRUE(s.sdi->OpenFile(path));
    EXPECT_EQ(s.captions(), captions);
    // Saving the reopened document and comparing its bytes with the first save checks that a load
    // followed by a save loses nothing.
    ASSERT_TRUE(s.sdi->SaveTo(s.path("again.tcp")));
    EXPECT_EQ(ReadAll(s.path("again.tcp")), bytes);

    QFile bad(s.path("bad.tcp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Only the first half of a good file is written, so reading it runs out partway through.
    bad.write(bytes.left(bytes.size() / 2));
    bad.close();
    BoxRecorder boxes;
    EXPECT_FALSE(s.sdi->OpenFile(bad.fileName()));
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(s.captions(), captions);
    // The failed open keeps the path of the last save and leaves the reconnect timer running.
    EXPECT_EQ(s.doc->GetPathName(), s.path("again.tcp"));
    EXPECT_TRUE(s.controller()->ReconnectLoop().Timer().isActive());
}

TEST(RealDocument, ListenerConnectionsAppearUnderItAndGo)
{
    Shell s(true, kRealModules);
    s.tree()->OnAddModule(2148);
    auto* listener = dynamic_cast<CListenMasterModule*>(CLeftView::Record(s.tree()->currentItem()).pModule);
    ASSERT_NE(listener, nullptr);
    // Port 0 lets the system choose a free port. ListenPort reports the chosen port, so a nonzero
    // value shows that listening started.
    listener->m_nPort = 0;
    listener->Start();
    ASSERT_NE(listener->ListenPort(), 0u);
    QTreeWidgetItem* node = s.tree()->currentItem();
    const int a = wbtest::ConnectLoopback(uint16_t(listener->ListenPort()));
    const int b = wbtest::ConnectLoopback(uint16_t(listener->ListenPort()));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Connections are accepted through the event loop, so the test waits for both child nodes
    // instead of checking at once.
    ASSERT_TRUE(wbtest::WaitFor([&] { return node->childCount() == 2; }));
    EXPECT_TRUE(node->child(0)->text(0).startsWith(QStringLiteral("127.0.0.1:")));
    CModule* second = CLeftView::Record(node->child(1)).pModule;

    // Show the first connection, then its peer closes: the node and the form
    // go, the other connection keeps its place.
    s.tree()->setCurrentItem(node->child(0));
    ::close(a);
    ASSERT_TRUE(wbtest::WaitFor([&] { return node->childCount() == 1; }));
    EXPECT_EQ(CLeftView::Record(node->child(0)).pModule, second);
    // A right-hand view is still present after the shown connection's node has gone.
    EXPECT_NE(s.frame()->GetRightBaseView(), nullptr);
    // Pumping lets the work queued by the close finish first. The refresh then runs against
    // whichever form is shown now.
    wbtest::Pump(std::chrono::milliseconds(50));
    s.tree()->RefreshForm();

    // Deleting the listener takes its remaining connection with it.
    s.tree()->setCurrentItem(node);
    s.tree()->OnDeleteModule();
    // Category 0 is left with no modules, so the listener's remaining connection went with it.
    EXPECT_EQ(s.moduleCount(0), 0);
    wbtest::Pump(std::chrono::milliseconds(50));
    ::close(b);
}

// Two shells in one program (tests, benchmarks): each tree shows the
// connections of its own listener, whichever shell came last.
TEST(RealDocument, EachShellShowsItsOwnListenersConnections)
{
    // Both shells exist before either listener starts. One child under each node then shows that
    // connections reach their own shell's tree, not the shell created last.
    Shell first(true, kRealModules);
    Shell second(true, kRealModules);
    QTreeWidgetItem* nodes[2] = {};
    int peers[2] = {-1, -1};
    Shell* shells[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        shells[i]->tree()->OnAddModule(2148);
        nodes[i] = shells[i]->tree()->currentItem();
        auto* listener = dynamic_cast<CListenMasterModule*>(CLeftView::Record(nodes[i]).pModule);
        ASSERT_NE(listener, nullptr);
        listener->m_nPort = 0;
        listener->Start();
        ASSERT_NE(listener->ListenPort(), 0u);
        peers[i] = wbtest::ConnectLoopback(uint16_t(listener->ListenPort()));
        ASSERT_GE(peers[i], 0);
    }
    EXPECT_TRUE(wbtest::WaitFor([&] { return nodes[0]->childCount() == 1 && nodes[1]->childCount() == 1; }));
    for (int i = 0; i < 2; ++i) {
        // A static_cast is enough here because the first loop already checked the type with
        // dynamic_cast.
        auto* listener = static_cast<CListenMasterModule*>(CLeftView::Record(nodes[i]).pModule);
        ASSERT_EQ(listener->ClientCount(), 1u);
        ASSERT_EQ(nodes[i]->childCount(), 1);
        EXPECT_EQ(CLeftView::Record(nodes[i]->child(0)).pModule, listener->Clients().front());
    }
    ::close(peers[0]);
    EXPECT_TRUE(wbtest::WaitFor([&] { return nodes[0]->childCount() == 0; }));
    EXPECT_EQ(nodes[1]->childCount(), 1);
    ::close(peers[1]);
    EXPECT_TRUE(wbtest::WaitFor([&] { return nodes[1]->childCount() == 0; }));
}
