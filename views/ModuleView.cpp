#include "views/ModuleView.h"

#include "controls/Dlu.h"
#include "controls/NumberEdit.h"
#include "engine/Module.h"
#include "views/FormText.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cfloat>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kStatusRow = 100;

// "Port Nr : " names the field "Port Nr".
QString WithoutColon(QString label)
{
    label = label.trimmed();
    while (label.endsWith(u':') || label.endsWith(u'.'))
        label.chop(1);
    return label.trimmed();
}

} // namespace

CModuleView::CModuleView(int nFormId, const Common& common, QWidget* parent)
    : QWidget(parent), m_nFormId(nFormId), m_common(common)
{
    setObjectName(QStringLiteral("form%1").arg(nFormId));
    setMinimumSize(DluToPx(500, 350, font()));
    auto* outer = new QVBoxLayout(this);
    m_config = new QGroupBox(m_common.groupTitle, this);
    auto* configLayout = new QVBoxLayout(m_config);
    m_configGrid = new QGridLayout;
    m_configGrid->setColumnStretch(1, 1);
    m_configGrid->setColumnStretch(3, 1);
    configLayout->addLayout(m_configGrid);
    outer->addWidget(m_config);
    m_body = new QVBoxLayout;
    outer->addLayout(m_body, m_common.bodyGrows ? 1 : 0);
    if (!m_common.bodyGrows)
        outer->addStretch(1);

    // In the order of the template, which is also the tab order.
    QLineEdit* host = NewEdit(IDC_HOST);
    if (m_common.hostMaxLength > 0)
        host->setMaxLength(m_common.hostMaxLength);
    QLineEdit* port = NewEdit(IDC_PORT);
    QLineEdit* period = NewEdit(IDC_PERIOD);
    QLineEdit* number = m_common.hasNumber ? NewEdit(IDC_NUMBER) : nullptr;
    LimitTyping(IDC_PORT, 0, 65535);
    LimitTyping(IDC_PERIOD, 1, INT32_MAX);
    LimitTyping(IDC_NUMBER, 0, INT32_MAX);
    auto* button = Register(IDC_STARTSTOP, new QPushButton(QStringLiteral("Connect"), m_config));
    connect(button, &QPushButton::clicked, this, [this] { OnBnClickedStartStop(); });
    m_ownGate.commitShownForm = [this] { return Commit(); };

    auto place = [this](const QString& label, QWidget* w, bool shown) {
        if (shown)
            AddConfigField(label, w);
        else
            w->hide();
    };
    place(m_common.hostLabel, host, m_common.showHost);
    place(m_common.portLabel, port, m_common.showPort);
    place(m_common.periodLabel, period, m_common.showPeriod);
    if (number)
        place(m_common.numberLabel, number, m_common.showNumber);
    m_configGrid->addWidget(button, 0, 4);

    // State and last error close the group, under whatever fields the form
    // adds, in the same label column (rows far below the fields').
    for (const auto& [id, label] : {std::pair{int(IDC_STATE), m_common.stateLabel},
                                    std::pair{int(IDC_ERROR), QStringLiteral("Last Error :")}}) {
        auto* l = new QLabel(label, m_config);
        QLineEdit* e = NewEdit(id, true);
        l->setBuddy(e);
        const int row = kStatusRow + (id == IDC_ERROR ? 1 : 0);
        m_configGrid->addWidget(l, row, 0);
        m_configGrid->addWidget(e, row, 1, 1, 4);
    }
}

CModuleView::~CModuleView() = default;

void CModuleView::RegisterWidget(int nID, QWidget* w)
{
    w->setObjectName(QStringLiteral("id%1").arg(nID));
    m_items.insert(nID, w);
}

QLineEdit* CModuleView::NewEdit(int nID, bool bReadOnly)
{
    auto* e = Register(nID, new QLineEdit(m_config));
    e->setReadOnly(bReadOnly);
    return e;
}

QLabel* CModuleView::AddConfigField(const QString& label, QWidget* field, int nID)
{
    if (nID)
        RegisterWidget(nID, field);
    field->setParent(m_config);
    auto* l = new QLabel(label, m_config);
    l->setBuddy(field);
    m_configGrid->addWidget(l, m_nextRow, m_nextColumn * 2);
    m_configGrid->addWidget(field, m_nextRow, m_nextColumn * 2 + 1);
    if (++m_nextColumn == 2) {
        m_nextColumn = 0;
        ++m_nextRow;
    }
    return l;
}

void CModuleView::AddConfigRow(QWidget* w)
{
    if (m_nextColumn) {
        m_nextColumn = 0;
        ++m_nextRow;
    }
    w->setParent(m_config);
    m_configGrid->addWidget(w, m_nextRow++, 0, 1, 4);
}

int CModuleView::CommonRow() const { return m_nextRow; }

