/*
 * Normalises domain names and matches hosts against an allow-list of exact names and "*."
 * wildcards, and checks which characters a host may contain. The constructor stores its entries
 * already normalised, so allows() only has to normalise the host before comparing.
 */
#include "core/proxy/DomainFilter.h"

namespace tesmerin {

DomainFilter::DomainFilter(const QStringList& allowedDomains)
{
    for (const QString& domain : allowedDomains) {
        const QString entry = normalize(domain);
        if (!entry.isEmpty()) {
            entries.append(entry);
        }
    }
}

QString DomainFilter::normalize(const QString& name)
{
    // Only spaces and tabs are trimmed; line breaks and other whitespace stay in the name.
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(name[end - 1])) {
        --end;
    }
    QString result = name.mid(begin, end - begin).toLower();
    // Every trailing dot is removed, so "Example.COM.." becomes "example.com".
    while (result.endsWith(u'.')) {
        result.chop(1);
    }
    return result;
}

bool DomainFilter::allows(const QString& host) const
{
    const QString name = normalize(host);
    // An empty or all-blank host is never allowed.
    if (name.isEmpty()) {
        return false;
    }
    for (const QString& entry : entries) {
        if (entry.startsWith(QStringLiteral("*."))) {
            // "*.example.com" covers "a.example.com" and "a.b.example.com" through the suffix ".example.com".
            if (name.endsWith(entry.mid(1))) {
                return true;
            }
        } else if (name == entry) {
            return true;
        }
    }
    return false;
}

bool DomainFilter::hasOnlyHostCharacters(const QString& host)
{
    for (const QChar c : host) {
        // ASCII is checked against an explicit list; anything above it is judged by its Unicode
        // category.
        if (c.unicode() < 0x80) {
            const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'-' || c == u'_' || c == u'.' || c == u':' || c == u'%';
            if (!ok) {
                return false;
            }
        } else if (!c.isLetterOrNumber() && c.category() != QChar::Mark_NonSpacing
            && c.category() != QChar::Mark_SpacingCombining) {
            // Internationalised names may hold letters, digits and combining marks of any script, nothing else.
            return false;
        }
    }
    return true;
}

} // namespace tesmerin
