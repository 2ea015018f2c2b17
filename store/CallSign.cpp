#include "CallSign.h"

#include "Text8.h"

namespace korvan {

SplitCallSignResult splitCallSign(const QString &text)
{
    SplitCallSignResult result{text, {}};
    if (!text.contains(u'/')) {
        result.parts.append(text);
        return result;
    }
    qsizetype position = 0;
    qsizetype remaining = text.size();
    while (remaining > 0) {
        QString part;
        while (remaining > 0 && text.at(position) != u'/') {
            part.append(text.at(position));
            ++position;
            --remaining;
        }
        if (position < text.size() && text.at(position) == u'/') {
            ++position;
            --remaining;
        }
        if (part != QStringLiteral("#0"))
            result.parts.append(part);
        const QString first = partAt(result.parts, 0);
        const QString second = partAt(result.parts, 1);
        if (second.size() > first.size())
            result.text = second + u'/' + first;
        else
            result.text = first + u'/' + second;
    }
    return result;
}

QString storedCallSign(const QString &call)
{
    // Blanks around a call (a padded list field, a blank typed into the editor) are no part of it:
    // inside a compound call they would keep it from ever being found.
    return splitCallSign(upperEachLetter(call.trimmed())).text;
}

} // namespace korvan