// ---- control access ---------------------------------------------------------

QString CModuleView::ItemText(int nID) const
{
    QWidget* w = Item(nID);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        return s->text();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        return t->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return {};
}

void CModuleView::SetItemText(int nID, const QString& text)
{
    QWidget* w = Item(nID);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* n = qobject_cast<QSpinBox*>(w))
        n->setValue(wb::TextToInt(text));
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        t->setPlainText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
}

int CModuleView::ItemInt(int nID) const { return wb::TextToInt(ItemText(nID)); }
void CModuleView::SetItemInt(int nID, int64_t value) { SetItemText(nID, wb::IntToText(value)); }

void CModuleView::EnableItem(int nID, bool bEnable)
{
    if (QWidget* w = Item(nID))
        w->setEnabled(bEnable);
}

void CModuleView::SetDlgItemTextIfChanged(int nID, const QString& text)
{
    // Compared whole, so a long text that stays the same is never rewritten
    // (no flicker, the scroll position and selection stay).
    if (Item(nID) && ItemText(nID) != text)
        SetItemText(nID, text);
}

float CModuleView::GetDlgItemFloat(int nID) const { return wb::TextToFloat(ItemText(nID)); }
void CModuleView::SetDlgItemFloat(int nID, float fValue) { SetItemText(nID, wb::FloatToText(fValue)); }

void CModuleView::ShowValue(int nID, const QString& text)
{
    SetDlgItemTextIfChanged(nID, text);
    m_shown.insert(nID, text);
}

bool CModuleView::TypedValue(int nID, QString* text)
{
    const QString now = ItemText(nID);
    if (now == m_shown.value(nID))
        return false;
    Write([this, nID, now] { m_shown.insert(nID, now); });
    *text = now;
    return true;
}

// ---- numbers the user types -------------------------------------------------------

void CModuleView::LimitTyping(int nID, int64_t min, int64_t max)
{
    if (auto* spin = qobject_cast<CNumberSpinBox*>(Item(nID))) {
        auto toInt = [](int64_t n) { return int(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); };
        spin->SetRange(toInt(min), toInt(max));
        return;
    }
    auto* e = qobject_cast<QLineEdit*>(Item(nID));
    if (!e)
        return;
    if (auto* v = dynamic_cast<CRangeValidator*>(const_cast<QValidator*>(e->validator())))
        v->SetRange(min, max);
    else
        e->setValidator(new CRangeValidator(min, max, e));
}

QString CModuleView::FieldName(int nID) const
{
    const QWidget* w = Item(nID);
    for (const QLabel* l : findChildren<QLabel*>())
        if (w && l->buddy() == w)
            return WithoutColon(l->text());
    return QString();
}

void CModuleView::Write(std::function<void()> write)
{
    if (m_bStaging)
        m_writes.push_back(std::move(write));
    else
        write();
}

void CModuleView::Refuse(const QString& text)
{
    m_told << text;
    ++m_nRefused;
}

void CModuleView::RefuseNumber(int nID, const QString& min, const QString& max)
{
    Refuse(NumberRangeText(FieldName(nID), min, max));
}

void CModuleView::Notice(const QString& text) { m_told << text; }

bool CModuleView::RunPass(Pass kind, const std::function<void()>& f)
{
    const int refusedBefore = m_nRefused;
    const Pass outer = std::exchange(m_pass, kind);
    ++m_nPassDepth;
    f();
    m_pass = outer;
    if (--m_nPassDepth == 0)
        TellRefusals();
    return m_nRefused == refusedBefore;
}

bool CModuleView::AsCommit(const std::function<void()>& f) { return RunPass(Pass::Commit, f); }

bool CModuleView::RefusesNow(bool bTypingMayMend) const
{
    return m_pass == Pass::Commit || (m_pass == Pass::Refresh && !bTypingMayMend);
}

void CModuleView::TellRefusals()
{
    if (m_told.isEmpty())
        return;
    const QString text = m_told.join(u'\n');
    m_told.clear();
    // While the box is open the refresh leaves the form alone: nothing new
    // can be typed meanwhile, and no second box may stack on the first.
    m_bTelling = true;
    emit Warning(text);
    m_bTelling = false;
}

bool CModuleView::ReadNumber(int nID, int64_t min, int64_t max, int64_t current, int64_t* value)
{
    *value = current;
    if (!Item(nID))
        return true;
    bool ok = false;
    const int64_t typed = wb::TextToInt64(ItemText(nID), &ok);
    if (ok && (typed == current || (typed >= min && typed <= max))) {
        *value = typed;
        return true;
    }
    if (RefusesNow(TypingCanReachRange(ItemText(nID), min, max))) {
        SetItemInt(nID, current);
        RefuseNumber(nID, QString::number(min), QString::number(max));
    }
    return false;
}

