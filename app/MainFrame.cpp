#include "app/MainFrame.h"

#include "app/AboutDlg.h"
#include "views/BaseView.h"
#include "app/CommandIds.h"
#include "controls/Dlu.h"
#include "app/Icons.h"
#include "app/InterfaceView.h"
#include "app/LeftView.h"
#include "app/LoopWatch.h"
#include "views/ModuleView.h"
#include "views/ReceiveBufferForm.h"
#include "app/MessageBox.h"
#include "controls/EditCommands.h"
#include "document/DocumentController.h"
#include "engine/Module.h"
#include "platform/LockKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

QString FirstLocalFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

// The widget inside `host` that has the focus and answers edit commands.
QWidget* FocusedEditTarget(QWidget* host)
{
    QWidget* w = QApplication::focusWidget();
    if (!w || !host || !host->isAncestorOf(w) || !AnswersEditCommands(w))
        return nullptr;
    return w;
}

EditCommand EditCommandOf(int nID)
{
    return nID == ID_EDIT_CUT ? EditCommand::Cut : nID == ID_EDIT_PASTE ? EditCommand::Paste : EditCommand::Copy;
}

} // namespace

CMainFrame::CMainFrame(const QString& strAppTitle, CDocumentController* pController, QWidget* parent)
    : QMainWindow(parent), m_strAppTitle(strAppTitle), m_pController(pController)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(strAppTitle);
    setWindowIcon(icons::AppIcon());
    setAcceptDrops(true);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);
    // Commands commit the shown form whole; with none shown there is nothing to commit.
    m_gate.commitShownForm = [this] { return !m_pRightView || m_pRightView->Commit(); };
    m_gate.WhenIdle([this] { ReleaseHeldForms(); });
    m_loopWatch = std::make_unique<CLoopWatch>(m_gate);
    m_pLeftView = new CLeftView(this, pController, m_splitter);
    m_pLeftView->setMinimumWidth(120);
    // A save writes what the shown form holds: the command that saves has
    // committed it, or the save does it now.
    pController->commitShownForm = [this] { return m_gate.CommitForSave(); };
    m_rightHost = new QScrollArea(m_splitter);
    m_retired = new QWidget(this);
    m_retired->setObjectName(QStringLiteral("retiredForms"));
    m_retired->hide();
    m_rightHost->setObjectName(QStringLiteral("rightHost"));
    m_rightHost->setWidgetResizable(true);
    m_rightHost->setFrameShape(QFrame::NoFrame);
    m_splitter->addWidget(m_pLeftView);
    m_splitter->addWidget(m_rightHost);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);

    BuildMenus();
    BuildToolBar();
    BuildStatusBar();

    SetRightView(new CInterfaceView);

    QSize size(1000, 1000);
    if (QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size() - QSize(40, 60));
    resize(size);
    // The tree pane: 215 pixels, or 143 dialog units of the window's font
    // where that is wider, so captions of the usual length fit.
    const int treeWidth = std::max(215, DluToPx(143, 8, font()).width());
    m_splitter->setSizes({treeWidth, size.width() - treeWidth});
    connect(m_pLeftView, &CLeftView::filled, this, &CMainFrame::FitTreePane);
    connect(m_pLeftView, &CLeftView::captionsChanged, this, &CMainFrame::FitTreePane);

    m_appWatches << connect(qApp, &QApplication::focusChanged, this, [this] { UpdateEditActions(); });
    m_appWatches << connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateEditActions(); });
    // Lock keys change by key presses in this window (watched on its native
    // window once it is shown), or while another window has the focus
    // (read again on activation).
    UpdateLockIndicators();
    UpdateEditActions();
}

