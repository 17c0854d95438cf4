#pragma once
// CGcomView (view kind 13, form 185): the GCOM master station: the adapter,
// the station address (network, master node and logger node numbers) and
// the nine values of the GCOM message cycle. Address, port and module number
// exist hidden: a GCOM link has none of them to set.
#include "views/AdapterList.h"
#include "views/ValueForm.h"

inline constexpr int IDC_NETWORK_ID = 1007;
inline constexpr int IDC_MASTER_NODE_ID = 1008;
inline constexpr int IDC_LOGGER_NODE_ID = 1009;
inline constexpr int kGComValues = 9;

class CGcomView : public CValueForm {
    Q_OBJECT
public:
    explicit CGcomView(QWidget* parent = nullptr);

protected:
    void LoadForm() override;
    bool CommitForm() override;
    void ShowValues() override;
    void ReadValues() override;
    void ApplyMode(bool bStatic) override;
    void OnModuleStarted() override { EnableItem(IDC_ADAPTER, false); }
    void OnModuleStopped() override { EnableItem(IDC_ADAPTER, true); }

private:
    QString ValueText(int i) const;

    CAdapterList m_adapters;
};
