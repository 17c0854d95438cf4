#include "app/LeftView.h"

#include "app/AddModuleForm.h"
#include "app/CommandIds.h"
#include "app/Icons.h"
#include "app/RightPane.h"
#include "document/WirebenchDoc.h"
#include "engine/Module.h"
#include "views/BaseView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>

namespace {

constexpr int kPictureRole = Qt::UserRole + 1;

// The module's stored record: what the document file would hold for it.
std::vector<uint8_t> ModuleRecord(CModule* m)
{
    wb::Archive ar;
    wb::ScopedLock lock(m->m_mutex);
    m->Serialize(ar);
    return ar.Buffer();
}

// The Modules menu's submenus by category; null puts the category's entries
// straight into the menu.
constexpr const char* kAddMenuTitles[CWirebenchDoc::kCategoryCount] = {
    "Add miscellaneous module", "Add VIP module", "Add ModBus module", "Add Korvasel module",
    "Add SiSteam module",       "Add Ethernet module", nullptr,       "Add Ethernet IP module",
    "Add EGD module",           nullptr,
};

} // namespace

CLeftView::CLeftView(IRightPane* pPane, bool bPacketDriverUsable, QWidget* parent)
    : QTreeWidget(parent), m_pPane(pPane), m_bPacketDriverUsable(bPacketDriverUsable)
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
    connect(&m_refresh, &QTimer::timeout, this, [this] { OnTimer(0); });
    connect(&m_reconnect, &CReconnectLoop::statesChanged, this, &CLeftView::ShowStates);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelchanged(current); });
    m_showPending.setSingleShot(true);
    m_showPending.setInterval(0);
    connect(&m_showPending, &QTimer::timeout, this, [this] {
        if (QTreeWidgetItem* current = currentItem())
            ShowSelected(current);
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
            a->setEnabled(m_bPacketDriverUsable);
    }
    connect(action(ID_COPY_MODULE, "Copy module"), &QAction::triggered, this, [this] { OnCopyModule(); });
    connect(action(ID_DELETE_MODULE, "Delete module"), &QAction::triggered, this, [this] { OnDeleteModule(); });
    m_mainMenu = BuildModulesMenu(false);
    m_popupMenu = BuildModulesMenu(true);

    askCopyCount = [] {
        CAddModuleForm dlg(nullptr);
        dlg.exec();
        return dlg.m_nCount;
    };
    execPopup = [](QMenu* menu, const QPoint& at) { menu->exec(at); };
}

CLeftView::~CLeftView()
{
    m_refresh.stop();
    m_reconnect.Stop();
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
        const bool usable = c != kCategoryEthernet || m_bPacketDriverUsable;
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
    menu->addAction(m_actions[ID_COPY_MODULE]);
    menu->addAction(m_actions[ID_DELETE_MODULE]);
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
    return item;
}

QTreeWidgetItem* CLeftView::AddModuleNode(QTreeWidgetItem* category, CModule* m)
{
    QTreeWidgetItem* node = InsertModuleNode(category, m);
    m_moduleNodes[m] = node;
    m_reconnect.AddModule(m);
    return node;
}

void CLeftView::FillTree()
{
    ClearTree();
    if (!m_pDoc)
        return;
    setUpdatesEnabled(false);
    QTreeWidgetItem* first = nullptr;
    std::vector<CModule*> modules;
    for (int i = 0; i < CWirebenchDoc::kCategoryCount; ++i) {
        const CInterface* category = m_pDoc->GetInterface(i);
        if ((i == kCategoryEthernet && !m_bPacketDriverUsable) || !category)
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
            CModule* m = category->GetAt(k);
            QTreeWidgetItem* node = InsertModuleNode(cat, m);
            m_moduleNodes[m] = node;
            modules.push_back(m);
            if (!first)
                first = node;
        }
        cat->setExpanded(true);
    }
    setUpdatesEnabled(true);
    m_reconnect.SetModules(modules);
    QTreeWidgetItem* select = first ? first : m_hCategory[kCategoryMisc];
    if (select)
        setCurrentItem(select);
    m_refresh.start();
    m_reconnect.Start();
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
    m_reconnect.Stop();
    m_showPending.stop();
    if (ShownView() && m_pRightView->GetModule()) {
        m_pPane->DeleteRightView();
        m_pRightView = nullptr;
    }
    m_reconnect.SetModules({});
    m_moduleNodes.clear();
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
    // Kept as plain values: the commit below may delete `current`.
    const TreeItemData rec = Record(current);
    CModule* const pModule = rec.pModule;
    const int nCategory = rec.nCategory;
    CommitRightView();
    // The commit may have taken the selected node away (a listener stopped
    // by its new port removes its connections' nodes); the selection that
    // followed has been shown then, and `current` is gone.
    if (currentItem() != current)
        return;
    if (pModule)
        m_pPane->ShowModuleView(pModule);
    else
        m_pPane->ShowInterfaceView(nCategory);
    m_pRightView = m_pPane->GetRightBaseView();
}

void CLeftView::CommitRightView()
{
    if (!ShownView())
        return;
    CModule* m = m_pRightView->GetModule();
    if (!m) {
        m_pRightView->UpdateModule();
        return;
    }
    const std::vector<uint8_t> before = ModuleRecord(m);
    m_pRightView->UpdateModule();
    if (m_pDoc && ModuleRecord(m) != before)
        m_pDoc->SetModifiedFlag();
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
    // "Delete module" act on the module the user pointed at.
    const QPoint at = e->position().toPoint();
    if (QTreeWidgetItem* item = itemAt(at); item && item != currentItem())
        setCurrentItem(item);
    execPopup(m_popupMenu, viewport()->mapToGlobal(at));
}

