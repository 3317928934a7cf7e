/*
 * Picks out the attached images that no page shows yet and builds the page that lists them,
 * besides placeholder pictures and notice pages. FindAttachedImages judges parts by their first
 * bytes and gives each image kept an id. That id ties the rest together: ImagesPageHtml refers to
 * it in cid: URLs, TakeImages hands the part over under it, and ImagePartName leads from it back
 * to a name. WriteWindowPage stores finished HTML in a page file.
 */
#include "image_tab.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "header_text.h"
#include "input_file.h"
#include "page_builder.h"
#include "page_file.h"
#include "part_export.h"
#include "texts.h"

namespace {

// How much of a page file is searched for cid: URLs.
constexpr std::uint64_t kMaxScannedPageBytes = 16u << 20;
constexpr std::size_t kSniffBytes = 16;

// Changes ASCII letters only, whatever the locale, so UTF-8 sequences stay intact.
std::string Lower(std::string text) {
    for (char& c : text)
        c = g_ascii_tolower(c);
    return text;
}

// The first bytes of page files, lower-cased.
std::vector<std::string> ReadPages(const std::vector<std::string>& pages) {
    // A page that cannot be opened is left out, so the result may be shorter than the list and its
    // places do not match.
    std::vector<std::string> texts;
    for (const std::string& page : pages) {
        const std::unique_ptr<platform::InputFile> file = platform::InputFile::Open(page);
        if (!file)
            continue;
        std::string text;
        while (text.size() < kMaxScannedPageBytes) {
            // Peek shows bytes without taking them; Consume then moves on by the number used. An
            // empty chunk ends the page.
            const std::string_view chunk = file->Peek();
            if (chunk.empty())
                break;
            const std::size_t n = std::min<std::size_t>(
                chunk.size(), static_cast<std::size_t>(kMaxScannedPageBytes - text.size()));
            text.append(chunk.data(), n);
            file->Consume(n);
        }
        texts.push_back(Lower(std::move(text)));
    }
    return texts;
}

} // namespace

// Goes by the bytes alone, not by the declared type or the file name. Empty when no signature
// fits.
std::string SniffImageType(std::string_view head) {
    const auto starts = [&](std::string_view magic, std::size_t at = 0) {
        // The length is checked first, since substr throws when its start lies past the end of a
        // short head.
        return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (starts("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a"))
        return "image/gif";
    // The four bytes between the two marks hold the RIFF size and differ from file to file.
    if (starts("RIFF") && starts("WEBP", 8))
        return "image/webp";
    // A BMP file header: "BM", then the size of its info header at 14.
    if (starts("BM") && head.size() >= 18) {
        const auto info = static_cast<unsigned char>(head[14]);
        if ((info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
             info == 124) &&
            head[15] == 0 && head[16] == 0 && head[17] == 0)
            return "image/bmp";
    }
    return {};
}

// The images point into the parsed tree that the attachments hold, so they must not be used after
// that mail is cleared.
std::vector<AttachedImage> FindAttachedImages(const MailAttachments& attachments,
                                              const std::vector<std::string>& htmlPages) {
    const mail::MailFile& mail = attachments.File();
    std::vector<AttachedImage> images;
    std::vector<std::string> pages;
    bool bPagesRead = false;
    for (const MailAttachment& row : attachments.Rows()) {
        // Parts with a page of their own, containers and attached mails are no candidates,
        // whatever their bytes.
        if (!row.pPart || render::PartMakesPage(*row.pPart) || !row.pPart->children.empty() ||
            row.pPart->contentType.value == "message")
            continue;
        std::string head;
        // Decodes no more than the check needs: a first chunk of 10 bytes is kept whole, the next
        // gives 6, and at 16 the false return ends the export. A part that cannot be read leaves
        // head empty and is skipped below.
        render::ExportPart(mail, *row.pPart, row.bEndsAtDelimiter, [&](std::string_view bytes) {
            head.append(bytes.substr(0, kSniffBytes - head.size()));
            return head.size() < kSniffBytes;
        });
        std::string type = SniffImageType(head);
        if (type.empty())
            continue;
        // One that a page shows by its Content-ID is shown there.
        const std::string key = render::ContentIdKey(row.pPart->contentId);
        if (!key.empty()) {
            // The pages are read only when the first image with a Content-ID turns up, and once
            // for all rows; a mail without such an image costs no page read.
            if (!bPagesRead) {
                pages = ReadPages(htmlPages);
                bPagesRead = true;
            }
            // Both sides are lower-cased, so a page that writes the URL in other letter case still
            // matches.
            const std::string url = "cid:" + Lower(key);
            if (std::any_of(pages.begin(), pages.end(), [&](const std::string& page) {
                    return page.find(url) != std::string::npos;
                }))
                continue;
        }
        AttachedImage image;
        image.pPart = row.pPart;
        image.bEndsAtDelimiter = row.bEndsAtDelimiter;
        image.name = row.name;
        image.type = std::move(type);
        // Numbered by the images kept, not by the rows: if the first two rows are skipped, the
        // third gets number 1. The ids are therefore distinct within one list, but start again at
        // 1 in the next.
        image.id = "pemblor-image-" + std::to_string(images.size() + 1) + "@pemblor.invalid";
        images.push_back(std::move(image));
    }
    return images;
}

// Registers the parts under the ids made here instead of their own Content-IDs, which may be
// missing or repeated. Each pPart must be set, as it is in a list from FindAttachedImages. Give it
// the same list as ImagesPageHtml, or the page's URLs find no part.
void TakeImages(const mail::MailFile& mail, const std::vector<AttachedImage>& images,
                render::InlineParts& parts) {
    std::vector<render::InlinePart> served;
    for (const AttachedImage& image : images)
        served.push_back(render::InlinePartOf(*image.pPart, image.id, image.bEndsAtDelimiter));
    parts.Take(mail, std::move(served));
}

std::string ImagesPageHtml(const std::vector<AttachedImage>& images, const std::string& title) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       render::EscapeHtml(title) +
                       "</title>\n<style>\n"
                       "body { margin: 8px; }\n"
                       "figure { margin: 0 0 16px 0; }\n"
                       "img { display: block; max-width: 100%; height: auto; }\n"
                       "figcaption { margin-top: 4px; font-family: sans-serif; }\n"
                       "</style></head>\n<body>\n";
    for (const AttachedImage& image : images) {
        // Escaped once for two places, the alt attribute and the caption. The id needs no
        // escaping, being fixed text and a number.
        const std::string name = render::EscapeHtml(image.name);
        html += "<figure><img src=\"cid:" + image.id + "\" alt=\"" + name + "\"><figcaption>" +
                name + "</figcaption></figure>\n";
    }
    return html + "</body></html>\n";
}

