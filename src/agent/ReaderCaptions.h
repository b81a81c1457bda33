#pragma once

// The captions of a window's fields, found by where they stand: the text
// beside a field in its row or column, the head of its grid's column, a
// hint under it, or the name of the frame or heading of the box around it.
// Part of reading a window; frames are read only of texts near a field.

#include "agent/ScreenGate.h"
#include "agent/ScreenReader.h"
#include "platform/UINode.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace ReaderText {

inline const QLatin1String secureSubrole("AXSecureTextField");

// The text split at white space and joined with single spaces, uncut.
inline QString collapsedWhole(const QString &s)
{
    return ScreenReader::collapsed(s, s.size());
}

// The line a static text or heading shows, collapsed and uncut.
inline QString lineOf(const UINode &node, bool secure)
{
    QString raw = secure ? QString() : node.value();
    if (raw.isEmpty())
        raw = node.title();
    return collapsedWhole(raw);
}

// A text of the window that may caption a field beside it; its text is
// read only if it sits near such a field.
struct Caption
{
    int node;
    UINodePtr ref;
};

// Finds the captions beside a field: the nearest text left or right of it in
// its row, and above or below it in its column, among the texts that share
// an ancestor with it close by (a form's grid or row, with the field a few
// boxes deep in its cell). Frames are read only here, and only for such
// neighbours.
class Captions
{
public:
    explicit Captions(const std::vector<int> &parents)
        : m_parents(parents)
    {}

    void addText(int node, UINodePtr ref)
    {
        m_textsIn[parentOf(node)].push_back(m_texts.size());
        m_texts.push_back(Caption{node, std::move(ref)});
    }
    // `named`: the platform names the field itself (its title or a label link).
    void addField(int node, UINodePtr ref, bool named)
    {
        if (named)
            m_named.insert(node);
        m_fields.push_back(Caption{node, std::move(ref)});
    }
    // A container that may caption what it holds: a frame or an expander, by its name.
    void addBox(int node, UINodePtr ref) { m_boxes.insert(node, std::move(ref)); }

    struct Found
    {
        QString text;
        bool withheld = false;     // it holds a line kept from the service
        QList<UINodePtr> sources; // the nodes its text was read from
    };

    // The caption texts beside the field, nearest first; on a tie, left,
    // above, right, then below.
    QList<Found> of(int node, const UINodePtr &field, const QSet<int> &withheld)
    {
        const std::optional<QRect> box = field->frame();
        if (!box || box->isEmpty())
            return {};
        const QRect f = *box;
        struct Side
        {
            const Caption *caption = nullptr;
            int gap = 0;
        };
        Side sides[5]; // left, above, right, below, column header
        const auto consider = [](Side &side, const Caption &c, int gap) {
            if (!side.caption || gap < side.gap)
                side = Side{&c, gap};
        };
        for (const Caption &c : m_texts) {
            if (!related(c.node, node))
                continue;
            const std::optional<QRect> r = frameOf(c);
            if (!r || r->isEmpty())
                continue;
            const int centre = r->y() + r->height() / 2;
            if (centre >= f.y() && centre < f.y() + f.height()) {
                const int gapLeft = f.x() - (r->x() + r->width());
                const int gapRight = r->x() - (f.x() + f.width());
                if (gapLeft >= -slack)
                    consider(sides[0], c, gapLeft);
                else if (gapRight >= -slack)
                    consider(sides[2], c, gapRight);
                continue;
            }
            if (r->x() < f.x() - slack || r->x() >= f.x() + f.width())
                continue;
            const int near = r->height() + 2 * slack;
            const int gapAbove = f.y() - (r->y() + r->height());
            const int gapBelow = r->y() - (f.y() + f.height());
            if (gapAbove >= -slack && gapAbove <= near)
                consider(sides[1], c, gapAbove);
            else if (gapAbove > near && capsAnotherField(c, *r, node) && headsColumnOf(*r, f, node))
                consider(sides[4], c, gapAbove); // the head of its column, over its first row's field
            // In a stacked form the caption under a field is the next field's,
            // unless that field has a caption of its own: then it is a hint
            // under this one, and counts for it.
            else if (gapBelow >= -slack && gapBelow <= near) {
                const Caption *next = capsAnotherField(c, *r, node);
                if (!next || hasOwnCaption(*next))
                    consider(sides[3], c, gapBelow);
            }
        }
        // A caption just above the field outranks the head of its column.
        if (sides[4].caption && sides[1].caption)
            sides[4] = Side{};
        std::vector<const Side *> order;
        for (const Side &side : sides) {
            if (side.caption)
                order.push_back(&side);
        }
        std::stable_sort(order.begin(), order.end(), [](const Side *a, const Side *b) { return a->gap < b->gap; });
        QList<Found> out;
        const auto add = [&](const QString &text, bool held, QList<UINodePtr> sources) {
            if (!text.isEmpty() &&
                std::none_of(out.cbegin(), out.cend(), [&](const Found &f) { return f.text == text; }))
                out.append(Found{text, held || ScreenGate::withholds(text), std::move(sources)});
        };
        for (const Side *side : order) {
            bool held = false;
            QList<UINodePtr> sources;
            const QString text = lineAround(*side->caption, withheld, held, sources);
            add(text, held, std::move(sources));
        }
        // Last, the caption of the box it sits in: a frame's or expander's
        // name, or a heading that opens one of its boxes.
        if (std::optional<Found> box = boxCaption(node, withheld))
            add(box->text, box->withheld, std::move(box->sources));
        return out;
    }

private:
    static constexpr int slack = 4; // borders and rounding
    static constexpr int boxLevels = 7; // how far up a box may caption a field

