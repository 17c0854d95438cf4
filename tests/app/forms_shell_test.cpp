// The module forms in the shell: the program's form table shows them, the
// tree's 100 ms timer refreshes them (in Static mode every fourth tick takes
// what was typed), a write of a form that changes a module marks the
// document, commit or not, and
// what a commit refuses is told at once in a message box over the form,
// stopping the command that committed it.
#include "ShellTestSupport.h"
#include "app/CommandIds.h"
#include "controls/MaskEdit.h"
#include "views/AnalogDigitalForm.h"
#include "views/EthernetIpUdpView.h"
#include "views/FormRegistry.h"
#include "views/IntView.h"
#include "views/ModuleView.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace shelltest;

namespace {

constexpr int kAddVipInteger = 2149;

struct FormShell : Shell {
    FormShell() : Shell(true, kRealModules) { frame()->SetViewFactory(&CreateProgramForm); }
    CModuleView* form() const { return dynamic_cast<CModuleView*>(frame()->GetRightBaseView()); }
    void type(int id, const QString& text) const { qobject_cast<QLineEdit*>(form()->Item(id))->setText(text); }
    void click(int id) const { qobject_cast<QAbstractButton*>(form()->Item(id))->click(); }
    // Two VIP modules aimed at a peer that refuses them; the first one's
    // form is shown.
    std::pair<CModule*, CModule*> addRefusedPair(uint16_t port)
    {
        CModule* first = add(kAddVipInteger);
        CModule* second = add(kAddVipInteger);
        for (CModule* each : {first, second}) {
            each->m_strHost = "127.0.0.1";
            each->m_nPort = port;
        }
        tree()->setCurrentItem(tree()->ModuleItem(first));
        return {first, second};
    }
};

} // namespace

TEST(FormsInTheShell, StaticValuesAreTakenEveryFourthTick)
{
    FormShell s;
    CModule* m = s.add(kAddVipInteger);
    ASSERT_NE(dynamic_cast<CIntView*>(s.form()), nullptr);
    s.click(IDC_STATIC);
    s.type(IDC_VALUE0 + 5, QStringLiteral("1234"));
    s.tree()->RefreshForm();
    EXPECT_EQ(m->GetIntValue(5), 1234);
    s.type(IDC_VALUE0 + 5, QStringLiteral("99"));
    for (int tick = 0; tick < 3; ++tick) {
        s.tree()->RefreshForm();
        EXPECT_EQ(m->GetIntValue(5), 1234) << tick;
    }
    s.tree()->RefreshForm();
    EXPECT_EQ(m->GetIntValue(5), 99);

    // Ramp: every tick shows what the module holds.
    s.click(IDC_RAMP);
    m->SetIntValue(5, 7);
    s.tree()->RefreshForm();
    EXPECT_EQ(s.form()->ItemText(IDC_VALUE0 + 5), QStringLiteral("7"));
    m->SetError("seen");
    s.tree()->RefreshForm();
    EXPECT_EQ(s.form()->ItemText(IDC_ERROR), QStringLiteral("seen"));
}

TEST(FormsInTheShell, ACommitThatChangesTheModuleMarksTheDocument)
{
    FormShell s;
    s.add(kAddVipInteger);
    s.doc->SetModifiedFlag(false);
    s.form()->Commit(); // nothing typed
    EXPECT_FALSE(s.doc->IsModified());
    s.type(IDC_PERIOD, QStringLiteral("250"));
    s.click(IDC_STARTSTOP); // the start commits
    EXPECT_TRUE(s.doc->IsModified());
    s.click(IDC_STARTSTOP);
}

