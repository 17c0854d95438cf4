#pragma once
// CGenericView (view kind 14, form 187): the generic modules (VIP TCP, Modbus
// and VIP UDP generic) through their field layout: 32 fields of type Byte,
// Int16 (shown signed), Real or Int32 placed from the analog values offset
// into a data area of the message size.
#include "views/TypedFieldForm.h"

class CGenericModule;

inline constexpr int IDC_DATA_OFFSET = 1110;
inline constexpr int IDC_DATA_LENGTH = 1154;

// The data area the module sends from: 244 bytes for Modbus generic, 4096
// for the VIP telegrams.
int GenericDataArea(int nModuleType);

class CGenericView : public CTypedFieldForm {
    Q_OBJECT
public:
    explicit CGenericView(QWidget* parent = nullptr);

protected:
    CGenericModule* Generic() const;
    uint32_t* FieldTypes() const override;
    int FirstOffset() override;
    void LoadForm() override;
    bool CommitForm() override;
};
