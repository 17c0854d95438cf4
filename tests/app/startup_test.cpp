// Start-up, the single-document commands, the recent files and drop-open.
#include "ShellTestSupport.h"

#include "EventLoop.h"
#include "LoopbackPeer.h"
#include "app/AboutDlg.h"
#include "app/CommandIds.h"
#include "app/WirebenchApp.h"
#include "views/ModuleView.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// A failed open ends only this helper, since an ASSERT in a void function returns from it; the
// failure is still recorded against the running test. Truncate makes a second write to the same
// path replace the file rather than add to it.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A saved document with two modules in it.
QString MakeDocument(Shell& s, const char* name)
{
    // The two modules make the saved file more than an empty document. A failed SaveTo is recorded
    // with EXPECT, so the path is returned either way.
    s.add(2149);
    s.add(2154);
    const QString path = s.path(name);
    EXPECT_TRUE(s.sdi->SaveTo(path));
    return path;
}

// An application without raw packet access whose recent files live in `dir`,
// so a run neither probes the system nor touches the user's settings.
void Isolate(CWirebenchApp& app, const QTemporaryDir& dir)
{
    // Because the probe reports no raw packet access, the tree shows 9 top-level categories, as
    // CommandLine checks. The recent-file list is kept in an INI file inside `dir`, so nothing is
    // read from or written to the user's own settings.
    app.packetProbe = [](bool*) { return false; };
    app.recentFiles = std::make_unique<RecentFiles>(
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
}

// Runs the program's event loop as main() does, ended by the program itself
// or, failing that, after `limit` with 99.
int RunEventLoop(std::chrono::milliseconds limit)
{
    // The watchdog is a local that is single-shot. If the program never quits, exec returns 99 and
    // the tests can tell that apart from the 0 of a normal quit.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(limit);
    return QCoreApplication::exec();
}

// True once the peer has read to the end of its connection.
bool ReadsToTheEnd(wbtest::LoopbackListener& peer)
{
    // recv returns 0 only once the other side has closed the stream. MSG_DONTWAIT keeps each poll
    // from blocking: pending bytes are read and thrown away, and an empty socket that is still
    // open returns -1, so WaitFor keeps polling.
    return wbtest::WaitFor([&] {
        uint8_t buf[4096];
        return ::recv(peer.client(), buf, sizeof buf, MSG_DONTWAIT) == 0;
    });
}

} // namespace

TEST(Startup, TitleCarriesTheVersion)
{
    // The title is the program name followed by the version. An empty version gives the bare name,
    // and a 400-character version is cut so the whole title is 255 characters.
    EXPECT_EQ(MakeTitle("1.2.0.0"), QStringLiteral("Wirebench 1.2.0.0"));
    EXPECT_EQ(MakeTitle(""), QStringLiteral("Wirebench"));
    EXPECT_EQ(MakeTitle(std::string(400, '9').c_str()).size(), 255);
    CAboutDlg about(MakeTitle("1.2.0.0"));
    // The About dialog puts the title in its id1073 label and builds its window title from the
    // program name.
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("id1073"))->text(), QStringLiteral("Wirebench 1.2.0.0"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Wirebench"));
}

