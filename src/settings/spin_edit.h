#pragma once

#include <QSpinBox>

// A spin edit of whole numbers that brings a value typed outside its bounds to the nearer bound when the
// typing ends (Enter, leaving the edit, or interpretText), instead of going back to the old value. A text
// that is no number (empty, or a sign alone) gives back the old value.
class TSpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    // The most digits that may be typed; by default one more than the upper bound has, so that a value
    // above it can be typed and brought down.
    void SetMaxDigits(int digits) { maxDigits_ = digits; }
    int MaxDigits() const;

signals:
    // The user changed the text, before the typing ends and the value is taken.
    void textEdited();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    int maxDigits_ = 0; // 0: from the upper bound
};
