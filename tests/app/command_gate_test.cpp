// The gate every command passes, through the real frame: nothing gets past
// a command's message box or dialog (a close, a drop, another command),
// Exit never ends the program unasked, and neither a selection the shown
// form refuses nor a node gone while a menu was open lets a menu's
// commands act on the wrong module. Every menu, dialog and box holds the
// gate while it is open, so a connection that ends meanwhile deletes no
// form under it.
#include "ShellTestSupport.h"
#include "app/CommandIds.h"
#include "controls/HexEdit.h"
#include "controls/loop/OwnLoop.h"
#include "views/CommandGate.h"
#include "views/FormRegistry.h"
#include "views/ModuleView.h"
#include "views/ReceiveBufferForm.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "engine/Listen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <utility>

using namespace shelltest;

namespace {

constexpr int kAddVipInteger = 2149;
constexpr int kAddTcpListen = 2148;

// Everything that may arrive while a box of a command runs its event loop.
struct Intruder {
    const char* name;
    std::function<void(Shell&)> arrive;
};

void Drop(CMainFrame* frame, const QString& path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &drop);
}

const Intruder kIntruders[] = {
    {"a close event", [](Shell& s) {
         QCloseEvent e;
         QApplication::sendEvent(s.frame(), &e);
     }},
    {"the window closed", [](Shell& s) { s.frame()->close(); }},
    {"File > Exit", [](Shell& s) { s.frame()->Action(ID_APP_EXIT)->trigger(); }},
    {"a dropped document", [](Shell& s) { Drop(s.frame(), s.path("other.tcp")); }},
    {"Add module", [](Shell& s) { s.tree()->CommandAction(kAddVipInteger)->trigger(); }},
    {"New", [](Shell& s) { s.frame()->Action(ID_FILE_NEW)->trigger(); }},
};

} // namespace

TEST(CommandGate, NothingGetsPastTheBoxesOfExit)
{
    // Exit asks "Save changes to Untitled?"; whatever arrives while that box
    // (or the Save As dialog after "Yes") is open is refused, and the
    // window stays until the user's answer lets it go.
    for (const Intruder& in : kIntruders) {
        for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
            SCOPED_TRACE(std::string(in.name) + (answer == QMessageBox::Yes ? ", Yes" : ", Cancel"));
            Shell s;
            s.add(kAddVipInteger);
            ASSERT_TRUE(s.sdi->SaveTo(s.path("other.tcp")));
            s.sdi->NewDocument();
            s.add(kAddVipInteger);
            ASSERT_TRUE(s.doc->IsModified());
            s.frame()->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
            QSignalSpy closed(s.frame(), &CMainFrame::closed);
            const QString saved = s.path("saved.tcp");
            int boxes = 0;
            bool closedMeanwhile = false;
            const auto intrude = [&] {
                in.arrive(s);
                wbtest::Pump(std::chrono::milliseconds(30)); // queued calls run in the box's loop
                closedMeanwhile = closedMeanwhile || !closed.isEmpty() || !s.frame()->isVisible();
            };
            SetMessageBoxHook([&](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
                if (++boxes == 1)
                    intrude();
                return answer;
            });
            s.sdi->askSavePath = [&](const QString&) {
                intrude();
                return saved;
            };
            s.frame()->Action(ID_APP_EXIT)->trigger();
            SetMessageBoxHook({});
            wbtest::Pump(std::chrono::milliseconds(30));

            EXPECT_FALSE(closedMeanwhile);
            EXPECT_EQ(boxes, 1); // the intruder asked nothing of its own
            EXPECT_EQ(s.moduleCount(kCategoryVip), 1);
            EXPECT_TRUE(s.doc->GetPathName().isEmpty() || s.doc->GetPathName() == QFileInfo(saved).absoluteFilePath());
            if (answer == QMessageBox::Yes) {
                EXPECT_TRUE(QFile::exists(saved));
                EXPECT_EQ(closed.size(), 1);
            } else {
                EXPECT_FALSE(QFile::exists(saved));
                EXPECT_TRUE(closed.isEmpty());
                EXPECT_TRUE(s.frame()->isVisible());
                EXPECT_TRUE(s.doc->IsModified());
            }
        }
    }
}

