#pragma once
// What every right-hand view offers the tree and the frame: write the form
// into its module, refresh the form from it. Module forms also name their
// module, start or stop it as their Start button does, and let go of it
// before they are deleted.
class CModule;
class QWidget;

class CBaseView {
public:
    virtual ~CBaseView() = default;

    virtual void UpdateModule() = 0;
    virtual void UpdateControls() = 0;

    // The module the form shows; null for the category hint view.
    virtual CModule* GetModule() const { return nullptr; }
    // The Start/Stop button's action (commit, then start or stop).
    virtual void OnStartStop() {}
    // Forgets the module: every entry point does nothing afterwards. Called
    // when the view is taken out of the frame, before its deferred deletion.
    virtual void Detach() {}

    virtual QWidget* Widget() = 0;
};
