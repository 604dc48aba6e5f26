#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Readable gtest output for Qt strings and string lists in failed expectations.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i > 0 ? ", " : "") << '"' << list.at(i).toStdString() << '"';
    }
    *out << ']';
}