TEST(FormsInTheShell, AnEditWrittenWithoutACommitIsAskedAboutOnExitAndSavedByYes)
{
    // The form's handlers that write into the module at once, and the
    // refresh that takes what was typed in Static mode: Exit finds the
    // module already holding the edit, so only the write itself can have
    // marked the document. The question comes, and Yes saves the module as
    // it is. What the document does not keep asks nothing.
    enum : int {
        kAddVipGeneric = 2167, kAddModbusReal = 2154, kAddDig512 = 2155, kAddRawEthernet = 2160,
        kAddEthernetIp = 2162, kAddEgd = 2165, kAddGcom = 2166,
    };
    using Edit = std::function<void(FormShell&)>;
    const Edit toStatic = [](FormShell& s) { s.click(IDC_STATIC); };
    const auto chooseOtherType = [](int field) {
        return Edit([field](FormShell& s) {
            auto* list = qobject_cast<QComboBox*>(s.form()->Item(IDC_TYPE0 + field));
            ASSERT_NE(list, nullptr);
            const int other = (list->currentIndex() + 1) % list->count();
            list->setCurrentIndex(other);
            emit list->activated(other);
        });
    };
    const auto typeInto = [](int id, const char* text) {
        return Edit([id, text](FormShell& s) { s.type(id, QString::fromLatin1(text)); });
    };
    struct Row {
        const char* name;
        int add;
        Edit before; // done and saved before the edit
        Edit edit;
        bool asks = true;
    };
    const Row rows[] = {
        {"Static chosen", kAddVipInteger, {}, toStatic},
        {"Ramp chosen", kAddVipInteger, toStatic, [](FormShell& s) { s.click(IDC_RAMP); }},
        {"integer form, analog value", kAddVipInteger, toStatic, typeInto(IDC_VALUE0 + 5, "1234")},
        {"integer form, digital values", kAddVipInteger, toStatic, typeInto(IDC_DIGITAL0 + 1, "0110")},
        {"real form, analog value", kAddModbusReal, toStatic, typeInto(IDC_VALUE0 + 1, "2.5")},
        {"real form, digital values", kAddModbusReal, toStatic, typeInto(IDC_DIGITAL0 + 7, "1")},
        {"Dig512 word", kAddDig512, toStatic,
         [](FormShell& s) { static_cast<CDigEdit*>(s.form()->Item(IDC_VALUE0 + 3))->SetValue(0x1234); }},
        {"GCOM value", kAddGcom, toStatic, typeInto(IDC_VALUE0 + 0, "77")},
        {"generic value", kAddVipGeneric, toStatic, typeInto(IDC_VALUE0 + 2, "12")},
        {"raw Ethernet value", kAddRawEthernet, toStatic, typeInto(IDC_VALUE0 + 2, "12")},
        {"generic type list", kAddVipGeneric, {}, chooseOtherType(4)},
        {"raw Ethernet type list", kAddRawEthernet, {}, chooseOtherType(4)},
        {"EGD type list", kAddEgd, {}, chooseOtherType(4)},
        {"EtherNet/IP type list", kAddEthernetIp, {}, chooseOtherType(4)},
        {"nothing typed", kAddVipInteger, toStatic, [](FormShell&) {}, false},
        {"EtherNet/IP text, not kept", kAddEthernetIp, {}, typeInto(IDC_TEXT, "Techno 0002"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FormShell s;
        CModule* m = s.add(r.add);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(s.form(), nullptr);
        const int category = s.controller()->CategoryOf(m);
        if (r.before)
            r.before(s);
        const QString file = s.path("plant.tcp");
        ASSERT_TRUE(s.sdi->SaveTo(file));
        ASSERT_FALSE(s.doc->IsModified());
        const QByteArray saved = ReadAll(file);

        r.edit(s);
        for (int tick = 0; tick < 4; ++tick) // Static mode takes what was typed every fourth tick
            s.tree()->RefreshForm();
        const std::vector<uint8_t> edited = m->FileRecord();

        BoxRecorder boxes;
        boxes.answer = QMessageBox::Yes;
        QSignalSpy closed(s.frame(), &CMainFrame::closed);
        s.frame()->Action(ID_APP_EXIT)->trigger();
        EXPECT_EQ(closed.size(), 1);
        const std::string asked = boxes.texts.join(u'|').toStdString();
        if (!r.asks) {
            EXPECT_EQ(asked, "");
            EXPECT_TRUE(ReadAll(file) == saved) << "the file was written again";
            continue;
        }
        EXPECT_EQ(asked, "Save changes to plant.tcp?");
        EXPECT_FALSE(ReadAll(file) == saved) << "the file was not written";
        CWirebenchDoc reopened;
        std::string error;
        ASSERT_TRUE(reopened.OnOpenDocument(file, &error)) << error;
        ASSERT_EQ(reopened.GetInterface(category)->GetSize(), 1);
        EXPECT_TRUE(reopened.GetInterface(category)->GetAt(0)->FileRecord() == edited)
            << "the file does not hold the module as edited";
    }
}

TEST(FormsInTheShell, ARefusedNumberIsToldAtOnceOverItsOwnForm)
{
    FormShell s;
    CModule* m = s.add(kAddVipInteger);
    CModule* other = s.add(kAddVipInteger);
    s.tree()->setCurrentItem(s.tree()->ModuleItem(m));
    CModuleView* form = s.form();
    ASSERT_EQ(form->GetModule(), m);
    const uint32_t port = m->m_nPort;
    BoxRecorder boxes;
    s.type(IDC_PERIOD, QStringLiteral("0"));
    s.click(IDC_STARTSTOP);
    EXPECT_FALSE(m->m_bRunning);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Cycle [ms] must be a number between 1 and 2147483647.")});

    // Another node selected: the box shows over the form whose field it
    // names, and the selection comes back to it.
    s.type(IDC_PORT, QStringLiteral("0"));
    s.tree()->setCurrentItem(s.tree()->ModuleItem(other));
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts.back(), QStringLiteral("Port Nr must be a number between 1 and 65535."));
    EXPECT_EQ(s.form(), form);
    EXPECT_EQ(s.tree()->currentItem(), s.tree()->ModuleItem(m));
    EXPECT_EQ(m->m_nPort, port);
    EXPECT_EQ(form->ItemText(IDC_PORT), QString::number(port));

    // Clicked in the tree: the click selects the node it reached after
    // making it current, and the selection still comes back.
    s.frame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.frame()));
    s.type(IDC_PORT, QStringLiteral("70000"));
    QTreeWidgetItem* otherNode = s.tree()->ModuleItem(other);
    QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {}, s.tree()->visualItemRect(otherNode).center());
    wbtest::Pump(std::chrono::milliseconds(20));
    ASSERT_EQ(boxes.texts.size(), 3);
    EXPECT_EQ(s.form(), form);
    EXPECT_EQ(s.tree()->currentItem(), s.tree()->ModuleItem(m));
    EXPECT_EQ(s.tree()->selectedItems(), QList<QTreeWidgetItem*>{s.tree()->ModuleItem(m)});

    // The field shows the module's value again: selecting again goes on.
    QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {}, s.tree()->visualItemRect(otherNode).center());
    EXPECT_EQ(boxes.texts.size(), 3);
    EXPECT_EQ(s.form()->GetModule(), other);
    EXPECT_EQ(s.tree()->selectedItems(), QList<QTreeWidgetItem*>{otherNode});
}