bool CModuleView::TypedInteger(int nID, int64_t min, int64_t max, const std::function<QString()>& shown, int64_t* value,
                               bool bAgain)
{
    const QString text = ItemText(nID);
    if (!bAgain && text == m_shown.value(nID))
        return false;
    bool ok = false;
    const int64_t typed = wb::TextToInt(text, &ok);
    if (ok && typed >= min && typed <= max) {
        Write([this, nID, text] { m_shown.insert(nID, text); });
        *value = typed;
        return true;
    }
    if (RefusesNow(TypingCanReachRange(text, min, max))) {
        ShowValue(nID, shown());
        RefuseNumber(nID, QString::number(min), QString::number(max));
    }
    return false;
}

bool CModuleView::TypedReal(int nID, const std::function<QString()>& shown, float* value, bool bAgain)
{
    const QString text = ItemText(nID);
    if (!bAgain && text == m_shown.value(nID))
        return false;
    if (wb::ParseFloat(text, value)) {
        Write([this, nID, text] { m_shown.insert(nID, text); });
        return true;
    }
    if (RefusesNow(wb::TypingCanMakeFloat(text))) {
        ShowValue(nID, shown());
        RefuseNumber(nID, QString::number(-FLT_MAX, 'g', 7), QString::number(FLT_MAX, 'g', 7));
    }
    return false;
}

bool CModuleView::ReadCp1252(int nID, const std::string& current, std::string* value)
{
    if (!Item(nID))
        return false;
    const QString typed = ItemText(nID);
    if (wb::IsCp1252(typed)) {
        *value = wb::ToCp1252(typed);
        return true;
    }
    // Typing mends it (the character deleted), so a refresh leaves it be.
    if (RefusesNow(true)) {
        // It would be kept and sent with '?' for what the code page lacks.
        SetItemText(nID, wb::FromCp1252(current));
        Refuse(QStringLiteral("%1 can only hold characters of the Windows-1252 (Western European) code page.")
                   .arg(FieldName(nID)));
    }
    return false;
}

// ---- the module ---------------------------------------------------------------

void CModuleView::WithModuleLocked(const std::function<void()>& f)
{
    if (!m_pModule)
        return;
    // The lock first: the record is read before and after `f` with no send
    // tick in between.
    wb::ScopedLock lock(m_pModule->m_mutex);
    RunOnRoute(*m_pModule, f);
}

void CModuleView::SetModule(CModule* pModule)
{
    m_pModule = pModule;
    if (!m_pModule)
        return;
    {
        wb::ScopedLock lock(m_pModule->m_mutex);
        SetItemText(IDC_HOST, wb::FromCp1252(m_pModule->m_strHost));
        // As stored: a file may hold any 32-bit value, which the module
        // keeps and refuses to start on.
        SetItemInt(IDC_PORT, m_pModule->m_nPort);
        SetItemInt(IDC_PERIOD, m_pModule->m_nPeriod);
        SetItemInt(IDC_NUMBER, m_pModule->GetTelegramId());
        m_bShownRunning = m_pModule->m_bRunning != 0;
        LoadForm();
        SetItemText(IDC_STARTSTOP, StartStopCaption());
    }
    OrderTabs();
    UpdateControls();
}

