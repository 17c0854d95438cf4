#include "engine/Adapters.h"

#include "platform/Adapters.h"

void EnumAdapters(std::vector<CAdapter>& adapters)
{
    // Description holds no state (up/down, addresses): views match a stored
    // choice against it, so it must read the same every time.
    for (const wb::EthernetInterface& e : wb::KnownEthernetInterfaces())
        adapters.emplace_back(e.name + " (" + wb::FormatMac(e.mac) + ")", e.name);
    if (adapters.empty())
        adapters.emplace_back(kNoAdaptersText, std::string());
}

int FindAdapter(const std::vector<CAdapter>& adapters, const std::string& description, const std::string& device)
{
    for (size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].m_strDescription == description)
            return int(i);
    if (!device.empty())
        for (size_t i = 0; i < adapters.size(); ++i)
            if (adapters[i].m_strDevice == device)
                return int(i);
    return -1;
}
