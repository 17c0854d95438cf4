#pragma once
// CEthernetIpUdpView (view kind 10, form 182): the EtherNet/IP UDP module:
// 32 fields of type Byte, Int16 or Real, the connection id (the module
// number) and the text sent behind the fields.
#include "views/TypedFieldForm.h"

inline constexpr int IDC_TEXT = 1017;

class CEthernetIpUdpView : public CTypedFieldForm {
    Q_OBJECT
public:
    explicit CEthernetIpUdpView(QWidget* parent = nullptr);

protected:
    uint32_t* FieldTypes() const override;
    void LoadForm() override;
    bool CommitForm() override;
    void RefreshForm() override;

private:
    // The text into the module, unless the code page cannot hold it.
    void ReadText();
};
