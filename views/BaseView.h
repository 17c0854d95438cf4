#pragma once
// What every right-hand view offers the tree and the frame: write the form
// into its module, refresh the form from it. Module forms also name their
// module, start or stop it as their Start button does, and let go of it
// before they are deleted.
#include <functional>

class CModule;
class QWidget;

class CBaseView {
public:
    // How a commit reaches the document: `write` writes the form into
    // `module`; the route runs it and decides whether that modified the
    // document. The frame gives every form it shows the document's route.
    using CommitRoute = std::function<void(CModule& module, const std::function<void()>& write)>;

    virtual ~CBaseView() = default;

    // Writes the form's controls into its module (nothing more). What a
    // control holds that its module cannot take is refused: the control
    // shows the module's value again, and the refusal is told once the
    // commit is done.
    virtual void UpdateModule() = 0;
    virtual void UpdateControls() = 0;

    // The commit: UpdateModule through the commit route, when the view has
    // a module and a route. The tree's commits and the form's own (a start,
    // a send) alike. What it refused is told before it returns, in one
    // message box, with no lock held and after the route is done with the
    // module. False when something was refused: a command that commits the
    // form first stops there, and the user repeats it.
    bool Commit()
    {
        ++m_nCommits;
        CModule* m = GetModule();
        if (m && m_commitRoute)
            m_commitRoute(*m, [this] { UpdateModule(); });
        else
            UpdateModule();
        --m_nCommits;
        return !TellRefusals();
    }
    void SetCommitRoute(CommitRoute route) { m_commitRoute = std::move(route); }

    // The module the form shows; null for the category hint view.
    virtual CModule* GetModule() const { return nullptr; }
    // The Start/Stop button's action (commit, then start or stop). False
    // when the commit refused a field and nothing was started.
    virtual bool OnStartStop() { return true; }
    // Forgets the module: every entry point does nothing afterwards. Called
    // when the view is taken out of the frame, before its deferred deletion.
    virtual void Detach() {}

    virtual QWidget* Widget() = 0;

protected:
    // Inside Commit: UpdateModule leaves the telling to it.
    bool InCommit() const { return m_nCommits > 0; }
    // Tells what the form refused since it last told; true when it had
    // refused something.
    virtual bool TellRefusals() { return false; }

private:
    CommitRoute m_commitRoute;
    int m_nCommits = 0;
};
