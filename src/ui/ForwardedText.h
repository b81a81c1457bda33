#pragma once

// A text interface that answers with another's (Qt's or the engine's) unless
// it says otherwise; with none to ask, an empty text.

#include <QAccessible>

namespace Ui {

class ForwardedText : public QAccessibleTextInterface
{
public:
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (const QAccessibleTextInterface *t = forwardedText())
            t->selection(index, start, end);
    }
    int selectionCount() const override
    {
        const QAccessibleTextInterface *t = forwardedText();
        return t ? t->selectionCount() : 0;
    }
    void addSelection(int start, int end) override
    {
        if (QAccessibleTextInterface *t = forwardedText())
            t->addSelection(start, end);
    }
    void removeSelection(int index) override
    {
        if (QAccessibleTextInterface *t = forwardedText())
            t->removeSelection(index);
    }
    void setSelection(int index, int start, int end) override
    {
        if (QAccessibleTextInterface *t = forwardedText())
            t->setSelection(index, start, end);
    }
    int cursorPosition() const override
    {
        const QAccessibleTextInterface *t = forwardedText();
        return t ? t->cursorPosition() : 0;
    }
    void setCursorPosition(int position) override
    {
        if (QAccessibleTextInterface *t = forwardedText())
            t->setCursorPosition(position);
    }
    QString text(int start, int end) const override
    {
        const QAccessibleTextInterface *t = forwardedText();
        return t ? t->text(start, end) : QString();
    }
    int characterCount() const override
    {
        const QAccessibleTextInterface *t = forwardedText();
        return t ? t->characterCount() : 0;
    }
    QRect characterRect(int offset) const override
    {
        const QAccessibleTextInterface *t = forwardedText();
        return t ? t->characterRect(offset) : QRect();
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QAccessibleTextInterface *t = forwardedText();
        return t ? t->offsetAtPoint(point) : -1;
    }
    void scrollToSubstring(int start, int end) override
    {
        if (QAccessibleTextInterface *t = forwardedText())
            t->scrollToSubstring(start, end);
    }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        const QAccessibleTextInterface *t = forwardedText();
        return t ? t->attributes(offset, start, end) : QString();
    }

protected:
    // The interface asked; none while there is nothing to ask.
    virtual QAccessibleTextInterface *forwardedText() const = 0;
};

} // namespace Ui