CMainFrame::~CMainFrame()
{
    // Whatever it still holds is let go while the frame is whole.
    m_loopWatch.reset();
    // The native window outlives this part of the object: its last events
    // (focus, hiding) must not reach a frame that is no more.
    if (QWindow* w = windowHandle())
        w->removeEventFilter(this);
    for (const auto& c : m_appWatches)
        disconnect(c);
    disconnect(m_selectionWatch);
    m_pController->commitShownForm = nullptr; // the controller outlives the frame
    // The views go with the window; no module may be reached from here on.
    if (m_pRightView)
        m_pRightView->Detach();
    m_pRightView = nullptr;
}

QAction* CMainFrame::AddAction(int nID, const QString& text, const QString& tip, QKeySequence key)
{
    auto* a = new QAction(text, this);
    a->setData(nID);
    a->setObjectName(QStringLiteral("action%1").arg(nID));
    // "prompt\ntooltip": the status bar shows the prompt, a toolbar button
    // the short text after the line break.
    if (!tip.isEmpty()) {
        const qsizetype br = tip.indexOf(QLatin1Char('\n'));
        a->setStatusTip(tip.left(br));
        a->setToolTip(br < 0 ? tip : tip.mid(br + 1));
    }
    if (!key.isEmpty())
        a->setShortcut(key);
    m_actions[nID] = a;
    return a;
}

QAction* CMainFrame::Action(int nID) const
{
    auto it = m_actions.find(nID);
    if (it != m_actions.end())
        return it->second;
    return m_pLeftView->CommandAction(nID);
}

void CMainFrame::BuildMenus()
{
    auto file = [this](int id) { return [this, id] { if (fileCommand) fileCommand(id); }; };

    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->addAction(AddAction(ID_FILE_NEW, QStringLiteral("&New"), QStringLiteral("Create a new document\nNew"),
                                    QKeySequence(Qt::CTRL | Qt::Key_N)));
    m_fileMenu->addAction(AddAction(ID_FILE_OPEN, QStringLiteral("&Open..."),
                                    QStringLiteral("Open an existing document\nOpen"), QKeySequence(Qt::CTRL | Qt::Key_O)));
    m_fileMenu->addAction(AddAction(ID_FILE_SAVE, QStringLiteral("&Save"), QStringLiteral("Save the active document\nSave"),
                                    QKeySequence(Qt::CTRL | Qt::Key_S)));
    m_fileMenu->addAction(AddAction(ID_FILE_SAVE_AS, QStringLiteral("Save &As..."),
                                    QStringLiteral("Save the active document with a new name\nSave As")));
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS})
        connect(m_actions[id], &QAction::triggered, this, file(id));
    m_fileMenu->addSeparator();
    m_recentAnchor = m_fileMenu->addSeparator();
    m_fileMenu->addAction(AddAction(ID_APP_EXIT, QStringLiteral("E&xit"),
                                    QStringLiteral("Quit the application; prompts to save documents\nExit")));
    connect(m_actions[ID_APP_EXIT], &QAction::triggered, this, &CMainFrame::OnAppExit);
    SetRecentFiles({});

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* undo = AddAction(ID_EDIT_UNDO, QStringLiteral("&Undo"), QStringLiteral("Undo the last action\nUndo"));
    undo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    undo->setEnabled(false); // nothing can be undone
    edit->addAction(undo);
    edit->addSeparator();
    QAction* cut = AddAction(ID_EDIT_CUT, QStringLiteral("Cu&t"),
                             QStringLiteral("Cut the selection and put it on the Clipboard\nCut"));
    cut->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    QAction* copy = AddAction(ID_EDIT_COPY, QStringLiteral("&Copy"),
                              QStringLiteral("Copy the selection and put it on the Clipboard\nCopy"));
    copy->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    QAction* paste = AddAction(ID_EDIT_PASTE, QStringLiteral("&Paste"), QStringLiteral("Insert Clipboard contents\nPaste"));
    paste->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    for (QAction* a : {cut, copy, paste}) {
        edit->addAction(a);
        connect(a, &QAction::triggered, this, [this, id = a->data().toInt()] { OnEditCommand(id); });
    }
    connect(edit, &QMenu::aboutToShow, this, &CMainFrame::UpdateEditActions);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_actions[ID_VIEW_TOOLBAR] = nullptr; // filled by BuildToolBar
    QAction* status = AddAction(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"),
                                QStringLiteral("Show or hide the status bar\nToggle StatusBar"));
    status->setCheckable(true);
    status->setChecked(true);
    connect(status, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    view->setObjectName(QStringLiteral("viewMenu"));

    QMenu* modules = m_pLeftView->MainModulesMenu();
    menuBar()->addMenu(modules);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = AddAction(ID_APP_ABOUT, QStringLiteral("&About Wirebench..."),
                               QStringLiteral("Display program information, version number and copyright\nAbout"));
    connect(about, &QAction::triggered, this, [this] {
        if (CCommandGate::Ticket ticket = m_gate.Enter(CCommandGate::Form::Leave))
            CAboutDlg(m_strAppTitle, this).exec();
    });
    help->addAction(about);

    QAction* start = AddAction(ID_START_ALL_MODULES, QStringLiteral("Start all modules"),
                               QStringLiteral("Start all modules\nStart all modules"));
    connect(start, &QAction::triggered, this, &CMainFrame::OnStartAllModules);
    QAction* stop = AddAction(ID_STOP_ALL_MODULES, QStringLiteral("Stop all modules"),
                              QStringLiteral("Stop all modules\nStop all modules"));
    connect(stop, &QAction::triggered, this, &CMainFrame::OnStopAllModules);

    QAction* next = AddAction(ID_NEXT_PANE, QStringLiteral("Next Pane"), {}, QKeySequence(Qt::Key_F6));
    QAction* prev = AddAction(ID_PREV_PANE, QStringLiteral("Previous Pane"), {}, QKeySequence(Qt::SHIFT | Qt::Key_F6));
    connect(next, &QAction::triggered, this, [this] { MovePaneFocus(true); });
    connect(prev, &QAction::triggered, this, [this] { MovePaneFocus(false); });
    addAction(next);
    addAction(prev);
    // Shortcuts of menu entries work while the menu bar is hidden too.
    addActions(m_fileMenu->actions());
    addActions(edit->actions());
}

