#pragma once
// The module tree: the document's categories with their modules, and the
// connections of a TCP listener below it. Adds, copies and deletes modules;
// its selection decides the right-hand form (through IRightPane). Timer 0
// (100 ms) refreshes the shown form, with CTreeScheduler's timing; the
// reconnection loop (CReconnectLoop) calls Connect on every module that is
// not connected once a second, and the tree follows the captions and plug
// pictures it reports.
#include "app/ReconnectLoop.h"
#include "app/TreeScheduler.h"
#include "document/ModuleKinds.h"

#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

class CBaseView;
class CModule;
class IRightPane;
class CWirebenchDoc;
class QMenu;

// The record of a node: the module of a module or connection node, or the
// category index of a category node (-1 otherwise).
struct TreeItemData {
    CModule* pModule = nullptr;
    int nCategory = -1;
};
Q_DECLARE_METATYPE(TreeItemData)

class CLeftView : public QTreeWidget {
    Q_OBJECT
public:
    CLeftView(IRightPane* pPane, bool bPacketDriverUsable, QWidget* parent = nullptr);
    ~CLeftView() override;

    void SetDocument(CWirebenchDoc* pDoc) { m_pDoc = pDoc; }
    bool PacketDriverUsable() const { return m_bPacketDriverUsable; }

    void FillTree();
    void ClearTree();
    // A whole round of the reconnection loop at once (its timer spreads
    // each round over the second).
    void RefreshItems();
    // Timer 0: the form refresh; 1: RefreshItems.
    void OnTimer(int nIDEvent);

    void OnAddModule(int nID);
    void OnCopyModule();
    void OnDeleteModule();

    // A listener's connection: a node under the listener's node, and away.
    void AddClientItem(CModule* pClient, CModule* pMaster);
    void RemoveClientItem(CModule* pClient);

    // Makes the shown form write into its module; the document counts as
    // modified when that changed the module's stored record.
    void CommitRightView();

    // The "Modules" menu: the main menu's (every entry; "Add Ethernet
    // module" disabled without raw packet access) and the popup's (that
    // entry left out).
    QMenu* MainModulesMenu() const { return m_mainMenu; }
    QMenu* PopupModulesMenu() const { return m_popupMenu; }
    QAction* CommandAction(int nID) const;

    // How many copies "Copy module" makes; the default runs the dialog.
    std::function<int()> askCopyCount;
    // Shows the Modules popup at a global position; the default runs it.
    std::function<void(QMenu* menu, const QPoint& at)> execPopup;

    // The width that shows every caption of the tree whole.
    int WidthForCaptions() const;
    // Whether the node's caption is cut off at the pane's right edge (a
    // tooltip then shows it whole).
    bool IsCaptionCut(QTreeWidgetItem* item) const;

    QTreeWidgetItem* CategoryItem(int i) const
    {
        return (i >= 0 && i < int(m_hCategory.size())) ? m_hCategory[size_t(i)] : nullptr;
    }
    static TreeItemData Record(const QTreeWidgetItem* item);
    const QTimer& RefreshTimer() const { return m_refresh; }
    const QTimer& ReconnectTimer() const { return m_reconnect.Timer(); }
    const CReconnectLoop& ReconnectLoop() const { return m_reconnect; }
    CBaseView* RightView() const { return m_pRightView; }

signals:
    // The tree was filled from the document (the frame fits the pane).
    void filled();
    // A module node was added or its caption changed (the frame widens the
    // pane when the caption no longer fits).
    void captionsChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void OnSelchanged(QTreeWidgetItem* current);
    void ShowSelected(QTreeWidgetItem* current);
    CBaseView* ShownView();
    QTreeWidgetItem* InsertModuleNode(QTreeWidgetItem* parent, CModule* m);
    // A module node of a category: shown, and visited by the reconnection loop.
    QTreeWidgetItem* AddModuleNode(QTreeWidgetItem* category, CModule* m);
    void ShowStates(const std::vector<CReconnectLoop::ModuleState>& changed);
    QTreeWidgetItem* FindListenerNode(CModule* pMaster) const;
    void SetPicture(QTreeWidgetItem* item, int picture);
    QMenu* BuildModulesMenu(bool bPopup);

    IRightPane* m_pPane;
    CWirebenchDoc* m_pDoc = nullptr;
    bool m_bPacketDriverUsable;
    CBaseView* m_pRightView = nullptr;
    std::array<QTreeWidgetItem*, 10> m_hCategory{};
    CTreeScheduler m_scheduler;
    QTimer m_refresh;
    CReconnectLoop m_reconnect;
    std::unordered_map<CModule*, QTreeWidgetItem*> m_moduleNodes; // the category's module nodes
    // A held key moves the selection at once; the form of the node it
    // reached is made when the queued key presses have been handled
    // (m_showPending), so a burst of repeats makes one form, not one a key.
    QTimer m_showPending;
    bool m_bKeyRepeat = false;
    std::map<int, QAction*> m_actions;
    QMenu* m_mainMenu = nullptr;
    QMenu* m_popupMenu = nullptr;
};
