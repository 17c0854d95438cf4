#pragma once
// The single-document machinery: one document, the controller that edits it
// and one main frame that shows it. New, Open, Save, Save As, the "save
// changes?" prompt, the window title, the recent files and opening a dropped
// file. Tests call OpenFile/SaveTo directly; the
// file dialogs are functions that can be replaced.
#include "document/WirebenchDoc.h"

#include <QString>

#include <functional>
#include <memory>

class CCommandGate;
class CDocumentController;
class CMainFrame;
class RecentFiles;

class SdiController {
public:
    SdiController(std::unique_ptr<CWirebenchDoc> doc, const QString& strAppTitle, bool bPacketDriverUsable,
                  RecentFiles* pRecent);
    ~SdiController();

    CWirebenchDoc* Document() const { return m_doc.get(); }
    CDocumentController* DocumentController() const { return m_controller.get(); }
    CMainFrame* Frame() const { return m_frame.get(); }

    // The commands. Each passes the frame's command gate (which commits the
    // shown form, and refuses while another command runs) and stops when it
    // is refused; each asks to save a modified document first (where it
    // replaces it) and reports failures in a message box.
    bool NewDocument();
    bool OpenFile(const QString& path);
    bool Save();
    bool SaveAs();
    // Writes the document to `path` (the form committed for it, see
    // CCommandGate::CommitForSave); a failure is told in a message box.
    bool SaveTo(const QString& path);
    // The prompt, a road of the commands that replace or close the
    // document: true when the caller may go on (saved, or not wanted).
    bool SaveModified();

    // The document title ("Untitled" or the file name) and the frame's title.
    QString DocumentTitle() const;
    void UpdateTitle();

    // Ends the session while the frame still exists: the document is cleared
    // (its modules stopped and deleted), then the frame goes.
    void Shutdown();

    // File dialogs; an empty result cancels.
    std::function<QString()> askOpenPath;
    std::function<QString(const QString& suggested)> askSavePath;

private:
    CCommandGate& Gate() const;
    void FileCommand(int nID);
    // The roads of the commands, taken with the gate passed.
    bool OpenRoad(const QString& path);
    bool SaveRoad();
    // Save As once the form is committed: the file dialog, then the save.
    bool AskAndSave();
    void AfterLoad();
    // Adds the path to the recent files (or takes it out) and refreshes the menu.
    void UpdateRecent(const QString& path, bool bAdd);

    std::unique_ptr<CWirebenchDoc> m_doc;
    std::unique_ptr<CDocumentController> m_controller; // outlives the frame that shows it
    std::unique_ptr<CMainFrame> m_frame;
    RecentFiles* m_pRecent;
    QString m_strAppTitle;
    bool m_bShutDown = false;
};