void CMainFrame::BuildToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(true);
    const std::pair<int, icons::ToolPicture> buttons[] = {
        {ID_FILE_NEW, icons::kNew},          {ID_FILE_OPEN, icons::kOpen}, {ID_FILE_SAVE, icons::kSave},
        {0, icons::kNew},                    {ID_EDIT_CUT, icons::kCut},   {ID_EDIT_COPY, icons::kCopy},
        {ID_EDIT_PASTE, icons::kPaste},      {0, icons::kNew},             {ID_START_ALL_MODULES, icons::kStartAll},
        {ID_STOP_ALL_MODULES, icons::kStopAll}, {0, icons::kNew},          {ID_APP_ABOUT, icons::kAbout},
    };
    for (const auto& [id, picture] : buttons) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* a = m_actions[id];
        a->setIcon(icons::ToolIcon(picture));
        bar->addAction(a);
    }
    QAction* toggle = bar->toggleViewAction();
    toggle->setText(QStringLiteral("&Toolbar"));
    toggle->setStatusTip(QStringLiteral("Show or hide the toolbar"));
    toggle->setData(int(ID_VIEW_TOOLBAR));
    m_actions[ID_VIEW_TOOLBAR] = toggle;
    QMenu* view = menuBar()->findChild<QMenu*>(QStringLiteral("viewMenu"));
    view->addAction(toggle);
    view->addAction(m_actions[ID_VIEW_STATUS_BAR]);
}

