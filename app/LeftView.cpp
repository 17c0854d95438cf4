#include "app/LeftView.h"

#include "app/AddModuleForm.h"
#include "app/CommandIds.h"
#include "app/Icons.h"
#include "app/RightPane.h"
#include "document/DocumentController.h"
#include "document/ModuleKinds.h"
#include "document/WirebenchDoc.h"
#include "engine/Module.h"
#include "views/BaseView.h"
#include "views/CommandGate.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolTip>

namespace {

constexpr int kPictureRole = Qt::UserRole + 1;

// The Modules menu's submenus by category; null puts the category's entries
// straight into the menu.
constexpr const char* kAddMenuTitles[CWirebenchDoc::kCategoryCount] = {
    "Add miscellaneous module", "Add VIP module", "Add ModBus module", "Add Korvasel module",
    "Add SiSteam module",       "Add Ethernet module", nullptr,       "Add Ethernet IP module",
    "Add EGD module",           nullptr,
};

} // namespace

CLeftView::CLeftView(IRightPane* pPane, CDocumentController* pController, QWidget* parent)
    : QTreeWidget(parent), m_pPane(pPane), m_pController(pController)
{
    setObjectName(QStringLiteral("leftView"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setColumnCount(1);
    setIconSize(QSize(20, 20));
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(true);

    m_refresh.setInterval(CTreeScheduler::kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &CLeftView::RefreshForm);
    connect(m_pController, &CDocumentController::documentReset, this, &CLeftView::FillTree);
    connect(m_pController, &CDocumentController::documentCleared, this, &CLeftView::ClearTree);
    connect(m_pController, &CDocumentController::modulesAdded, this, &CLeftView::AddModuleNodes);
    connect(m_pController, &CDocumentController::moduleRemoving, this, &CLeftView::RemoveModuleNode);
    connect(m_pController, &CDocumentController::statesChanged, this, &CLeftView::ShowStates);
    connect(m_pController, &CDocumentController::connectionAdded, this, &CLeftView::AddClientItem);
    connect(m_pController, &CDocumentController::connectionRemoved, this, &CLeftView::RemoveClientItem);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelchanged(current); });
    m_showPending.setSingleShot(true);
    m_showPending.setInterval(0);
    connect(&m_showPending, &QTimer::timeout, this, [this] {
        if (QTreeWidgetItem* current = currentItem())
            ShowSelected(current);
    });
    m_followForm.setSingleShot(true);
    m_followForm.setInterval(0);
    connect(&m_followForm, &QTimer::timeout, this, &CLeftView::FollowShownForm);
    m_pPane->Gate().WhenIdle([this] {
        if (m_bShowWhenIdle)
            ShowSelected(currentItem());
        // A box or a menu has closed: the highlight may have parted from
        // the form under it (the click that opened the box selects the
        // node its point reaches once the box is gone).
        m_followForm.start();
    });

    auto action = [this](int id, const char* text) {
        auto* a = new QAction(QString::fromLatin1(text), this);
        a->setData(id);
        m_actions[id] = a;
        return a;
    };
    for (const AddCommand& c : AddCommands()) {
        QAction* a = action(c.nId, c.caption);
        connect(a, &QAction::triggered, this, [this, id = c.nId] { OnAddModule(id); });
        if (c.nCategory == kCategoryEthernet)
            a->setEnabled(m_pController->TakesPart(kCategoryEthernet));
    }
    connect(action(ID_COPY_MODULE, "Copy module"), &QAction::triggered, this, [this] { OnCopyModule(); });
    connect(action(ID_DELETE_MODULE, "Delete module"), &QAction::triggered, this, [this] { OnDeleteModule(); });
    // In the menus these two act on the node that was current when their
    // menu opened, or on nothing: a connection that ends while the menu is
    // open moves the selection to its listener, which the user did not
    // point at.
    for (int id : {ID_COPY_MODULE, ID_DELETE_MODULE}) {
        auto* entry = new QAction(m_actions[id]->text(), this);
        entry->setData(id);
        connect(entry, &QAction::triggered, this, [this, id] {
            if (MenuNodeHolds())
                m_actions[id]->trigger();
        });
        m_nodeEntries[id] = entry;
    }
    m_mainMenu = BuildModulesMenu(false);
    m_popupMenu = BuildModulesMenu(true);

    askCopyCount = [] {
        CAddModuleForm dlg(nullptr);
        dlg.exec();
        return dlg.m_nCount;
    };
    execPopup = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
}