void CModuleView::OrderTabs()
{
    auto takesTab = [](QWidget* w) { return w && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); };
    struct Cell {
        int row, column;
        QWidget* w;
    };
    std::vector<Cell> cells;
    for (int i = 0; i < m_configGrid->count(); ++i) {
        int row, column, rows, columns;
        m_configGrid->getItemPosition(i, &row, &column, &rows, &columns);
        if (QWidget* w = m_configGrid->itemAt(i)->widget(); takesTab(w))
            cells.push_back({row, column, w});
    }
    std::stable_sort(cells.begin(), cells.end(),
                     [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    QList<QWidget*> order;
    for (const Cell& c : cells)
        order << c.w;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && !m_config->isAncestorOf(w) && takesTab(w))
            order << w;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Host, port, cycle and number; true when the link must be re-addressed.
bool CModuleView::CommitCommon()
{
    CModule& m = *m_pModule;
    std::string host = m.m_strHost;
    ReadCp1252(IDC_HOST, m.m_strHost, &host);
    int64_t port, period;
    int64_t number = 0; // read only on a form with a Module Nr field
    ReadNumber(IDC_PORT, LowestPort(), 65535, m.m_nPort, &port);
    ReadNumber(IDC_PERIOD, 1, INT32_MAX, m.m_nPeriod, &period);
    const bool readdress = host != m.m_strHost || uint32_t(port) != m.m_nPort;
    const bool renumber = Item(IDC_NUMBER) && ReadNumber(IDC_NUMBER, 0, INT32_MAX, m.GetTelegramId(), &number);
    Write([this, host, port, period, number, readdress, renumber] {
        CModule& m = *m_pModule;
        if (readdress) {
            m.m_strHost = host;
            m.m_nPort = uint32_t(port);
            wb::ForgetAddress(m.m_addr); // the next connect looks the host up again
        }
        m.m_nPeriod = uint32_t(period);
        if (renumber) {
            m.SetTelegramId(int(number));
            SetItemInt(IDC_NUMBER, m.GetTelegramId()); // the module may have renumbered it
        }
    });
    return readdress;
}

void CModuleView::UpdateModule()
{
    if (!m_pModule)
        return;
    CModule* m = m_pModule;
    // A refusal is told last, so nothing here touches the module once its
    // box has been open.
    AsCommit([&] {
        bool readdress = false, newPeriod = false, written = false;
        WithModuleLocked([&] {
            const uint32_t period = m->m_nPeriod;
            const int refusedBefore = m_nRefused;
            m_bStaging = true;
            readdress = CommitForm();
            readdress = CommitCommon() || readdress;
            m_bStaging = false;
            std::vector<std::function<void()>> writes = std::exchange(m_writes, {});
            written = m_nRefused == refusedBefore;
            if (written)
                for (const auto& write : writes)
                    write();
            newPeriod = m->m_nPeriod != period;
        });
        // Outside the lock: ending a link waits for a running tick.
        if (written && readdress)
            m->Readdress();
        if (newPeriod)
            m->PeriodChanged();
    });
}

bool CModuleView::Commit()
{
    // UpdateModule writes on the route itself.
    return AsCommit([this] { UpdateModule(); });
}

void CModuleView::UpdateControls()
{
    if (!m_pModule || m_bTelling)
        return;
    RunPass(Pass::Refresh, [this] {
        QString state, error;
        {
            wb::ScopedLock lock(m_pModule->m_mutex);
            // What the refresh takes from the form (values typed in Static
            // mode) is collected and goes on the document's route at once;
            // a refresh that takes nothing reads no file record (it runs
            // ten times a second, with the send tick waiting on the lock).
            m_bStaging = true;
            RefreshForm();
            m_bStaging = false;
            if (std::vector<std::function<void()>> writes = std::exchange(m_writes, {}); !writes.empty())
                RunOnRoute(*m_pModule, [&] {
                    for (const auto& write : writes)
                        write();
                });
            state = wb::FromCp1252(m_pModule->m_strState);
            error = wb::FromCp1252(m_pModule->m_strError);
        }
        SetDlgItemTextIfChanged(IDC_STATE, state);
        SetDlgItemTextIfChanged(IDC_ERROR, error);
        FollowRunning();
    });
}

QString CModuleView::StartStopCaption() const
{
    return m_pModule && m_pModule->m_bRunning ? QStringLiteral("Stop") : QStringLiteral("Start");
}

void CModuleView::FollowRunning()
{
    bool running;
    QString caption;
    {
        wb::ScopedLock lock(m_pModule->m_mutex);
        running = m_pModule->m_bRunning != 0;
        caption = StartStopCaption();
    }
    SetDlgItemTextIfChanged(IDC_STARTSTOP, caption);
    if (running == m_bShownRunning)
        return;
    m_bShownRunning = running;
    if (running)
        OnModuleStarted();
    else
        OnModuleStopped();
}

CCommandGate& CModuleView::Gate() { return GivenGate() ? *GivenGate() : m_ownGate; }

bool CModuleView::StartStopCommits() const { return m_pModule && !m_pModule->m_bRunning; }

void CModuleView::OnBnClickedStartStop()
{
    if (!m_pModule)
        return;
    // Nothing starts on values the form does not show.
    CCommandGate::Ticket ticket =
        Gate().Enter(StartStopCommits() ? CCommandGate::Form::Commit : CCommandGate::Form::Leave);
    if (ticket)
        OnStartStop();
}

void CModuleView::OnStartStop()
{
    // The commit (or a box of the command) may have taken the view away
    // from its module.
    CModule* m = m_pModule;
    if (!m)
        return;
    if (m->m_bRunning) {
        m->Stop();
        FollowRunning();
        return;
    }
    // Only a start that goes through forgets the last failure.
    m->SetError(std::string());
    SetDlgItemTextIfChanged(IDC_ERROR, QString());
    m->Start();
    if (m_pModule != m)
        return;
    // A start that did not take (no adapter, an address that does not
    // parse) leaves the button offering Start and the form unlocked.
    if (m->m_bRunning) {
        // It only shows what the start set: no write of the form's.
        wb::ScopedLock lock(m->m_mutex);
        OnStartTook();
    }
    FollowRunning();
}

void CModuleView::Detach()
{
    m_pModule = nullptr;
    blockSignals(true);
}
