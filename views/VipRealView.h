#pragma once
// CVipRealView (view kind 6, form 110): the VIP TCP real module, which sends
// 8, 16 or 32 reals: the arrows step among these, and any other number
// commits as 32.
#include "views/RealView.h"

int VipRealInputsStep(int position, bool bUp);

class CVipRealView : public CRealView {
    Q_OBJECT
public:
    explicit CVipRealView(QWidget* parent = nullptr);

protected:
    int InputsFor(int typed) const override;
};
