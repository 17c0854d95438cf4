/*
 * Adds the producer and exchange ids of an EGD module to the typed-field form, loads them from the
 * module and commits them back. The producer id is shown as four dotted bytes, lowest byte first,
 * and ParseProducerId reads that text back into the same number. CommitForm runs the base commit
 * first, refuses a malformed producer text, and reports a readdress when the base asked for one or
 * either id changed.
 */
#include "views/EgdView.h"

#include "engine/Egd.h"
#include "views/FormText.h"

#include <QLineEdit>

#include <algorithm>

QString ProducerIdText(uint32_t id)
{
    return QStringLiteral("%1.%2.%3.%4").arg(id & 0xFF).arg((id >> 8) & 0xFF).arg((id >> 16) & 0xFF).arg(id >> 24);
}

bool ParseProducerId(const QString& text, uint32_t* id)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return false;
    uint32_t bytes = 0;
    // Parts are read from last to first and shifted in, so part 0 ends in the lowest byte,
    // mirroring ProducerIdText. A part must be one to three digits: "010" is taken as 10, while
    // "0010", "+1" or " 1" inside a part are refused.
    for (int i = 3; i >= 0; --i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        const uint32_t value = part.toUInt();
        if (value > 255)
            return false;
        bytes = bytes << 8 | value;
    }
    *id = bytes;
    return true;
}

CEgdView::CEgdView(QWidget* parent)
    : CTypedFieldForm(184, Common{.hasNumber = false},
                      Layout{{QStringLiteral("Byte"), QStringLiteral("Int16"), QStringLiteral("Real"), QStringLiteral("Int32")},
                             true},
                      parent)
{
    AddConfigField(QStringLiteral("Producer ID :"), new QLineEdit, IDC_PRODUCER_ID);
    AddConfigField(QStringLiteral("Exchange ID :"), new QLineEdit, IDC_EXCHANGE_ID);
    LimitTyping(IDC_EXCHANGE_ID, INT32_MIN, INT32_MAX); // shown signed, as every 32-bit id reads
}

uint32_t* CEgdView::FieldTypes() const { return static_cast<CEgdModule*>(m_pModule)->m_aFieldTypes; }

void CEgdView::LoadForm()
{
    CTypedFieldForm::LoadForm();
    auto* m = static_cast<CEgdModule*>(m_pModule);
    SetItemText(IDC_PRODUCER_ID, ProducerIdText(m->m_nProducerId));
    // Ids above 0x7FFFFFFF show as negative: 0xFFFFFFFF shows as -1.
    SetItemInt(IDC_EXCHANGE_ID, int32_t(m->m_nExchangeId));
}

bool CEgdView::CommitForm()
{
    bool readdress = CTypedFieldForm::CommitForm();
    auto* m = static_cast<CEgdModule*>(m_pModule);
    // Starting from the module's id means a refused text is replaced in the box by the id the
    // module keeps.
    uint32_t producer = m->m_nProducerId;
    if (!ParseProducerId(ItemText(IDC_PRODUCER_ID), &producer)) {
        SetItemText(IDC_PRODUCER_ID, ProducerIdText(producer));
        Refuse(QStringLiteral("%1 must be four numbers between 0 and 255, as in 192.168.0.10.")
                   .arg(FieldName(IDC_PRODUCER_ID)));
    }
    // Taken, the box shows the id as the telegram carries it ("010.1.2.3 "
    // as 10.1.2.3).
    Write([this, producer] { SetItemText(IDC_PRODUCER_ID, ProducerIdText(producer)); });
    int64_t exchange;
    // When the typed number cannot be taken, the fallback is the module's current id, read as
    // signed.
    ReadNumber(IDC_EXCHANGE_ID, INT32_MIN, INT32_MAX, int32_t(m->m_nExchangeId), &exchange);
    // The cast turns a negative entry back into the stored unsigned id, so -1 matches 0xFFFFFFFF
    // and is not a change.
    if (producer != m->m_nProducerId || uint32_t(exchange) != m->m_nExchangeId) {
        // A new identity: the consumer sees a new producer, so the link starts afresh.
        Write([m, producer, exchange] {
            m->m_nProducerId = producer;
            m->m_nExchangeId = uint32_t(exchange);
        });
        readdress = true;
    }
    return readdress;
}
