#include "controls/NumberEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

// The most digits a number of magnitude up to `bound` has (leading zeros
// aside): 5 for 65535.
int DigitsOf(uint64_t bound)
{
    int n = 1;
    while (bound >= 10) {
        bound /= 10;
        ++n;
    }
    return n;
}

// The widest number with as many digits as `bound`: 999 for 255.
int64_t WidestOfDigits(int64_t bound)
{
    int64_t widest = 9;
    for (int n = DigitsOf(uint64_t(bound)); n > 1; --n)
        widest = widest * 10 + 9;
    return widest;
}

} // namespace

QString NumberRangeText(const QString& field, const QString& min, const QString& max)
{
    // One arg() for all three: a name may hold "%1" itself.
    return QStringLiteral("%1 must be a number between %2 and %3.").arg(field, min, max);
}

bool TypingCanReachRange(const QString& text, int64_t min, int64_t max)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    const bool negative = !t.isEmpty() && t[0] == u'-';
    if (!t.isEmpty() && (t[0] == u'-' || t[0] == u'+'))
        ++i;
    if (i == t.size())
        return true; // nothing typed yet but perhaps a sign
    // The magnitudes the range has on the text's side of zero.
    uint64_t low, high;
    if (negative) {
        if (min > 0)
            return false;
        low = max < 0 ? 0 - uint64_t(max) : 0;
        high = 0 - uint64_t(min);
    } else {
        if (max < 0)
            return false;
        low = min > 0 ? uint64_t(min) : 0;
        high = uint64_t(max);
    }
    constexpr uint64_t kTop = UINT64_MAX / 10;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return false;
        const auto digit = uint64_t(t[i].unicode() - u'0');
        if (v > kTop || (v == kTop && digit > UINT64_MAX % 10))
            return false; // beyond any 64-bit range already
        v = v * 10 + digit;
    }
    // k more digits reach [v * 10^k, v * 10^k + 10^k - 1].
    for (uint64_t first = v, span = 0;;) {
        if (first > high)
            return false;
        if (first >= low || low - first <= span)
            return true;
        if (first > kTop || span > kTop)
            return false;
        first *= 10;
        span = span * 10 + 9;
    }
}

QValidator::State CRangeValidator::validate(QString& input, int&) const
{
    const QString t = input.trimmed();
    qsizetype i = 0;
    const bool negative = !t.isEmpty() && t[0] == u'-';
    if (negative && m_min >= 0)
        return Invalid;
    if (negative || (!t.isEmpty() && t[0] == u'+'))
        ++i;
    if (i == t.size())
        return Intermediate;
    // Magnitudes, so that the widest 64-bit bound needs no sign.
    const uint64_t bound = negative ? 0 - uint64_t(m_min) : uint64_t(std::max<int64_t>(m_max, 0));
    const int most = DigitsOf(bound);
    uint64_t v = 0;
    int digits = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return Invalid;
        v = v * 10 + uint64_t(t[i].unicode() - u'0');
        if (v > 0 && ++digits > most)
            return Invalid;
    }
    if (v > bound)
        return Intermediate;
    const int64_t value = negative ? int64_t(0 - v) : int64_t(v); // fits: v is at most the bound
    return value >= m_min && value <= m_max ? Acceptable : Intermediate;
}

CNumberSpinBox::CNumberSpinBox(QWidget* parent) : QSpinBox(parent) { SetRange(0, 99); }

void CNumberSpinBox::SetRange(int min, int max)
{
    m_min = min;
    m_max = max;
    // The spin box itself takes every number of the digits the range has:
    // one outside the range stays as typed, as its value, until a commit
    // refuses it. Its own check then stops only the keys that no number of
    // the range can follow.
    const int64_t low = min < 0 ? -WidestOfDigits(-int64_t(min)) : 0;
    const int64_t high = WidestOfDigits(std::max(max, 0));
    setRange(int(std::max<int64_t>(low, INT32_MIN)), int(std::min<int64_t>(high, INT32_MAX)));
}

bool CNumberSpinBox::TypedInRange(int* number) const
{
    bool ok = false;
    const int typed = cleanText().trimmed().toInt(&ok);
    if (!ok || typed < m_min || typed > m_max)
        return false;
    *number = typed;
    return true;
}

void CNumberSpinBox::stepBy(int steps)
{
    const int now = value();
    int target; // outside the range: its nearer end, however far the step
    if (now > m_max)
        target = m_max;
    else if (now < m_min)
        target = m_min;
    else
        target = int(std::clamp<int64_t>(int64_t(now) + steps, m_min, m_max));
    QSpinBox::stepBy(target - now);
}

QAbstractSpinBox::StepEnabled CNumberSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (isReadOnly())
        return enabled;
    const int now = value();
    // From outside the range either way leads back into it.
    const bool outside = now < m_min || now > m_max;
    if (outside || now < m_max)
        enabled |= StepUpEnabled;
    if (outside || now > m_min)
        enabled |= StepDownEnabled;
    return enabled;
}

bool CNumberSpinBox::HoldsNoNumber() const
{
    QString text = lineEdit()->text();
    int pos = 0;
    return validate(text, pos) != QValidator::Acceptable;
}

template <class Handler>
void CNumberSpinBox::KeepingNoNumber(Handler handler)
{
    if (!HoldsNoNumber()) {
        handler();
        return;
    }
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    handler();
    if (edit->text() != text) {
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
}

void CNumberSpinBox::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || !HoldsNoNumber()) {
        QSpinBox::keyPressEvent(event);
        return;
    }
    // What the spin box does on Return, less putting its last number back:
    // the key goes on to the dialog's default button, which reads the field
    // as the user left it.
    selectAll();
    event->ignore();
    emit editingFinished();
    emit lineEdit()->returnPressed();
}

void CNumberSpinBox::focusOutEvent(QFocusEvent* event)
{
    KeepingNoNumber([&] { QSpinBox::focusOutEvent(event); });
}

void CNumberSpinBox::hideEvent(QHideEvent* event)
{
    KeepingNoNumber([&] { QSpinBox::hideEvent(event); });
}

void CNumberSpinBox::showEvent(QShowEvent* event)
{
    KeepingNoNumber([&] { QSpinBox::showEvent(event); });
}