TEST(CommandGate, TheCloseButtonAsksAsExitDoes)
{
    Shell s;
    s.add(kAddVipInteger);
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    QSignalSpy closed(s.frame(), &CMainFrame::closed);
    BoxRecorder boxes;
    boxes.answer = QMessageBox::Cancel;
    s.frame()->close();
    wbtest::Pump(std::chrono::milliseconds(30));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Save changes to Untitled?")});
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_TRUE(s.frame()->isVisible());
    boxes.answer = QMessageBox::No;
    s.frame()->close();
    EXPECT_TRUE(wbtest::WaitFor([&] { return closed.size() == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(boxes.texts.size(), 2);
}

TEST(CommandGate, NothingGetsPastARefusalBox)
{
    // The shown form refuses its port while another node is selected: the
    // box is open inside that command, and nothing else may act under it.
    for (const Intruder& in : kIntruders) {
        SCOPED_TRACE(in.name);
        Shell s(true, kRealModules);
        s.frame()->SetViewFactory(&CreateProgramForm);
        s.add(kAddVipInteger);
        ASSERT_TRUE(s.sdi->SaveTo(s.path("other.tcp")));
        CModule* a = s.add(kAddVipInteger);
        CModule* b = s.add(kAddVipInteger);
        auto* form = dynamic_cast<CModuleView*>(s.frame()->GetRightBaseView());
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->GetModule(), b);
        s.frame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
        QSignalSpy closed(s.frame(), &CMainFrame::closed);
        int boxes = 0;
        SetMessageBoxHook([&](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
            if (++boxes == 1) {
                in.arrive(s);
                wbtest::Pump(std::chrono::milliseconds(30));
            }
            return QMessageBox::Cancel;
        });
        qobject_cast<QLineEdit*>(form->Item(IDC_PORT))->setText(QStringLiteral("70000"));
        s.tree()->setCurrentItem(s.tree()->ModuleItem(a));
        SetMessageBoxHook({});
        wbtest::Pump(std::chrono::milliseconds(30));
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(closed.isEmpty());
        EXPECT_TRUE(s.frame()->isVisible());
        EXPECT_EQ(s.doc->GetPathName(), QFileInfo(s.path("other.tcp")).absoluteFilePath());
        EXPECT_EQ(s.moduleCount(kCategoryVip), 3);
        EXPECT_EQ(s.frame()->GetRightBaseView(), static_cast<CBaseView*>(form));
        EXPECT_EQ(s.tree()->currentItem(), s.tree()->ModuleItem(b));
    }
}

TEST(CommandGate, ARightClickWhoseSelectionIsRefusedOpensNoPopup)
{
    // Module B's form holds a port it refuses; the user right-clicks A's
    // row. The selection stays with B and no popup opens, so its "Delete
    // module" cannot delete B, the module the user did not point at.
    Shell s(true, kRealModules);
    s.frame()->SetViewFactory(&CreateProgramForm);
    CModule* a = s.add(kAddVipInteger);
    CModule* b = s.add(kAddVipInteger);
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    auto* form = dynamic_cast<CModuleView*>(s.frame()->GetRightBaseView());
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->GetModule(), b);
    int popups = 0;
    s.tree()->execPopup = [&](QMenu*, const QPoint&) {
        ++popups;
        return s.tree()->CommandAction(ID_DELETE_MODULE); // the user's choice
    };
    BoxRecorder boxes;
    qobject_cast<QLineEdit*>(form->Item(IDC_PORT))->setText(QStringLiteral("70000"));
    const QPoint atA = s.tree()->visualItemRect(s.tree()->ModuleItem(a)).center();
    QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {}, atA);
    wbtest::Pump(std::chrono::milliseconds(20));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Port Nr must be a number between 1 and 65535.")});
    EXPECT_EQ(popups, 0);
    ASSERT_EQ(s.moduleCount(kCategoryVip), 2);
    EXPECT_EQ(s.tree()->currentItem(), s.tree()->ModuleItem(b));

    // The field shows B's port again: the same click now selects A, and
    // the popup deletes A.
    QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {}, atA);
    EXPECT_EQ(popups, 1);
    ASSERT_EQ(s.moduleCount(kCategoryVip), 1);
    EXPECT_EQ(s.moduleAt(kCategoryVip, 0), b);
}

