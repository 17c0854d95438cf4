#pragma once
// CModuleView: the base of the module forms. It holds the shown module (never
// owned), builds and fills the controls every module form has (address,
// port, cycle, module number, Start/Stop, state, last error), runs the
// Start/Stop road, and owns the module's lock for the whole form: the
// derived forms fill, commit and refresh their own controls in hooks that
// the base calls with m_mutex held, so no form takes it itself. Whatever the
// form writes into its module, in a commit or not, is written under that
// lock on the document's route (WithModuleLocked), which marks the document
// modified when the module's file record changed.
//
// Controls are registered under their form ids, so the forms read like their
// dialog templates ("1003 = host") and tests address them by id: a control
// with id N is also named "idN". A missing id is skipped by every helper.
#include "views/BaseView.h"
#include "views/CommandGate.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class CModule;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// Control ids shared by the module forms.
enum FormControlId : int {
    IDC_PORT = 1001, IDC_PERIOD = 1002, IDC_HOST = 1003, IDC_STARTSTOP = 1004, IDC_STATE = 1005,
    IDC_ERROR = 1006, IDC_STATIC = 1012, IDC_RAMP = 1013, IDC_MODE_TEXT = 1014, IDC_NUMBER = 1016,
    IDC_VALUE0 = 1022, IDC_TYPE0 = 1074, IDC_OFFSET0 = 1115,
};

class CModuleView : public QWidget, public CBaseView {
    Q_OBJECT
public:
    // Which of the common controls a form shows, and how they are labelled.
    struct Common {
        QString hostLabel = QStringLiteral("Address :");
        QString portLabel = QStringLiteral("Port Nr : ");
        QString periodLabel = QStringLiteral("Cycle [ms] :");
        QString numberLabel = QStringLiteral("Module Nr :");
        QString stateLabel = QStringLiteral("Status :");
        QString groupTitle = QStringLiteral("Configuration");
        bool hasNumber = true;   // false: no control 1016 at all
        bool showHost = true;    // hidden controls still take part in fill and commit
        bool showPort = true;
        bool showPeriod = true;
        bool showNumber = true;
        int hostMaxLength = 0;   // 0: no limit
        bool bodyGrows = false;  // the form's own controls take the height the window gives
    };

    CModuleView(int nFormId, const Common& common, QWidget* parent = nullptr);
    ~CModuleView() override;

    int FormId() const { return m_nFormId; }

    // Shows `pModule`: the common controls, then the form's own (LoadForm),
    // then one refresh. Called once, right after construction.
    virtual void SetModule(CModule* pModule);

    // CBaseView.
    void UpdateModule() final;
    void UpdateControls() final;
    bool Commit() override;
    CModule* GetModule() const override { return m_pModule; }
    void OnStartStop() override;
    void Detach() override;
    QWidget* Widget() override { return this; }

    // Control access by id.
    QWidget* Item(int nID) const { return m_items.value(nID); }
    QString ItemText(int nID) const;
    void SetItemText(int nID, const QString& text);
    int ItemInt(int nID) const;
    void SetItemInt(int nID, int64_t value);
    void EnableItem(int nID, bool bEnable);
    void SetDlgItemTextIfChanged(int nID, const QString& text);
    float GetDlgItemFloat(int nID) const;
    void SetDlgItemFloat(int nID, float fValue);

signals:
    // Something the user must be told in a message box (what a commit or a
    // refresh refused, a dump file that could not be made). Emitted with no
    // lock held, at the moment it is to be told: the frame shows the box
    // before the emit returns, and the command that caused it goes on only
    // afterwards (or, refused, not at all).
    void Warning(const QString& text);

protected:
    // The hooks of the derived forms. LoadForm, CommitForm and RefreshForm
    // run with the module's mutex held. CommitForm reads and checks every
    // field of the form's own and hands what it would write to Write (see
    // there); it returns true when what it read changes what identifies the
    // module's link (the module is then re-addressed, outside the lock,
    // once the writes are done).
    virtual void LoadForm() {}
    virtual bool CommitForm() { return false; }
    virtual void RefreshForm() {}
    // The gate of the form's own commands: the frame's, or while the form
    // stands alone its own, which commits this form.
    CCommandGate& Gate();
    // Whether the Start/Stop button's command takes the form (a start, a
    // connect) or leaves it (a stop).
    virtual bool StartStopCommits() const;

