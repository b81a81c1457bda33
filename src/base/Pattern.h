#pragma once

// A regular expression with ICU's syntax and word rules, as the patterns of
// the screen agent's rules are written: "\b", "\w" and "\d" follow Unicode
// (so "²", "①" and "½" are not word characters, and "Send²" holds the word
// "send"). Compiled once and shared by copies; searching is safe from any thread.

#include <QString>

#include <memory>

class Pattern
{
public:
    enum class Case { sensitive, insensitive };

    // A source that does not compile is a programming error: it stops the process.
    explicit Pattern(const QString &source, Case matching = Case::insensitive);

    // True when the pattern matches anywhere in the text as the user reads
    // it: format characters (zero-width joiners, soft hyphens...) are left out.
    bool search(const QString &text) const;
    const QString &source() const { return m_source; }

private:
    struct Compiled;
    QString m_source;
    std::shared_ptr<Compiled> d;
};
