#pragma once
// What every right-hand view offers the tree and the frame: write the form
// into its module, refresh the form from it. Module forms also name their
// module, start or stop it as their Start button does, and let go of it
// before they are deleted.
#include <functional>

class CCommandGate;
class CModule;
class QWidget;

class CBaseView {
public:
    // How a form's writes reach the document: `write` writes into `module`
    // (a commit, or a write of the form's own outside one); the route runs
    // it and marks the document modified when that changed what the
    // document saves of the module. The frame gives every form it shows the
    // document's route.
    using CommitRoute = std::function<void(CModule& module, const std::function<void()>& write)>;

    virtual ~CBaseView() = default;

    // Writes the form's controls into its module, whole: every field is
    // checked first, and one that the module cannot take refuses the
    // commit, which then writes nothing at all. A refused control shows the
    // module's value again, and the refusal is told in one message box
    // once the commit is done.
    virtual void UpdateModule() = 0;
    virtual void UpdateControls() = 0;

    // The commit as the command gate makes it: UpdateModule through the
    // commit route, when the view has a module and a route. A module form
    // tells its refusals after the route is done with the module, with no
    // lock held, and answers false when it refused something.
    virtual bool Commit()
    {
        if (CModule* m = GetModule())
            RunOnRoute(*m, [this] { UpdateModule(); });
        else
            UpdateModule();
        return true;
    }
    void SetCommitRoute(CommitRoute route) { m_commitRoute = std::move(route); }
    // The gate the form's own commands pass; the frame gives every form it
    // shows its own, which commits the shown form (this one).
    void SetCommandGate(CCommandGate* pGate) { m_pGate = pGate; }

    // The module the form shows; null for the category hint view.
    virtual CModule* GetModule() const { return nullptr; }
    // The Start/Stop button's action once its command has passed the gate
    // (which committed the form for a start): starts the module when it is
    // stopped, stops it when it runs.
    virtual void OnStartStop() {}
    // Forgets the module: every entry point does nothing afterwards. Called
    // when the view is taken out of the frame, before its deferred deletion.
    virtual void Detach() {}

    virtual QWidget* Widget() = 0;

protected:
    CCommandGate* GivenGate() const { return m_pGate; }
    // Runs `write` into `module` on the route; without one, just runs it.
    void RunOnRoute(CModule& module, const std::function<void()>& write) const
    {
        if (m_commitRoute)
            m_commitRoute(module, write);
        else
            write();
    }

private:
    CommitRoute m_commitRoute;
    CCommandGate* m_pGate = nullptr;
};
