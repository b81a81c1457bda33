#include "base/Pattern.h"

#include "base/Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <QtGlobal>

#include <mutex>

struct Pattern::Compiled
{
    std::unique_ptr<icu::RegexPattern> pattern;
    // One matcher, reused: making one per search costs more than the search.
    std::mutex lock;
    std::unique_ptr<icu::RegexMatcher> matcher;
};

Pattern::Pattern(const QString &source, Case matching)
    : m_source(source)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const icu::UnicodeString text(false, reinterpret_cast<const char16_t *>(source.utf16()), int32_t(source.size()));
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(
        icu::RegexPattern::compile(text, matching == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
    if (U_SUCCESS(status) && compiled->pattern)
        compiled->matcher.reset(compiled->pattern->matcher(status));
    if (U_FAILURE(status) || !compiled->matcher)
        qFatal("pattern %s does not compile at %d: %s", qPrintable(source), where.offset, u_errorName(status));
    d = std::move(compiled);
}

bool Pattern::search(const QString &raw) const
{
    // "Send" with a zero-width joiner reads as "Send" and must match as it.
    const QString text = text::withoutFormatCharacters(raw);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
    const std::lock_guard guard(d->lock);
    d->matcher->reset(input);
    const bool found = d->matcher->find(status);
    d->matcher->reset(icu::UnicodeString()); // holds no reference to the caller's text
    return U_SUCCESS(status) && found;
}
