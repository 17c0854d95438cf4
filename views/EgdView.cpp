#include "views/EgdView.h"

#include "engine/Egd.h"
#include "views/FormText.h"

#include <QLineEdit>

#include <algorithm>
#include <cctype>
#include <cstdlib>

QString ProducerIdText(uint32_t id)
{
    return QStringLiteral("%1.%2.%3.%4").arg(id & 0xFF).arg((id >> 8) & 0xFF).arg((id >> 16) & 0xFF).arg(id >> 24);
}

bool ParseProducerId(const QString& text, uint32_t* id, bool* fits)
{
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    uint32_t parts[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        uint32_t v = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            v = v * 10 + uint32_t(*p - '0'); // wraps like the 32-bit int it stands for
        parts[i] = negative ? 0u - v : v;
    }
    *id = ((parts[3] << 8 | parts[2]) << 8 | parts[1]) << 8 | parts[0];
    if (fits)
        *fits = std::all_of(parts, parts + 4, [](uint32_t part) { return part <= 255; });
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
    SetItemInt(IDC_EXCHANGE_ID, int32_t(m->m_nExchangeId));
}

bool CEgdView::CommitForm()
{
    bool readdress = CTypedFieldForm::CommitForm();
    auto* m = static_cast<CEgdModule*>(m_pModule);
    uint32_t producer = m->m_nProducerId;
    bool fits = false;
    if (!ParseProducerId(ItemText(IDC_PRODUCER_ID), &producer, &fits) || !fits) {
        producer = m->m_nProducerId;
        SetItemText(IDC_PRODUCER_ID, ProducerIdText(producer));
        Refuse(QStringLiteral("%1 must be four numbers between 0 and 255, as in 192.168.0.10.")
                   .arg(FieldName(IDC_PRODUCER_ID)));
    }
    int64_t exchange;
    ReadNumber(IDC_EXCHANGE_ID, INT32_MIN, INT32_MAX, int32_t(m->m_nExchangeId), &exchange);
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
