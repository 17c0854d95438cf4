#include "views/AdapterList.h"

#include "engine/Ethernet.h"
#include "views/FormText.h"

#include <QComboBox>
#include <QSignalBlocker>

CAdapterList::CAdapterList(QWidget* parent) : m_combo(new QComboBox(parent))
{
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void CAdapterList::Fill(const std::string& description, const std::string& device)
{
    const QSignalBlocker block(m_combo);
    m_adapters.clear();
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