    // The other field of its column that the text stands just above, as that field's caption; none when none.
    const Caption *capsAnotherField(const Caption &text, const QRect &r, int field)
    {
        for (const Caption &other : m_fields) {
            if (other.node == field)
                continue;
            const std::optional<QRect> o = frameOf(other);
            if (!o || o->isEmpty() || r.x() < o->x() - slack || r.x() >= o->x() + o->width())
                continue;
            const int gap = o->y() - (r.y() + r.height());
            if (gap >= -slack && gap <= r.height() + 2 * slack && related(text.node, other.node))
                return &other;
        }
        return nullptr;
    }

    // Whether the field is named by the platform or has a caption left of it in its row.
    bool hasOwnCaption(const Caption &field)
    {
        if (m_named.contains(field.node))
            return true;
        const std::optional<QRect> f = frameOf(field);
        if (!f || f->isEmpty())
            return false;
        for (const Caption &c : m_texts) {
            if (!related(c.node, field.node))
                continue;
            const std::optional<QRect> r = frameOf(c);
            if (!r || r->isEmpty())
                continue;
            const int centre = r->y() + r->height() / 2;
            if (centre >= f->y() && centre < f->y() + f->height() && r->right() <= f->x() + slack)
                return true;
        }
        return false;
    }

    // Whether a head over a column captions the field: the column's fields
    // run from the head down to it row after row, with no text between. A
    // field further down, past a gap or another section, is not its grid's.
    bool headsColumnOf(const QRect &head, const QRect &f, int field)
    {
        const auto inColumn = [&](const QRect &r) { return r.left() < f.right() && r.right() > f.left(); };
        const int maxGap = head.height() + 2 * slack;
        std::vector<QRect> rows;
        for (const Caption &other : m_fields) {
            const std::optional<QRect> o = other.node == field ? std::nullopt : frameOf(other);
            if (o && !o->isEmpty() && inColumn(*o) && o->top() >= head.bottom() - slack && o->bottom() <= f.top() + slack)
                rows.push_back(*o);
        }
        // Frames are read only of the texts near the field in the tree, as everywhere here.
        for (const Caption &t : m_texts) {
            if (!related(t.node, field))
                continue;
            const std::optional<QRect> r = frameOf(t);
            if (r && !r->isEmpty() && *r != head && inColumn(*r) && r->top() > head.bottom() && r->bottom() < f.top())
                return false;
        }
        std::sort(rows.begin(), rows.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
        int reached = head.bottom();
        for (const QRect &row : rows) {
            if (row.top() - reached > maxGap)
                return false;
            reached = std::max(reached, row.bottom());
        }
        return f.top() - reached <= maxGap;
    }

    // How many fields lie in the box, within the levels a box captions.
    int fieldsIn(int box) const
    {
        int n = 0;
        for (const Caption &f : m_fields) {
            for (int i = 0, a = parentOf(f.node); i < boxLevels && a >= 0; ++i, a = parentOf(a)) {
                if (a == box) {
                    ++n;
                    break;
                }
            }
        }
        return n;
    }

    // The nearest box around the field that captions it: one named as a
    // frame or expander is, or one whose own text comes before the branch
    // holding the field (a heading over the field, however deep it sits).
    std::optional<Found> boxCaption(int field, const QSet<int> &withheld)
    {
        int branch = field;
        for (int i = 0, box = parentOf(field); i < boxLevels && box >= 0; ++i, branch = box, box = parentOf(box)) {
            if (const auto named = m_boxes.constFind(box); named != m_boxes.cend()) {
                const QString name = ReaderText::collapsedWhole((*named)->title());
                if (!name.isEmpty())
                    return Found{name, false, {*named}};
            }
            // A heading heads a box of one field; in a grid of fields the texts are captions by place.
            if (fieldsIn(box) != 1)
                continue;
            const Caption *heading = nullptr;
            for (const size_t i : m_textsIn.value(box)) {
                const Caption &t = m_texts[i];
                if (t.node < branch && (!heading || t.node > heading->node))
                    heading = &t;
            }
            if (heading) {
                const QString text = ReaderText::lineOf(*heading->ref, heading->ref->subrole() == ReaderText::secureSubrole);
                if (!text.isEmpty())
                    return Found{text, withheld.contains(heading->node), {heading->ref}};
            }
        }
        return std::nullopt;
    }

    int parentOf(int node) const { return node < 0 ? -1 : m_parents[size_t(node)]; }

    // The two share an ancestor at most three levels above the text and
    // four above the field.
    bool related(int text, int field) const
    {
        int fieldAncestors[4];
        for (int i = 0, a = parentOf(field); i < 4; ++i, a = parentOf(a))
            fieldAncestors[i] = a;
        for (int i = 0, a = parentOf(text); i < 3 && a >= 0; ++i, a = parentOf(a)) {
            if (std::find(std::begin(fieldAncestors), std::end(fieldAncestors), a) != std::end(fieldAncestors))
                return true;
        }
        return false;
    }

    std::optional<QRect> frameOf(const Caption &c)
    {
        auto found = m_frames.constFind(c.node);
        if (found == m_frames.cend())
            found = m_frames.insert(c.node, c.ref->frame());
        return *found;
    }

    // The caption with the texts of its box that continue it on its line
    // ("Ca" and "rd number" side by side read "Card number").
    QString lineAround(const Caption &caption, const QSet<int> &withheld, bool &held, QList<UINodePtr> &sources)
    {
        const QRect c = *frameOf(caption);
        std::vector<std::pair<QRect, const Caption *>> line;
        for (const Caption &t : m_texts) {
            if (parentOf(t.node) != parentOf(caption.node))
                continue;
            const std::optional<QRect> r = frameOf(t);
            if (!r || r->isEmpty())
                continue;
            const int centre = r->y() + r->height() / 2;
            if (centre >= c.y() && centre < c.y() + c.height())
                line.emplace_back(*r, &t);
        }
        std::stable_sort(line.begin(), line.end(), [](const auto &a, const auto &b) { return a.first.x() < b.first.x(); });
        const auto at = std::find_if(line.begin(), line.end(), [&](const auto &e) { return e.second == &caption; });
        auto first = at;
        while (first != line.begin() && std::prev(first)->first.right() + slack >= first->first.x())
            --first;
        auto last = at;
        while (std::next(last) != line.end() && last->first.right() + slack >= std::next(last)->first.x())
            ++last;
        QString out;
        for (auto it = first;; ++it) {
            const QString piece = ReaderText::lineOf(*it->second->ref, it->second->ref->subrole() == ReaderText::secureSubrole);
            held = held || withheld.contains(it->second->node);
            sources.append(it->second->ref);
            // Pieces that touch are one word; a gap is a space.
            if (!out.isEmpty() && !piece.isEmpty() && it->first.x() > std::prev(it)->first.right() + 2)
                out += u' ';
            out += piece;
            if (it == last)
                break;
        }
        return out;
    }

    const std::vector<int> &m_parents;
    std::vector<Caption> m_texts;
    std::vector<Caption> m_fields;
    QSet<int> m_named; // the fields the platform names
    QHash<int, UINodePtr> m_boxes;
    QHash<int, std::vector<size_t>> m_textsIn; // the texts of each box, by parent
    QHash<int, std::optional<QRect>> m_frames;
};

} // namespace ReaderText