TEST(Startup, CommandLine)
{
    QTemporaryDir dir;
    // Inside the scope, the Shell saves a real document. The document is copied into `dir`, `good`
    // is pointed at the copy, and `corrupt` gets its first 20 bytes. The Shell is gone before any
    // CWirebenchApp is created.
    QString good, corrupt = dir.filePath(QStringLiteral("corrupt.tcp"));
    {
        Shell s;
        good = MakeDocument(s, "good.tcp");
        QFile::copy(good, dir.filePath(QStringLiteral("good.tcp")));
        good = dir.filePath(QStringLiteral("good.tcp"));
        WriteAll(corrupt, ReadAll(good).left(20));
    }
    struct Row {
        QStringList args;
        bool ok;
        int boxes;
        const char* titleStart;
    };
    // Each row gives the arguments, whether InitInstance succeeds, how many message boxes appear
    // and how the window title starts. A missing file and a truncated file each fail with one box.
    const Row rows[] = {
        {{}, true, 0, "Untitled - "},
        {{good, QStringLiteral("/p")}, true, 0, "good.tcp - "}, // extra arguments are ignored
        {{dir.filePath(QStringLiteral("missing.tcp"))}, false, 1, nullptr},
        {{corrupt}, false, 1, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        BoxRecorder boxes;
        // A new fake module factory and a new app are made for each row, and ExitInstance ends
        // each one that started.
        ScopedModuleFactory fakes(FakeModuleFactory);
        CWirebenchApp app;
        Isolate(app, dir);
        EXPECT_EQ(app.InitInstance(r.args), r.ok);
        EXPECT_EQ(boxes.texts.size(), r.boxes);
        // The title is set even when start-up fails, so this check runs before the failure rows
        // skip the rest.
        EXPECT_EQ(app.m_szTitle, QStringLiteral("Wirebench 1.0.0.0"));
        if (!r.ok) {
            EXPECT_EQ(app.Controller(), nullptr);
            continue;
        }
        CMainFrame* frame = app.Controller()->Frame();
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(frame->windowTitle().startsWith(QString::fromLatin1(r.titleStart)));
        EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral(" - Wirebench 1.0.0.0")));
        CLeftView* tree = frame->GetLeftView();
        EXPECT_EQ(tree->topLevelItemCount(), 9); // no raw packet access here
        if (r.args.isEmpty()) {
            // MakeDocument's 2149 is counted in category 1 elsewhere in this file, so a document
            // opened from the command line selects its first module there. With no file, the first
            // category node is selected.
            EXPECT_EQ(tree->currentItem(), tree->CategoryItem(0));
        } else {
            // The first module in category order is selected and shown.
            EXPECT_EQ(tree->currentItem(), tree->CategoryItem(1)->child(0));
            EXPECT_EQ(frame->GetRightBaseView()->GetModule(), app.Controller()->Document()->GetInterface(1)->GetAt(0));
        }
        app.ExitInstance();
    }
}

TEST(Startup, TheProgramShowsItsOwnForms)
{
    QTemporaryDir dir;
    ScopedModuleFactory real(kRealModules);
    CWirebenchApp app;
    Isolate(app, dir);
    ASSERT_TRUE(app.InitInstance({}));
    CLeftView* tree = app.Controller()->Frame()->GetLeftView();
    // Each added module becomes the current tree item, and the right pane shows that module's own
    // CModuleView.
    for (int id : {2149, 2148}) {
        tree->OnAddModule(id);
        CModule* m = CLeftView::Record(tree->currentItem()).pModule;
        ASSERT_NE(m, nullptr) << id;
        auto* shown = dynamic_cast<CModuleView*>(app.Controller()->Frame()->GetRightBaseView());
        ASSERT_NE(shown, nullptr) << id;
        EXPECT_EQ(shown->GetModule(), m);
    }
    app.ExitInstance();
}

TEST(Startup, SocketFailureShowsTheMessageAndNoWindow)
{
    BoxRecorder boxes;
    CWirebenchApp app;
    bool made = false;
    // Socket start-up fails before any document is made. `made` shows that makeDocument is never
    // called, and no controller is left behind.
    app.socketInit = [] { return false; };
    app.makeDocument = [&] {
        made = true;
        return std::make_unique<CWirebenchDoc>();
    };
    EXPECT_FALSE(app.InitInstance({}));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Windows sockets initialization failed.")});
    EXPECT_FALSE(made);
    EXPECT_EQ(app.Controller(), nullptr);
}

