/*
 * Reads an update feed in two stages: a streaming pass gathers raw text by element name, then the
 * trimmed text becomes an update only if the build number parses and the address is usable. A
 * missing version or release note merely stays empty. The build number parser stands alone, so an
 * install tree's build file is read by the same rules.
 */
#include "settings/AppcastParser.h"

#include <QXmlStreamReader>

#include <limits>

std::optional<long long> parseBuildNumber(const QString& text) {
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Refuses empty text and a lone sign; past this point at least one character is left to be
    // read as a digit.
    if (i == text.size()) return std::nullopt;
    // Accumulated as a negative number so that the 64-bit minimum fits.
    constexpr long long minimum = std::numeric_limits<long long>::min();
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, a digit 8 gives exactly the minimum and passes, while a 9 moves the
        // bound to -922337203685477579 and is refused.
        if (value < (minimum + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: 9223372036854775808 is refused, though the same
        // digits after a minus sign are accepted.
        if (value == minimum) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<AvailableUpdate> parseAppcast(const QByteArray& feed) {
    QString current, version, build, url, notes, minimumSystemVersion;
    QXmlStreamReader reader(feed);
    // A prefixed name is matched as written, so "sparkle:version" is not "version".
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                current = reader.qualifiedName().toString();
                break;
            case QXmlStreamReader::Characters: {
                // Text is only ever appended to the field of the element that started last.
                QString* field = current == u"version"                ? &version
                                 : current == u"build"                ? &build
                                 : current == u"url"                  ? &url
                                 : current == u"releaseNotes"         ? &notes
                                 : current == u"minimumSystemVersion" ? &minimumSystemVersion
                                                                      : nullptr;
                if (field) field->append(reader.text());
                break;
            }
            default:
                break;
        }
    }
    // Covers a feed that is cut short as well, so half-collected text never becomes an update.
    if (reader.hasError()) return std::nullopt;

    const std::optional<long long> buildNumber = parseBuildNumber(build.trimmed());
    if (!buildNumber) return std::nullopt;
    const QString urlText = url.trimmed();
    const QUrl downloadURL(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !downloadURL.isValid()) return std::nullopt;

    AvailableUpdate update;
    update.version = version.trimmed();
    update.build = *buildNumber;
    update.downloadURL = downloadURL;
    update.releaseNotes = notes.trimmed();
    const QString minimum = minimumSystemVersion.trimmed();
    if (!minimum.isEmpty()) update.minimumSystemVersion = minimum;
    return update;
}
