// Message grid: a read-only list of the fields of one telegram, one row per
// field with its offset, name, current value and comment. The layout is a
// static MessageField table; the grid keeps the telegram buffer (not owned)
// and formats every value anew on each refresh.
#pragma once

#include "GridCtrl.h"
#include "MessageField.h"

#include <cstddef>
#include <cstdint>
#include <span>

class CMessageGridCtrl : public CGridCtrl
{
    Q_OBJECT
public:
    enum Column { kColOffset = 0, kColName = 1, kColValue = 2, kColComment = 3 };

    explicit CMessageGridCtrl(QWidget* parent = nullptr);
    ~CMessageGridCtrl() override;

    // Lays the grid out for a table (null or a first entry with a null name:
    // the header row only). The buffer must stay valid, at the same size,
    // while the grid shows it; the old values are cleared until UpdateValues.
    void SetMessage(const MessageField* fields, std::span<const std::uint8_t> data);
    // Refills the Value column from the buffer: only the texts that changed
    // are written and only their cells repainted (later, by the event loop).
    // A field whose bytes are not all in the buffer shows nothing.
    void UpdateValues();

    int FieldRowCount() const { return m_nFieldRows; }

private:
    QString valueText(const MessageField& field) const;

    const std::uint8_t* m_pData = nullptr;
    std::size_t m_nDataSize = 0;
    int m_nFieldRows = 0;               // header row + one row per field
    const MessageField* m_pFields = nullptr;
};
