#pragma once
// CCommandGate: the one gate every command passes before it acts. A command
// is anything the user asks of the program: the menus and the toolbar, the
// tree's selection and popup, the close button and Exit, a dropped file, a
// recent file, and the forms' own Start, Connect, Reconnect, Listen, Apply
// and Send now. Adding one? Take a ticket first and act only with it:
//
//     CCommandGate::Ticket ticket = gate.Enter();
//     if (!ticket)
//         return; // refused: the user has been told why, or another command runs
//
// Enter refuses while another command holds a ticket: that command waits in
// a message box or a dialog, whose event loop still runs queued calls (a
// drop, a close, a timer), and nothing may act under it. Otherwise it
// commits the shown form whole (every field checked, then all of them
// written or none) and refuses when the form refused a field; the form has
// said so in its message box. A command that takes nothing from the form
// (a stop, deleting the module the form shows) enters with Form::Leave. The
// ticket is held until the command is done; the roads a command takes
// (saving after "Save changes?", the form's start inside "Start all") do
// not enter again.
#include <functional>
#include <vector>

class CCommandGate {
public:
    enum class Form { Commit, Leave };
    enum class Refusal { None, Busy, Field };

    // A ticket let go of at once holds nothing: discarding one is a slip.
    class [[nodiscard]] Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        explicit operator bool() const { return m_pGate != nullptr; }
        // Why the gate refused (None for a ticket it granted).
        Refusal Refused() const { return m_refusal; }

    private:
        // Only the gate grants tickets and refuses them.
        friend class CCommandGate;
        explicit Ticket(CCommandGate* pGate) : m_pGate(pGate) {}
        explicit Ticket(Refusal refusal) : m_refusal(refusal) {}
        void Release();

        CCommandGate* m_pGate = nullptr;
        Refusal m_refusal = Refusal::None;
    };

    CCommandGate() = default;
    CCommandGate(const CCommandGate&) = delete;
    CCommandGate& operator=(const CCommandGate&) = delete;

    [[nodiscard]] Ticket Enter(Form form = Form::Commit);
    // Always granted, also under a command's ticket: held while a box or
    // menu is open that a command need not have opened (a form's message
    // box, which a refresh opens too; the tree's popup; the frame holds it
    // for every menu, dialog and box of the program), so that commands
    // wait for it too.
    [[nodiscard]] Ticket Hold();
    // A command holds a ticket (or a box is held open).
    bool Busy() const { return m_nDepth > 0; }

    // The shown form's commit before a save. A command that entered with
    // Form::Commit has done it: the form cannot change under the command's
    // modal boxes, and it is committed once. Outside a command it is done
    // now. False when a field was refused.
    bool CommitForSave();

    // Commits the shown form whole; false when it refused a field (and has
    // told the user). Unset: there is no form to commit.
    std::function<bool()> commitShownForm;
    // Runs `f` whenever the last ticket goes: what waited for the commands
    // to be done (forms to delete, a selection to show). One added while
    // they run first runs the next time.
    void WhenIdle(std::function<void()> f) { m_idle.push_back(std::move(f)); }

private:
    void Leave();

    int m_nDepth = 0;              // tickets held: the one measure of "a command runs"
    bool m_bFormCommitted = false; // the outermost ticket's command committed the form
    std::vector<std::function<void()>> m_idle;
};