// Draws three lines, the name, the size and the reason, in a picture of fixed size, so it does not
// depend on the dimensions of the image it stands for.
std::string ImagePlaceholderSvg(const platform::ImagePlaceholderFacts& facts) {
    using Reason = platform::ImagePlaceholderFacts::Reason;
    // A long name is cut at a character, in the middle of the picture's width.
    constexpr glong kMaxNameCharacters = 60;
    const std::string shown = mail::ShownText(facts.name);
    std::string name = shown;
    if (g_utf8_strlen(shown.c_str(), -1) > kMaxNameCharacters) {
        // Counted in characters, since a cut at a byte could split a UTF-8 sequence. A name of 80
        // characters keeps 59 and gains the ellipsis, 60 in all; one of exactly 60 stays whole.
        const gchar* cut = g_utf8_offset_to_pointer(shown.c_str(), kMaxNameCharacters - 1);
        name = shown.substr(0, static_cast<std::size_t>(cut - shown.c_str())) + "\u2026";
    }
    gchar* bytes = g_format_size(facts.size);
    // Width and height are given only when they were measured; otherwise the line holds the byte
    // size alone. Both branches copy bytes, which is freed right after.
    const std::string size = facts.measure.measured
                                 ? texts::Format(_(texts::kImageDimensions), facts.measure.width,
                                                 facts.measure.height, bytes)
                                 : std::string(bytes);
    g_free(bytes);
    // Any reason but the first two gets the text for an image that was not measured.
    const char* note = facts.reason == Reason::TooLarge   ? _(texts::kImageTooLarge)
                       : facts.reason == Reason::PageFull ? _(texts::kImagePageFull)
                                                          : _(texts::kImageNotMeasured);
    // Escapes the text, which may be a name from the mail; the attributes go in as they are and
    // must be literals from this code.
    const auto line = [](int y, const char* attributes, const std::string& text) {
        return "<text x=\"12\" y=\"" + std::to_string(y) + "\" " + attributes + ">" +
               render::EscapeHtml(text) + "</text>\n";
    };
    // The three baselines at 24, 45 and 64 fit the height of 76; another line needs a larger
    // height in the svg element, its viewBox and the frame.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"76\" "
           "viewBox=\"0 0 480 76\" font-family=\"sans-serif\">\n"
           "<rect x=\"0.5\" y=\"0.5\" width=\"479\" height=\"75\" fill=\"#f4f4f4\" "
           "stroke=\"#999999\"/>\n" +
           line(24, "font-size=\"14\" font-weight=\"bold\" fill=\"#202020\"", name) +
           line(45, "font-size=\"13\" fill=\"#202020\"", size) +
           line(64, "font-size=\"12\" fill=\"#505050\"", note) + "</svg>\n";
}

// Looks among the ids made for the images page first, then among the mail's own Content-IDs. An id
// found in neither is shown itself, made fit for display.
std::string ImagePartName(const std::string& id, const std::vector<AttachedImage>& images,
                          const std::vector<CMessagePane::Attachment>& rows) {
    for (const AttachedImage& image : images)
        if (image.id == id)
            return image.name;
    for (const CMessagePane::Attachment& row : rows)
        if (row.pPart && render::ContentIdKey(row.pPart->contentId) == id)
            return row.name;
    return mail::ShownText(id);
}

std::string NoticePageHtml(const std::string& text) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<style>\n"
           "body { margin: 0; display: flex; align-items: center; justify-content: center; "
           "min-height: 100vh; font-family: sans-serif; }\n"
           "</style></head>\n<body><p>" +
           render::EscapeHtml(text) + "</p></body></html>\n";
}

// Returns the path of the finished file, or an empty string on failure. On success the file stays
// on disk and is the caller's to remove.
std::string WriteWindowPage(const std::string& html) {
    render::CPageFile file;
    if (!file.CreateNew())
        return {};
    const std::string path = file.GetFilePath();
    file.WriteString(html);
    // Only a successful Close counts as written; otherwise the file is removed, so that no partial
    // page is left behind or shown.
    if (!file.Close()) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}