TEST(CommandGate, NothingGetsPastThePopupAndItsEntryRunsOnceItHasClosed)
{
    // The Modules popup runs an event loop of its own: what arrives while it
    // is open is refused, and the entry chosen (Delete module) then deletes
    // the module the user pointed at.
    for (const Intruder& in : kIntruders) {
        SCOPED_TRACE(in.name);
        Shell s;
        s.add(kAddVipInteger);
        ASSERT_TRUE(s.sdi->SaveTo(s.path("other.tcp")));
        CModule* a = s.add(kAddVipInteger);
        CModule* b = s.add(kAddVipInteger);
        s.frame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
        QSignalSpy closed(s.frame(), &CMainFrame::closed);
        BoxRecorder boxes;
        s.tree()->execPopup = [&](QMenu*, const QPoint&) {
            in.arrive(s);
            wbtest::Pump(std::chrono::milliseconds(30));
            return s.tree()->CommandAction(ID_DELETE_MODULE);
        };
        QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {},
                          s.tree()->visualItemRect(s.tree()->ModuleItem(a)).center());
        wbtest::Pump(std::chrono::milliseconds(30));
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_TRUE(closed.isEmpty());
        EXPECT_EQ(s.doc->GetPathName(), QFileInfo(s.path("other.tcp")).absoluteFilePath());
        ASSERT_EQ(s.moduleCount(kCategoryVip), 2);
        EXPECT_EQ(s.moduleAt(kCategoryVip, 1), b);
    }
}

TEST(CommandGate, AnEntryChosenForANodeThatWentWhileThePopupWasOpenDoesNothing)
{
    // The popup is opened on a connection's node; its peer closes while the
    // popup is open, and the selection moves to the listener. The "Delete
    // module" chosen for the connection must not delete the listener.
    Shell s(true, kRealModules);
    s.tree()->OnAddModule(kAddTcpListen);
    auto* listener = dynamic_cast<CListenMasterModule*>(CLeftView::Record(s.tree()->currentItem()).pModule);
    ASSERT_NE(listener, nullptr);
    QTreeWidgetItem* node = s.tree()->currentItem();
    s.add(kAddVipInteger);
    listener->m_nPort = 0;
    listener->Start();
    ASSERT_NE(listener->ListenPort(), 0u);
    int peer = wbtest::ConnectLoopback(uint16_t(listener->ListenPort()));
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wbtest::WaitFor([&] { return node->childCount() == 1; }));
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    bool gone = false;
    s.tree()->execPopup = [&](QMenu*, const QPoint&) {
        ::close(std::exchange(peer, -1));
        gone = wbtest::WaitFor([&] { return node->childCount() == 0; });
        return s.tree()->CommandAction(ID_DELETE_MODULE);
    };
    BoxRecorder boxes;
    QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {},
                      s.tree()->visualItemRect(node->child(0)).center());
    wbtest::Pump(std::chrono::milliseconds(30));
    EXPECT_TRUE(gone);
    EXPECT_TRUE(boxes.texts.isEmpty());
    ASSERT_EQ(s.moduleCount(kCategoryMisc), 1);
    EXPECT_EQ(s.moduleAt(kCategoryMisc, 0), listener);
    EXPECT_EQ(s.moduleCount(kCategoryVip), 1);
    EXPECT_EQ(s.tree()->ModuleItem(listener), node);
    if (peer >= 0)
        ::close(peer);
}

