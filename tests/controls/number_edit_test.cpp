// Number fields stop only the keys that no number of their range can follow;
// a number of the right length outside the range stays as typed.
#include "controls/NumberEdit.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

// Failures show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(RangeValidator, StopsOnlyWhatNoNumberOfTheRangeCanBecome)
{
    using S = QValidator::State;
    const struct {
        int64_t min, max;
        const char* text;
        S state;
    } cases[] = {
        // A port: five digits at most, no sign.
        {0, 65535, "65535", S::Acceptable},
        {0, 65535, "65536", S::Intermediate}, // kept for the commit to refuse
        {0, 65535, "99999", S::Intermediate},
        {0, 65535, "655350", S::Invalid},     // more digits than any port
        {0, 65535, "0065535", S::Acceptable}, // leading zeros are no digits of the number
        {0, 65535, "-1", S::Invalid},
        {0, 65535, "", S::Intermediate},
        {0, 65535, " 80 ", S::Acceptable},
        {0, 65535, "8o", S::Invalid},
        // A cycle: a positive minimum may still be reached.
        {1, INT32_MAX, "0", S::Intermediate},
        {1, INT32_MAX, "2147483648", S::Intermediate},
        {1, INT32_MAX, "21474836470", S::Invalid},
        // 16-bit values, signed or not: each side of zero has its own width.
        {-32768, 65535, "-32768", S::Acceptable},
        {-32768, 65535, "-40000", S::Intermediate},
        {-32768, 65535, "-400000", S::Invalid},
        {-32768, 65535, "70000", S::Intermediate},
        {-32768, 65535, "-", S::Intermediate},
        {-32768, 65535, "+12", S::Acceptable},
        // The widest range a field has: no overflow on the way.
        {INT64_MIN, INT64_MAX, "-9223372036854775808", S::Acceptable},
        {INT64_MIN, INT64_MAX, "9223372036854775807", S::Acceptable},
        {INT64_MIN, INT64_MAX, "9999999999999999999", S::Intermediate},
        {INT64_MIN, INT64_MAX, "99999999999999999999", S::Invalid},
    };
    for (const auto& c : cases) {
        CRangeValidator v(c.min, c.max, nullptr);
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(v.validate(text, pos), c.state) << c.min << ".." << c.max << " \"" << c.text << '"';
    }
}

TEST(RangeValidator, TypingOnCanReachTheRangeOnlyWhereMoreDigitsBringANumberIn)
{
    // What a refresh leaves to the user's typing (true) and what no further
    // key can mend (false), which it refuses.
    const struct {
        int64_t min, max;
        const char* text;
        bool reachable;
    } cases[] = {
        {-32768, 65535, "", true},
        {-32768, 65535, "-", true},
        {-32768, 65535, "+", true},
        {-32768, 65535, "7000", true},
        {-32768, 65535, "70000", false}, // more digits only take it further away
        {-32768, 65535, "-32768", true},
        {-32768, 65535, "-40000", false},
        {-32768, 65535, " 12 ", true},
        {-32768, 65535, "12a", false},
        {-32768, 65535, "1.5", false},
        {0, 1500, "1600", false},
        {0, 1500, "150", true},
        {0, 255, "-1", false}, // no number of the range has a sign
        {-128, 255, "-129", false},
        {-128, 255, "-12", true},
        // A positive minimum: a number below it can still grow into the range.
        {10, 99, "5", true},
        {10, 99, "0", true},   // "010"
        {10, 99, "100", false},
        {100, 199, "2", false}, // 2x and 2xx both miss it
        {1, 65535, "0", true},
        // Wholly negative ranges, and the widest one.
        {-99, -10, "-5", true},
        {-99, -10, "5", false},
        {-99, -10, "-100", false},
        {INT64_MIN, INT64_MAX, "-9223372036854775808", true},
        {INT64_MIN, INT64_MAX, "9223372036854775808", false},
        {INT64_MIN, INT64_MAX, "99999999999999999999999", false},
        {0, INT32_MAX, "2147483648", false},
        // Past the largest 64-bit magnitude by its last digit.
        {0, 65535, "18446744073709551616", false},
        {0, 65535, "18446744073709551615", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypingCanReachRange(QString::fromLatin1(c.text), c.min, c.max), c.reachable)
            << c.min << ".." << c.max << " \"" << c.text << '"';
}

TEST(NumberSpinBox, KeepsANumberTypedPastItsRangeAndStepsBackIntoIt)
{
    CNumberSpinBox spin;
    spin.SetRange(1, 64);
    spin.setValue(1);
    QLineEdit* edit = spin.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(&spin, QStringLiteral("700"));
    EXPECT_EQ(spin.text(), QStringLiteral("70")); // a third digit no count has
    int n = 0;
    EXPECT_FALSE(spin.TypedInRange(&n));

    // Leaving the field keeps it as typed.
    spin.interpretText();
    EXPECT_EQ(spin.text(), QStringLiteral("70"));

    // The arrows step into the range from its nearer end.
    QTest::keyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.text(), QStringLiteral("64"));
    EXPECT_TRUE(spin.TypedInRange(&n));
    EXPECT_EQ(n, 64);
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.value(), 64);

    // An empty text is no number, whatever value the box still holds.
    edit->selectAll();
    QTest::keyClick(&spin, Qt::Key_Delete);
    EXPECT_FALSE(spin.TypedInRange(&n));
}

