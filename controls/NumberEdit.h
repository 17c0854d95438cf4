#pragma once
// Number fields that never turn what is typed into another number. Typing
// stops only at a key that no number of the field's range can follow; a
// number of the right length outside the range stays as typed, for the
// owner's commit to refuse with a message.
#include <QSpinBox>
#include <QValidator>

#include <QString>

#include <cstdint>

// What a refusal says: "<field> must be a number between <min> and <max>."
QString NumberRangeText(const QString& field, const QString& min, const QString& max);

// Whether typing on at the end of `text` can still give a whole number in
// [min, max]: true for an empty text, a lone sign and a number of the range;
// for a number outside it, true only when more digits can bring it in ("5"
// on the way to "50" for 10..99), never for one that more digits only take
// further away ("70000" for -32768..65535). Blanks around are allowed, as the
// conversion takes them; any other character gives false.
bool TypingCanReachRange(const QString& text, int64_t min, int64_t max);

// Stops typing only at a key that no number in [min, max] can follow:
// another character, a sign no number of the range has, or more digits than
// the widest number on that side of zero. A number with no more digits than
// that stays as typed even outside the range ("70000" for a 16-bit value,
// "-40000" for one down to -32768): the user sees what they typed and the
// commit refuses it, where stopping the last key would leave another,
// valid-looking number ("7000"). Blanks around the number are let through,
// as the conversion takes them.
class CRangeValidator : public QValidator {
public:
    CRangeValidator(int64_t min, int64_t max, QObject* parent) : QValidator(parent) { SetRange(min, max); }
    void SetRange(int64_t min, int64_t max)
    {
        m_min = min;
        m_max = max;
    }
    State validate(QString& input, int&) const override;

private:
    int64_t m_min = 0;
    int64_t m_max = 0;
};

// A number field with arrows. Typed as the number edits are (a number of the
// right length outside the range stays as typed, for the commit to refuse),
// where a plain spin box would drop the key that leaves its range ("300"
// would become 30); the arrows, page keys and wheel step within the range.
// A field left with no number in it (emptied, or a lone sign) stays so on
// Return, when it loses the focus and when it is hidden and shown again,
// where a plain spin box would put its last number back for the owner to
// read as typed.
class CNumberSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit CNumberSpinBox(QWidget* parent = nullptr);
    void SetRange(int min, int max);
    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }
    // True with the number typed when it is one of the range; false for a
    // text that is none (empty, a lone sign, or outside the range), whatever
    // value() the spin box still holds from before.
    bool TypedInRange(int* number) const;
    // From a typed number outside the range the first step, up or down,
    // lands on the range's nearer end; within it, steps stop at the ends.
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool HoldsNoNumber() const;
    // Runs the spin box's own handler, then puts back a text that held no
    // number if the handler replaced it with the last number.
    template <class Handler>
    void KeepingNoNumber(Handler handler);

    int m_min = 0;
    int m_max = 0;
};
