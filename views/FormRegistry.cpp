/*
 * Picks a module's form by looking up its view kind in a table of rows and calling that row's
 * constructor.
 */
#include "views/FormRegistry.h"

#include "engine/Module.h"

#include <algorithm>

CBaseView* CreateForm(std::span<const FormRow> forms, CModule* pModule, QWidget* parent)
{
    if (!pModule)
        return nullptr;
    const ViewKind kind = pModule->GetViewKind();
    const auto it = std::find_if(forms.begin(), forms.end(), [kind](const FormRow& r) { return r.kind == kind; });
    // A row with a null constructor gives null, the same as no row; if a kind appears twice, the
    // first row wins.
    return it != forms.end() && it->make ? it->make(pModule, parent) : nullptr;
}

CBaseView* CreateProgramForm(CModule* pModule, QWidget* parent) { return CreateForm(ProgramForms(), pModule, parent); }
