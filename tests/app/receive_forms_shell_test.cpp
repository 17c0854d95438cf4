// The receiving forms inside the shell: a listener's connections under its
// node, a selected connection shown in its form, the dump file named in
// status pane 1, a refused buffer size told in a message box, the form's
// own Disconnect replacing the form, and the listener's form that "Stop all
// modules" brings up offering Listen.
#include "ShellTestSupport.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "TempDir.h"
#include "engine/Listen.h"
#include "views/FormRegistry.h"
#include "views/ListenMasterView.h"
#include "views/ListenView.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace shelltest;

TEST(ReceivingForms, ConnectionFormInTheShellNamesItsDumpAndDisconnects)
{
    wbtest::TempDir dumps;
    CReceiveBuffer::SetDumpDirectory(dumps.path());
    ListenerShell s;
    ASSERT_NE(s.master, nullptr);
    CListenMasterModule* listener = s.listener;
    QTreeWidgetItem* node = s.node;
    ASSERT_EQ(listener->GetState(), "Listening");
    ASSERT_TRUE(s.Connect(2));
    const int a = s.peers[0];

    // Selecting a connection's node shows its form.
    s.tree()->setCurrentItem(node->child(0));
    auto* form = dynamic_cast<CListenView*>(s.frame()->GetRightBaseView());
    ASSERT_NE(form, nullptr);
    CModule* first = form->GetModule();
    EXPECT_EQ(CLeftView::Record(node->child(0)).pModule, first);
    EXPECT_EQ(s.frame()->RecordingText(), QStringLiteral("Not recording"));

    // Start dump: the pane names the file.
    static_cast<QPushButton*>(form->Item(IDC_DUMP))->click();
    s.tree()->RefreshForm();
    const QString name =
        QStringLiteral("%1_127001_%2_000.hex").arg(listener->ListenPort()).arg(first->m_nPort);
    EXPECT_EQ(s.frame()->RecordingText(), name);
    const std::vector<uint8_t> bytes = wbtest::RandomBytes(4000, 7);
    ASSERT_TRUE(wbtest::SendAll(a, bytes));
    ASSERT_TRUE(wbtest::WaitFor([&] {
        s.tree()->RefreshForm();
        return form->ItemText(IDC_BYTES_RECEIVED) == QStringLiteral("4000");
    }));

    // A refused buffer size is told at once, as every refused number is.
    BoxRecorder boxes;
    static_cast<QLineEdit*>(form->Item(IDC_BUFFER_SIZE))->setText(QStringLiteral("0"));
    static_cast<QPushButton*>(form->Item(IDC_APPLY_BUFFER))->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Buffer size must be a number between 1 and 16777216.")});
    EXPECT_EQ(form->ItemText(IDC_BUFFER_SIZE), QStringLiteral("1500"));

    // Disconnect: the node goes, another form replaces this one, the file
    // holds what came, and nothing touches the deleted connection.
    static_cast<QPushButton*>(form->Item(IDC_STARTSTOP))->click();
    EXPECT_EQ(node->childCount(), 1);
    EXPECT_NE(s.frame()->GetRightBaseView(), static_cast<CBaseView*>(form));
    EXPECT_NE(s.frame()->GetRightBaseView()->GetModule(), first);
    for (int i = 0; i < 3; ++i) {
        wbtest::Pump(std::chrono::milliseconds(20));
        s.tree()->RefreshForm();
        s.controller()->RunReconnectRound();
    }
    EXPECT_EQ(listener->ClientCount(), 1u);
    EXPECT_EQ(wbtest::ReadFile(dumps.file(name.toStdString())), bytes);
    CReceiveBuffer::SetDumpDirectory(std::string());
}

TEST(ReceivingForms, ACommitThatEndsTheSelectedConnectionShowsWhatIsSelectedInstead)
{
    // The listener's form holds a new port; selecting one of its connections
    // commits it, which stops the listener and ends that very connection.
    ListenerShell s;
    ASSERT_NE(s.master, nullptr);
    CListenMasterModule* listener = s.listener;
    QTreeWidgetItem* node = s.node;
    ASSERT_TRUE(s.Connect(1));
    static_cast<QLineEdit*>(s.master->Item(IDC_PORT))->setText(QStringLiteral("1"));

    s.tree()->setCurrentItem(node->child(0));
    EXPECT_EQ(listener->ClientCount(), 0u);
    EXPECT_EQ(node->childCount(), 0);
    CBaseView* shown = s.frame()->GetRightBaseView();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetModule(), CLeftView::Record(s.tree()->currentItem()).pModule);
    EXPECT_EQ(dynamic_cast<CListenView*>(shown), nullptr);
    wbtest::Pump(std::chrono::milliseconds(30)); // the connection object goes
    s.tree()->RefreshForm();
    s.controller()->RunReconnectRound();
}