void CMainFrame::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // The idle text; a hovered command's prompt covers it while shown.
    bar->addWidget(new QLabel(QStringLiteral("Ready"), bar), 1);
    m_recording = new QLabel(QStringLiteral("No recording"), bar);
    m_recording->setObjectName(QStringLiteral("pane5000"));
    m_recording->setMinimumWidth(m_recording->fontMetrics().horizontalAdvance(QStringLiteral("No recording")) + 12);
    bar->addPermanentWidget(m_recording);
    int i = 0;
    for (const char* text : {"CAP", "NUM", "SCRL"}) {
        auto* l = new QLabel(QString::fromLatin1(text), bar);
        l->setObjectName(QStringLiteral("indicator") + QString::fromLatin1(text));
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 10);
        l->setEnabled(false);
        bar->addPermanentWidget(l);
        m_lockIndicators[i++] = l;
    }
}

// The indicators light while their lock key is on; where the state cannot be
// read (no X display) they stay dimmed.
void CMainFrame::UpdateLockIndicators()
{
    wb::LockKeys keys;
    const bool known = wb::ReadLockKeys(keys);
    const bool on[3] = {keys.caps, keys.num, keys.scroll};
    for (int i = 0; i < 3; ++i)
        if (m_lockIndicators[i])
            m_lockIndicators[i]->setEnabled(known && on[i]);
}

// The frame's native window sees every key and mouse event of the frame
// before the widget it goes to, and nothing else of the program.
bool CMainFrame::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != windowHandle())
        return QMainWindow::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::KeyRelease: {
        // Only a lock key changes the lock state here. Reading it asks the X
        // server and waits for its answer: not for every key.
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock)
            UpdateLockIndicators();
        UpdateEditActions();
        break;
    }
    case QEvent::MouseButtonRelease:
        UpdateEditActions();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

void CMainFrame::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // A lock key pressed while another window (of this program or not) had
    // the focus shows once this one is active again.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        UpdateLockIndicators();
}

void CMainFrame::SetRecentFiles(const QStringList& files)
{
    for (QAction* a : m_recentActions) {
        m_fileMenu->removeAction(a);
        removeAction(a);
        a->deleteLater();
    }
    m_recentActions.clear();
    if (files.isEmpty()) {
        auto* a = new QAction(QStringLiteral("Recent File"), this);
        a->setData(int(ID_FILE_MRU_FILE1));
        a->setEnabled(false);
        m_recentActions << a;
    }
    for (int i = 0; i < files.size(); ++i) {
        QString shown = files[i];
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), this);
        a->setData(int(ID_FILE_MRU_FILE1) + i);
        a->setStatusTip(QStringLiteral("Open this document"));
        connect(a, &QAction::triggered, this, [this, path = files[i]] { if (openRecent) openRecent(path); });
        m_recentActions << a;
    }
    m_fileMenu->insertActions(m_recentAnchor, m_recentActions);
}

void CMainFrame::SetRightView(CBaseView* view)
{
    m_pRightView = view;
    m_rightHost->setWidget(view->Widget());
    view->Widget()->show();
}

void CMainFrame::DeleteRightView()
{
    QWidget* old = m_rightHost->takeWidget();
    if (m_pRightView)
        m_pRightView->Detach();
    m_pRightView = nullptr;
    if (old) {
        // Not deleted now: this may run inside one of the old form's own
        // handlers (a button that stops its module).
        // Kept meanwhile in a hidden holder, so it goes with the window if
        // the event loop never runs again. Not a child of the window itself:
        // moving it there marks the window's area under it for repainting
        // (menu bar, toolbar, tree) on every switch.
        old->hide();
        old->setParent(m_retired);
        if (m_gate.Busy())
            m_heldForms << old;
        else
            old->deleteLater();
    }
}

void CMainFrame::ReleaseHeldForms()
{
    // Deleted once the handler below has returned to the event loop.
    for (const QPointer<QWidget>& form : std::exchange(m_heldForms, {}))
        if (form)
            form->deleteLater();
}

