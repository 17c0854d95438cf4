/*
 * Wires the frame's file callbacks to the document and carries out New, Open, Save and Save As.
 * The public commands first take a ticket from the frame's command gate and return when it is
 * refused. The private road methods do the work with the gate already held, so SaveModified and
 * OpenRoad can run inside another command without entering the gate twice. Failures are told in a
 * message box, and a successful load resets the controller and retitles the window.
 */
#include "app/SdiController.h"

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/MessageBox.h"
#include "app/RecentFiles.h"
#include "document/DocumentController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
const char kFilter[] = "Wirebench Files (*.tcp);;All Files (*)";
}

// Members are built in declaration order: the controller is given the document, then the frame is
// given the controller.
SdiController::SdiController(std::unique_ptr<CWirebenchDoc> doc, const QString& strAppTitle,
                             bool bPacketDriverUsable, RecentFiles* pRecent)
    : m_doc(std::move(doc)),
      m_controller(std::make_unique<CDocumentController>(m_doc.get(), bPacketDriverUsable)),
      m_frame(std::make_unique<CMainFrame>(strAppTitle, m_controller.get())),
      m_pRecent(pRecent),
      m_strAppTitle(strAppTitle)
{
    // These lambdas capture this; the frame holding them is owned here and reset in Shutdown.
    m_frame->saveModified = [this] { return SaveModified(); };
    m_frame->openDropped = [this](const QString& path) { OpenFile(path); };
    m_frame->openRecent = [this](const QString& path) { OpenFile(path); };
    m_frame->fileCommand = [this](int id) { FileCommand(id); };
    if (m_pRecent)
        m_frame->SetRecentFiles(m_pRecent->Files());

    // An empty string from either dialog means cancel to every caller.
    askOpenPath = [this] {
        return QFileDialog::getOpenFileName(m_frame.get(), QStringLiteral("Open"), QString(),
                                            QString::fromLatin1(kFilter));
    };
    askSavePath = [this](const QString& suggested) {
        QFileDialog dlg(m_frame.get(), QStringLiteral("Save As"), suggested, QString::fromLatin1(kFilter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("tcp"));
        // A typed name without a suffix gets ".tcp" appended.
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                               : QString();
    };
}

SdiController::~SdiController() { Shutdown(); }

void SdiController::Shutdown()
{
    // Runs once, whether called directly or from the destructor.
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_doc->DeleteContents(); // the controller lets go of the modules first
    m_frame.reset();
}

CCommandGate& SdiController::Gate() const { return m_frame->Gate(); }

void SdiController::FileCommand(int nID)
{
    // Unknown ids are ignored.
    switch (nID) {
    case ID_FILE_NEW: NewDocument(); break;
    case ID_FILE_OPEN: {
        // A field the shown form refuses is told before any file dialog;
        // then the file, and opening it asks about the open document.
        CCommandGate::Ticket ticket = Gate().Enter();
        if (!ticket)
            break;
        // An unset dialog function counts as a cancel.
        const QString path = askOpenPath ? askOpenPath() : QString();
        if (!path.isEmpty())
            OpenRoad(path);
        break;
    }
    case ID_FILE_SAVE: Save(); break;
    case ID_FILE_SAVE_AS: SaveAs(); break;
    default: break;
    }
}

QString SdiController::DocumentTitle() const
{
    const QString path = m_doc->GetPathName();
    // A path ending in "line1.tcp" gives the title "line1.tcp".
    return path.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(path).fileName();
}

void SdiController::UpdateTitle() { m_frame->setWindowTitle(DocumentTitle() + QStringLiteral(" - ") + m_strAppTitle); }

bool SdiController::SaveModified()
{
    // Edits in the shown form count: the command's commit has marked the
    // document when they changed its module.
    if (!m_doc->IsModified())
        return true;
    // Yes returns the outcome of saving, so a failed or cancelled save stops the caller; Cancel or
    // closing the box returns false.
    switch (WbMessageBox(QMessageBox::Warning, QStringLiteral("Save changes to %1?").arg(DocumentTitle()),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, m_frame.get())) {
    case QMessageBox::Yes: return SaveRoad();
    case QMessageBox::No: return true;
    default: return false;
    }
}

bool SdiController::NewDocument()
{
    CCommandGate::Ticket ticket = Gate().Enter();
    // The gate comes first, so the form is committed, and the document possibly marked modified,
    // before the prompt asks.
    if (!ticket || !SaveModified())
        return false;
    // When the document refuses a new start, the controller and title stay as they were.
    if (!m_doc->OnNewDocument())
        return false;
    AfterLoad();
    return true;
}

bool SdiController::OpenFile(const QString& path)
{
    CCommandGate::Ticket ticket = Gate().Enter();
    // OpenRoad runs only with a ticket, and the ticket is held until it returns.
    return ticket && OpenRoad(path);
}

bool SdiController::OpenRoad(const QString& path)
{
    if (!SaveModified())
        return false;
    // The absolute path is what the document and the recent list both get, so one file keeps one
    // spelling.
    const QString abs = QFileInfo(path).absoluteFilePath();
    std::string error;
    // The document reads into new categories and swaps them in only when the
    // whole file was read: on failure the open document and its tree stay.
    if (!m_doc->OnOpenDocument(abs, &error)) {
        // A file that fails to open leaves the recent list.
        UpdateRecent(abs, false);
        WbMessageBox(QMessageBox::Warning,
                     error.empty() ? QStringLiteral("Failed to open document.\n") + abs : QString::fromStdString(error),
                     QMessageBox::Ok, m_frame.get());
        return false;
    }
    UpdateRecent(abs, true);
    AfterLoad();
    return true;
}

void SdiController::UpdateRecent(const QString& path, bool bAdd)
{
    if (!m_pRecent)
        return;
    if (bAdd)
        m_pRecent->Add(path);
    else
        m_pRecent->Remove(path);
    m_frame->SetRecentFiles(m_pRecent->Files());
}

void SdiController::AfterLoad()
{
    // The controller is reset after the contents were replaced, then the title follows the new
    // path.
    m_controller->Reset();
    UpdateTitle();
}

bool SdiController::Save()
{
    // What the file would get is what the form shows: a refused field
    // stops the save before anything is written.
    CCommandGate::Ticket ticket = Gate().Enter();
    return ticket && SaveRoad();
}

bool SdiController::SaveRoad()
{
    const QString path = m_doc->GetPathName();
    // No path yet, or an existing file that is not writable, turns Save into Save As; a path whose
    // file does not exist yet is written directly.
    if (path.isEmpty() || (QFileInfo::exists(path) && !QFileInfo(path).isWritable()))
        return AskAndSave();
    return SaveTo(path);
}

bool SdiController::SaveAs()
{
    // The form is committed before any file dialog.
    CCommandGate::Ticket ticket = Gate().Enter();
    return ticket && AskAndSave();
}

bool SdiController::AskAndSave()
{
    QString suggested = m_doc->GetPathName();
    if (suggested.isEmpty())
        suggested = QDir::current().filePath(QStringLiteral("Untitled.tcp"));
    const QString path = askSavePath ? askSavePath(suggested) : QString();
    if (path.isEmpty())
        return false;
    if (!SaveTo(path))
        return false;
    // Only a Save As that succeeded adds the path to the recent list; a plain Save to the known
    // path leaves it alone.
    UpdateRecent(path, true);
    return true;
}

bool SdiController::SaveTo(const QString& path)
{
    std::string error;
    // The document is given the absolute path, while the failure text shows the path as passed in.
    if (!m_doc->OnSaveDocument(QFileInfo(path).absoluteFilePath(), &error)) {
        WbMessageBox(QMessageBox::Warning,
                     error.empty() ? QStringLiteral("Failed to save document.\n") + path : QString::fromStdString(error),
                     QMessageBox::Ok, m_frame.get());
        return false;
    }
    // The title is refreshed because a Save As may have changed the path.
    UpdateTitle();
    return true;
}