CLeftView::~CLeftView()
{
    m_refresh.stop();
    m_showPending.stop();
    delete m_mainMenu;
    delete m_popupMenu;
}

QMenu* CLeftView::BuildModulesMenu(bool bPopup)
{
    auto* menu = new QMenu(QStringLiteral("Modules"));
    menu->setObjectName(bPopup ? QStringLiteral("modulesPopup") : QStringLiteral("modulesMenu"));
    for (int c = 0; c < CWirebenchDoc::kCategoryCount; ++c) {
        // The popup leaves out what cannot be used without raw packet access.
        const bool usable = m_pController->TakesPart(c);
        if (bPopup && !usable)
            continue;
        QMenu* target = menu;
        if (const char* title = kAddMenuTitles[c]) {
            target = menu->addMenu(QString::fromLatin1(title));
            target->menuAction()->setEnabled(usable);
            if (c == kCategoryEthernet)
                target->menuAction()->setObjectName(QStringLiteral("addEthernetMenu"));
        }
        for (const ModuleKind& kind : ModuleKinds()) {
            if (kind.nCategory != c)
                continue;
            if (kind.bSeparatorBefore && !target->isEmpty())
                target->addSeparator();
            for (const AddEntry& e : kind.add)
                if (e.nId)
                    target->addAction(m_actions[e.nId]);
        }
    }
    menu->addAction(m_nodeEntries[ID_COPY_MODULE]);
    menu->addAction(m_nodeEntries[ID_DELETE_MODULE]);
    connect(menu, &QMenu::aboutToShow, this, &CLeftView::PinMenuNode);
    return menu;
}

QAction* CLeftView::CommandAction(int nID) const
{
    auto it = m_actions.find(nID);
    return it == m_actions.end() ? nullptr : it->second;
}

TreeItemData CLeftView::Record(const QTreeWidgetItem* item)
{
    if (!item)
        return {};
    return item->data(0, Qt::UserRole).value<TreeItemData>();
}

void CLeftView::SetPicture(QTreeWidgetItem* item, int picture)
{
    item->setIcon(0, icons::TreeIcons().value(picture));
    item->setData(0, kPictureRole, picture);
}

QTreeWidgetItem* CLeftView::InsertModuleNode(QTreeWidgetItem* parent, CModule* m)
{
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, QString::fromStdString(m->GetName()));
    item->setData(0, Qt::UserRole, QVariant::fromValue(TreeItemData{m, -1}));
    const ModuleKind* kind = FindModuleKind(unsigned(m->GetType()));
    SetPicture(item, kind ? kind->nPicture : kPictureNotConnected);
    m_nodes[m] = item;
    return item;
}

QTreeWidgetItem* CLeftView::ModuleItem(CModule* pModule) const
{
    auto it = m_nodes.find(pModule);
    return it == m_nodes.end() ? nullptr : it->second;
}

void CLeftView::ForgetNodes(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        ForgetNodes(item->child(i));
    if (CModule* m = Record(item).pModule)
        m_nodes.erase(m);
    if (item == m_pMenuNode)
        m_bMenuNodeGone = true;
}

void CLeftView::DeleteNode(QTreeWidgetItem* item)
{
    ForgetNodes(item);
    delete item; // the selection moves to a neighbour, whose form is shown
}

