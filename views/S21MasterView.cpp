/*
 * Builds and runs the S21 master module's form: the common control port fields plus a data port,
 * two lists choosing which incoming and outgoing message image to view, a message grid under each
 * list, and a row of statistics with a reset. Show binds a grid to a field table and to a span
 * over the module's own bytes. RefreshValues reformats a grid only when those bytes differ from
 * its last formatted copy or the grid was just rebound. RefreshForm refreshes the grids only while
 * the module's m_bNewData is set, so LoadForm and each list change set that flag after rebinding.
 */
#include "views/S21MasterView.h"

#include "controls/Dlu.h"
#include "controls/messagegrid/MessageGridCtrl.h"
#include "engine/S21.h"
#include "views/FormText.h"
#include "views/S21Messages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// Views the object's storage in place, sizeof image bytes, with no copy: the span is valid only
// while the module member it points into lives, and the grid reads whatever the module writes
// there.
template <class T>
std::span<const uint8_t> BytesOf(const T& image)
{
    return {reinterpret_cast<const uint8_t*>(&image), sizeof image};
}

// Widens the offset, value and comment columns of a freshly laid out grid
// to their texts in the form's font (a binary word or a 17-character
// comment does not fit the layout's pixel widths), never narrowing them.
void FitColumns(CMessageGridCtrl& grid)
{
    for (int col : {CMessageGridCtrl::kColOffset, CMessageGridCtrl::kColValue, CMessageGridCtrl::kColComment}) {
        const int laidOut = grid.GetColumnWidth(col);
        // Autosizing can shrink a column below the layout's width, and the earlier width is
        // restored then: with 80 px laid out, a 60 px fit gives back 80, while a 120 px fit keeps
        // 120.
        grid.AutoSizeColumn(col, GVS_DEFAULT, false);
        if (grid.GetColumnWidth(col) < laidOut)
            grid.SetColumnWidth(col, laidOut);
    }
    // Column widths may have changed, so the scroll ranges are recomputed before the repaint.
    grid.ResetScrollBars();
    grid.Refresh();
}

} // namespace

CS21MasterView::CS21MasterView(QWidget* parent)
    : CModuleView(180,
                  Common{.portLabel = QStringLiteral("Control Port Nr : "),
                         .periodLabel = QStringLiteral("Watchdog Cycle[ms]:"),
                         .stateLabel = QStringLiteral("Link Status :"),
                         .groupTitle = QStringLiteral("Control Port Configuration"),
                         .showNumber = false,
                         .bodyGrows = true},
                  parent)
{
    // The data port joins the common configuration group, and typing is held to the same 1 to
    // 65535 that CommitForm accepts.
    AddConfigField(QStringLiteral("Data Port Nr : "), new QLineEdit, IDC_DATA_PORT);
    LimitTyping(IDC_DATA_PORT, 1, 65535);

    auto* messages = new QGridLayout;
    auto addList = [&](int nID, const QString& label, const QStringList& entries, int column) {
        auto* list = Register(nID, new QComboBox(this));
        list->addItems(entries); // not sorted: the index is the entry number
        auto* l = new QLabel(label, this);
        l->setBuddy(list);
        messages->addWidget(l, 0, column);
        messages->addWidget(list, 1, column);
        return list;
    };
    // The entry index is what ShowIncoming and ShowOutgoing switch on: 0 for the watchdog message,
    // 1 for the data message.
    m_incomingList = addList(IDC_INCOMING_LIST, QStringLiteral("Select incoming message to view:"),
                             {QStringLiteral("Watchdog Response Message from Ovrix"), QStringLiteral("Data Request Message ")}, 0);
    m_outgoingList = addList(IDC_OUTGOING_LIST, QStringLiteral("Select outgoing message to view:"),
                             {QStringLiteral("Watchdog Message to Ovrix"), QStringLiteral("Data Acknowledge Message")}, 1);
    // activated is emitted only for a user's choice, so the setCurrentIndex calls in LoadForm do
    // not run these handlers.
    connect(m_incomingList, &QComboBox::activated, this, [this] { OnCbnSelchangeIncoming(); });
    connect(m_outgoingList, &QComboBox::activated, this, [this] { OnCbnSelchangeOutgoing(); });

    m_incoming.grid = Register(IDC_INCOMING_GRID, new CMessageGridCtrl(this));
    m_outgoing.grid = Register(IDC_OUTGOING_GRID, new CMessageGridCtrl(this));
    for (CMessageGridCtrl* grid : {m_incoming.grid, m_outgoing.grid})
        grid->setMinimumHeight(DluToPx(0, 150, font()).height());
    messages->addWidget(m_incoming.grid, 2, 0);
    messages->addWidget(m_outgoing.grid, 2, 1);
    messages->setRowStretch(2, 1);
    Body()->addLayout(messages, 1);

    // The statistics: read-only counts in one row, the reset at its end.
    auto* stats = new QGridLayout;
    // Five label and edit pairs take columns 0 to 9; the stretch in column 10 pushes the reset
    // button to column 11, at the row's end.
    int column = 0;
    for (const auto& [nID, label] : {std::pair{int(IDC_SEQ_ERRORS), "Seq.Errors :"},
                                     std::pair{int(IDC_MESS_RECEIVED), "Mess. received:"},
                                     std::pair{int(IDC_MESS_SENT), "Mess. send:"},
                                     std::pair{int(IDC_SEQ_COUNTER_SEND), "Seq.Counter Send"},
                                     std::pair{int(IDC_SEQ_COUNTER_RECV), "Seq.Counter Recv"}}) {
        auto* edit = Register(nID, new QLineEdit(this));
        edit->setReadOnly(true);
        edit->setMaximumWidth(DluToPx(40, 0, font()).width());
        auto* l = new QLabel(QString::fromLatin1(label), this);
        l->setBuddy(edit);
        stats->addWidget(l, 0, column++);
        stats->addWidget(edit, 0, column++);
    }
    auto* reset = Register(IDC_RESET_STAT, new QPushButton(QStringLiteral("Reset stat."), this));
    connect(reset, &QPushButton::clicked, this, [this] { OnBnClickedResetStat(); });
    stats->setColumnStretch(column++, 1);
    stats->addWidget(reset, 0, column);
    Body()->addLayout(stats);
}

