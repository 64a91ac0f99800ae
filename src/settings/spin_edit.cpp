/*
 * Checks typed text for the spin edit: the validator lets through an optional sign and up to
 * MaxDigits ASCII digits, so a number beyond the bounds can still be typed, and fixup clamps such
 * a number to the nearer bound once typing ends. The line edit's textEdited is passed on as the
 * class's own signal.
 */
#include "settings/spin_edit.h"

#include <QLineEdit>
#include <algorithm>

namespace {

// Counts the decimal digits of the magnitude, with zero counting as one digit; -450 gives 3.
int DigitCount(long long value)
{
    int digits = 1;
    for (value = value < 0 ? -value : value; value >= 10; value /= 10) {
        ++digits;
    }
    return digits;
}

// The digits of a typed text, an optional sign in front; false for anything else.
bool SplitNumber(const QString& text, QString& digits)
{
    const QString trimmed = text.trimmed();
    const qsizetype start =
        trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+')) ? 1 : 0;
    digits = trimmed.mid(start);
    // Digits from other scripts are refused, and an empty digit part passes here for validate to
    // treat as unfinished.
    return std::all_of(digits.cbegin(), digits.cend(),
                       [](QChar c) { return c.isDigit() && c.unicode() < 128; });
}

} // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    connect(lineEdit(), &QLineEdit::textEdited, this, &TSpinEdit::textEdited);
}

int TSpinEdit::MaxDigits() const
{
    if (maxDigits_ > 0) {
        return maxDigits_;
    }
    // With bounds -50..999, the larger magnitude is 999 with 3 digits, so 4 may be typed; the
    // count never goes above 11.
    return std::min(DigitCount(std::max<long long>(maximum(), -1LL * minimum())) + 1, 11);
}

QValidator::State TSpinEdit::validate(QString& input, int&) const
{
    QString digits;
    if (!SplitNumber(input, digits) || digits.size() > MaxDigits()) {
        return QValidator::Invalid;
    }
    if (digits.isEmpty()) {
        return QValidator::Intermediate;
    }
    bool ok = false;
    const long long value = input.trimmed().toLongLong(&ok);
    return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TSpinEdit::fixup(QString& input) const
{
    bool ok = false;
    const long long value = input.trimmed().toLongLong(&ok);
    if (ok) {
        input = textFromValue(static_cast<int>(std::clamp<long long>(value, minimum(), maximum())));
    }
}
