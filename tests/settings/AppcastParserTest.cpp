/*
 * Runs parseAppcast over a table of small XML documents and compares the update it returns with
 * the one expected. A row pairs the document's text with a FeedCase, whose defaults stand for a
 * plain entry, so the row spells out little beyond what differs. One loop serves the whole table:
 * it settles first whether an update came back at all, and looks at the fields only if one did.
 */
#include "settings/AppcastParser.h"

#include <gtest/gtest.h>

namespace {

// Rows fill the members by position, so reaching a late one means giving those before it: the ftp
// row passes "", "" and nullptr just to set url. A new member belongs at the end, or existing rows
// shift.
struct FeedCase {
    const char* name;
    bool valid;
    long long build = 0;
    const char* version = "";
    const char* notes = "";
    const char* minimum = nullptr;  // absent
    const char* url = "https://example.org/Pellmont.zip";
};

// Must hold the same address as the default of FeedCase::url, which rows using this element rely
// on.
const char* const urlElement = "<url>https://example.org/Pellmont.zip</url>";

// The body goes in unescaped, so a row can pass entities, CDATA or prefixed elements as they are.
std::string feed(const std::string& body) {
    return "<rss><channel><item>" + body + "</item></channel></rss>";
}

TEST(AppcastParser, SmallFeeds) {
    const std::string u = urlElement;
    // Text of a repeated field adds up across entries: builds 7 and 8 run together give 78, while
    // line breaks between the entries make the feed invalid, as the space in "4 2" does. The
    // smallest build is written as a subtraction because 9223372036854775808 doesn't fit a long
    // long before the minus applies.
    const std::vector<std::pair<std::string, FeedCase>> table = {
        {feed("<version>1.2</version><build>\n42\n</build>" + u),
         {"trimmed build", true, 42, "1.2"}},
        {feed("<build>4 2</build>" + u), {"inner space", false}},
        {feed("<build>+42</build>" + u), {"plus sign", true, 42}},
        {feed("<build>-1</build>" + u), {"negative", true, -1}},
        {feed("<build>9223372036854775807</build>" + u), {"largest", true, 9223372036854775807LL}},
        {feed("<build>9223372036854775808</build>" + u), {"beyond 64 bits", false}},
        {feed("<build>-9223372036854775808</build>" + u),
         {"smallest", true, (-9223372036854775807LL - 1)}},
        {feed("<build></build>" + u), {"empty build", false}},
        {feed("<build>+</build>" + u), {"sign only", false}},
        {feed("<build>٤٢</build>" + u), {"non-ASCII digits", false}},
        {feed("<build>7</build>"), {"no url", false}},
        {feed("<build>7</build><url>  \n </url>"), {"blank url", false}},
        {feed("<build>7</build><url>http://exa mple.org/a b</url>"), {"invalid url", false}},
        {feed("<build>7</build><url>ftp://example.org/x.zip</url>"),
         {"any scheme", true, 7, "", "", nullptr, "ftp://example.org/x.zip"}},
        {feed("<build>7</build>" + u), {"no version", true, 7, ""}},
        {feed("<build>7</build>" + u +
              "<releaseNotes><![CDATA[  <b>Fixes</b> & more ]]></releaseNotes>"),
         {"CDATA notes keep markup", true, 7, "", "<b>Fixes</b> & more"}},
        {feed("<build>7</build>" + u + "<releaseNotes>a &amp; b</releaseNotes>"),
         {"entity in notes", true, 7, "", "a & b"}},
        {feed("<build>7</build>" + u + "<minimumSystemVersion></minimumSystemVersion>"),
         {"empty minimum is absent", true, 7}},
        {feed("<build>7</build>" + u + "<minimumSystemVersion> 99.0 </minimumSystemVersion>"),
         {"minimum carried", true, 7, "", "", "99.0"}},
        {feed("<build>7</build><sparkle:build>9</sparkle:build>" + u),
         {"prefixed name ignored", true, 7}},
        {feed("<build>7</build>" + u + "<sparkle:version>3</sparkle:version>"),
         {"prefixed version ignored", true, 7}},
        {"<rss><item><build>7</build>\n</item>\n<item><build>8</build>" + u + "</item></rss>",
         {"two entries on lines", false}},
        {"<rss><item><build>7</build></item><item><build>8</build>" + u + "</item></rss>",
         {"two entries run together", true, 78}},
        {"<rss><build>7<b>x</b>8</build>" + u + "</rss>",
         {"nested element switches field", true, 7}},
        {"<rss><build>7</build>" + u + "<item>", {"not well-formed", false}},
        {"", {"empty document", false}},
    };
    for (const auto& [text, c] : table) {
        SCOPED_TRACE(c.name);
        const auto update = parseAppcast(QByteArray::fromStdString(text));
        // A mismatch here ends the whole test, so the rows after it are not run.
        ASSERT_EQ(update.has_value(), c.valid);
        if (!update) continue;
        EXPECT_EQ(update->build, c.build);
        EXPECT_EQ(update->version, QString::fromUtf8(c.version));
        EXPECT_EQ(update->releaseNotes, QString::fromUtf8(c.notes));
        EXPECT_EQ(update->downloadURL, QUrl(QString::fromUtf8(c.url)));
        // A null minimum demands that no value is present; an empty string here would demand a
        // present but empty one.
        if (c.minimum)
            EXPECT_EQ(update->minimumSystemVersion,
                      std::optional<QString>(QString::fromUtf8(c.minimum)));
        else
            EXPECT_FALSE(update->minimumSystemVersion.has_value());
    }
}

}  // namespace