void CLeftView::FillTree()
{
    ClearTree();
    setUpdatesEnabled(false);
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < CWirebenchDoc::kCategoryCount; ++i) {
        const CInterface* category = m_pController->Category(i);
        if (!category)
            continue;
        auto* cat = new QTreeWidgetItem(this);
        cat->setText(0, QString::fromStdString(category->m_strName));
        cat->setData(0, Qt::UserRole, QVariant::fromValue(TreeItemData{nullptr, i}));
        // A picture index from a file that lies outside the list shows the
        // category's own picture.
        const int image = category->m_nImage;
        SetPicture(cat, image >= 0 && image < icons::TreeIcons().size() ? image
                                                                         : CWirebenchDoc::DefaultCategoryImage(i));
        m_hCategory[size_t(i)] = cat;
        for (int k = 0; k < category->GetSize(); ++k) {
            QTreeWidgetItem* node = InsertModuleNode(cat, category->GetAt(k));
            if (!first)
                first = node;
        }
        cat->setExpanded(true);
    }
    setUpdatesEnabled(true);
    QTreeWidgetItem* select = first ? first : m_hCategory[kCategoryMisc];
    if (select)
        setCurrentItem(select);
    m_refresh.start();
    emit filled();
}

CBaseView* CLeftView::ShownView()
{
    // A form replaced behind the tree's back is never touched again.
    if (m_pRightView && m_pRightView != m_pPane->GetRightBaseView())
        m_pRightView = nullptr;
    return m_pRightView;
}

void CLeftView::ClearTree()
{
    m_refresh.stop();
    m_showPending.stop();
    m_followForm.stop();
    m_bShowWhenIdle = false;
    m_bMenuNodeGone = true;
    m_shown = {};
    if (ShownView() && m_pRightView->GetModule()) {
        m_pPane->DeleteRightView();
        m_pRightView = nullptr;
    }
    m_nodes.clear();
    const QSignalBlocker block(this);
    clear();
    m_hCategory.fill(nullptr);
}

void CLeftView::OnSelchanged(QTreeWidgetItem* current)
{
    m_scheduler.SelectionChanged();
    if (!current || !current->data(0, Qt::UserRole).isValid())
        return;
    if (m_bKeyRepeat) {
        m_showPending.start();
        return;
    }
    m_showPending.stop();
    ShowSelected(current);
}

void CLeftView::ShowSelected(QTreeWidgetItem* current)
{
    m_scheduler.SelectionChanged();
    if (m_bInCommand) {
        ShowNode(current);
        return;
    }
    if (m_pPane->Gate().Busy()) {
        // Another command waits in a box, and what happened meanwhile moved
        // the selection (a connection that ended took its node away): the
        // form follows once that command is done.
        m_bShowWhenIdle = true;
        return;
    }
    // Cleared before the commit: a refused commit lets the gate go idle
    // inside Enter, and a show still asked for would commit the form again.
    m_bShowWhenIdle = false;
    CModule* const shown = ShownView() ? m_pRightView->GetModule() : nullptr;
    CCommandGate::Ticket ticket = m_pPane->Gate().Enter();
    if (!ticket) {
        // The form holds a field it refused, and said so over itself: the
        // selection goes back to it, for the user to mend the field. (The
        // input that moved it may go on to select the node it reached: a
        // mouse press selects after making it current. The highlight
        // follows the form once it is done, as after every box.)
        QTreeWidgetItem* node = shown ? ModuleItem(shown) : nullptr;
        if (node && ShownView() && m_pRightView->GetModule() == shown) {
            m_showPending.stop();
            const QSignalBlocker block(this);
            setCurrentItem(node);
            return;
        }
    }
    // The commit may have taken the selected node away (a listener stopped
    // by its new port removes its connections' nodes): what is selected now
    // is shown.
    ShowNode(currentItem());
}

void CLeftView::ShowNode(QTreeWidgetItem* node)
{
    m_bShowWhenIdle = false;
    if (!node || !node->data(0, Qt::UserRole).isValid())
        return;
    const TreeItemData rec = Record(node);
    if (rec.pModule && ShownView() && m_pRightView->GetModule() == rec.pModule)
        return; // shown already (by the command that has just ended)
    if (rec.pModule)
        m_pPane->ShowModuleView(rec.pModule);
    else
        m_pPane->ShowInterfaceView(rec.nCategory);
    m_pRightView = m_pPane->GetRightBaseView();
    m_shown = rec;
}

