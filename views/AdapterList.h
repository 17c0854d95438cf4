#pragma once
// The adapter choice of the raw-frame forms (raw Ethernet, GCOM): the list
// 1107 filled once from this machine's adapters, the module's stored adapter
// selected, and the choice committed back. With nothing chosen (the document
// names an adapter this machine lacks, or there is none) the module keeps
// the adapter it has, so a save loses nothing.
#include "engine/Adapters.h"

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

inline constexpr int IDC_ADAPTER = 1107;

class CAdapterList {
public:
    explicit CAdapterList(QWidget* parent);

    // Where every adapter list takes its entries from, in place of this
    // machine's adapters (an empty source restores them). For tests: the
    // machine's links come and go as other programs run, and a form under
    // test must not offer a real interface to send on.
    using Source = std::function<void(std::vector<CAdapter>&)>;
    static void SetSource(Source source);

    QComboBox* Combo() const { return m_combo; }
    // Lists the adapters and selects the stored one: the entry with its
    // description (or device); the first one when none is stored.
    void Fill(const std::string& description, const std::string& device);
    // The chosen adapter into `description` and `device`; both unchanged
    // when no real adapter is chosen.
    void Commit(std::string& description, std::string& device) const;

private:
    QComboBox* m_combo;
    std::vector<CAdapter> m_adapters;
};