void CMainFrame::TellFromForm(const QString& text)
{
    // Commands wait while the box is open, also when a refresh opened it.
    CCommandGate::Ticket hold = m_gate.Hold();
    WbMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, this);
}

void CMainFrame::ShowModuleView(CModule* pModule)
{
    DeleteRightView();
    CBaseView* view = m_viewFactory ? m_viewFactory(pModule, nullptr) : nullptr;
    if (!view) {
        // No form for the module's view kind (the form table's test catches
        // a missing row): the category hint view stands in.
        ShowInterfaceView(0);
        return;
    }
    view->SetCommitRoute([controller = m_pController](CModule& m, const std::function<void()>& write) {
        controller->CommitModule(m, write);
    });
    view->SetCommandGate(&m_gate);
    // Shown at once, over the form that tells it (the form emits it with no
    // lock held).
    if (auto* form = dynamic_cast<CModuleView*>(view))
        connect(form, &CModuleView::Warning, this, &CMainFrame::TellFromForm);
    // Pane 1 is cleared on every switch; a receiving form names its dump
    // file there and keeps it current.
    QString recording;
    if (auto* rx = dynamic_cast<CReceiveBufferForm*>(view)) {
        recording = rx->RecordingText();
        connect(rx, &CReceiveBufferForm::RecordingTextChanged, this, &CMainFrame::setRecordingText);
    }
    setRecordingText(recording);
    SetRightView(view);
    if (!m_bFitted && isVisible())
        FitToView();
    GrowToFitView();
}

void CMainFrame::ShowInterfaceView(int)
{
    DeleteRightView();
    setRecordingText(QString());
    SetRightView(new CInterfaceView);
    if (!m_bFitted && isVisible())
        FitToView();
}

void CMainFrame::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The native window exists from the first show on (installing again is
    // harmless: a filter is kept once).
    if (QWindow* w = windowHandle())
        w->installEventFilter(this);
    if (!m_bFitted)
        QTimer::singleShot(0, this, [this] {
            FitTreePane();
            FitToView();
        });
}

// Makes the right pane as large as the forms' nominal size, once: all forms
// share that size, so later switches need no change, and a size the user
// chose afterwards is kept.
void CMainFrame::FitToView()
{
    if (m_bFitted || !isVisible() || isMaximized() || isFullScreen() || !m_pRightView)
        return;
    m_bFitted = true;
    const QSize want = DluToPx(500, 350, font());
    const QSize have = m_rightHost->viewport()->size();
    QSize size = this->size() + (want - have);
    if (QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size() - (frameGeometry().size() - this->size()));
    resize(size);
}

// A form larger than the pane (the receiving forms are wider than the
// nominal size) grows the window as far as the screen allows, so that its
// buttons are not hidden behind a scroll bar. Never shrinks: a window the
// user made larger keeps its size.
void CMainFrame::GrowToFitView()
{
    if (!isVisible() || isMaximized() || isFullScreen() || !m_rightHost->widget())
        return;
    const QWidget* form = m_rightHost->widget();
    const QSize need = form->minimumSize().expandedTo(form->minimumSizeHint());
    const QSize lack = (need - m_rightHost->viewport()->size()).expandedTo(QSize(0, 0));
    if (lack.width() == 0 && lack.height() == 0)
        return;
    QSize size = this->size() + lack;
    if (QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size() - (frameGeometry().size() - this->size()));
    if (size != this->size())
        resize(size);
}

// Widens the tree pane to show its longest caption whole, up to a third of
// the window; a pane the user made wider keeps its width. The form keeps its
// room: a shown window grows by what the tree gains, as far as the screen
// allows.
void CMainFrame::FitTreePane()
{
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() != 2)
        return;
    const int want = std::min(m_pLeftView->WidthForCaptions(), width() / 3);
    if (want <= sizes[0])
        return;
    int form = sizes[1];
    if (isVisible() && !isMaximized() && !isFullScreen()) {
        int grow = want - sizes[0];
        if (QScreen* s = screen())
            grow = std::max(0, std::min(grow, s->availableGeometry().width() - frameGeometry().width()));
        resize(width() + grow, height());
        form = sizes[1] + grow - (want - sizes[0]);
    } else {
        form = sizes[0] + sizes[1] - want;
    }
    m_splitter->setSizes({want, form});
}