TEST(Shutdown, ExitWithARefusedFieldKeepsTheWindowAndASecondExitEndsEverything)
{
    QTemporaryDir dir;
    ScopedModuleFactory real(kRealModules);
    wbtest::LoopbackListener peer;
    ASSERT_TRUE(peer.ok());
    CWirebenchApp app;
    Isolate(app, dir);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.Controller()->Frame();
    // A real module is connected to the loopback peer with a 20 ms period. One read of 74 bytes
    // proves it is sending before the exit is tried.
    frame->GetLeftView()->OnAddModule(2149); // VIP TCP integer
    auto* form = dynamic_cast<CModuleView*>(frame->GetRightBaseView());
    ASSERT_NE(form, nullptr);
    CModule* m = form->GetModule();
    auto type = [&](int id, const QString& text) { static_cast<QLineEdit*>(form->Item(id))->setText(text); };
    type(IDC_HOST, QStringLiteral("127.0.0.1"));
    type(IDC_PORT, QString::number(peer.port()));
    type(IDC_PERIOD, QStringLiteral("20"));
    static_cast<QPushButton*>(form->Item(IDC_STARTSTOP))->click();
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(wbtest::WaitFor([&] { return m->m_bConnected && m->m_bRunning; }));
    ASSERT_EQ(peer.Read(74).size(), 74u);

    // Exit with a port out of range: the message, over the open window;
    // the module goes on sending.
    BoxRecorder boxes;
    // The port field holds 70000, which is outside 1 to 65535. The exit is refused with a message,
    // the field shows the working port again, and a second read shows the module is still sending.
    type(IDC_PORT, QStringLiteral("70000"));
    frame->Action(ID_APP_EXIT)->trigger();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Port Nr must be a number between 1 and 65535.")});
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(form->ItemText(IDC_PORT), QString::number(peer.port()));
    EXPECT_EQ(peer.Read(74).size(), 74u);

    // Again (the document is not to be saved): the window closes, the event
    // loop ends by itself, and the link is closed with the session.
    boxes.answer = QMessageBox::No;
    // The exit is queued so it runs inside the loop that RunEventLoop starts; the 0 returned then
    // means the program ended the loop itself.
    QTimer::singleShot(0, frame, [frame] { frame->Action(ID_APP_EXIT)->trigger(); });
    EXPECT_EQ(RunEventLoop(std::chrono::seconds(10)), 0);
    EXPECT_FALSE(frame->isVisible());
    // There are two boxes in total: the port message from before and the save prompt, which is
    // answered No.
    EXPECT_EQ(boxes.texts.size(), 2); // the save prompt
    app.ExitInstance(); // as main() does once the loop has ended
    EXPECT_TRUE(ReadsToTheEnd(peer));
}

TEST(Shutdown, AWindowShownAfterTheFrameHasClosedDoesNotKeepTheProgramRunning)
{
    // Whatever shows a box once the main window is gone (a late message):
    // the box returns at once, and the program's event loop ends.
    QTemporaryDir dir;
    ScopedModuleFactory fakes(FakeModuleFactory);
    CWirebenchApp app;
    Isolate(app, dir);
    ASSERT_TRUE(app.InitInstance({})); // an unmodified document: no save prompt
    CMainFrame* frame = app.Controller()->Frame();
    struct LateBox : QObject {
        bool shown = false;
        // The first Hide of the frame opens a modal box. `shown` makes sure this happens only
        // once, and returning false lets the Hide go on. The test passes only if the loop still
        // ends with 0 and not the watchdog's 99.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Hide && !shown) {
                shown = true;
                QMessageBox box(QMessageBox::Warning, QStringLiteral("Wirebench"), QStringLiteral("late"));
                box.exec();
            }
            return false;
        }
    } late;
    frame->installEventFilter(&late);
    QTimer::singleShot(0, frame, [frame] { frame->close(); });
    EXPECT_EQ(RunEventLoop(std::chrono::seconds(5)), 0);
    EXPECT_TRUE(late.shown);
    frame->removeEventFilter(&late);
    app.ExitInstance();
}

TEST(Document, SaveReopenGivesTheSameBytes)
{
    Shell s;
    const QString path = MakeDocument(s, "a.tcp");
    // Saving clears the modified flag and puts the file name in the window title. Reopening and
    // saving again must give the same bytes, so a save and load round trip loses nothing.
    EXPECT_FALSE(s.doc->IsModified());
    EXPECT_EQ(s.frame()->windowTitle(), QStringLiteral("a.tcp - Wirebench 1.0.0.0"));
    const QByteArray first = ReadAll(path);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(s.sdi->NewDocument());
    ASSERT_TRUE(s.sdi->OpenFile(path));
    EXPECT_EQ(s.captions().size(), 12);
    ASSERT_TRUE(s.sdi->SaveTo(s.path("b.tcp")));
    EXPECT_EQ(ReadAll(s.path("b.tcp")), first);
}