TEST(FormsInTheShell, EveryCommandThatCommitsTheFormStopsAtARefusedField)
{
    // The shown form holds a port out of range. Each command that commits
    // the form first shows the message while the form is there, leaves
    // everything as it was (no dialog asked, no file, no document replaced,
    // nothing added, copied or started, the window open), and the field
    // shows the module's port again. Repeated, the command goes on.
    struct Row {
        const char* name;
        std::function<void(FormShell&)> run;
    };
    const Row rows[] = {
        {"New", [](FormShell& s) { s.frame()->Action(ID_FILE_NEW)->trigger(); }},
        {"Open", [](FormShell& s) { s.frame()->Action(ID_FILE_OPEN)->trigger(); }},
        {"Open recent", [](FormShell& s) { s.frame()->openRecent(s.path("other.tcp")); }},
        {"Open dropped", [](FormShell& s) { s.frame()->openDropped(s.path("other.tcp")); }},
        {"Save", [](FormShell& s) { s.frame()->Action(ID_FILE_SAVE)->trigger(); }},
        {"Save As", [](FormShell& s) { s.frame()->Action(ID_FILE_SAVE_AS)->trigger(); }},
        {"Exit", [](FormShell& s) { s.frame()->Action(ID_APP_EXIT)->trigger(); }},
        {"Copy module", [](FormShell& s) { s.tree()->CommandAction(ID_COPY_MODULE)->trigger(); }},
        {"Add module", [](FormShell& s) { s.tree()->CommandAction(kAddVipInteger)->trigger(); }},
        {"Start all modules", [](FormShell& s) { s.frame()->Action(ID_START_ALL_MODULES)->trigger(); }},
    };
    int refusing = 0;
    const uint16_t port = wbtest::RefusingPort(refusing);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FormShell s;
        const auto [m, other] = s.addRefusedPair(port);
        CModuleView* form = s.form();
        ASSERT_EQ(form->GetModule(), m);
        ASSERT_TRUE(s.sdi->SaveTo(s.path("other.tcp")));
        const QString file = s.path("plant.tcp");
        ASSERT_TRUE(s.sdi->SaveTo(file));
        ASSERT_TRUE(QFile::remove(file)); // a save shows as the file coming back
        int asked = 0;
        s.sdi->askOpenPath = [&] {
            ++asked;
            return QString();
        };
        s.sdi->askSavePath = [&](const QString&) {
            ++asked;
            return file;
        };
        s.tree()->askCopyCount = [&] {
            ++asked;
            return 2;
        };
        QSignalSpy closed(s.frame(), &CMainFrame::closed);
        BoxRecorder boxes;
        boxes.answer = QMessageBox::No; // a save prompt, should one come
        auto same = [&] {
            return s.doc->GetPathName() == file && s.moduleCount(kCategoryVip) == 2 && s.form() == form &&
                   s.tree()->currentItem() == s.tree()->ModuleItem(m) && !m->m_bRunning && !other->m_bRunning &&
                   !QFile::exists(file) && asked == 0 && closed.isEmpty();
        };

        s.type(IDC_PORT, QStringLiteral("70000"));
        r.run(s);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Port Nr must be a number between 1 and 65535.")});
        EXPECT_TRUE(same());
        EXPECT_EQ(m->m_nPort, port);
        EXPECT_EQ(form->ItemText(IDC_PORT), QString::number(port));

        r.run(s);
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_FALSE(same());
    }
    ::close(refusing);
}