void CLeftView::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    if (e->reason() != QContextMenuEvent::Keyboard)
        return; // the mouse's was handled on the press
    QPoint at = viewport()->rect().center();
    if (QTreeWidgetItem* item = currentItem())
        at = visualItemRect(item).center();
    execPopup(m_popupMenu, viewport()->mapToGlobal(at));
}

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
    const AddCommand* it = FindAddCommand(nID);
    if (!it || !m_pDoc)
        return;
    // A category without a node (Ethernet without raw packet access) gets no
    // module: it could be neither seen nor deleted.
    QTreeWidgetItem* cat = CategoryItem(it->nCategory);
    if (!cat)
        return;
    CInterface* category = m_pDoc->GetInterface(it->nCategory);
    CModule* m = category ? category->AddModule(it->nType) : nullptr;
    if (!m)
        return;
    if (it->nValueCount)
        m->m_nValueCount = it->nValueCount;
    QTreeWidgetItem* node = AddModuleNode(cat, m);
    setCurrentItem(node);
    m_pDoc->SetModifiedFlag();
    emit captionsChanged();
}

void CLeftView::OnDeleteModule()
{
    QTreeWidgetItem* item = currentItem();
    const TreeItemData rec = Record(item);
    if (!rec.pModule || !m_pDoc)
        return;
    CModule* m = rec.pModule;
    m->StopNotifications();
    if (ShownView() && m_pRightView->GetModule() == m) {
        m_pPane->DeleteRightView();
        m_pRightView = nullptr;
    }
    const TreeItemData parentRec = Record(item->parent());
    if (parentRec.nCategory < 0) {
        // A connection: stopping it ends it, and its listener takes the node
        // away (RemoveClientItem).
        m->Stop();
        return;
    }
    m_reconnect.RemoveModule(m);
    m_moduleNodes.erase(m);
    if (CInterface* category = m_pDoc->GetInterface(parentRec.nCategory))
        category->RemoveModule(m);
    delete item;
    m_pDoc->SetModifiedFlag();
}

void CLeftView::OnCopyModule()
{
    QTreeWidgetItem* item = currentItem();
    const TreeItemData rec = Record(item);
    if (!rec.pModule || !m_pDoc)
        return;
    CModule* src = rec.pModule;
    if (ShownView() && m_pRightView->GetModule() == src)
        CommitRightView();
    QTreeWidgetItem* parent = item->parent();
    const TreeItemData parentRec = Record(parent);
    if (!parent || parentRec.nCategory < 0)
        return;
    const int count = askCopyCount ? askCopyCount() : 0;
    if (count < 1)
        return;
    const std::vector<uint8_t> record = ModuleRecord(src);
    int number = src->GetTelegramId() + 1;
    const unsigned type = unsigned(src->GetType());
    QTreeWidgetItem* last = nullptr;
    CInterface* category = m_pDoc->GetInterface(parentRec.nCategory);
    for (int k = 0; category && k < count; ++k) {
        CModule* c = category->AddModule(type);
        if (!c)
            break;
        try {
            wb::Archive ar(record.data(), record.size());
            c->Serialize(ar);
        } catch (const wb::ArchiveError&) {
            // Cannot happen for a record the module just wrote; keep the
            // copy with its defaults rather than lose track of it.
        }
        c->SetTelegramId(number++);
        last = AddModuleNode(parent, c);
    }
    if (last)
        setCurrentItem(last);
    m_pDoc->SetModifiedFlag();
    emit captionsChanged();
}

void CLeftView::OnTimer(int nIDEvent)
{
    if (nIDEvent == 1) {
        RefreshItems();
        return;
    }
    if (nIDEvent != 0 || !ShownView())
        return;
    if (m_scheduler.RefreshDue(m_pRightView->GetModule()))
        m_pRightView->UpdateControls();
}

void CLeftView::RefreshItems() { m_reconnect.RunRound(); }

void CLeftView::ShowStates(const std::vector<CReconnectLoop::ModuleState>& changed)
{
    bool bRenamed = false;
    for (const CReconnectLoop::ModuleState& state : changed) {
        auto it = m_moduleNodes.find(state.pModule);
        if (it == m_moduleNodes.end())
            continue;
        QTreeWidgetItem* node = it->second;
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

QTreeWidgetItem* CLeftView::FindListenerNode(CModule* pMaster) const
{
    QTreeWidgetItem* cat = m_hCategory[kCategoryMisc];
    if (!cat || !pMaster)
        return nullptr;
    for (int i = 0; i < cat->childCount(); ++i)
        if (Record(cat->child(i)).pModule == pMaster)
            return cat->child(i);
    return nullptr;
}

void CLeftView::AddClientItem(CModule* pClient, CModule* pMaster)
{
    QTreeWidgetItem* listener = FindListenerNode(pMaster);
    if (!listener || !pClient)
        return;
    InsertModuleNode(listener, pClient);
    listener->setExpanded(true);
}

void CLeftView::RemoveClientItem(CModule* pClient)
{
    QTreeWidgetItem* cat = m_hCategory[kCategoryMisc];
    if (!cat || !pClient)
        return;
    for (int i = 0; i < cat->childCount(); ++i) {
        QTreeWidgetItem* listener = cat->child(i);
        for (int k = 0; k < listener->childCount(); ++k) {
            if (Record(listener->child(k)).pModule == pClient) {
                delete listener->child(k);
                return;
            }
        }
    }
}