TEST(CommandGate, RefusesWhileATicketIsHeldAndCommitsOnceForASave)
{
    CCommandGate gate;
    int commits = 0, idles = 0;
    bool refuse = false;
    gate.commitShownForm = [&] {
        ++commits;
        return !refuse;
    };
    gate.WhenIdle([&] { ++idles; });
    {
        CCommandGate::Ticket outer = gate.Enter();
        ASSERT_TRUE(outer);
        EXPECT_TRUE(gate.Busy());
        CCommandGate::Ticket inner = gate.Enter(CCommandGate::Form::Leave);
        EXPECT_FALSE(inner);
        EXPECT_EQ(inner.Refused(), CCommandGate::Refusal::Busy);
        EXPECT_TRUE(gate.CommitForSave()); // committed by the command already
        EXPECT_EQ(commits, 1);
        EXPECT_EQ(idles, 0);
    }
    EXPECT_FALSE(gate.Busy());
    EXPECT_EQ(idles, 1);
    EXPECT_TRUE(gate.CommitForSave()); // no command: committed now
    EXPECT_EQ(commits, 2);
    {
        CCommandGate::Ticket leave = gate.Enter(CCommandGate::Form::Leave);
        ASSERT_TRUE(leave);
        EXPECT_TRUE(gate.CommitForSave()); // a command that left the form
        EXPECT_EQ(commits, 3);
    }
    refuse = true;
    CCommandGate::Ticket refused = gate.Enter();
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.Refused(), CCommandGate::Refusal::Field);
    EXPECT_FALSE(gate.Busy());
    EXPECT_EQ(idles, 3);
    CCommandGate::Ticket held = gate.Hold();
    EXPECT_FALSE(gate.Enter(CCommandGate::Form::Leave));
}

TEST(CommandGate, AnIdleCallbackThatAddsAnotherKeepsRunningOnWhatItHolds)
{
    // The callbacks run as the last ticket goes. One that adds others (as
    // many as move the stored ones) still reaches its own captures after
    // that, and the ones it added run from the next time on.
    CCommandGate gate;
    struct Counts {
        int ran = 0;
        int added = 0;
        bool bAddedOnce = false;
    } counts;
    gate.WhenIdle([&gate, &counts] {
        if (!std::exchange(counts.bAddedOnce, true))
            for (int i = 0; i < 32; ++i)
                gate.WhenIdle([&counts] { ++counts.added; });
        ++counts.ran; // through its own capture, after the additions
    });
    {
        const CCommandGate::Ticket held = gate.Hold();
    }
    EXPECT_EQ(counts.ran, 1);
    EXPECT_EQ(counts.added, 0);
    {
        const CCommandGate::Ticket held = gate.Hold();
    }
    EXPECT_EQ(counts.ran, 2);
    EXPECT_EQ(counts.added, 32);
}

namespace {

// Opens a loop of its own while the frame is shown; `inside` runs while it
// is open (inside its event loop, or right after the call for a window that
// only shows), and whatever it opened is closed again afterwards.
struct OpenLoop {
    const char* name;
    bool bHolds; // whether the frame's gate is held while it is open
    std::function<void(Shell&, const std::function<void()>& inside)> open;
};

// Closes every popup still open, innermost first; bounded, as each close
// takes one away.
void ClosePopups()
{
    for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
}

const OpenLoop kLoops[] = {
    {"a menu run with exec", true,
     [](Shell&, const std::function<void()>& inside) {
         QMenu menu;
         menu.addAction(QStringLiteral("Entry"));
         QTimer::singleShot(0, &menu, [&] {
             inside();
             menu.close();
         });
         menu.exec(QPoint(100, 100));
     }},
    {"a menu popped up, as the menu bar does", true,
     [](Shell& s, const std::function<void()>& inside) {
         QMenuBar* bar = s.frame()->menuBar();
         QAction* title = s.tree()->MainModulesMenu()->menuAction();
         QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
         ASSERT_TRUE(s.tree()->MainModulesMenu()->isVisible());
         inside();
         ClosePopups();
     }},
    {"a combo box's list", true,
     [](Shell& s, const std::function<void()>& inside) {
         QComboBox combo(s.frame());
         combo.addItems({QStringLiteral("one"), QStringLiteral("two")});
         combo.show();
         combo.showPopup();
         inside();
         combo.hidePopup();
     }},
    {"a modal dialog", true,
     [](Shell& s, const std::function<void()>& inside) {
         QDialog dlg(s.frame());
         QTimer::singleShot(0, &dlg, [&] {
             inside();
             dlg.reject();
         });
         dlg.exec();
     }},
    {"a message box", true,
     [](Shell& s, const std::function<void()>& inside) {
         QMessageBox box(QMessageBox::Warning, QStringLiteral("Wirebench"), QStringLiteral("Text"), QMessageBox::Ok,
                         s.frame());
         QTimer::singleShot(0, &box, [&] {
             inside();
             box.accept();
         });
         box.exec();
     }},
    {"a loop a control announces (a drag)", true,
     [](Shell&, const std::function<void()>& inside) {
         const COwnLoopScope loop;
         inside();
     }},
    {"a window that is neither modal nor a popup", false,
     [](Shell& s, const std::function<void()>& inside) {
         QDialog dlg(s.frame());
         dlg.show();
         inside();
         dlg.close();
     }},
};

} // namespace