    // Right after a start took, with the mutex held: a start may preset
    // values, and the form shows what the module now sends.
    virtual void OnStartTook() {}
    // After a start (the module runs) or a stop from the form, and when a
    // refresh finds that the module started or stopped without the form
    // ("Stop all modules", a listener that stopped while its form was made).
    virtual void OnModuleStarted() {}
    virtual void OnModuleStopped() {}
    // What the Start/Stop button offers for the module as it is now: "Stop"
    // while it runs, else "Start". Shown at every refresh; the mutex is held.
    virtual QString StartStopCaption() const;

    // Runs `f` with the module's mutex held, on the document's route: the
    // document is marked modified when `f` changed the module's file record
    // (what a save writes of it). The one road of the form into its module:
    // the commit and every handler of the form's own controls that writes
    // at once (a mode radio, a type list) pass here, and the refresh puts
    // what it takes (values typed in Static mode) on the same route, so
    // none can leave a change unsaved without "Save changes?". Nothing when
    // detached.
    void WithModuleLocked(const std::function<void()>& f);

    // Registers `w` under `nID` and names it "id<nID>".
    template <class W>
    W* Register(int nID, W* w)
    {
        RegisterWidget(nID, w);
        return w;
    }
    // A second id for the same control (an edit and its arrows are one
    // spin box here).
    void RegisterAlso(int nID, QWidget* w) { m_items.insert(nID, w); }
    // The configuration group: append a labelled field in the next free
    // place (two fields a row), or a whole-width row.
    QLabel* AddConfigField(const QString& label, QWidget* field, int nID = 0);
    void AddConfigRow(QWidget* w);
    QVBoxLayout* Body() const { return m_body; }
    QGroupBox* ConfigGroup() const { return m_config; }

    // A value edit the form writes: the text it wrote is remembered, so a
    // read takes the edit only when the user has changed it since (showing
    // a value and reading it back never changes it, e.g. rounds a real).
    void ShowValue(int nID, const QString& text);
    // The text of a value edit when the user changed it since it was last
    // shown or taken; false otherwise. The caller takes it into the module,
    // so from then on it is the text the form shows: typed back to an
    // earlier text, the edit is read again.
    bool TypedValue(int nID, QString* text);
    // Whether the user changed value edit nID since it was last shown or
    // taken.
    bool IsTyped(int nID) const { return ItemText(nID) != m_shown.value(nID); }

    // A commit writes all or nothing. The reads of a commit (CommitForm,
    // ReadValues and the helpers below) check every field and hand what
    // they would write, into the module and into the form's record of what
    // it shows, to Write; once the whole form has been read, the commit
    // runs the writes in order, with the module's mutex still held, or
    // drops them all when anything was refused. Outside a commit (a
    // refresh, a type choice) `write` runs at once.
    void Write(std::function<void()> write);