void CLeftView::FollowShownForm()
{
    // A held key moves the highlight ahead of the form on purpose, and a
    // selection waiting for a command shows its own form then.
    if (m_showPending.isActive() || m_bShowWhenIdle || m_pPane->Gate().Busy() || !ShownView())
        return;
    QTreeWidgetItem* node = m_shown.pModule ? ModuleItem(m_shown.pModule) : CategoryItem(m_shown.nCategory);
    if (!node || (currentItem() == node && selectedItems() == QList<QTreeWidgetItem*>{node}))
        return;
    const QSignalBlocker block(this);
    setCurrentItem(node);
}

void CLeftView::SelectInCommand(QTreeWidgetItem* node)
{
    const QScopedValueRollback<bool> own(m_bInCommand, true);
    setCurrentItem(node);
}

void CLeftView::keyPressEvent(QKeyEvent* e)
{
    m_bKeyRepeat = e->isAutoRepeat();
    QTreeWidget::keyPressEvent(e);
    m_bKeyRepeat = false;
}

void CLeftView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    // The node under the mouse is selected first, so "Copy module" and
    // "Delete module" act on the module the user pointed at. A selection
    // that does not take (the shown form refused a field) opens no popup:
    // its commands would act on the module of that form.
    const QPoint at = e->position().toPoint();
    if (QTreeWidgetItem* item = itemAt(at); item && item != currentItem()) {
        setCurrentItem(item);
        if (currentItem() != item)
            return;
    }
    RunPopup(viewport()->mapToGlobal(at));
}

void CLeftView::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    if (e->reason() != QContextMenuEvent::Keyboard)
        return; // the mouse's was handled on the press
    QPoint at = viewport()->rect().center();
    if (QTreeWidgetItem* item = currentItem())
        at = visualItemRect(item).center();
    RunPopup(viewport()->mapToGlobal(at));
}

void CLeftView::RunPopup(const QPoint& at)
{
    // The menu runs an event loop of its own: while it is open no command
    // starts (a drop or a close that comes meanwhile is refused), and the
    // entry chosen runs once it has closed, as a command like any other.
    // Its commands act on the selected node: when the node the popup was
    // opened for went meanwhile (a connection that ended moves the
    // selection to a neighbour), the entry is dropped rather than run on a
    // node the user did not point at.
    PinMenuNode();
    QAction* chosen = nullptr;
    {
        const CCommandGate::Ticket open = m_pPane->Gate().Hold();
        std::vector<QSignalBlocker> quiet; // the menu answers what was chosen; nothing runs inside it
        quiet.reserve(m_actions.size() + m_nodeEntries.size());
        for (const auto& [id, action] : m_actions)
            quiet.emplace_back(action);
        for (const auto& [id, entry] : m_nodeEntries)
            quiet.emplace_back(entry);
        chosen = execPopup ? execPopup(m_popupMenu, at) : nullptr;
    }
    if (chosen && MenuNodeHolds())
        chosen->trigger();
}

void CLeftView::PinMenuNode()
{
    m_pMenuNode = currentItem();
    m_bMenuNodeGone = false;
}

bool CLeftView::MenuNodeHolds() const { return !m_bMenuNodeGone && currentItem() == m_pMenuNode; }