void CMainFrame::MovePaneFocus(bool)
{
    // Two panes: next and previous both go to the other one.
    if (m_pLeftView->hasFocus()) {
        if (QWidget* form = m_rightHost->widget()) {
            QWidget* w = form->nextInFocusChain();
            while (w && w != form && (!form->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()))
                w = w->nextInFocusChain();
            (w && w != form ? w : form)->setFocus(Qt::OtherFocusReason);
        }
    } else {
        m_pLeftView->setFocus(Qt::OtherFocusReason);
    }
}

void CMainFrame::UpdateEditActions()
{
    QWidget* w = FocusedEditTarget(m_rightHost);
    for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
        m_actions[id]->setEnabled(IsEditCommandEnabled(w, EditCommandOf(id)));
    // A control that reports its selection changes keeps the buttons
    // current while the user selects; the key and mouse releases seen by
    // the event filter cover the others.
    if (w != m_selectionSource) {
        disconnect(m_selectionWatch);
        m_selectionSource = w;
        if (w && w->metaObject()->indexOfSignal("selectionChanged()") >= 0)
            m_selectionWatch = connect(w, SIGNAL(selectionChanged()), this, SLOT(UpdateEditActions()));
    }
}

void CMainFrame::OnEditCommand(int nID)
{
    RunEditCommand(FocusedEditTarget(m_rightHost), EditCommandOf(nID));
    UpdateEditActions();
}

void CMainFrame::OnStartAllModules()
{
    CCommandGate::Ticket ticket = m_gate.Enter();
    if (!ticket)
        return;
    // The shown module starts through its form, as its Start button does.
    CModule* shown = m_pRightView ? m_pRightView->GetModule() : nullptr;
    if (shown && !shown->m_bRunning)
        m_pRightView->OnStartStop();
    m_pController->StartAllModules(shown);
}

void CMainFrame::OnStopAllModules()
{
    CCommandGate::Ticket ticket = m_gate.Enter(CCommandGate::Form::Leave);
    if (!ticket)
        return;
    CModule* shown = m_pRightView ? m_pRightView->GetModule() : nullptr;
    // A connection closes with its listener; its own view is not used.
    if (shown && shown->GetType() == kTypeListen)
        shown = nullptr;
    if (shown && shown->m_bRunning)
        m_pRightView->OnStartStop();
    m_pController->StopAllModules(shown);
}

void CMainFrame::OnAppExit()
{
    CCommandGate::Ticket ticket = m_gate.Enter();
    if (!ticket || (saveModified && !saveModified()))
        return;
    m_bEnding = true;
    close();
}

void CMainFrame::setRecordingText(const QString& text) { m_recording->setText(text); }

QString CMainFrame::RecordingText() const { return m_recording->text(); }

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (m_bEnding) {
        e->accept();
        emit closed();
        return;
    }
    // The close button is Exit, run once this close has been handled: a
    // box opened inside a close would let a second close through
    // unasked. While a command runs (it waits in a box), a close is refused.
    e->ignore();
    if (!m_gate.Busy())
        QTimer::singleShot(0, this, &CMainFrame::OnAppExit);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e)
{
    if (!FirstLocalFile(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e)
{
    const QString path = FirstLocalFile(e->mimeData());
    if (path.isEmpty())
        return;
    e->acceptProposedAction();
    // Opened once the drop has finished: the save prompt and an error box
    // must not run inside the drag and drop machinery.
    QTimer::singleShot(0, this, [this, path] { if (openDropped) openDropped(path); });
}
