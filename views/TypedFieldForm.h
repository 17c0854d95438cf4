#pragma once
// CTypedFieldForm: the block of the forms whose telegram carries 32 fields of
// a selectable type (EtherNet/IP, EGD, generic, raw Ethernet): for each field
// a value edit (1022+i), a type list (1074+i, the selected index is the type
// code) and a label with the field's offset (1115+i), in three columns. A
// type choice reaches the module at once and moves the offsets behind it.
#include "views/ValueForm.h"

#include <QStringList>

#include <array>
#include <cstdint>

class QComboBox;

class CTypedFieldForm : public CValueForm {
    Q_OBJECT
public:
    struct Layout {
        QStringList typeNames;   // index = type code: "Byte", "Int16", "Real"[, "Int32"]
        bool hexOffsets = true;  // "0x%X", else decimal
    };

    CTypedFieldForm(int nFormId, const Common& common, const Layout& layout, QWidget* parent);

    // Reads the 32 type choices into the module and shows the offsets (also
    // the handler of every type list).
    void UpdateOffsets();

    // Bytes a field of type `code` takes in this form's telegram; 0 for a
    // code the form does not handle.
    int FieldSize(uint32_t code) const;

protected:
    // The module's 32 type codes (the class's own field layout).
    virtual uint32_t* FieldTypes() const = 0;
    // The offset of field 0.
    virtual int FirstOffset() { return 0; }

    void LoadForm() override;
    bool CommitForm() override;
    void ShowValues() override;
    void ReadValues() override;
    void ApplyMode(bool bStatic) override;
    void OnModuleStarted() override;
    void OnModuleStopped() override;
    // "Analog value 5 (Int16)".
    QString FieldName(int nID) const override;

    void EnableTypeLists(bool bEnable);
    // How this form shows Int16 fields (the generic form signed).
    bool m_bSignedWords = false;
    // The group holding the 32 fields; derived forms add their rows under it.
    QWidget* FieldGroup() const { return m_fields; }

private:
    // The type choices into the module; a list with nothing selected keeps
    // the field's stored type. Typing into each value edit is held to its
    // field's type.
    void ReadTypes();
    void LimitToType(int i, uint32_t code);
    // UpdateOffsets with the module's lock held.
    void ApplyTypes();
    // Slot i as the form shows it under its field's type.
    QString SlotText(int i) const;

    Layout m_layout;
    std::array<QComboBox*, 32> m_types{};
    // The type each value edit's text was last shown or taken under: a
    // field whose type changed since is read again, by its new type.
    std::array<uint32_t, 32> m_textTypes{};
    QWidget* m_fields = nullptr;
};
