#pragma once
// The module tree: the categories of the document that take part, their
// modules, and under a TCP listener the connections it accepted. A view over
// the document's controller (CDocumentController): the Modules commands ask
// the controller, and the nodes follow what it reports (modules added and
// removed, captions and connection states, connections, a new document).
// Its selection decides the right-hand form (through IRightPane); m_refresh
// (every 100 ms) refreshes the shown form, with CTreeScheduler's timing.
#include "app/TreeScheduler.h"
#include "document/ReconnectLoop.h"
#include "document/WirebenchDoc.h"

#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

class CBaseView;
class CDocumentController;
class CModule;
class IRightPane;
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
    CLeftView(IRightPane* pPane, CDocumentController* pController, QWidget* parent = nullptr);
    ~CLeftView() override;

    CDocumentController* Controller() const { return m_pController; }

    // What m_refresh runs: refreshes the shown form when it is due.
    void RefreshForm();

    // The Modules commands; each passes the frame's command gate first.
    void OnAddModule(int nID);
    void OnCopyModule();
    void OnDeleteModule();

    // The "Modules" menu: the main menu's (every entry; "Add Ethernet
    // module" disabled without raw packet access) and the popup's (that
    // entry left out).
    QMenu* MainModulesMenu() const { return m_mainMenu; }
    QMenu* PopupModulesMenu() const { return m_popupMenu; }
    QAction* CommandAction(int nID) const;

    // How many copies "Copy module" makes; the default runs the dialog.
    std::function<int()> askCopyCount;
    // Shows the Modules popup at a global position and answers the entry
    // chosen (null for none); the default runs the menu.
    std::function<QAction*(QMenu* menu, const QPoint& at)> execPopup;

    // The width that shows every caption of the tree whole.
    int WidthForCaptions() const;
    // Whether the node's caption is cut off at the pane's right edge (a
    // tooltip then shows it whole).
    bool IsCaptionCut(QTreeWidgetItem* item) const;

    QTreeWidgetItem* CategoryItem(int i) const
    {
        return (i >= 0 && i < int(m_hCategory.size())) ? m_hCategory[size_t(i)] : nullptr;
    }
    // The node of a module or connection; null for none.
    QTreeWidgetItem* ModuleItem(CModule* pModule) const;
    static TreeItemData Record(const QTreeWidgetItem* item);
    const QTimer& RefreshTimer() const { return m_refresh; }
    CBaseView* RightView() const { return m_pRightView; }

signals:
    // The tree was filled from the document (the frame fits the pane).
    void filled();
    // Module nodes were added or their captions changed (the frame widens
    // the pane when a caption no longer fits).
    void captionsChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    // What the controller reports.
    void FillTree();
    void ClearTree();
    void AddModuleNodes(int nCategory, const std::vector<CModule*>& modules);
    void RemoveModuleNode(CModule* pModule);
    void ShowStates(const std::vector<CReconnectLoop::ModuleState>& changed);
    // A connection's node under its listener's, and its removal.
    void AddClientItem(CModule* pClient, CModule* pListener);
    void RemoveClientItem(CModule* pClient);

    void OnSelchanged(QTreeWidgetItem* current);
    // A selection change: a command of its own, which commits the shown
    // form through the gate before another form replaces it.
    void ShowSelected(QTreeWidgetItem* current);
    // Shows the form of `node` (none for a node without a record).
    void ShowNode(QTreeWidgetItem* node);
    // Makes `node` current inside a command of the tree's own, which has
    // passed the gate: its form is shown without a second commit.
    void SelectInCommand(QTreeWidgetItem* node);
    CBaseView* ShownView();
    QTreeWidgetItem* InsertModuleNode(QTreeWidgetItem* parent, CModule* m);
    // Deletes a node with its children and forgets their modules.
    void DeleteNode(QTreeWidgetItem* item);
    void ForgetNodes(QTreeWidgetItem* item);
    void SetPicture(QTreeWidgetItem* item, int picture);
    // The Modules popup at a global position, and then the entry chosen
    // (none when the node it was opened for went meanwhile).
    void RunPopup(const QPoint& at);
    QMenu* BuildModulesMenu(bool bPopup);
    // A Modules menu opens: its entries are for the node current now.
    void PinMenuNode();
    // That node is still there and still current.
    bool MenuNodeHolds() const;
    // Makes the node whose form is shown current and highlighted, where
    // they parted (a box opened inside a click, whose rows moved under it).
    void FollowShownForm();

    IRightPane* m_pPane;
    CDocumentController* m_pController;
    CBaseView* m_pRightView = nullptr;
    std::array<QTreeWidgetItem*, CWirebenchDoc::kCategoryCount> m_hCategory{};
    CTreeScheduler m_scheduler;
    QTimer m_refresh;
    std::unordered_map<CModule*, QTreeWidgetItem*> m_nodes; // module and connection nodes
    // A held key moves the selection at once; the form of the node it
    // reached is made when the queued key presses have been handled
    // (m_showPending), so a burst of repeats makes one form, not one a key.
    QTimer m_showPending;
    bool m_bKeyRepeat = false;
    // The tree's own command (add, copy, delete) moves the selection.
    bool m_bInCommand = false;
    // The selection moved while another command ran (a node it took away):
    // shown once that command is done.
    bool m_bShowWhenIdle = false;
    // The node the entries of the Modules menu opened last are for, and
    // whether it went while the menu was open.
    QTreeWidgetItem* m_pMenuNode = nullptr;
    bool m_bMenuNodeGone = false;
    // What the tree showed last (a module's form or a category's hint),
    // for the highlight to follow; runs once the event that parted them
    // is done.
    TreeItemData m_shown;
    QTimer m_followForm;
    std::map<int, QAction*> m_actions;
    // The menus' "Copy module" and "Delete module": their commands, for
    // the node their menu opened for only.
    std::map<int, QAction*> m_nodeEntries;
    QMenu* m_mainMenu = nullptr;
    QMenu* m_popupMenu = nullptr;
};