TEST(CommandGate, EveryLoopOfItsOwnHoldsTheGateWhileItIsOpen)
{
    // Whatever runs while one is open finds the gate held, and a command
    // refused (here a close, which would ask to save); it is let go as the
    // loop closes.
    for (const OpenLoop& loop : kLoops) {
        SCOPED_TRACE(loop.name);
        Shell s;
        s.add(2149);
        s.frame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
        BoxRecorder boxes;
        boxes.answer = QMessageBox::Cancel;
        bool ran = false, busy = false;
        loop.open(s, [&] {
            ran = true;
            busy = s.frame()->Gate().Busy();
            QCloseEvent e;
            QApplication::sendEvent(s.frame(), &e);
            wbtest::Pump(std::chrono::milliseconds(20)); // a close runs Exit from a queued call
        });
        wbtest::Pump(std::chrono::milliseconds(20));
        EXPECT_TRUE(ran);
        EXPECT_EQ(busy, loop.bHolds);
        EXPECT_FALSE(s.frame()->Gate().Busy());
        // Held: the close was refused unasked; otherwise it asked to save.
        EXPECT_EQ(boxes.texts.size(), loop.bHolds ? 0 : 1);
        EXPECT_TRUE(s.frame()->isVisible());
    }
}

namespace {

// A menu that runs a loop of its own, opened over the shown form of a
// connection, and the entry then chosen in it (none: the menu is closed).
struct MenuOverAConnection {
    const char* name;
    const char* entry;
    // Opens the menu: returns at once when it only pops up, once it has
    // closed when it runs its own loop.
    std::function<void(ListenerShell&, CModuleView* form)> open;
};

void ContextMenuEvent(QWidget* w, QPoint at)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
}

const MenuOverAConnection kMenusOverAConnection[] = {
    {"the menu bar's Modules menu", "Delete module",
     [](ListenerShell& s, CModuleView*) {
         QMenuBar* bar = s.frame()->menuBar();
         QTest::mouseClick(bar, Qt::LeftButton, {},
                           bar->actionGeometry(s.tree()->MainModulesMenu()->menuAction()).center());
     }},
    {"the menu bar's Modules menu", "Copy module",
     [](ListenerShell& s, CModuleView*) {
         QMenuBar* bar = s.frame()->menuBar();
         QTest::mouseClick(bar, Qt::LeftButton, {},
                           bar->actionGeometry(s.tree()->MainModulesMenu()->menuAction()).center());
     }},
    {"the tree's popup", "Delete module",
     [](ListenerShell& s, CModuleView*) {
         QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {},
                           s.tree()->visualItemRect(s.node->child(0)).center());
     }},
    {"the tree's popup", "Copy module",
     [](ListenerShell& s, CModuleView*) {
         QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {},
                           s.tree()->visualItemRect(s.node->child(0)).center());
     }},
    {"the hex view's menu", nullptr,
     [](ListenerShell&, CModuleView* form) {
         ContextMenuEvent(static_cast<CReceiveBufferForm*>(form)->HexEdit()->viewport(), QPoint(40, 30));
     }},
    {"a line edit's menu", nullptr,
     [](ListenerShell&, CModuleView* form) { ContextMenuEvent(form->Item(IDC_BUFFER_SIZE), QPoint(5, 5)); }},
};

} // namespace

