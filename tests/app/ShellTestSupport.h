#pragma once
// Shared pieces of the shell tests: a module that reports what happens to
// it, the factory that builds it into the program's document, answered
// message boxes, a form that counts what the shell asks of it, a shell
// (document, its controller and the frame) with its settings in a temporary
// directory, and one with a listener that loopback peers connect to.
#include "views/BaseView.h"
#include "app/LeftView.h"
#include "app/MainFrame.h"
#include "app/MessageBox.h"
#include "app/RecentFiles.h"
#include "app/SdiController.h"
#include "document/DocumentController.h"
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"
#include "engine/Listen.h"
#include "engine/Module.h"
#include "views/FormRegistry.h"
#include "views/ListenMasterView.h"
#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "ShutdownFirst.h"
#include "TestAdapters.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QWidget>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

class FakeModule : public CModule {
public:
    explicit FakeModule(int nType) : CModule(nullptr), m_nType(nType) {}
    ~FakeModule() override
    {
        if (onDestroy)
            onDestroy(this);
    }
    int GetType() override { return m_nType; }
    ViewKind GetViewKind() override { return ViewKind(m_nViewKind); }
    std::string GetName() override
    {
        return "Fake " + std::to_string(m_nType) + " module " + std::to_string(m_nTelegramId) + " (" +
               std::to_string(m_nValueCount) + ")";
    }
    void Connect() override
    {
        ++m_nConnects;
        if (m_bComesUp)
            m_bConnected = 1;
    }
    void SerializeData(wb::Archive& ar, int) override
    {
        if (ar.IsStoring())
            ++m_nRecords;
    }
    void Start() override { m_bRunning = 1; ++m_nStarts; }
    void Stop() override
    {
        m_bRunning = 0;
        ++m_nStops;
        if (onStop)
            onStop(this);
    }

    int m_nType;
    int m_nViewKind = 3;
    int m_nConnects = 0;
    int m_nStarts = 0;
    int m_nStops = 0;
    int m_nRecords = 0; // times the module was stored
    bool m_bComesUp = false;
    std::function<void(FakeModule*)> onDestroy;
    std::function<void(FakeModule*)> onStop;
};

// Builds a FakeModule of every type the categories accept.
inline CModule* FakeModuleFactory(unsigned nType, CInterface*)
{
    return new wbtest::ShutdownFirst<FakeModule>(int(nType));
}
// The program's own module classes.
constexpr ModuleFactoryFn kRealModules = nullptr;


// The whole file; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers every message box with `answer` and records the texts.
struct BoxRecorder {
    QStringList texts;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    BoxRecorder()
    {
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            texts << text;
            return answer;
        });
    }
    ~BoxRecorder() { SetMessageBoxHook({}); }
};

// A right-hand view that counts refreshes, commits and starts.
class SpyView : public QWidget, public CBaseView {
public:
    explicit SpyView(CModule* m) : m_pModule(m) {}
    void UpdateModule() override
    {
        ++commits;
        if (m_pModule && onCommit)
            onCommit(m_pModule);
    }
    void UpdateControls() override { ++refreshes; }
    // Counts the commit either way, then refuses it while `refusals` lasts,
    // as a form does that holds a field its module cannot take.
    bool Commit() override
    {
        const bool bAccepted = refusals == 0;
        if (!bAccepted)
            --refusals;
        CBaseView::Commit();
        return bAccepted;
    }
    CModule* GetModule() const override { return m_pModule; }
    void OnStartStop() override
    {
        ++startStops;
        if (!m_pModule)
            return;
        if (m_pModule->m_bRunning)
            m_pModule->Stop();
        else
            m_pModule->Start();
    }
    void Detach() override { m_pModule = nullptr; }
    QWidget* Widget() override { return this; }

    CModule* m_pModule;
    int commits = 0;
    int refreshes = 0;
    int startStops = 0;
    int refusals = 0; // commits still to refuse
    std::function<void(CModule*)> onCommit;
};

struct Shell {
    ScopedModuleFactory factory; // outlives the document
    QTemporaryDir dir;
    std::unique_ptr<RecentFiles> recent;
    std::unique_ptr<SdiController> sdi;
    CWirebenchDoc* doc = nullptr;

    explicit Shell(bool bPacketDriverUsable = true, ModuleFactoryFn fn = FakeModuleFactory) : factory(fn)
    {
        recent = std::make_unique<RecentFiles>(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        auto d = std::make_unique<CWirebenchDoc>();
        doc = d.get();
        sdi = std::make_unique<SdiController>(std::move(d), QStringLiteral("Wirebench 1.0.0.0"),
                                              bPacketDriverUsable, recent.get());
        // Every module is shown by a spy form; tests that look at the
        // program's own forms install them.
        sdi->Frame()->SetViewFactory([](CModule* m, QWidget*) { return new SpyView(m); });
        sdi->NewDocument();
    }
    ~Shell() { sdi.reset(); }

    CMainFrame* frame() const { return sdi->Frame(); }
    CLeftView* tree() const { return sdi->Frame()->GetLeftView(); }
    CDocumentController* controller() const { return sdi->DocumentController(); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    int moduleCount(int i) const { return doc->GetInterface(i)->GetSize(); }
    CModule* moduleAt(int i, int k) const { return doc->GetInterface(i)->GetAt(k); }

    // Adds through the command and returns the new module.
    CModule* add(int nID)
    {
        tree()->OnAddModule(nID);
        return CLeftView::Record(tree()->currentItem()).pModule;
    }
    QStringList captions() const
    {
        QStringList out;
        for (int r = 0; r < tree()->topLevelItemCount(); ++r) {
            QTreeWidgetItem* c = tree()->topLevelItem(r);
            out << c->text(0);
            for (int k = 0; k < c->childCount(); ++k)
                out << QStringLiteral("  ") + c->child(k)->text(0);
        }
        return out;
    }
};

// The program's shell with a listener added and set listening through its
// form, on a port the system picks, and loopback peers connected to it.
struct ListenerShell : Shell {
    CListenMasterModule* listener = nullptr;
    QTreeWidgetItem* node = nullptr;
    CListenMasterView* master = nullptr;
    std::vector<int> peers;

    ListenerShell() : Shell(true, kRealModules)
    {
        frame()->SetViewFactory(&CreateProgramForm);
        tree()->OnAddModule(2148);
        listener = dynamic_cast<CListenMasterModule*>(CLeftView::Record(tree()->currentItem()).pModule);
        node = tree()->currentItem();
        master = dynamic_cast<CListenMasterView*>(frame()->GetRightBaseView());
        if (!master)
            return;
        static_cast<QLineEdit*>(master->Item(IDC_PORT))->setText(QStringLiteral("0"));
        static_cast<QPushButton*>(master->Item(IDC_STARTSTOP))->click();
    }
    ~ListenerShell()
    {
        for (int fd : peers)
            ::close(fd);
    }
    // True once `n` more peers are connected and under the listener's node.
    bool Connect(int n)
    {
        const int want = node->childCount() + n;
        for (int i = 0; i < n; ++i)
            peers.push_back(wbtest::ConnectLoopback(uint16_t(listener->ListenPort())));
        return wbtest::WaitFor([&] { return node->childCount() == want; });
    }
    // The peer closes; true once its connection's node has gone.
    bool EndConnection(size_t peer = 0)
    {
        const int want = node->childCount() - 1;
        ::close(peers.at(peer));
        peers.erase(peers.begin() + std::ptrdiff_t(peer));
        return wbtest::WaitFor([&] { return node->childCount() == want; });
    }
};

} // namespace shelltest
