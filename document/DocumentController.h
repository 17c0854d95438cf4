#pragma once
// CDocumentController: the edits of the document and what follows from
// them, apart from any window. It adds, copies (numbering the copies after
// their source) and deletes modules; it alone decides that the document is
// modified (a module added, copied or deleted, or an edit that changed a
// module's file record); it runs the reconnection loop over the document's
// modules; it starts and stops all modules; and it relays the connections
// that the document's listeners report. It is the document's host: it lets
// go of the modules before the document's contents go, and asks for the
// shown form's edits before a save (commitShownForm). It tells what changed
// by signals: the module tree and the frame show it.
//
// Qt Core only, so it is tried without a window.
#include "document/ReconnectLoop.h"
#include "document/WirebenchDoc.h"

#include <QObject>

#include <functional>
#include <vector>

class CInterface;
class CModule;

class CDocumentController : public QObject, public IDocumentHost {
    Q_OBJECT
public:
    // bRawEthernet: whether the raw Ethernet category takes part. Without
    // raw packet access its modules stay in the document and are saved
    // with it, but nothing shows, adds or reconnects them. Becomes the
    // document's host until it is destroyed.
    CDocumentController(CWirebenchDoc* pDoc, bool bRawEthernet, QObject* parent = nullptr);
    ~CDocumentController() override;

    CWirebenchDoc* Document() const { return m_pDoc; }
    // Whether category i takes part whenever the document has it.
    bool TakesPart(int i) const;
    // Category i when the document has it and it takes part; null otherwise.
    CInterface* Category(int i) const;
    // The index of the category that holds the module; -1 when none does
    // (a listener's connection).
    int CategoryOf(const CModule* pModule) const;

    // The document's contents were replaced (a new or opened document) or
    // filled behind the controller: the reconnection loop takes the modules
    // of the categories that take part and runs, and the views rebuild
    // (documentReset).
    void Reset();
    // The contents are about to go: the loop stops and lets go of every
    // module, and the views drop what they show (documentCleared).
    void Clear();

    // Adds the module of a Modules-menu add command at the end of its
    // category. Null when the id adds nothing (no Modules entry carries
    // it: the one unused id of the add range, or an id outside it) or its
    // category does not take part.
    CModule* AddModule(int nCommandId);
    // Appends nCount copies of a category's module to its category, each
    // with every stored setting of the source, numbered on from the
    // source's number + 1 (a module may fold a number into its type's
    // range; past the largest int the count starts again at 0). Nothing for
    // a count below 1 or a module that no category holds; the copies stop
    // where the factory makes none.
    std::vector<CModule*> CopyModule(CModule* pSource, int nCount);
    // Deletes a category's module. A listener's connection is ended instead;
    // its listener then reports it gone. False for null.
    bool DeleteModule(CModule* pModule);
    // Runs `write` (a form writing into the module: its commit, or a write
    // of its own outside one) and marks the document modified when that
    // changed the module's file record; true when it did. Every write of a
    // form comes here.
    bool CommitModule(CModule& module, const std::function<void()>& write);

    // The reconnection loop over the modules of the categories that take part.
    const CReconnectLoop& ReconnectLoop() const { return m_reconnect; }
    // A whole round at once (the loop's timer spreads a round over the second).
    void RunReconnectRound() { m_reconnect.RunRound(); }

    // "Start all modules" and "Stop all modules": every module of the
    // document that is not running is started / every running one stopped,
    // categories 0 to 9 in list order, pExcept (the module whose form
    // starts or stops it) left alone.
    void StartAllModules(CModule* pExcept);
    void StopAllModules(CModule* pExcept);

    // A listener accepted a connection, and a connection ended (told as
    // connectionAdded and connectionRemoved).
    void AddConnection(CModule* pConnection, CModule* pListener);
    void RemoveConnection(CModule* pConnection);

    // The shown form's commit, set by what shows the document: before a
    // save the form writes its edits into its module (through
    // CommitModule), so the file holds them. False when the form refused a
    // field (it has told the user).
    std::function<bool()> commitShownForm;

    // IDocumentHost: the document's contents are about to go (Clear), the
    // document is about to be saved (commitShownForm), and its listeners'
    // reports.
    void ReleaseModules() override { Clear(); }
    bool CommitVisibleForm() override { return !commitShownForm || commitShownForm(); }
    void ConnectionAccepted(CListenModule* pConnection) override;
    void ConnectionEnded(CListenModule* pConnection) override;

signals:
    void documentReset();
    void documentCleared();
    // Modules appended at the end of category nCategory, in this order.
    void modulesAdded(int nCategory, const std::vector<CModule*>& modules);
    // The module is about to be deleted (or, a connection, ended): whatever
    // shows it lets go of it now, without writing into it.
    void moduleRemoving(CModule* pModule);
    // Captions and connection states that changed since they were last
    // reported (the reconnection loop's reports).
    void statesChanged(const std::vector<CReconnectLoop::ModuleState>& changed);
    void connectionAdded(CModule* pConnection, CModule* pListener);
    void connectionRemoved(CModule* pConnection);
    // The document was marked modified.
    void documentModified();

private:
    void MarkModified();

    CWirebenchDoc* m_pDoc;
    bool m_bRawEthernet;
    CReconnectLoop m_reconnect;
};
