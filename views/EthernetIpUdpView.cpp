/*
 * Extends the typed-field form for the EtherNet/IP UDP send module with one text edit for its
 * technostring. Loading shows the module's CP1252 bytes as text. Both commit and every refresh
 * pass the edit back through ReadText, which writes only when ReadCp1252 succeeds and the result
 * differs from what the module holds.
 */
#include "views/EthernetIpUdpView.h"

#include "engine/UdpSend.h"
#include "views/FormText.h"

#include <QLineEdit>

CEthernetIpUdpView::CEthernetIpUdpView(QWidget* parent)
    : CTypedFieldForm(182, Common{.numberLabel = QStringLiteral("Connection ID :")},
                      Layout{{QStringLiteral("Byte"), QStringLiteral("Int16"), QStringLiteral("Real")}, true}, parent)
{
    AddConfigField(QStringLiteral("Technostring:"), new QLineEdit, IDC_TEXT);
}

uint32_t* CEthernetIpUdpView::FieldTypes() const { return static_cast<CUdpSendModule*>(m_pModule)->m_aFieldTypes; }

void CEthernetIpUdpView::LoadForm()
{
    CTypedFieldForm::LoadForm();
    SetItemText(IDC_TEXT, wb::FromCp1252(static_cast<CUdpSendModule*>(m_pModule)->m_strTechnostring));
}

bool CEthernetIpUdpView::CommitForm()
{
    // The base commit's result is kept and returned unchanged; reading the text afterwards has no
    // effect on it.
    const bool readdress = CTypedFieldForm::CommitForm();
    ReadText();
    return readdress;
}

void CEthernetIpUdpView::RefreshForm()
{
    CTypedFieldForm::RefreshForm();
    // The text, like the values in Static mode, reaches the module at every refresh.
    ReadText();
}

void CEthernetIpUdpView::ReadText()
{
    auto* m = static_cast<CUdpSendModule*>(m_pModule);
    // Comparing with the module's current bytes means an unchanged text, as on most refreshes,
    // causes no Write at all.
    if (std::string text; ReadCp1252(IDC_TEXT, m->m_strTechnostring, &text) && text != m->m_strTechnostring)
        Write([m, text] { m->m_strTechnostring = text; });
}