TEST(ReceivingForms, StopAllWithAConnectionShownLeavesTheListenerFormOfferingListen)
{
    // Stopping the listener ends the shown connection, and the tree shows
    // the listener's form while the listener is still stopping.
    ListenerShell s;
    ASSERT_TRUE(s.master && s.Connect(1));
    s.tree()->setCurrentItem(s.node->child(0));
    ASSERT_NE(dynamic_cast<CListenView*>(s.frame()->GetRightBaseView()), nullptr);

    s.frame()->OnStopAllModules();
    EXPECT_FALSE(s.listener->m_bRunning);
    s.tree()->RefreshForm();
    auto* shown = dynamic_cast<CListenMasterView*>(s.frame()->GetRightBaseView());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->ItemText(IDC_STARTSTOP), QStringLiteral("Listen"));
    static_cast<QPushButton*>(shown->Item(IDC_STARTSTOP))->click();
    EXPECT_TRUE(s.listener->m_bRunning);
    EXPECT_EQ(shown->ItemText(IDC_STARTSTOP), QStringLiteral("Stop"));
    static_cast<QPushButton*>(shown->Item(IDC_STARTSTOP))->click();
}

TEST(ReceivingForms, AConnectionThatEndsWhileItsFormTellsSomethingLeavesNothingDangling)
{
    // The form's handler waits below its message box; the connection ends
    // meanwhile and takes its node, and the form's module, away. After OK
    // the form touches nothing of what went (ASan sees any use), it outlives
    // the box, and whatever is selected then is shown.
    struct Row {
        const char* name;
        QString told;
        std::function<void(CListenView*)> press;
    };
    const Row rows[] = {
        {"a refused buffer size", QStringLiteral("Buffer size must be a number between 1 and 16777216."),
         [](CListenView* form) {
             static_cast<QLineEdit*>(form->Item(IDC_BUFFER_SIZE))->setText(QStringLiteral("0"));
             static_cast<QPushButton*>(form->Item(IDC_APPLY_BUFFER))->click();
         }},
        {"a dump file that cannot be made", QStringLiteral("The dump file could not be created.\n"),
         [](CListenView* form) { static_cast<QPushButton*>(form->Item(IDC_DUMP))->click(); }},
    };
    wbtest::TempDir dumps;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CReceiveBuffer::SetDumpDirectory(dumps.path() + "/gone");
        ListenerShell s;
        ASSERT_TRUE(s.master && s.Connect(1));
        s.tree()->setCurrentItem(s.node->child(0));
        auto* form = dynamic_cast<CListenView*>(s.frame()->GetRightBaseView());
        ASSERT_NE(form, nullptr);
        QPointer<QWidget> alive(form);
        QStringList texts;
        bool goneDuringTheBox = false;
        SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            texts << text;
            ::close(s.peers[0]);
            s.peers.clear();
            goneDuringTheBox = wbtest::WaitFor([&] { return s.node->childCount() == 0; }) && alive;
            return QMessageBox::Ok;
        });
        r.press(form);
        SetMessageBoxHook({});
        CReceiveBuffer::SetDumpDirectory(std::string());
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts.front().startsWith(r.told));
        EXPECT_TRUE(goneDuringTheBox);
        EXPECT_NE(s.frame()->GetRightBaseView(), static_cast<CBaseView*>(form));
        EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), CLeftView::Record(s.tree()->currentItem()).pModule);
        EXPECT_TRUE(wbtest::WaitFor([&] { return !alive; })); // deleted once back in the event loop
        s.tree()->RefreshForm();
    }
}

TEST(ReceivingForms, ARefusedConnectTakesNoNewPortForTheReconnectionLoop)
{
    // A TCP receiver's form holds a new port and a buffer size of 0: Connect
    // is refused, and the port is not taken either, so the reconnection
    // loop does not connect the receiver there.
    wbtest::LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    Shell s(true, kRealModules);
    s.frame()->SetViewFactory(&CreateProgramForm);
    CModule* receiver = s.add(2163);
    auto* form = dynamic_cast<CModuleView*>(s.frame()->GetRightBaseView());
    ASSERT_NE(form, nullptr);
    const uint32_t port = receiver->m_nPort;
    BoxRecorder boxes;
    static_cast<QLineEdit*>(form->Item(IDC_HOST))->setText(QStringLiteral("127.0.0.1"));
    static_cast<QLineEdit*>(form->Item(IDC_PORT))->setText(QString::number(peer.port()));
    static_cast<QLineEdit*>(form->Item(IDC_BUFFER_SIZE))->setText(QStringLiteral("0"));
    static_cast<QPushButton*>(form->Item(IDC_STARTSTOP))->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Buffer size must be a number between 1 and 16777216.")});
    EXPECT_EQ(receiver->m_nPort, port);
    for (int round = 0; round < 3; ++round) {
        s.controller()->RunReconnectRound();
        wbtest::Pump(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(peer.Accept(std::chrono::milliseconds(200)));
    EXPECT_EQ(receiver->m_bConnected, 0);
    // Mended, Connect connects there.
    static_cast<QLineEdit*>(form->Item(IDC_BUFFER_SIZE))->setText(QStringLiteral("1500"));
    static_cast<QPushButton*>(form->Item(IDC_STARTSTOP))->click();
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(peer.Accept());
    EXPECT_TRUE(wbtest::WaitFor([&] { return receiver->m_bConnected == 1; }));
}
