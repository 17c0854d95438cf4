#pragma once
// CAdapter: one entry of the network adapter list: the text shown to the
// user and the device name the raw-frame sender opens.
#include <string>
#include <vector>

class CAdapter {
public:
    CAdapter() = default;
    CAdapter(std::string description, std::string device)
        : m_strDescription(std::move(description)), m_strDevice(std::move(device)) {}

    std::string m_strDescription;
    std::string m_strDevice; // the interface name; empty for the placeholder
};

inline constexpr const char* kNoAdaptersText = "No adapters available";

// Appends one entry per Ethernet interface (description "<name> (<mac>)",
// device "<name>") in interface-index order, keeping what `adapters` held.
// When the array is still empty, appends the placeholder entry. The
// interfaces are read from the system only after their links changed (see
// wb::KnownEthernetInterfaces), not at every call.
void EnumAdapters(std::vector<CAdapter>& adapters);

// Index of the stored choice in `adapters`: the entry with exactly that
// description, else the one with that device name; -1 when this machine
// lacks it (the stored choice is then kept as it is).
int FindAdapter(const std::vector<CAdapter>& adapters, const std::string& description, const std::string& device);