TEST(Document, SavePromptBeforeTheDocumentIsReplaced)
{
    struct Row {
        QMessageBox::StandardButton answer;
        bool replaced;
        bool saved;
    };
    // Cancel keeps the modified document, No replaces it without saving, and Yes asks for a path,
    // suggesting Untitled.tcp, then saves and replaces it.
    for (const Row& r : {Row{QMessageBox::Cancel, false, false}, Row{QMessageBox::No, true, false},
                         Row{QMessageBox::Yes, true, true}}) {
        Shell s;
        s.add(2149);
        ASSERT_TRUE(s.doc->IsModified());
        BoxRecorder boxes;
        boxes.answer = r.answer;
        QString asked;
        s.sdi->askSavePath = [&](const QString& suggested) {
            asked = suggested;
            return s.path("saved.tcp");
        };
        EXPECT_EQ(s.sdi->NewDocument(), r.replaced);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Save changes to Untitled?")});
        EXPECT_EQ(s.moduleCount(1), r.replaced ? 0 : 1);
        EXPECT_EQ(QFile::exists(s.path("saved.tcp")), r.saved);
        EXPECT_EQ(asked.isEmpty(), !r.saved);
        if (r.saved) {
            EXPECT_EQ(QFileInfo(asked).fileName(), QStringLiteral("Untitled.tcp"));
        }
        // Closing the window asks the same way; an unmodified one does not ask.
        boxes.texts.clear();
        // A replaced document is marked unmodified, so closing emits `closed` with no question. A
        // kept one is marked modified, so closing asks, and Cancel keeps the window.
        s.doc->SetModifiedFlag(!r.replaced);
        boxes.answer = QMessageBox::Cancel;
        QSignalSpy closed(s.frame(), &CMainFrame::closed);
        s.frame()->OnAppExit();
        EXPECT_EQ(closed.size(), r.replaced ? 1 : 0);
        EXPECT_EQ(boxes.texts.size(), r.replaced ? 0 : 1);
    }
}

TEST(Document, OpenCommandAsksOnceAfterTheFileIsChosen)
{
    Shell s;
    const QString path = MakeDocument(s, "a.tcp");
    s.sdi->NewDocument();
    s.add(2157);
    BoxRecorder boxes;
    boxes.answer = QMessageBox::No;
    int dialogs = 0;
    // Checking the box list inside the file dialog callback proves the file is chosen before the
    // save prompt appears. Answering No discards module 2157, and the opened file has nothing in
    // category 3.
    s.sdi->askOpenPath = [&] {
        EXPECT_TRUE(boxes.texts.isEmpty());
        ++dialogs;
        return path;
    };
    s.frame()->Action(ID_FILE_OPEN)->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(s.doc->GetPathName(), QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(s.moduleCount(3), 0);
}

TEST(Document, FailedOpenKeepsTheDocumentAndTheTree)
{
    Shell s;
    const QString good = MakeDocument(s, "good.tcp");
    const QString bad = s.path("bad.tcp");
    // The first 30 bytes of a good document make a file that opens but fails the format check.
    // Adding it to the recent list lets the test see that a failing entry is dropped.
    WriteAll(bad, ReadAll(good).left(30));
    s.recent->Add(bad);
    s.add(2157);
    const QStringList before = s.captions();
    CModule* shown = s.frame()->GetRightBaseView()->GetModule();
    QTreeWidgetItem* current = s.tree()->currentItem();
    BoxRecorder boxes;
    boxes.answer = QMessageBox::No; // do not save the open one first
    // The save prompt comes first and is answered No, and then the open fails. The document, tree,
    // selection, shown form, modified flag, refresh timer and path all stay as they were.
    EXPECT_FALSE(s.sdi->OpenFile(bad));
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Save changes to good.tcp?"));
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("Unexpected file format.\n"))) << boxes.texts[1].toStdString();
    // The file is named on a line of its own.
    EXPECT_EQ(boxes.texts[1].split(QLatin1Char('\n')).value(1), QFileInfo(bad).absoluteFilePath());
    EXPECT_EQ(s.captions(), before);
    EXPECT_EQ(s.tree()->currentItem(), current);
    EXPECT_EQ(s.frame()->GetRightBaseView()->GetModule(), shown);
    EXPECT_TRUE(s.doc->IsModified());
    EXPECT_TRUE(s.tree()->RefreshTimer().isActive());
    EXPECT_EQ(s.doc->GetPathName(), QFileInfo(good).absoluteFilePath());
    EXPECT_FALSE(s.recent->Files().contains(QFileInfo(bad).absoluteFilePath())); // a failing entry goes
    // Everything still works on it.
    s.add(2149);
    EXPECT_EQ(s.moduleCount(1), 2);
}

