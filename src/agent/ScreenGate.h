#pragma once

// The one filter between what the agent reads on this machine and what a
// step request carries to the service. Text that names a password, a
// one-time code, an account or routing number and the like never leaves the
// Mac, wherever it shows: a line of the page, an element's label or value, a
// link's address, a window's title. One judgement decides for all of them.

#include "agent/StepProtocol.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ScreenGate {

// Whether the text names a secret (the page text filter, on the text as read
// and collapsed).
bool withholds(const QString &text);
// The text, or the empty text when it names a secret.
QString kept(const QString &text);
// The same judgement of a web address, as written and as it reads decoded ("%20" a space).
bool withholdsAddress(const QString &address);

// Whether the text holds a token that could be a secret: a run of four or
// more digits (spaces, dashes or dots between its groups: a card, account,
// routing or social security number, a code), an IBAN, or a code-like word
// of letters and digits ("hunter2", "X7KP9Q").
bool holdsSecretShape(const QString &text);
// The text with each such token replaced by a mark.
QString masked(const QString &text);
// The mark a withheld token becomes.
QString withheldMark();

// The request as it may leave: every element label and history entry that
// names a secret is sent empty, a value or link address left out, and a
// window's title in the page or the tabs reads as none (the app's name
// stands). The page's text was judged line by line as it was read (see
// Lines); the goal is the user's own.
//
// Once the window names a secret anywhere (`namesSecret`: a withheld line,
// label, caption, column head or field; or a title here), the secret itself
// may stand anywhere in it, in a layout no neighbour rule foresees: then every
// token shaped like one is withheld from the whole request, in the page's
// text, labels, values, link addresses, titles and the history alike.
StepRequest outgoing(StepRequest request, bool namesSecret = false);

// Judges the lines of a page's text in reading order, as the user reads
// them: a line is withheld when it names a secret; when it and the next line
// name one together ("Your one-time" and "code is 829461"), both are; and a
// line right before or after a withheld one, beside it on its row (the code
// beside "Your one-time code is"), goes with it.
class Lines
{
public:
    // Where the line shows; asked only of a line beside a withheld one.
    using Frame = std::function<std::optional<QRect>()>;
    // Receives each line once it is settled: its key and whether it is kept.
    using Settled = std::function<void(int key, const QString &text, bool kept)>;

    explicit Lines(Settled settled)
        : m_settled(std::move(settled))
    {}

    // `written`, when not empty, is the line as the window holds it (its
    // line breaks kept): it is judged too ("Your pass-", a break, "word").
    void add(int key, QString text, Frame frame, const QString &written = {});
    // Settles the last line.
    void finish();

private:
    struct Line
    {
        int key = -1;
        QString text;
        Frame frame;
        bool withheld = false;
        bool framed = false;
        std::optional<QRect> box;
    };
    std::optional<QRect> boxOf(Line &line);
    bool beside(Line &a, Line &b);

    Settled m_settled;
    std::optional<Line> m_pending;
};

} // namespace ScreenGate