    // Numbers the user types. Nothing outside a field's range reaches the
    // module, and nothing typed is changed into another number: typing is
    // stopped only at a key that no number in the range can follow (another
    // character, a sign the range does not have, more digits than its widest
    // number; LimitTyping), so a number of the right length outside the
    // range stays as typed, and a text that is no number of the range is not
    // read. A commit (UpdateModule, a type choice) refuses it: the edit shows
    // the module's value again and one message box names the field and its
    // range. A refresh refuses it the same way once no further typing could
    // make it a number of the range ("70000" for a 16-bit value); a text the
    // user may still be typing on (empty, a lone sign, "1e" of a real) is
    // left to the typing.
    //
    // Typing into edit or number spin box nID is held to what may be a whole
    // number in [min, max]; the spin box's arrows step within it.
    void LimitTyping(int nID, int64_t min, int64_t max);
    // A setting: true with the edit's number when it lies in [min, max] or
    // is the module's `current` value unchanged (a stored value the form did
    // not change is never refused). A missing edit gives `current`.
    bool ReadNumber(int nID, int64_t min, int64_t max, int64_t current, int64_t* value);
    // ReadNumber for a setting held in `field`: the commit writes the
    // number there once the whole form is taken.
    template <class T>
    void ReadSetting(int nID, int64_t min, int64_t max, T& field)
    {
        // Only a change is written: the refresh reads some settings too, and
        // a write sends it to the document's route.
        int64_t n;
        if (ReadNumber(nID, min, max, int64_t(field), &n) && n != int64_t(field))
            Write([&field, n] { field = T(n); });
    }
    // A value edit changed since it was last shown or taken (or, `bAgain`,
    // in any case): true with its number when it converts, and the form
    // takes it as TypedValue does. `shown` gives the module's value as the
    // form shows it, for a refusal.
    bool TypedInteger(int nID, int64_t min, int64_t max, const std::function<QString()>& shown, int64_t* value,
                      bool bAgain = false);
    bool TypedReal(int nID, const std::function<QString()>& shown, float* value, bool bAgain = false);
    // A text setting, held in the document's code page (CP1252): true with
    // the edit's text in it when the code page holds every character. Else
    // nothing is read (it would be kept and sent with '?'); a commit shows
    // `current` again and says which characters the field can hold. A
    // refresh leaves the text to the user's typing.
    bool ReadCp1252(int nID, const std::string& current, std::string* value);
    // The name a refusal gives edit nID: its label's text without the
    // closing colon.
    virtual QString FieldName(int nID) const;
    // Refuses what the user typed: `text` is told in the pass's message box,
    // and a commit that refused anything writes nothing.
    void Refuse(const QString& text);
    // "<field> must be a number between <min> and <max>."
    void RefuseNumber(int nID, const QString& min, const QString& max);
    // Tells `text` in the pass's message box without refusing anything:
    // what the form did itself that the user should know.
    void Notice(const QString& text);
    // Runs `f` as a commit (a pass, see RunPass); false when it refused
    // something. `f` takes the module's lock itself, so that none is held
    // when the box shows.
    bool AsCommit(const std::function<void()>& f);
    // Whether a text the field cannot take is refused now: always in a
    // commit; in a refresh only when `bTypingMayMend` is false (no further
    // typing could make it one the field takes).
    bool RefusesNow(bool bTypingMayMend) const;
    // The lowest port the form takes: 1, or 0 where the module binds a port
    // of its own (the system then picks one).
    virtual int LowestPort() const { return 1; }

    QLineEdit* NewEdit(int nID, bool bReadOnly = false);
    // Tab order: the configuration fields row by row, left to right, then
    // the rest of the form as it was built.
    void OrderTabs();
    int CommonRow() const;

    CModule* m_pModule = nullptr;

private:
    // A pass over the form: a commit, or the refresh's read of it. What a
    // pass refuses and notices is told at the end of the outermost one, in
    // one message box, with no lock held (TellRefusals).
    enum class Pass { None, Commit, Refresh };
    // Runs `f` as a pass of `kind`; false when it refused something.
    bool RunPass(Pass kind, const std::function<void()>& f);
    // Shows what was told since it was last shown (the Warning signal).
    void TellRefusals();
    void RegisterWidget(int nID, QWidget* w);
    bool CommitCommon();
    // The button and the run hooks follow the module's running state.
    void FollowRunning();
    void OnBnClickedStartStop();

    int m_nFormId;
    Common m_common;
    QHash<int, QWidget*> m_items;
    QHash<int, QString> m_shown;
    QGroupBox* m_config = nullptr;
    QGridLayout* m_configGrid = nullptr;
    QVBoxLayout* m_body = nullptr;
    int m_nextRow = 0;
    int m_nextColumn = 0;
    bool m_bShownRunning = false; // the running state the form last followed
    int m_nPassDepth = 0;         // passes running, the outermost tells
    Pass m_pass = Pass::None;     // the innermost pass's kind
    bool m_bTelling = false;      // the pass's message box is open
    QStringList m_told;           // refusals and notices, told by TellRefusals
    int m_nRefused = 0;           // refusals among them, ever
    bool m_bStaging = false;      // a commit or a refresh collects its writes
    std::vector<std::function<void()>> m_writes;
    CCommandGate m_ownGate;       // while no frame gives one
};
