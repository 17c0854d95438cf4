#pragma once
// Which form shows a module: one table from view kind to form constructor.
// The program installs its table (ProgramForms) in the frame at start-up.
// Every view kind a module has needs a row; a missing one is a fault that
// the form table's test catches.
//
// Registering a form is one row in views/ProgramForms.cpp:
//     {kViewInt, &MakeForm<CIntView>},
#include "engine/ViewKind.h"

#include <span>

class CBaseView;
class CModule;
class QWidget;

// Makes the form of a module, parented to `parent` (may be null).
using FormConstructor = CBaseView* (*)(CModule* pModule, QWidget* parent);

struct FormRow {
    ViewKind kind;
    FormConstructor make;
};

// The constructor of a module form class: built with its parent, then
// handed the module it shows (SetModule fills its controls).
template <class Form>
CBaseView* MakeForm(CModule* pModule, QWidget* parent)
{
    auto* form = new Form(parent);
    form->SetModule(pModule);
    return form;
}

// The program's forms, one row per view kind that has one.
std::span<const FormRow> ProgramForms();

// The form of the module's view kind from `forms`; null when the kind has
// no row (or the module is null).
CBaseView* CreateForm(std::span<const FormRow> forms, CModule* pModule, QWidget* parent);
// The same from the program's table: what the frame is given at start-up.
CBaseView* CreateProgramForm(CModule* pModule, QWidget* parent);