CS21MasterView::~CS21MasterView() = default;

CS21MasterModule* CS21MasterView::Module() const { return static_cast<CS21MasterModule*>(m_pModule); }

// Marking the message stale makes the next RefreshValues format it even when its bytes equal the
// previous message's formatted copy, and fit its columns.
void CS21MasterView::Show(ShownMessage& shown, const MessageField* fields, std::span<const uint8_t> data)
{
    shown.grid->SetMessage(fields, data);
    shown.data = data;
    shown.stale = true;
}

void CS21MasterView::RefreshValues(ShownMessage& shown)
{
    // Values are formatted only when the bytes changed; UpdateValues then
    // writes the changed texts and leaves the paint of their cells to the
    // event loop, so this is cheap under the module's lock.
    if (!shown.stale && std::ranges::equal(shown.data, shown.formatted))
        return;
    shown.grid->UpdateValues();
    shown.formatted.assign(shown.data.begin(), shown.data.end());
    // Columns are fitted only on the first refresh after Show, not on each change of a value.
    if (shown.stale)
        FitColumns(*shown.grid);
    shown.stale = false;
}

// Any index other than 0 or 1 leaves the grid bound to the message it showed before.
void CS21MasterView::ShowIncoming(int index)
{
    CS21MasterModule* m = Module();
    if (index == 0)
        Show(m_incoming, S21WatchdogResponseFields(), BytesOf(m->m_abStatus));
    else if (index == 1)
        Show(m_incoming, S21DataRequestFields(), BytesOf(m->m_abConfig));
}

void CS21MasterView::ShowOutgoing(int index)
{
    CS21MasterModule* m = Module();
    if (index == 0)
        Show(m_outgoing, S21WatchdogFields(), BytesOf(m->m_abWatchdog));
    else if (index == 1)
        Show(m_outgoing, S21DataAckFields(), BytesOf(m->m_abDataAck));
}

// Both lists go back to their first entry, and m_bNewData is set so the next RefreshForm formats
// the freshly bound grids, which it skips while the flag is clear.
void CS21MasterView::LoadForm()
{
    CS21MasterModule* m = Module();
    SetItemInt(IDC_DATA_PORT, m->m_nDataPort);
    m_incomingList->setCurrentIndex(0);
    m_outgoingList->setCurrentIndex(0);
    ShowIncoming(0);
    ShowOutgoing(0);
    m->m_bNewData = 1;
}

bool CS21MasterView::CommitForm()
{
    // The module does not connect to the data port: nothing to re-address.
    ReadSetting(IDC_DATA_PORT, 1, 65535, Module()->m_nDataPort);
    return false;
}

void CS21MasterView::RefreshForm()
{
    // With the module's lock held: the watchdog image, the send count and
    // the send counter are written by the send tick under it.
    CS21MasterModule* m = Module();
    if (m->m_bNewData) {
        RefreshValues(m_incoming);
        RefreshValues(m_outgoing);
    }
    // The counts are passed as signed 32-bit numbers and the sequence counters as signed 16-bit
    // ones, so a counter holding 0xFFFF is passed as -1.
    SetDlgItemTextIfChanged(IDC_SEQ_ERRORS, wb::IntToText(int32_t(m->m_nSeqErrors)));
    SetDlgItemTextIfChanged(IDC_MESS_RECEIVED, wb::IntToText(int32_t(m->m_nMessReceived)));
    SetDlgItemTextIfChanged(IDC_MESS_SENT, wb::IntToText(int32_t(m->m_nMessSent)));
    SetDlgItemTextIfChanged(IDC_SEQ_COUNTER_SEND, wb::IntToText(int16_t(m->m_wSeqCounterSend)));
    SetDlgItemTextIfChanged(IDC_SEQ_COUNTER_RECV, wb::IntToText(int16_t(m->m_wSeqCounterRecv)));
}

void CS21MasterView::OnCbnSelchangeIncoming()
{
    if (!m_pModule)
        return;
    ShowIncoming(m_incomingList->currentIndex());
    // Set under the module's lock, which RefreshForm also holds, so the grid rebound just before
    // is formatted on the next refresh.
    WithModuleLocked([this] { Module()->m_bNewData = 1; });
    UpdateControls();
}

void CS21MasterView::OnCbnSelchangeOutgoing()
{
    if (!m_pModule)
        return;
    ShowOutgoing(m_outgoingList->currentIndex());
    WithModuleLocked([this] { Module()->m_bNewData = 1; });
    UpdateControls();
}

void CS21MasterView::OnBnClickedResetStat()
{
    // The sequence counters stay; the next refresh shows the zeros.
    WithModuleLocked([this] {
        CS21MasterModule* m = Module();
        m->m_nSeqErrors = 0;
        m->m_nMessReceived = 0;
        m->m_nMessSent = 0;
    });
}