TEST(Document, FileErrorsNameTheFileOnALineOfItsOwn)
{
    Shell s;
    const QString missing = s.path("no such dir/missing.tcp");
    const QString folder = s.path("folder.tcp");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Row {
        QString path;
        const char* first;
    };
    // A path in a directory that does not exist, and a directory named like a document, each give
    // a message of at least three lines: the error, the absolute path, and a non-empty reason.
    for (const Row& r : {Row{missing, "Cannot open the file"}, Row{folder, "Cannot"}}) {
        BoxRecorder boxes;
        EXPECT_FALSE(s.sdi->OpenFile(r.path));
        ASSERT_EQ(boxes.texts.size(), 1);
        const QStringList lines = boxes.texts[0].split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3) << boxes.texts[0].toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String(r.first))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QFileInfo(r.path).absoluteFilePath());
        EXPECT_FALSE(lines[2].isEmpty()); // the reason
    }
    // Saving where no file can be made says so the same way.
    BoxRecorder boxes;
    s.sdi->askSavePath = [&](const QString&) { return missing; };
    EXPECT_FALSE(s.sdi->SaveAs());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0].split(QLatin1Char('\n')).value(1), QFileInfo(missing).absoluteFilePath());
}

TEST(RecentFileList, FourNewestFirstInTheSettings)
{
    Shell s;
    // The flag is cleared so the first NewDocument does not prompt. Each later document was just
    // saved, so it does not prompt either.
    s.doc->SetModifiedFlag(false);
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        s.sdi->NewDocument();
        paths << MakeDocument(s, QStringLiteral("f%1.tcp").arg(i).toLatin1().constData());
    }
    for (const QString& p : paths)
        ASSERT_TRUE(s.sdi->OpenFile(p)); // no SaveAs registered them: opening does
    // Read back from the settings file itself, not from memory.
    QSettings ini(s.path("settings.ini"), QSettings::IniFormat);
    QStringList stored;
    for (int i = 1; i <= 5; ++i)
        stored << ini.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
    // Five files were opened in order, but only four are stored, newest first, and the fifth key
    // is empty.
    EXPECT_EQ(stored, (QStringList{paths[4], paths[3], paths[2], paths[1], QString()}));
    // The File menu shows them numbered.
    QStringList menu;
    for (QAction* a : s.frame()->findChildren<QAction*>())
        if (a->data().toInt() >= ID_FILE_MRU_FILE1 && a->data().toInt() < ID_FILE_MRU_FILE1 + 4 &&
            a->text().startsWith('&'))
            menu << a->text();
    EXPECT_TRUE(menu.contains(QStringLiteral("&1 ") + paths[4]));
    // Opening an older one moves it to the front without duplicating it.
    RecentFiles again(std::make_unique<QSettings>(s.path("settings.ini"), QSettings::IniFormat));
    // A second list reading the same INI moves an older entry to the front. It keeps four entries
    // with no duplicate.
    again.Add(paths[2]);
    EXPECT_EQ(again.Files(), (QStringList{paths[2], paths[4], paths[3], paths[1]}));
}

TEST(Frame, DropOpensTheFirstFileOnly)
{
    Shell s;
    const QString a = MakeDocument(s, "a.tcp");
    s.sdi->NewDocument();
    // Module 2157 is added only to b, so moduleCount(3) tells b apart from a after the drop. Both
    // documents were saved, so the NewDocument calls do not prompt.
    s.add(2157);
    const QString b = MakeDocument(s, "b.tcp");
    s.sdi->NewDocument();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.frame(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.frame(), &drop);
    // The path is polled, so the check holds whether the file opens during sendEvent or later from
    // the event loop. b comes first in the URL list and is the only file opened.
    ASSERT_TRUE(wbtest::WaitFor([&] { return !s.doc->GetPathName().isEmpty(); }, std::chrono::seconds(2)));
    EXPECT_EQ(s.doc->GetPathName(), QFileInfo(b).absoluteFilePath());
    EXPECT_EQ(s.moduleCount(3), 1);
    EXPECT_EQ(s.recent->Files().value(0), QFileInfo(b).absoluteFilePath());
}