TEST(CommandGate, TheMenusDeleteAndCopyTheModuleSelectedWhenTheyOpened)
{
    // Nothing ends meanwhile: the entry chosen in either menu acts on the
    // module selected.
    struct Row {
        const char* menu;
        bool bPopup;
        const char* entry;
        int vipModules; // after the entry, of the two there were
    };
    const Row rows[] = {
        {"the menu bar's", false, "Delete module", 1},
        {"the menu bar's", false, "Copy module", 3},
        {"the tree's popup", true, "Delete module", 1},
        {"the tree's popup", true, "Copy module", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.menu) + ", " + row.entry);
        Shell s;
        CModule* a = s.add(2149);
        CModule* b = s.add(2149);
        s.tree()->setCurrentItem(s.tree()->ModuleItem(a));
        s.frame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
        s.tree()->askCopyCount = [] { return 1; };
        bool done = false;
        QTimer::singleShot(0, s.frame(), [&] {
            wbtest::WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, std::chrono::seconds(2));
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                for (QAction* entry : menu->actions())
                    if (entry->text() == QString::fromLatin1(row.entry)) {
                        menu->setActiveAction(entry);
                        QTest::keyClick(menu, Qt::Key_Return);
                        break;
                    }
            ClosePopups();
            done = true;
        });
        if (row.bPopup) {
            QTest::mouseClick(s.tree()->viewport(), Qt::RightButton, {},
                              s.tree()->visualItemRect(s.tree()->ModuleItem(a)).center());
        } else {
            QMenuBar* bar = s.frame()->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              bar->actionGeometry(s.tree()->MainModulesMenu()->menuAction()).center());
        }
        ASSERT_TRUE(wbtest::WaitFor([&] { return done; }));
        ASSERT_EQ(s.moduleCount(kCategoryVip), row.vipModules);
        if (row.vipModules == 1) {
            EXPECT_EQ(s.moduleAt(kCategoryVip, 0), b);
        } else {
            EXPECT_EQ(s.moduleAt(kCategoryVip, 0), a);
            EXPECT_EQ(s.moduleAt(kCategoryVip, 1), b);
            EXPECT_EQ(s.moduleAt(kCategoryVip, 2)->GetTelegramId(), a->GetTelegramId() + 1);
        }
    }
}

