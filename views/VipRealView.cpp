/*
 * Hands CRealView a stepping function and a typed-count filter, so the base view applies these
 * rules to its input count.
 */
#include "views/VipRealView.h"

#include "engine/Module.h"

// Positions outside 8, 16 and 32 step up to 32 or down to 8, e.g. 20 becomes 32 going up.
int VipRealInputsStep(int position, bool bUp)
{
    if (bUp)
        return position == 8 ? 16 : 32;
    return position == 32 ? 16 : 8;
}

CVipRealView::CVipRealView(QWidget* parent) : CRealView(VipRealInputsStep, parent) {}

int CVipRealView::InputsFor(int typed) const { return typed == 8 || typed == 16 || typed == 32 ? typed : 32; }