bool CLeftView::viewportEvent(QEvent* e)
{
    if (e->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    QTreeWidgetItem* item = itemAt(help->pos());
    if (item && IsCaptionCut(item))
        QToolTip::showText(help->globalPos(), item->text(0), viewport(), visualItemRect(item));
    else
        QToolTip::hideText();
    return true;
}

bool CLeftView::IsCaptionCut(QTreeWidgetItem* item) const
{
    if (!item)
        return false;
    const QModelIndex index = indexFromItem(item);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int needed = itemDelegateForIndex(index)->sizeHint(option, index).width();
    return visualItemRect(item).left() + needed > viewport()->width();
}

int CLeftView::WidthForCaptions() const
{
    int width = sizeHintForColumn(0) + 2 * frameWidth();
    // Room for the scroll bar that a long tree shows.
    width += verticalScrollBar()->sizeHint().width();
    return width;
}

void CLeftView::OnAddModule(int nID)
{
    // The new module's form replaces the shown one: a field that form
    // refuses stops the command before anything is added.
    CCommandGate::Ticket ticket = m_pPane->Gate().Enter();
    if (!ticket)
        return;
    if (CModule* m = m_pController->AddModule(nID))
        SelectInCommand(ModuleItem(m));
}

void CLeftView::OnDeleteModule()
{
    // A category node (or none) names no module: nothing to delete.
    CModule* m = Record(currentItem()).pModule;
    if (!m)
        return;
    // The form of the module that goes is not written; any other shown
    // form is committed as for every command.
    const bool bShowsIt = ShownView() && m_pRightView->GetModule() == m;
    CCommandGate::Ticket ticket =
        m_pPane->Gate().Enter(bShowsIt ? CCommandGate::Form::Leave : CCommandGate::Form::Commit);
    // The commit may have ended a connection: only a module the tree still
    // shows is deleted.
    if (!ticket || !ModuleItem(m))
        return;
    // The selection moves to a neighbour, whose form is shown.
    const QScopedValueRollback<bool> own(m_bInCommand, true);
    m_pController->DeleteModule(m);
}

void CLeftView::OnCopyModule()
{
    CModule* src = Record(currentItem()).pModule;
    if (!src)
        return;
    // The copies carry what the form shows; a field it refuses stops the
    // command before anything is asked or copied.
    CCommandGate::Ticket ticket = m_pPane->Gate().Enter();
    if (!ticket || !ModuleItem(src) || m_pController->CategoryOf(src) < 0)
        return; // gone with the commit, or a connection, which is not copied
    const int count = askCopyCount ? askCopyCount() : 0;
    const std::vector<CModule*> copies = m_pController->CopyModule(src, count);
    if (!copies.empty())
        SelectInCommand(ModuleItem(copies.back()));
}

void CLeftView::RefreshForm()
{
    if (!ShownView())
        return;
    if (m_scheduler.RefreshDue(m_pRightView->GetModule()))
        m_pRightView->UpdateControls();
}

void CLeftView::AddModuleNodes(int nCategory, const std::vector<CModule*>& modules)
{
    QTreeWidgetItem* cat = CategoryItem(nCategory);
    if (!cat)
        return;
    for (CModule* m : modules)
        InsertModuleNode(cat, m);
    emit captionsChanged();
}

void CLeftView::RemoveModuleNode(CModule* pModule)
{
    // Its form goes first, unwritten: the module is about to go.
    if (ShownView() && m_pRightView->GetModule() == pModule) {
        m_pPane->DeleteRightView();
        m_pRightView = nullptr;
    }
    if (QTreeWidgetItem* node = ModuleItem(pModule))
        DeleteNode(node);
}

void CLeftView::ShowStates(const std::vector<CReconnectLoop::ModuleState>& changed)
{
    bool bRenamed = false;
    for (const CReconnectLoop::ModuleState& state : changed) {
        QTreeWidgetItem* node = ModuleItem(state.pModule);
        if (!node)
            continue;
        const QString name = QString::fromStdString(state.caption);
        if (node->text(0) != name) {
            node->setText(0, name);
            bRenamed = true;
        }
        const int picture = state.bConnected ? kPictureConnected : kPictureNotConnected;
        if (node->data(0, kPictureRole).toInt() != picture)
            SetPicture(node, picture);
    }
    if (bRenamed)
        emit captionsChanged();
}

void CLeftView::AddClientItem(CModule* pClient, CModule* pListener)
{
    // Under the listener's node among the miscellaneous modules.
    QTreeWidgetItem* listener = ModuleItem(pListener);
    if (!listener || listener->parent() != m_hCategory[kCategoryMisc] || ModuleItem(pClient))
        return;
    InsertModuleNode(listener, pClient);
    listener->setExpanded(true);
}

void CLeftView::RemoveClientItem(CModule* pClient)
{
    // As a removed module's: its form goes first, unwritten, so the
    // selection that follows commits nothing into the ending connection.
    if (ShownView() && m_pRightView->GetModule() == pClient) {
        m_pPane->DeleteRightView();
        m_pRightView = nullptr;
    }
    if (QTreeWidgetItem* node = ModuleItem(pClient))
        DeleteNode(node);
}