TEST(CommandGate, AConnectionThatEndsWhileAMenuIsOpenDeletesNothingUnderItAndNoEntryActsOnAnotherNode)
{
    // The user opens a menu over a connection's form; its peer closes
    // while the menu is open, which takes the connection's node and form
    // away and moves the selection to the listener. The form outlives the
    // menu (ASan sees any use after it went), and the entry chosen acts on
    // the connection it was opened for, which is gone: on nothing.
    for (const MenuOverAConnection& row : kMenusOverAConnection) {
        SCOPED_TRACE(std::string(row.name) + ", " + (row.entry ? row.entry : "closed"));
        ListenerShell s;
        ASSERT_NE(s.master, nullptr);
        CModule* vip = s.add(2149);
        ASSERT_TRUE(s.Connect(1));
        s.tree()->setCurrentItem(s.node->child(0));
        auto* form = dynamic_cast<CModuleView*>(s.frame()->GetRightBaseView());
        ASSERT_NE(dynamic_cast<CReceiveBufferForm*>(form), nullptr);
        const QPointer<QWidget> connectionForm(form);
        s.frame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
        BoxRecorder boxes;
        boxes.answer = QMessageBox::Cancel;
        s.tree()->askCopyCount = [] { return 2; };

        bool ended = false, openWhenEnded = false, formWhenEnded = false, done = false;
        QTimer::singleShot(0, s.frame(), [&] {
            const bool open = wbtest::WaitFor([] { return QApplication::activePopupWidget() != nullptr; },
                                              std::chrono::seconds(2));
            ended = s.EndConnection();
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            openWhenEnded = open && menu && menu->isVisible();
            formWhenEnded = !connectionForm.isNull();
            QAction* entry = nullptr;
            for (QAction* a : menu ? menu->actions() : QList<QAction*>())
                if (row.entry && a->text() == QString::fromLatin1(row.entry))
                    entry = a;
            if (entry) {
                menu->setActiveAction(entry);
                QTest::keyClick(menu, Qt::Key_Return);
            }
            ClosePopups();
            done = true;
        });
        row.open(s, form);
        ASSERT_TRUE(wbtest::WaitFor([&] { return done; }));
        EXPECT_TRUE(ended);
        EXPECT_TRUE(openWhenEnded);
        EXPECT_TRUE(formWhenEnded); // not deleted while its menu was open
        EXPECT_TRUE(boxes.texts.isEmpty());
        // Nothing else was deleted or copied.
        EXPECT_EQ(s.moduleCount(kCategoryMisc), 1);
        EXPECT_EQ(s.moduleCount(kCategoryVip), 1);
        if (s.moduleCount(kCategoryMisc) != 1 || s.moduleCount(kCategoryVip) != 1)
            continue;
        EXPECT_EQ(s.moduleAt(kCategoryMisc, 0), s.listener);
        EXPECT_EQ(s.moduleAt(kCategoryVip, 0), vip);
        EXPECT_EQ(s.tree()->ModuleItem(s.listener), s.node);
        // The listener's form is shown and highlighted; the connection's
        // form goes once back in the event loop.
        EXPECT_TRUE(wbtest::WaitFor([&] { return connectionForm.isNull(); }));
        ASSERT_NE(s.frame()->GetRightBaseView(), nullptr);
        EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), s.listener);
        EXPECT_EQ(s.tree()->currentItem(), s.node);
        EXPECT_EQ(s.tree()->selectedItems(), QList<QTreeWidgetItem*>{s.node});
        s.tree()->RefreshForm();
    }
}

TEST(CommandGate, AfterABoxTheHighlightFollowsTheShownForm)
{
    // The connection's form refuses its buffer size when the user clicks
    // module A below it; the connection ends while the refusal's box is
    // open, and the rows below it move up. After OK, A's form is shown
    // (the refusing form went), and A is the node highlighted, not the one
    // that came under the point of the click.
    ListenerShell s;
    ASSERT_NE(s.master, nullptr);
    CModule* a = s.add(2149);
    CModule* below = s.add(2149);
    ASSERT_TRUE(s.Connect(1));
    s.tree()->setCurrentItem(s.node->child(0));
    auto* form = dynamic_cast<CModuleView*>(s.frame()->GetRightBaseView());
    ASSERT_NE(dynamic_cast<CReceiveBufferForm*>(form), nullptr);
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    qobject_cast<QLineEdit*>(form->Item(IDC_BUFFER_SIZE))->setText(QStringLiteral("0"));
    QStringList texts;
    bool ended = false;
    SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
        texts << text;
        ended = s.EndConnection();
        return QMessageBox::Ok;
    });
    QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {},
                      s.tree()->visualItemRect(s.tree()->ModuleItem(a)).center());
    SetMessageBoxHook({});
    EXPECT_EQ(texts, QStringList{QStringLiteral("Buffer size must be a number between 1 and 16777216.")});
    EXPECT_TRUE(ended);
    ASSERT_NE(s.frame()->GetRightBaseView(), nullptr);
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), a);
    QTreeWidgetItem* nodeA = s.tree()->ModuleItem(a);
    EXPECT_TRUE(wbtest::WaitFor([&] {
        return s.tree()->currentItem() == nodeA && s.tree()->selectedItems() == QList<QTreeWidgetItem*>{nodeA};
    }, std::chrono::seconds(2)));
    EXPECT_FALSE(s.tree()->ModuleItem(below)->isSelected());
}
