// Splitting compound call signs, the form a call sign is stored in, and the date text records
// are stamped with.

#include "CallSign.h"
#include "DateText.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace korvan;

// Each case gives typed text, the rewritten text and the parts split at every '/': a trailing
// empty part is dropped ("W1ABC/" gives one part), while a leading one is kept ("/W1ABC" gives ""
// then "W1ABC").
TEST(SplitCallSign, WorkedExamples)
{
    struct Case {
        QString text;
        QString rewritten;
        QStringList parts;
    };
    const Case cases[] = {
        {"W1ABC", "W1ABC", {"W1ABC"}},
        {"DL/W1ABC", "W1ABC/DL", {"DL", "W1ABC"}},
        {"W1ABC/P", "W1ABC/P", {"W1ABC", "P"}},
        {"EA8/DL1ABC/P", "DL1ABC/EA8", {"EA8", "DL1ABC", "P"}},
        {"AB/CD", "AB/CD", {"AB", "CD"}},
        {"W1ABC/", "W1ABC/", {"W1ABC"}},
        {"/W1ABC", "W1ABC/", {"", "W1ABC"}},
        {"/", "/", {""}},
        {"", "", {""}},
        {"#0/DL", "DL/", {"DL"}},
        {"DL /W1ABC", "W1ABC/DL ", {"DL ", "W1ABC"}},
        {"A/B/CCCC/D", "A/B", {"A", "B", "CCCC", "D"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SplitCallSignResult r = splitCallSign(c.text);
        EXPECT_EQ(r.text, c.rewritten);
        EXPECT_EQ(r.parts, c.parts);
    }
    // Asking for a part past the end gives a null string rather than failing.
    EXPECT_EQ(partAt({"A"}, 1), QString());
}

// The stored form is what typing the same text searches for; storing it again changes nothing.
TEST(StoredCallSign, IsTheSearchFormAndStable)
{
    // Pairs of typed text and stored form; "ß" stays as it is while the other letters become
    // capitals.
    const std::pair<QString, QString> cases[] = {
        {"3b8/ok1bil", "OK1BIL/3B8"}, {"HB0/WB8BHN/P", "WB8BHN/HB0"}, {"dl1abc", "DL1ABC"},
        {"AB/CD", "AB/CD"},           {"/W1ABC", "W1ABC/"},           {"#0/dl", "DL/"},
        {QString::fromUtf8("ßa/b"), QString::fromUtf8("ßA/B")},
        // Blanks around a call (a padded list field) are no part of it.
        {" 3B8/OK1BIL ", "OK1BIL/3B8"}, {"3B8/OK1BIL ", "OK1BIL/3B8"}, {" dl1abc", "DL1ABC"},
    };
    for (const auto &[call, stored] : cases) {
        SCOPED_TRACE(call.toStdString());
        EXPECT_EQ(storedCallSign(call), stored);
        // Storing the stored form again must give the same text.
        EXPECT_EQ(storedCallSign(stored), stored);
        // The stored form is never longer than what was typed, so no letter may grow under
        // upper-casing and blanks are trimmed.
        EXPECT_LE(stored.size(), call.size());
    }
}

TEST(SplitCallSign, LongTextsAreSplitLikeAnyOther)
{
    // A 5000-character part checks that length alone changes nothing in the rewrite.
    const QString longPart(5000, u'X');
    const SplitCallSignResult r = splitCallSign("DL/" + longPart + "/P");
    EXPECT_EQ(r.text, longPart + "/DL");
    EXPECT_EQ(r.parts.size(), 3);
}

TEST(DateText, FollowsTheUsersShortDateWithAFourDigitYear)
{
    struct Case {
        const char *locale;
        const char *text;
    };
    const Case cases[] = {
        {"de_DE", "09.12.2024"},
        {"en_US", "12/9/2024"},
        {"en_GB", "09/12/2024"},
        {"ja_JP", "2024/12/09"},
    };
    // The default locale is saved here and restored at the end, so later tests are not run under
    // the locales set below.
    const QLocale saved;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(c.locale));
        EXPECT_EQ(dateText(QDate(2024, 12, 9)), c.text);
        // The 31st of December has a two-digit day and month, so this checks that the widest date
        // still fits in 10 characters.
        EXPECT_LE(dateText(QDate(2024, 12, 31)).size(), 10);
        EXPECT_EQ(parseDateText(c.text), QDate(2024, 12, 9));
    }
    QLocale::setDefault(QLocale("de_DE"));
    // Under de_DE an unpadded day and the ISO form are both read back as the same date.
    EXPECT_EQ(parseDateText("9.12.2024"), QDate(2024, 12, 9));
    EXPECT_EQ(parseDateText("2024-12-09"), QDate(2024, 12, 9));
    // A day that does not exist in its month gives an invalid date rather than one rolled over
    // into March.
    EXPECT_FALSE(parseDateText("31.02.2024").isValid());
    EXPECT_EQ(shortDateOrder(), "DMY");
    QLocale::setDefault(QLocale("en_US"));
    EXPECT_EQ(shortDateOrder(), "MDY");
    QLocale::setDefault(saved);
}
