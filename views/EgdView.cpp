#include "views/EgdView.h"

#include "engine/Egd.h"
#include "views/FormText.h"

#include <QLineEdit>

#include <cctype>
#include <cstdlib>

QString ProducerIdText(uint32_t id)
{
    return QStringLiteral("%1.%2.%3.%4").arg(id & 0xFF).arg((id >> 8) & 0xFF).arg((id >> 16) & 0xFF).arg(id >> 24);
}

bool ParseProducerId(const QString& text, uint32_t* id)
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
}

uint32_t* CEgdView::FieldTypes() { return static_cast<CEgdModule*>(m_pModule)->m_aFieldTypes; }

void CEgdView::LoadForm()
{
    CTypedFieldForm::LoadForm();
    auto* m = static_cast<CEgdModule*>(m_pModule);
    setItemText(IDC_PRODUCER_ID, ProducerIdText(m->m_nProducerId));
    setItemInt(IDC_EXCHANGE_ID, int32_t(m->m_nExchangeId));
}

bool CEgdView::CommitForm()
{
    bool readdress = CTypedFieldForm::CommitForm();
    auto* m = static_cast<CEgdModule*>(m_pModule);
    uint32_t producer = m->m_nProducerId;
    ParseProducerId(itemText(IDC_PRODUCER_ID), &producer);
    const uint32_t exchange = uint32_t(itemInt(IDC_EXCHANGE_ID));
    if (producer != m->m_nProducerId || exchange != m->m_nExchangeId) {
        // A new identity: the consumer sees a new producer, so the link starts afresh.
        m->m_nProducerId = producer;
        m->m_nExchangeId = exchange;
        readdress = true;
    }
    return readdress;
}
