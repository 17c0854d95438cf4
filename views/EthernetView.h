#pragma once
// CEthernetView (view kind 7, form 170): the raw Ethernet module: the adapter
// that sends, the destination address as 12 hex digits, 32 fields of type
// Byte, Int16 or Real placed from byte 16 of the frame, the VAX float choice
// and the minimum frame size. The adapter cannot change while it runs.
#include "views/AdapterList.h"
#include "views/TypedFieldForm.h"

inline constexpr int IDC_FRAME_SIZE = 1109;
inline constexpr int IDC_VAX_FLOAT = 1147;

class CEthernetView : public CTypedFieldForm {
    Q_OBJECT
public:
    explicit CEthernetView(QWidget* parent = nullptr);

protected:
    uint32_t* FieldTypes() const override;
    int FirstOffset() override { return 16; } // after the 14-byte header and the frame counter
    void LoadForm() override;
    bool CommitForm() override;
    void RefreshForm() override;
    void OnModuleStarted() override;
    void OnModuleStopped() override;

private:
    void ReadFrameSize();

    CAdapterList m_adapters;
};
