#pragma once

#include <QString>
#include <QStringList>

namespace tesmerin {

// An allow-list of domains. Entries are exact host names, or "*.<domain>" for every host below <domain> (but not
// <domain> itself). Names are compared after trimming blanks and tabs, lower-casing and dropping trailing dots.
struct DomainFilter {
    // The normalised allow-list in the order given, duplicates kept, entries that normalise to nothing dropped.
    QStringList entries;

    DomainFilter() = default;
    explicit DomainFilter(const QStringList& allowedDomains);

    // True when the filter restricts anything at all; an inactive filter allows no host.
    bool isActive() const { return !entries.isEmpty(); }

    // Whether the host (as a client wrote it) is on the allow-list. The first matching entry allows.
    bool allows(const QString& host) const;

    // Trims blanks and tabs at both ends (not line breaks), lower-cases, and removes every trailing full stop.
    static QString normalize(const QString& name);

    // Whether the text holds only characters that a host name or an address literal can hold: letters, digits,
    // "-", "_", ".", and ":" and "%" for IPv6 addresses with a zone. Control characters, blanks, "/", "@" and
    // the like make a host that must never reach name resolution.
    static bool hasOnlyHostCharacters(const QString& host);

    bool operator==(const DomainFilter&) const = default;
};

} // namespace tesmerin
