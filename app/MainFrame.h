#pragma once
// The main window: menu, toolbar, status bar, and a splitter with the module
// tree on the left and the form of the selected node on the right. The right
// form is replaced on every selection; the old one lets go of its module at
// once and is deleted later, never inside one of its own handlers.
#include "app/RightPane.h"
#include "views/CommandGate.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class CBaseView;
class CDocumentController;
class CLeftView;
class CLoopWatch;
class CModule;
class QLabel;
class QScrollArea;
class QSplitter;

class CMainFrame : public QMainWindow, public IRightPane {
    Q_OBJECT
public:
    // Makes the form for a module; null for a view kind without a form,
    // which shows the category hint view instead. The program installs
    // CreateProgramForm (views/FormRegistry.h) at start-up.
    using ViewFactory = std::function<CBaseView*(CModule* pModule, QWidget* parent)>;

    // The tree shows what the controller reports; every form shown commits
    // through it.
    CMainFrame(const QString& strAppTitle, CDocumentController* pController, QWidget* parent = nullptr);
    ~CMainFrame() override;

    void SetViewFactory(ViewFactory f) { m_viewFactory = std::move(f); }

    CLeftView* GetLeftView() const { return m_pLeftView; }
    CBaseView* GetRightBaseView() const override { return m_pRightView; }
    void DeleteRightView() override;
    void ShowModuleView(CModule* pModule) override;
    void ShowInterfaceView(int nCategory) override;
    CCommandGate& Gate() override { return m_gate; }

    // "Start all modules" commits the shown form first, also when its module
    // runs, and starts nothing when the form refuses a field. "Stop all
    // modules" takes nothing from the form.
    void OnStartAllModules();
    void OnStopAllModules();
    // File > Exit, and the window's close button: asks to save a modified
    // document (once the shown form is committed), then ends the session
    // (the closed signal).
    void OnAppExit();

    // Status pane 1 (the dump file of a shown receiving module).
    void setRecordingText(const QString& text);
    QString RecordingText() const;

    QAction* Action(int nID) const;
    // The recent-file entries of the File menu (shown "&1 path" ..).
    void SetRecentFiles(const QStringList& files);

public slots:
    // Enables Cut, Copy and Paste as the focus widget of the form answers.
    void UpdateEditActions();

signals:
    // The window was closed for good (the save prompt let it go): the
    // session ends.
    void closed();

public:

    // Wired by SdiController.
    std::function<bool()> saveModified;           // the save prompt, inside Exit; false keeps the window
    std::function<void(const QString&)> openDropped; // a dropped document
    std::function<void(const QString&)> openRecent;
    std::function<void(int)> fileCommand;         // New, Open, Save, Save As

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Key and mouse releases in the frame's native window (lock keys, edit
    // command states).
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QAction* AddAction(int nID, const QString& text, const QString& tip, QKeySequence key = {});
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void SetRightView(CBaseView* view);
    void FitToView();
    void GrowToFitView();
    void FitTreePane();
    void MovePaneFocus(bool bNext);
    void OnEditCommand(int nID);
    void UpdateLockIndicators();
    // A form's message box, shown at once over the window.
    void TellFromForm(const QString& text);
    // Deletes the replaced forms that waited for the commands to be done.
    void ReleaseHeldForms();

    QString m_strAppTitle;
    CDocumentController* m_pController;
    QSplitter* m_splitter = nullptr;
    CLeftView* m_pLeftView = nullptr;
    QScrollArea* m_rightHost = nullptr;
    QWidget* m_retired = nullptr; // replaced forms until their deferred deletion
    CCommandGate m_gate;
    // Holds the gate while a menu, a dialog or a box is open anywhere.
    std::unique_ptr<CLoopWatch> m_loopWatch;
    // A command runs (it may wait in a box, a form's handler below it): a
    // form replaced meanwhile is deleted only once the command is done.
    QList<QPointer<QWidget>> m_heldForms;
    bool m_bEnding = false; // Exit went through: the next close is the last
    CBaseView* m_pRightView = nullptr;
    QLabel* m_recording = nullptr;
    QLabel* m_lockIndicators[3] = {}; // CAP, NUM, SCRL
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentAnchor = nullptr;
    QList<QAction*> m_recentActions;
    std::map<int, QAction*> m_actions;
    ViewFactory m_viewFactory;
    bool m_bFitted = false;
    QList<QMetaObject::Connection> m_appWatches;
    QMetaObject::Connection m_selectionWatch;
    QPointer<QWidget> m_selectionSource; // whose selectionChanged() is watched
};
