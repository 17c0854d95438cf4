#pragma once
// What the module tree needs of the window around it: the right-hand pane
// and the gate its commands pass. The main frame implements it; the tree
// knows nothing else of the frame.
class CBaseView;
class CCommandGate;
class CModule;

class IRightPane {
public:
    virtual ~IRightPane() = default;
    // The form shown now; null when the pane is empty.
    virtual CBaseView* GetRightBaseView() const = 0;
    // Takes the shown form out (its deletion follows later).
    virtual void DeleteRightView() = 0;
    // Replaces the form by the one of the module's view kind.
    virtual void ShowModuleView(CModule* pModule) = 0;
    // Replaces the form by the category hint view.
    virtual void ShowInterfaceView(int nCategory) = 0;
    // The gate every command passes (views/CommandGate.h); it commits the
    // form shown here.
    virtual CCommandGate& Gate() = 0;
};