TEST(FormsInTheShell, ACommitThatRefusesAFieldWritesNoneAndMovesNoLink)
{
    // A VIP module linked to a peer; its form is given another address
    // text and a port out of range. The command that commits it is
    // refused, and nothing of it is taken: the module keeps its address
    // and port, its link stays as it was, and no reconnection moves it.
    struct Row {
        const char* name;
        bool running;
        std::function<void(FormShell&, CModule* other)> command;
    };
    const Row rows[] = {
        {"another node selected", true,
         [](FormShell& s, CModule* other) { s.tree()->setCurrentItem(s.tree()->ModuleItem(other)); }},
        {"Start", false, [](FormShell& s, CModule*) { s.click(IDC_STARTSTOP); }},
        {"Start all modules", true, [](FormShell& s, CModule*) { s.frame()->Action(ID_START_ALL_MODULES)->trigger(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        wbtest::LoopbackListener peer;
        ASSERT_TRUE(peer.ok());
        FormShell s;
        CModule* other = s.add(kAddVipInteger);
        CModule* m = s.add(kAddVipInteger);
        s.type(IDC_HOST, QStringLiteral("127.0.0.1"));
        s.type(IDC_PORT, QString::number(peer.port()));
        s.type(IDC_PERIOD, QStringLiteral("20"));
        s.click(IDC_STARTSTOP);
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(wbtest::WaitFor([&] { return m->m_bConnected == 1; }));
        if (!r.running)
            s.click(IDC_STARTSTOP); // stopped, still linked
        ASSERT_EQ(m->m_bRunning != 0, r.running);

        BoxRecorder boxes;
        s.type(IDC_HOST, QStringLiteral("localhost"));
        s.type(IDC_PORT, QStringLiteral("70000"));
        r.command(s, other);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Port Nr must be a number between 1 and 65535.")});
        EXPECT_EQ(m->m_strHost, "127.0.0.1");
        EXPECT_EQ(m->m_nPort, peer.port());
        EXPECT_EQ(m->m_bConnected, 1);
        EXPECT_EQ(m->m_bRunning != 0, r.running);
        EXPECT_FALSE(other->m_bRunning);
        for (int round = 0; round < 3; ++round) {
            s.controller()->RunReconnectRound();
            wbtest::Pump(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(peer.Accept(std::chrono::milliseconds(100))); // no second link
        EXPECT_EQ(m->m_bConnected, 1);
        if (r.running) {
            EXPECT_EQ(peer.Read(74).size(), 74u); // the link carries on
        }
        // The typed address waits in its field for the next command.
        EXPECT_EQ(s.form()->ItemText(IDC_HOST), QStringLiteral("localhost"));
        if (m->m_bRunning)
            s.frame()->Action(ID_STOP_ALL_MODULES)->trigger();
    }
}

TEST(FormsInTheShell, StartAllCommitsTheShownFormAlsoWhileItsModuleRuns)
{
    int refusing = 0;
    const uint16_t port = wbtest::RefusingPort(refusing);
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "a port out of range" : "a new cycle");
        FormShell s;
        const auto [m, other] = s.addRefusedPair(port);
        s.click(IDC_STARTSTOP);
        ASSERT_TRUE(m->m_bRunning);
        BoxRecorder boxes;
        if (refused)
            s.type(IDC_PORT, QStringLiteral("70000"));
        else
            s.type(IDC_PERIOD, QStringLiteral("250"));
        s.frame()->Action(ID_START_ALL_MODULES)->trigger();
        EXPECT_EQ(boxes.texts.size(), refused ? 1 : 0);
        EXPECT_EQ(other->m_bRunning != 0, !refused);
        EXPECT_EQ(m->m_nPeriod, refused ? 100u : 250u);
        EXPECT_TRUE(m->m_bRunning);
        s.frame()->Action(ID_STOP_ALL_MODULES)->trigger();
    }
    ::close(refusing);
}

TEST(FormsInTheShell, ARefusedStartKeepsTheLastError)
{
    FormShell s;
    CModule* m = s.add(kAddVipInteger);
    const std::string error = "WinSock error 10061: Connection refused";
    m->SetError(error);
    s.tree()->RefreshForm();
    ASSERT_EQ(s.form()->ItemText(IDC_ERROR), QString::fromStdString(error));
    BoxRecorder boxes;
    s.type(IDC_PORT, QStringLiteral("70000"));
    s.click(IDC_STARTSTOP);
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_FALSE(m->m_bRunning);
    EXPECT_EQ(m->GetError(), error);
    EXPECT_EQ(s.form()->ItemText(IDC_ERROR), QString::fromStdString(error));
    // A start that goes through forgets it.
    s.click(IDC_STARTSTOP);
    EXPECT_TRUE(m->m_bRunning);
    EXPECT_EQ(s.form()->ItemText(IDC_ERROR), QString());
    s.click(IDC_STARTSTOP);
}
