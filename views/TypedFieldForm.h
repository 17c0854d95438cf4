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

// A field's slot when the field's type changes from `from` to `to` (type
// codes 0 Byte, 1 Int16, 2 Real, 3 Int32): the number the field showed
// under `from` (an Int16 signed when `signedWords`) as a slot of type `to`.
// Where `to` cannot hold that number it is cut, toward zero and into the
// numbers a field of `to` shows (a Byte 0 to 255, an Int16 -32768 to 32767
// when `signedWords`, else 0 to 65535), and `cut` is set: the field never
// shows a number of the other sign.
struct RetypedSlot {
    uint32_t slot;
    bool cut;
};
RetypedSlot RetypeSlot(uint32_t slot, uint32_t from, uint32_t to, bool signedWords);

class CTypedFieldForm : public CValueForm {
    Q_OBJECT
public:
    struct Layout {
        QStringList typeNames;   // index = type code: "Byte", "Int16", "Real"[, "Int32"]
        bool hexOffsets = true;  // "0x%X", else decimal
    };

    CTypedFieldForm(int nFormId, const Common& common, const Layout& layout, QWidget* parent);

    // The handler of every type list: reads the 32 type choices into the
    // module and shows the offsets.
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
    // "Analog value 5 (Int16)", by the type the field's list shows.
    QString FieldName(int nID) const override;
    // The type field i's list shows (a choice not yet taken by a commit),
    // or the module's where the list has no selection.
    uint32_t ShownType(int i) const;

    void EnableTypeLists(bool bEnable);
    // Shows the offset of every field.
    void ShowOffsets();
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
    // Slot i as the form shows it under its field's type, and any slot
    // under type `code`.
    QString SlotText(int i) const;
    QString SlotTextAs(uint32_t slot, uint32_t code) const;
    // Field i, whose text the form showed under type `from`, now of type
    // `to`: its value is kept in the new type's form (RetypeSlot), and
    // where it had to be cut the user is told. `bShow` also shows it.
    void WriteRetyped(int i, uint32_t from, uint32_t to, bool bShow);

    Layout m_layout;
    std::array<QComboBox*, 32> m_types{};
    // The type each value edit's text was last shown or taken under: a
    // field whose type changed since is read again, by its new type.
    std::array<uint32_t, 32> m_textTypes{};
    QWidget* m_fields = nullptr;
};