TEST(NumberSpinBox, AFieldLeftWithoutANumberStaysSoWhateverEndsTheTyping)
{
    // A valid number typed, then taken away: the spin box still holds it as
    // its value, and would put it back on Return, when the focus leaves or
    // when the field is hidden and shown, for the owner to read as typed.
    const struct {
        int min, max;
        const char* after; // typed once the number is gone
    } texts[] = {{1, 64, ""}, {1, 64, "+"}, {-64, 64, "-"}, {0, 255, ""}};
    enum Way { Return, FocusLeaves, Hidden };
    const char* const wayNames[] = {"Return", "focus leaves", "hidden and shown"};
    for (const auto& t : texts) {
        for (Way way : {Return, FocusLeaves, Hidden}) {
            SCOPED_TRACE(testing::Message() << t.min << ".." << t.max << " \"" << t.after << "\", " << wayNames[way]);
            QWidget window;
            auto* spin = new CNumberSpinBox(&window);
            spin->SetRange(t.min, t.max);
            spin->setValue(1);
            auto* other = new QLineEdit(&window);
            other->move(0, 40);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            spin->setFocus();
            ASSERT_TRUE(spin->hasFocus());
            spin->selectAll();
            QTest::keyClicks(spin, QStringLiteral("5"));
            ASSERT_EQ(spin->text(), QStringLiteral("5"));
            QTest::keyClick(spin, Qt::Key_Backspace);
            QTest::keyClicks(spin, QString::fromLatin1(t.after));
            const QString left = QString::fromLatin1(t.after);
            ASSERT_EQ(spin->text(), left);

            switch (way) {
            case Return:
                QTest::keyClick(spin, Qt::Key_Return);
                break;
            case FocusLeaves:
                other->setFocus();
                ASSERT_TRUE(other->hasFocus());
                break;
            case Hidden:
                window.hide();
                window.show();
                break;
            }
            EXPECT_EQ(spin->text(), left);
            int n = -1;
            EXPECT_FALSE(spin->TypedInRange(&n));
            EXPECT_EQ(n, -1);

            // A number typed after it is read as typed.
            spin->setFocus();
            spin->selectAll();
            QTest::keyClicks(spin, QStringLiteral("7"));
            EXPECT_TRUE(spin->TypedInRange(&n));
            EXPECT_EQ(n, 7);
        }
    }
}

TEST(NumberSpinBox, TheFirstStepFromOutsideTheRangeLandsOnItsNearerEnd)
{
    // A range of 10..64 takes every number of one or two digits as typed.
    const struct {
        const char* typed;
        Qt::Key key;
        const char* then;
    } steps[] = {
        // Above the range, either way: its top.
        {"70", Qt::Key_Up, "64"},
        {"70", Qt::Key_Down, "64"},
        {"99", Qt::Key_PageUp, "64"},
        {"99", Qt::Key_PageDown, "64"},
        // Below it: its bottom, however far the step.
        {"5", Qt::Key_Up, "10"},
        {"5", Qt::Key_Down, "10"},
        {"5", Qt::Key_PageUp, "10"},
        {"0", Qt::Key_PageDown, "10"},
        // At the ends: no further out, back in by one.
        {"64", Qt::Key_Up, "64"},
        {"64", Qt::Key_PageUp, "64"},
        {"64", Qt::Key_Down, "63"},
        {"10", Qt::Key_Down, "10"},
        {"10", Qt::Key_PageDown, "10"},
        {"10", Qt::Key_Up, "11"},
        // Inside: by the step, stopping at the ends.
        {"30", Qt::Key_Up, "31"},
        {"30", Qt::Key_Down, "29"},
        {"30", Qt::Key_PageUp, "40"},
        {"60", Qt::Key_PageUp, "64"},
        {"15", Qt::Key_PageDown, "10"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.typed << ", " << QKeySequence(s.key).toString().toStdString());
        CNumberSpinBox spin;
        spin.SetRange(10, 64);
        spin.setValue(20);
        spin.selectAll();
        QTest::keyClicks(&spin, QString::fromLatin1(s.typed));
        ASSERT_EQ(spin.text(), QString::fromLatin1(s.typed));
        QTest::keyClick(&spin, s.key);
        EXPECT_EQ(spin.text(), QString::fromLatin1(s.then));
        int n = 0;
        EXPECT_TRUE(spin.TypedInRange(&n));
        EXPECT_EQ(n, QString::fromLatin1(s.then).toInt());
    }
}
