#pragma once
// CS21MasterView (view kind 8, form 180): the S21 link. Besides the control
// port settings it sets the data port, shows one received and one sent
// telegram field by field in two message grids, each chosen from a list,
// and shows the link statistics with a button that resets the counts.
#include "views/ModuleView.h"

#include <cstdint>
#include <span>
#include <vector>

class CMessageGridCtrl;
class CS21MasterModule;
class QComboBox;
struct MessageField;

class CS21MasterView : public CModuleView {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_SEQ_ERRORS = 1007,
        IDC_MESS_RECEIVED = 1008,
        IDC_DATA_PORT = 1010,
        IDC_INCOMING_LIST = 1107,
        IDC_INCOMING_GRID = 1108,
        IDC_OUTGOING_GRID = 1109,
        IDC_OUTGOING_LIST = 1110,
        IDC_RESET_STAT = 1114,
        IDC_MESS_SENT = 1119,
        IDC_SEQ_COUNTER_SEND = 1120,
        IDC_SEQ_COUNTER_RECV = 1121,
    };

    explicit CS21MasterView(QWidget* parent = nullptr);
    ~CS21MasterView() override;

    void OnCbnSelchangeIncoming();
    void OnCbnSelchangeOutgoing();
    void OnBnClickedResetStat();

    CMessageGridCtrl* IncomingGrid() const { return m_incoming.grid; }
    CMessageGridCtrl* OutgoingGrid() const { return m_outgoing.grid; }

protected:
    void LoadForm() override;
    bool CommitForm() override;
    void RefreshForm() override;

private:
    // A grid and the telegram it shows, with the bytes its values were last
    // formatted from: a refresh formats them again only when they changed.
    struct ShownMessage {
        CMessageGridCtrl* grid = nullptr;
        std::span<const uint8_t> data;
        std::vector<uint8_t> formatted;
        bool stale = true; // laid out anew, values not formatted yet
    };
    static void Show(ShownMessage& shown, const MessageField* fields, std::span<const uint8_t> data);
    static void RefreshValues(ShownMessage& shown);
    CS21MasterModule* Module() const;
    void ShowIncoming(int index);
    void ShowOutgoing(int index);

    ShownMessage m_incoming;
    ShownMessage m_outgoing;
    QComboBox* m_incomingList = nullptr;
    QComboBox* m_outgoingList = nullptr;
};
