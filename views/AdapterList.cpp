#include "views/AdapterList.h"

#include "engine/Ethernet.h"
#include "views/FormText.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {
CAdapterList::Source& ListSource()
{
    static CAdapterList::Source source; // empty: this machine's adapters
    return source;
}
} // namespace

// The list is filled once, before the form is first shown, which is when
// the combo box sizes itself to its entries. (A combo box that follows its
// entries at every change resizes itself again on a timer after the
// filling, outside the layout, and the layout puts it back an event later:
// a flicker of the field on a busy machine.)
CAdapterList::CAdapterList(QWidget* parent) : m_combo(new QComboBox(parent)) {}

void CAdapterList::SetSource(Source source) { ListSource() = std::move(source); }

void CAdapterList::Fill(const std::string& description, const std::string& device)
{
    const QSignalBlocker block(m_combo);
    m_adapters.clear();
    if (ListSource())
        ListSource()(m_adapters);
    else
        CEthernetModule::EnumAdapters(m_adapters);
    m_combo->clear();
    for (const CAdapter& a : m_adapters)
        m_combo->addItem(wb::FromCp1252(a.m_strDescription));
    int chosen;
    if (description.empty() && device.empty())
        chosen = m_adapters.empty() ? -1 : 0;
    else
        chosen = FindAdapter(m_adapters, description, device);
    m_combo->setCurrentIndex(chosen);
}

void CAdapterList::Commit(std::string& description, std::string& device) const
{
    const int chosen = m_combo->currentIndex();
    if (chosen < 0 || size_t(chosen) >= m_adapters.size() || m_adapters[size_t(chosen)].m_strDevice.empty())
        return; // nothing, or the "no adapters" placeholder, is chosen
    description = m_adapters[size_t(chosen)].m_strDescription;
    device = m_adapters[size_t(chosen)].m_strDevice;
}
